#pragma once
// The commission calculation of one run: fills the connection's commission work table from
// the sales of a period and, by the credit-sale mode, from the receipts paid in it.
#include "host/config/Vistro.Tipos.h"
#include "host/data/Currency.h"
#include "host/sqllist/SQLList.h"
#include <QDate>
#include <QVariant>

class DbSession;
class TdtmdlConexao;

class TdtmdlComissaoVenda {
public:
    // Works on the host connection (dtmdlConexao() when none is given).
    explicit TdtmdlComissaoVenda(TdtmdlConexao* aConexao = nullptr);

    static const TSQLList& sqlstComissao();

    // Drop and create the work table with the layout by employee or by product.
    void CriarTabelaFuncionario();
    void CriarTabelaProduto();

    // Fills the work table (just created with the layout of aGerPor) for the current company,
    // after repairing the period's zero subtotals and resetting the discount of sales that came
    // from a service order; all of it in one transaction. Bases other than employee and
    // product, and the mode "Não comissionar", have no calculation and are refused.
    void GerarComissao(const QDate& aDataInicio, const QDate& aDataFim, TTipoComissao aGerPor,
                       TTipoComissaoAprazo aComAprazo, int aDiasCarencia);

    // Refuses what no calculation exists for, and a period that ends before it starts.
    static void ValidarParametros(const QDate& aDataInicio, const QDate& aDataFim,
                                  int aGerPor, int aComAprazo);

private:
    void etapaVenda(DbSession& s, const QVariantMap& periodo, TTipoComissao aGerPor,
                    TTipoComissaoAprazo aComAprazo);
    void etapaRecebimento(DbSession& s, const QVariantMap& periodo, TTipoComissao aGerPor,
                          TTipoComissaoAprazo aComAprazo, int aDiasCarencia);
    TdtmdlConexao& m_conexao;
};

// The arithmetic of the calculation, in exact decimals, rounded to the work table's two
// decimals (halves to even).
namespace CalculoComissao {

// Item total less its share of the sale's discount: total - total x discount / subtotal.
// A zero subtotal spreads no discount.
Currency ValorLiquido(Currency aTotalItens, Currency aDesconto, Currency aSubTotal);
// The paid share of the discounted item total: paid / sale total x net item total.
// Zero when the sale's total is zero.
Currency ValorRecebido(Currency aPago, Currency aValorMovimento, Currency aTotalItens,
                       Currency aDesconto, Currency aSubTotal);
// The paid percentage of the sale's total (two decimals); zero when the total is zero.
Currency PercentualRecebido(Currency aPago, Currency aValorMovimento);
// Two decimals, halves to even.
inline Currency Duas(Currency v) { return v.roundTo(2); }

} // namespace CalculoComissao
