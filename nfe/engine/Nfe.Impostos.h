#pragma once
// The item taxes and the document totals of an NF-e as plain calculations: no dataset, no
// database. The engine's item rules feed them the item's columns and the header's values and
// write the results back; the batch operations use the spreading functions so that what is
// spread over the items adds up exactly to what the header holds.
#include "host/data/Currency.h"
#include <QDate>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace Impostos {

// "Rounded to two decimals": the expression evaluated in floating point, then rounded to two
// decimals halves to even on its binary value (1.005 gives 1.00, 0.125 gives 0.12).
Currency Arredondar2(double aValor);
// Brings a 4-decimal value to a column of 2 or 3 decimals, halves to even.
Currency Escala(Currency aValor, int aCasas);

// The numeric code of a CST or CSOSN text ("00" 0, "101" 101). Blank or invalid text gives
// CstVazio, which belongs to no set, so a blank code is treated as taxed (and reported by the
// build's warnings).
constexpr int CstVazio = -1;
int CodigoCst(const QString& aCst);

// Codes without a base.
struct RConjuntosCst {
    QSet<int> IcmsNaoTributado;
    QSet<int> IpiNaoTributado;
    QSet<int> PisNaoTributado;
    QSet<int> CofinsNaoTributado;
};

// The ICMS rate of an operation from one state to another (the internal rate when both are the
// same). Called only where a rule needs it.
using TAliquotaIcms = std::function<Currency(const QString& aUFOrigem, const QString& aUFDestino)>;

// What the item rules read of the header, the NF-e row and the company.
struct RCabecalhoCalculo {
    Currency ValProdutos;     // header VAL_PRODUTOS
    Currency ValFrete;        // header VAL_FRETE
    Currency ValSeguro;       // header VAL_SEGURO
    Currency ValOutDa;        // header VAL_OUT_DA
    QString UF;               // recipient's state
    QString UFEmpresa;        // company's state
    QDate DataEmissao;
    bool SimplesNacional = false;
    bool IncluirIpiBase = true; // INCLUIR_IPI_BASE_CALCULO <> 'N'
    int IndOper = 1;            // 0 entry, 1 exit
    int IdDest = 0;             // 1 interstate
    int IndIeDest = 0;          // 2 not an ICMS contributor
};

// The item columns the calculation reads.
struct RItemCalculo {
    Currency Quantidade;
    Currency ValUnitario;
    Currency ValDesconto;     // real discount: own discount plus the sub-total share
    Currency ValDescParcial;  // own discount
    Currency PerIcms;
    Currency PerReducao;
    Currency PerIpi;
    Currency AliqPis;
    Currency AliqCofins;
    Currency pMVAST;
    Currency AliqST;
    Currency CrSnAlq;
    QString CstIcms;
    QString CstIpi;
    QString CstPis;
    QString CstCofins;
    // The net value as assigned (else Q × P − D, rounded to two decimals).
    std::optional<Currency> ValTotalLiq;
    // Shares already spread over the items (else each one from the header's totals).
    std::optional<std::array<Currency, 3>> Cotas; // freight, insurance, other
};

// The interstate destination share of a sale to a non-contributor in another state.
struct RDifal {
    Currency BC, AL, VL, ALInter, ALInterPart, VLRemet;
};

// Every value the item tax chain writes.
struct RImpostosItem {
    Currency ValBruto;        // Q × P, rounded to two decimals
    Currency ValTotalLiq;     // Q × P − D, rounded to two decimals
    Currency ValFrete, ValSeguro, ValOutras; // shares of the header's expenses
    Currency ValTotal;        // net value plus IPI
    Currency VlBcIcms, VlIcms;
    Currency VlBcIpi, VlIpi;
    Currency VlBcPis, VlPis;
    Currency VlBcCofins, VlCofins;
    Currency VlBcIcmsST, VlIcmsST;
    Currency AliqST;          // the item's ST rate, taken from the rate table when it was 0
    Currency CrSnVl;
    bool TemDifal = false;    // false: the eight destination-share columns are cleared
    RDifal Difal;
};

Currency ValorBruto(Currency aQuantidade, Currency aValUnitario);
Currency ValorLiquido(Currency aQuantidade, Currency aValUnitario, Currency aValDesconto);
// The item's share of a header expense: expense / products × gross, rounded to two decimals;
// 0 when the products total is not above 0.
Currency Cota(Currency aDespesa, Currency aValProdutos, Currency aValBruto);

// The ICMS base of an item. Exit NF-e of the normal regime with a taxed code only: the item
// total (or the net value when IPI stays out of the base), reduced by PER_REDUCAO.
Currency BaseIcms(const RItemCalculo& aItem, const RCabecalhoCalculo& aCab, const RConjuntosCst& aCst,
                  Currency aValTotal, Currency aValTotalLiq);
// The IPI base: the gross (net value plus the real discount) plus the freight and insurance
// shares; 0 for a code without a base.
Currency BaseIpi(const RItemCalculo& aItem, const RConjuntosCst& aCst, Currency aValTotalLiq, Currency aValFrete,
                 Currency aValSeguro);
// ICMS-ST amount of a base: base × rate, less the own ICMS; a CSOSN item without own ICMS has
// its own ICMS deducted at the ST rate over the net value. Never below 0.
Currency ValorIcmsST(Currency aBase, Currency aAliqST, Currency aVlIcms, Currency aLiq, const QString& aCstIcms);
// ST base: the net value raised by the margin, less the reduction over the net value.
Currency BaseIcmsST(Currency aLiq, Currency aMVA, Currency aPerReducao);
// Simples Nacional credit (three decimals).
Currency CreditoSN(Currency aQuantidade, Currency aValUnitario, Currency aValDesconto, Currency aCrSnAlq);
// The destination share: X = truncated(BC × AL / 100), the destination's part by the year.
RDifal CalcularDifal(Currency aBase, Currency aAliqInter, Currency aAliqDestino, int aAno);
Currency PartilhaDifal(int aAno);

// The whole chain of one item, in the rules' order: net value, shares, IPI base and amount,
// item total, ICMS, PIS and COFINS bases and amounts, destination share, ST, credit.
RImpostosItem CalcularItem(const RItemCalculo& aItem, const RCabecalhoCalculo& aCab, const RConjuntosCst& aCst,
                           const TAliquotaIcms& aAliquota);

// ---- document totals ------------------------------------------------------------------------

// The header's parts of the document total.
struct RTotais {
    Currency ValProdutos, ValIpi, ValFrete, ValSeguro, ValDesconto, ValOutDa, ValIcmsST, ValII;
};
// The document total: products + IPI + freight + insurance − discount + other expenses + ST +
// import tax, the sum the NF-e's own totals must give.
Currency TotalDocumento(const RTotais& aTotais);

// Spreads aTotal over the items in proportion to aPesos (each share rounded to two decimals)
// and puts the rounding residue on the item of the largest weight (the first of equals), so
// the shares add up to aTotal exactly. All zeros when the weights do not add up above 0.
std::vector<Currency> RatearProporcional(Currency aTotal, const std::vector<Currency>& aPesos);

// The sub-total discount percentage: SUB × 100 / products (four decimals), 0 without products.
Currency PorcentagemDesconto(Currency aDescSubTotal, Currency aValProdutos);
// The item's real discount: its share of the sub-total discount plus its own, two decimals.
Currency DescontoRealItem(Currency aQuantidade, Currency aValUnitario, Currency aPorcentagem,
                          Currency aDescParcial);
// The index of the item that takes the discount residue: the largest real discount, the first
// of equals; -1 for none.
int ItemDoResiduoDesconto(const std::vector<Currency>& aDescontos);

// One item as the surcharge sees it: quantity and its unit price without surcharge.
struct RItemAcrescimo {
    Currency Quantidade;
    Currency ValUnitario;
};
struct RAcrescimoItem {
    Currency ValUnitario;  // new unit price
    Currency ValAcrescimo; // per-unit increment (four decimals), so removing it restores the price
};
// Spreads a surcharge over the items by raising their unit prices: rate = surcharge / products
// (four decimals), increment = price × rate rounded to two decimals; the residue goes to the
// last item whose quantity lets the gross values add up to products + surcharge exactly (the
// last item when none does). Empty when the products total is not above 0.
std::vector<RAcrescimoItem> DistribuirAcrescimo(const std::vector<RItemAcrescimo>& aItens, Currency aAcrescimo);

} // namespace Impostos
