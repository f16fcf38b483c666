/*
 * Works out percentages, reduced bases and instalment splits on Currency's raw integers, so no
 * floating-point value enters an amount.
 */
#include "host/services/CalculoPreco.h"
#include "host/data/Exceptions.h"
#include "host/util/Conversions.h"

TCalculoPreco& TCalculoPreco::GetInstance()
{
    static TCalculoPreco instancia;
    return instancia;
}

Currency TCalculoPreco::Percentual(Currency aBase, Currency aAliquota)
{
    // One rounding only: raw × raw / (100 × scale) in 128 bits, then to two decimals.
    const __int128 produto = __int128(aBase.raw()) * aAliquota.raw();
    const int64_t quatroCasas = divRoundHalfEven(produto, __int128(100) * Currency::Scale);
    return Currency::fromRaw(quatroCasas).roundTo(2);
}

Currency TCalculoPreco::ValorBaseCalculoReducao(Currency aBase, Currency aReducao) const
{
    const __int128 produto = __int128(aBase.raw()) * aReducao.raw();
    // The reduction comes off before the rounding to two decimals: 200.00 reduced by 10 leaves
    // 180.00.
    const int64_t reducao = divRoundHalfEven(produto, __int128(100) * Currency::Scale);
    return (aBase - Currency::fromRaw(reducao)).roundTo(2);
}

void TCalculoPreco::CalcularParcelas(Currency aTotal, Currency aEntrada, int aQuantidade, Currency& aParcela,
                                     Currency& aResto) const
{
    if (aQuantidade < 1)
        throw EVistroError("A quantidade de parcelas deve ser maior que zero.");
    const Currency restante = aTotal - aEntrada;
    // Truncating keeps the instalments from exceeding what is owed: 100.00 less 10.00 in 7 gives
    // 12.85 each, and the 0.05 left over goes to aResto.
    aParcela = Util::RoundTruncamento(Currency::fromRaw(restante.raw() / aQuantidade), -2);
    aResto = restante - Currency::fromRaw(aParcela.raw() * aQuantidade);
}
