#pragma once
#include "host/data/Currency.h"

// The host's price and tax calculator. Amounts are rounded to two decimals, halves to even,
// as the NF-e carries them.
class TCalculoPreco {
public:
    static TCalculoPreco& GetInstance();

    // base × rate / 100.
    Currency ValorICMS(Currency aBase, Currency aAliquota) const { return Percentual(aBase, aAliquota); }
    Currency ValorIPI(Currency aBase, Currency aAliquota) const { return Percentual(aBase, aAliquota); }
    Currency ValorPIS(Currency aBase, Currency aAliquota) const { return Percentual(aBase, aAliquota); }
    Currency ValorICMSST(Currency aBase, Currency aAliquota) const { return Percentual(aBase, aAliquota); }
    // base − base × reduction / 100.
    Currency ValorBaseCalculoReducao(Currency aBase, Currency aReducao) const;

    // Splits what remains after the down payment (total − entrada) into aQuantidade equal
    // instalments truncated at two decimals (aParcela) and the remainder that the caller adds to
    // one of them (aResto), so entrada + aParcela × aQuantidade + aResto == total exactly.
    // A count below 1 is refused.
    void CalcularParcelas(Currency aTotal, Currency aEntrada, int aQuantidade, Currency& aParcela,
                          Currency& aResto) const;

    static Currency Percentual(Currency aBase, Currency aAliquota);
};
