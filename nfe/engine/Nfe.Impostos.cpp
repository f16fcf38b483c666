/*
 * Computes the taxes of one NF-e item and the spreading of header amounts over items, from values
 * alone and with no state kept between calls. CalcularItem runs the item chain, each step reading
 * what earlier ones left in the result: net value and shares feed the IPI, the IPI feeds the item
 * total, and that can feed the ICMS base, whose tax is then deducted from the ST. The spreading
 * functions round each share on its own and then place the leftover on one item. Amounts are
 * fixed-point Currency; several formulas pass through double so that they are rounded once, at the
 * end.
 */
#include "nfe/engine/Nfe.Impostos.h"
#include "host/services/CalculoPreco.h"
#include "host/util/Conversions.h"
#include <cmath>

namespace Impostos {

namespace {

const Currency Cem(100);
const Currency UmCentesimoMilesimo = Currency::fromRaw(1); // 0.0001

bool naoTributado(const QSet<int>& aConjunto, const QString& aCst)
{
    return aConjunto.contains(CodigoCst(aCst));
}

double d(Currency c) { return c.toDouble(); }

} // namespace

Currency Arredondar2(double aValor)
{
    // nearbyint follows the current floating-point rounding mode, which is halves to even by
    // default; a changed mode would alter every amount rounded here.
    return Currency(std::nearbyint(aValor * 100.0) / 100.0);
}

Currency Escala(Currency aValor, int aCasas)
{
    return aValor.roundTo(aCasas);
}

int CodigoCst(const QString& aCst)
{
    const QString t = aCst.trimmed();
    // Length is tested after trimming, so " 00 " is accepted as 0. "00" and "000" give the same
    // code, and a negative number ends up as CstVazio like any other invalid text.
    if (t.isEmpty() || t.size() > 3)
        return CstVazio;
    bool ok = false;
    const int codigo = t.toInt(&ok);
    return ok && codigo >= 0 ? codigo : CstVazio;
}

Currency ValorBruto(Currency aQuantidade, Currency aValUnitario)
{
    return Arredondar2(d(aQuantidade) * d(aValUnitario));
}

Currency ValorLiquido(Currency aQuantidade, Currency aValUnitario, Currency aValDesconto)
{
    return Arredondar2(d(aQuantidade) * d(aValUnitario) - d(aValDesconto));
}

Currency Cota(Currency aDespesa, Currency aValProdutos, Currency aValBruto)
{
    if (aValProdutos <= Currency())
        return {};
    // Each share is rounded in isolation, so shares need not add up to the expense: 10.00 over
    // three items of 100.00 gives 3.33 each, 9.99 in all. RatearProporcional builds on this and
    // corrects the difference.
    return Arredondar2(d(aDespesa) / d(aValProdutos) * d(aValBruto));
}

Currency BaseIcms(const RItemCalculo& aItem, const RCabecalhoCalculo& aCab, const RConjuntosCst& aCst,
                  Currency aValTotal, Currency aValTotalLiq)
{
    // Only an exit NF-e carries an ICMS base: whether the item has a reduction must not decide
    // whether an entry gets one.
    if (aCab.SimplesNacional || aCab.IndOper != 1 || naoTributado(aCst.IcmsNaoTributado, aItem.CstIcms))
        return {};
    const Currency base = aCab.IncluirIpiBase ? aValTotal : aValTotalLiq;
    if (aItem.PerReducao > Currency())
        return TCalculoPreco::GetInstance().ValorBaseCalculoReducao(base, aItem.PerReducao);
    return base;
}

Currency BaseIpi(const RItemCalculo& aItem, const RConjuntosCst& aCst, Currency aValTotalLiq, Currency aValFrete,
                 Currency aValSeguro)
{
    if (naoTributado(aCst.IpiNaoTributado, aItem.CstIpi))
        return {};
    // The net value plus the real discount is the gross; the own discount is already inside
    // the real one and is not added a second time.
    return aValTotalLiq + aItem.ValDesconto + aValFrete + aValSeguro;
}

Currency ValorIcmsST(Currency aBase, Currency aAliqST, Currency aVlIcms, Currency aLiq, const QString& aCstIcms)
{
    Currency st = TCalculoPreco::GetInstance().ValorICMSST(aBase, aAliqST) - aVlIcms;
    // Stands in for the own ICMS that was not charged. With a net value of 100.00, a base of
    // 140.00 and a rate of 18, the ST starts at 25.20 and drops by 18.00 to 7.20. The negative
    // check has to follow, since this deduction can push the amount below zero.
    if (aVlIcms.isZero() && st > Currency() && aCstIcms.size() == 3)
        st -= aLiq * aAliqST / Cem;
    // A tax amount below zero cannot be declared: the own ICMS already covers the ST.
    if (st < Currency())
        return {};
    return Escala(st, 2);
}

Currency BaseIcmsST(Currency aLiq, Currency aMVA, Currency aPerReducao)
{
    const Currency comMargem = Arredondar2(d(aLiq) * d(aMVA) / 100.0 + d(aLiq));
    // The reduction is taken over the net value, not over the value with margin: net 100.00,
    // margin 40 and reduction 10 give 140.00 - 10.00 = 130.00, not 126.00.
    return Arredondar2(d(comMargem) - d(aPerReducao) / 100.0 * d(aLiq));
}

Currency CreditoSN(Currency aQuantidade, Currency aValUnitario, Currency aValDesconto, Currency aCrSnAlq)
{
    return Escala((aQuantidade * aValUnitario - aValDesconto) * aCrSnAlq / Cem, 3);
}

Currency PartilhaDifal(int aAno)
{
    switch (aAno) {
    case 2016: return Currency(40);
    case 2017: return Currency(60);
    case 2018: return Currency(80);
    // Covers the years before 2016 as well as those after 2018, and also an invalid date, whose
    // year is 0 in Qt.
    default: return Currency(100);
    }
}

RDifal CalcularDifal(Currency aBase, Currency aAliqInter, Currency aAliqDestino, int aAno)
{
    RDifal r;
    r.BC = aBase;
    r.ALInter = aAliqInter;
    r.AL = aAliqDestino;
    r.ALInterPart = PartilhaDifal(aAno);
    // Both steps truncate, and the sender's part is the remainder, so the two parts always add up
    // to x. A base of 100.55 at 18 gives 18.099, cut to 18.09; for 2016 the destination gets 7.23
    // (from 7.236) and the sender 10.86.
    const Currency x = Util::RoundTruncamento(r.BC * r.AL / Cem, -2);
    r.VL = Util::RoundTruncamento(r.ALInterPart / Cem * x, -2);
    r.VLRemet = x - r.VL;
    return r;
}

RImpostosItem CalcularItem(const RItemCalculo& aItem, const RCabecalhoCalculo& aCab, const RConjuntosCst& aCst,
                           const TAliquotaIcms& aAliquota)
{
    const TCalculoPreco& calc = TCalculoPreco::GetInstance();
    RImpostosItem r;
    r.ValBruto = ValorBruto(aItem.Quantidade, aItem.ValUnitario);
    // A net value assigned by the caller wins over the computed one and then feeds the IPI, PIS,
    // COFINS and destination-share bases as well as the item total.
    r.ValTotalLiq = aItem.ValTotalLiq ? *aItem.ValTotalLiq
                                      : ValorLiquido(aItem.Quantidade, aItem.ValUnitario, aItem.ValDesconto);
    if (aItem.Cotas) {
        r.ValFrete = (*aItem.Cotas)[0];
        r.ValSeguro = (*aItem.Cotas)[1];
        r.ValOutras = (*aItem.Cotas)[2];
    } else {
        r.ValFrete = Cota(aCab.ValFrete, aCab.ValProdutos, r.ValBruto);
        r.ValSeguro = Cota(aCab.ValSeguro, aCab.ValProdutos, r.ValBruto);
        r.ValOutras = Cota(aCab.ValOutDa, aCab.ValProdutos, r.ValBruto);
    }

    // IPI first, so the item total and the ICMS base taken from it include this pass's IPI.
    r.VlBcIpi = BaseIpi(aItem, aCst, r.ValTotalLiq, r.ValFrete, r.ValSeguro);
    r.VlIpi = calc.ValorIPI(r.VlBcIpi, aItem.PerIpi);
    r.ValTotal = r.ValTotalLiq + r.VlIpi;

    r.VlBcIcms = BaseIcms(aItem, aCab, aCst, r.ValTotal, r.ValTotalLiq);
    r.VlIcms = calc.ValorICMS(r.VlBcIcms, aItem.PerIcms);
    // For a code without a base the field keeps its initial zero, and that zero goes into the tax
    // calculation below.
    if (!naoTributado(aCst.PisNaoTributado, aItem.CstPis))
        r.VlBcPis = r.ValTotalLiq;
    r.VlPis = calc.ValorPIS(r.VlBcPis, aItem.AliqPis);
    if (!naoTributado(aCst.CofinsNaoTributado, aItem.CstCofins))
        r.VlBcCofins = r.ValTotalLiq;
    r.VlCofins = calc.ValorPIS(r.VlBcCofins, aItem.AliqCofins);

    r.TemDifal = aCab.IdDest == 1 && aCab.IndIeDest == 2;
    // The rate function is called just here and in the ST fallback below, so an empty one throws
    // std::bad_function_call only for items that reach either place.
    if (r.TemDifal)
        r.Difal = CalcularDifal(r.ValTotalLiq, aAliquota(aCab.UFEmpresa, aCab.UF), aAliquota(aCab.UF, aCab.UF),
                                aCab.DataEmissao.year());

    r.AliqST = aItem.AliqST;
    if (aItem.pMVAST > Currency()) {
        const Currency liq = aItem.Quantidade * aItem.ValUnitario - aItem.ValDesconto;
        if (r.AliqST.isZero())
            r.AliqST = aAliquota(aCab.UFEmpresa, aCab.UF);
        r.VlBcIcmsST = BaseIcmsST(liq, aItem.pMVAST, aItem.PerReducao);
        // Needs VlIcms already computed: a zero there would select the CSOSN deduction or leave
        // the own ICMS undeducted.
        r.VlIcmsST = ValorIcmsST(r.VlBcIcmsST, r.AliqST, r.VlIcms, liq, aItem.CstIcms);
    }

    r.CrSnVl = CreditoSN(aItem.Quantidade, aItem.ValUnitario, aItem.ValDesconto, aItem.CrSnAlq);
    return r;
}

// ---- document totals ------------------------------------------------------------------------

Currency TotalDocumento(const RTotais& t)
{
    return t.ValProdutos + t.ValIpi + t.ValFrete + t.ValSeguro - t.ValDesconto + t.ValOutDa + t.ValIcmsST + t.ValII;
}

std::vector<Currency> RatearProporcional(Currency aTotal, const std::vector<Currency>& aPesos)
{
    std::vector<Currency> partes(aPesos.size());
    Currency soma;
    for (Currency p : aPesos)
        soma += p;
    // Returns zeros of the same size as the weights, so callers can still index by item, but
    // aTotal is then not distributed.
    if (soma <= Currency() || aPesos.empty())
        return partes;
    Currency distribuido;
    size_t maior = 0;
    for (size_t i = 0; i < aPesos.size(); ++i) {
        partes[i] = Cota(aTotal, soma, aPesos[i]);
        distribuido += partes[i];
        if (aPesos[i] > aPesos[maior])
            maior = i;
    }
    // Spreading 10.00 over weights 1, 1, 1 gives 3.33 each, and the missing 0.01 makes the first
    // share 3.34. The strict comparison above is what keeps the first of equal weights.
    partes[maior] += aTotal - distribuido;
    return partes;
}

Currency PorcentagemDesconto(Currency aDescSubTotal, Currency aValProdutos)
{
    if (aValProdutos.isZero())
        return {};
    // Four decimals make the percentage inexact: 10.00 off 300.00 is 3.3333, which gives three
    // items of 100.00 a discount of 3.33 each. The remaining 0.01 is the kind of residue
    // ItemDoResiduoDesconto finds a place for.
    return aDescSubTotal * Cem / aValProdutos;
}

Currency DescontoRealItem(Currency aQuantidade, Currency aValUnitario, Currency aPorcentagem, Currency aDescParcial)
{
    return Escala((aQuantidade * aValUnitario) * aPorcentagem / Cem + aDescParcial, 2);
}

int ItemDoResiduoDesconto(const std::vector<Currency>& aDescontos)
{
    int escolhido = -1;
    // The test for a negative index takes the first item unconditionally and keeps -1 from being
    // used as a subscript. Callers must check for -1 before indexing with the result.
    for (int i = 0; i < int(aDescontos.size()); ++i)
        if (escolhido < 0 || aDescontos[size_t(i)] > aDescontos[size_t(escolhido)])
            escolhido = i;
    return escolhido;
}

namespace {

// A unit price near aPreco whose gross is exactly aAlvo, when the quantity allows one.
bool precoParaBruto(Currency aQuantidade, Currency aPreco, Currency aAlvo, Currency& aNovo)
{
    if (aQuantidade <= Currency())
        return false;
    // Solves for the price directly, then tries neighbours up to 6 steps of 0.0001 away, nearest
    // first and upward before downward. For 3 units at 3.33 and a target of 10.00, the start is
    // 3.3333, whose gross 9.9999 rounds to 10.00. Above 100 units one price step moves the gross
    // by more than a cent, so the target may be unreachable; aNovo is then left untouched.
    const Currency inicial = aPreco + (aAlvo - ValorBruto(aQuantidade, aPreco)) / aQuantidade;
    for (int passo = 0; passo <= 6; ++passo) {
        for (int sinal : {1, -1}) {
            const Currency candidato = inicial + Currency::fromRaw(sinal * passo * UmCentesimoMilesimo.raw());
            if (ValorBruto(aQuantidade, candidato) == aAlvo) {
                aNovo = candidato;
                return true;
            }
            // At step 0 both signs give the same candidate, so the second is skipped.
            if (passo == 0)
                break;
        }
    }
    return false;
}

} // namespace

std::vector<RAcrescimoItem> DistribuirAcrescimo(const std::vector<RItemAcrescimo>& aItens, Currency aAcrescimo)
{
    Currency produtos;
    for (const RItemAcrescimo& i : aItens)
        produtos += ValorBruto(i.Quantidade, i.ValUnitario);
    if (produtos <= Currency() || aItens.empty())
        return {};
    const Currency taxa = aAcrescimo / produtos;
    const Currency alvo = produtos + aAcrescimo;

    std::vector<RAcrescimoItem> r(aItens.size());
    Currency acumulado;
    for (size_t i = 0; i < aItens.size(); ++i) {
        const Currency incremento = Arredondar2(d(aItens[i].ValUnitario) * d(taxa));
        r[i].ValUnitario = aItens[i].ValUnitario + incremento;
        r[i].ValAcrescimo = incremento;
        acumulado += ValorBruto(aItens[i].Quantidade, r[i].ValUnitario);
    }
    // Rounded increments leave a difference. For 3 x 3.33 plus 1 x 0.01 and a surcharge of 1.00,
    // the rate is 0.1 and the increments are 0.33 and 0.00; the gross values reach 10.99 against a
    // target of 11.00, and the last item's price goes from 0.01 to 0.02.
    const Currency residuo = alvo - acumulado;
    if (residuo.isZero())
        return r;
    // The last item takes the residue when its quantity lets the gross hit the cent; otherwise
    // the nearest one before it that does.
    for (size_t k = aItens.size(); k-- > 0;) {
        const Currency brutoAtual = ValorBruto(aItens[k].Quantidade, r[k].ValUnitario);
        Currency novo;
        if (precoParaBruto(aItens[k].Quantidade, r[k].ValUnitario, brutoAtual + residuo, novo)) {
            // The increment must be updated before the price, because the difference is measured
            // from the old price.
            r[k].ValAcrescimo += novo - r[k].ValUnitario;
            r[k].ValUnitario = novo;
            return r;
        }
    }
    // Reached when no item can hit its target gross. Items without a positive quantity are passed
    // over, as the residue is divided by the quantity; the gross total may still differ from the
    // target here.
    for (size_t k = aItens.size(); k-- > 0;) {
        if (aItens[k].Quantidade <= Currency())
            continue;
        const Currency porUnidade = residuo / aItens[k].Quantidade;
        r[k].ValUnitario += porUnidade;
        r[k].ValAcrescimo += porUnidade;
        break;
    }
    return r;
}

} // namespace Impostos
