/*
 * Builds fixed, repeatable NF-e data for the fiscal tests: a whole document, two events and a
 * number voiding request. The items come from a table of tax variants; makeItem fills the common
 * product data and then lets the variant set its taxes. SampleNFe walks that table from the top,
 * starting over when more items are asked for, and derives the totals and the three instalments
 * from the items it made. The correction letter starts as a cancellation, so a change to the
 * latter reaches both. No clock or random value is read, so equal arguments give equal data.
 */
#include "tests/fiscal/SampleNFe.h"

#include <QTimeZone>

namespace fiscaltest {

namespace {

// Amounts enter as decimal text, so no double literal with its binary rounding is involved. The
// text is read as Latin-1, which plain digits and a point satisfy.
Currency C(const char* text)
{
    return Currency::fromString(QString::fromLatin1(text));
}

// Pairs a label with the function that sets the taxes. fill is a plain function pointer, so the
// lambdas in the table can't capture anything.
struct Variant {
    const char* group;
    void (*fill)(NFeDet&);
};

// 18% of the 100.00 base gives 18.00. The base equals the vProd that makeItem sets.
void icmsOwn(NFeICMS& i)
{
    i.vBC = C("100.00");
    i.pICMS = C("18.00");
    i.vICMS = C("18.00");
}

// The 100.00 base plus the 40% margin gives 140.00; 18% of that is 25.20, and taking off the own
// ICMS of 18.00 leaves 7.20. Variants that skip icmsOwn still use this 7.20.
void icmsST(NFeICMS& i)
{
    i.pMVAST = C("40.00");
    i.vBCST = C("140.00");
    i.pICMSST = C("18.00");
    i.vICMSST = C("7.20");
}

// Each amount is its rate on 100.00: 5.00, 1.65 and 7.60. The two empty braces skip the quantity
// and per-unit rate, which are used when the tax isn't a percentage.
void taxedIpiPisCofins(NFeDet& d)
{
    d.imposto.IPI.CST = "50";
    d.imposto.IPI.vBC = C("100.00");
    d.imposto.IPI.pIPI = C("5.00");
    d.imposto.IPI.vIPI = C("5.00");
    d.imposto.PIS = {"01", C("100.00"), C("1.65"), {}, {}, C("1.65")};
    d.imposto.COFINS = {"01", C("100.00"), C("7.60"), {}, {}, C("7.60")};
}

// The position in this table decides which item gets which variant, and SampleIcmsGroups returns
// the labels in the same order, so a new entry shifts the items after it. Labels repeat (ICMS40,
// for example, stands for CST 40 and 50), so they can't serve as unique keys.
const Variant kVariants[] = {
    {"ICMS00", [](NFeDet& d) { d.imposto.ICMS.CST = "00"; icmsOwn(d.imposto.ICMS); taxedIpiPisCofins(d); }},
    {"ICMS10", [](NFeDet& d) {
         d.imposto.ICMS.CST = "10";
         icmsOwn(d.imposto.ICMS);
         icmsST(d.imposto.ICMS);
         // Here IPI, PIS and COFINS get a CST and no amounts, so this item adds nothing to those
         // three totals.
         d.imposto.IPI.CST = "53";
         d.imposto.PIS.CST = "04";
         d.imposto.COFINS.CST = "06";
     }},
    {"ICMS20", [](NFeDet& d) {
         d.imposto.ICMS.CST = "20";
         icmsOwn(d.imposto.ICMS);
         d.imposto.ICMS.pRedBC = C("33.3333");
         d.imposto.ICMS.vICMSDeson = C("2.50");
         d.imposto.ICMS.motDesICMS = 9;
         // Charged by quantity instead of percentage: 10.0000 x 0.1234 = 1.234, kept as 1.23.
         // COFINS below works alike: 10.0000 x 0.5678 = 5.678, kept as 5.68.
         d.imposto.PIS = {"03", {}, {}, C("10.0000"), C("0.1234"), C("1.23")};
         d.imposto.COFINS = {"03", {}, {}, C("10.0000"), C("0.5678"), C("5.68")};
     }},
    {"ICMS30", [](NFeDet& d) {
         d.imposto.ICMS.CST = "30";
         icmsST(d.imposto.ICMS);
         // This item mixes both forms: PIS is 0.65% of 100.00, while COFINS is 2.5000 units at
         // 1.0000 each, 2.50.
         d.imposto.PIS = {"49", C("100.00"), C("0.65"), {}, {}, C("0.65")};
         d.imposto.COFINS = {"99", {}, {}, C("2.5000"), C("1.0000"), C("2.50")};
     }},
    {"ICMS40", [](NFeDet& d) { d.imposto.ICMS.CST = "40"; d.imposto.PIS.CST = "07"; d.imposto.COFINS.CST = "07"; }},
    {"ICMS40", [](NFeDet& d) { d.imposto.ICMS.CST = "50"; d.imposto.PIS.CST = "08"; d.imposto.COFINS.CST = "08"; }},
    {"ICMSST", [](NFeDet& d) {
         NFeICMS& i = d.imposto.ICMS;
         i.CST = "41";
         // repasseST goes with the four retained and destination amounts below. None of them is
         // summed in SampleNFe, so this item leaves the ST totals alone.
         i.repasseST = true;
         i.vBCSTRet = C("50.00");
         i.vICMSSTRet = C("9.00");
         i.vBCSTDest = C("50.00");
         i.vICMSSTDest = C("6.00");
         d.imposto.PIS.CST = "09";
         d.imposto.COFINS.CST = "09";
     }},
    {"ICMS51", [](NFeDet& d) {
         NFeICMS& i = d.imposto.ICMS;
         i.CST = "51";
         icmsOwn(i);
         i.vICMSOp = C("18.00");
         i.pDif = C("100.00");
         i.vICMSDif = C("18.00");
         // Must come after icmsOwn, which put 18.00 here. The whole 18.00 of the operation is
         // deferred (pDif 100.00), so 18.00 - 18.00 leaves 0.00 due.
         i.vICMS = C("0.00");
         taxedIpiPisCofins(d);
     }},
    {"ICMS60", [](NFeDet& d) {
         d.imposto.ICMS.CST = "60";
         d.imposto.ICMS.vBCSTRet = C("80.00");
         d.imposto.ICMS.vICMSSTRet = C("14.40");
         d.imposto.PIS.CST = "04";
         d.imposto.COFINS.CST = "04";
     }},
    {"ICMS70", [](NFeDet& d) {
         d.imposto.ICMS.CST = "70";
         icmsOwn(d.imposto.ICMS);
         icmsST(d.imposto.ICMS);
         d.imposto.ICMS.pRedBC = C("10.00");
         taxedIpiPisCofins(d);
     }},
    {"ICMS90", [](NFeDet& d) {
         d.imposto.ICMS.CST = "90";
         icmsOwn(d.imposto.ICMS);
         icmsST(d.imposto.ICMS);
         taxedIpiPisCofins(d);
     }},
    {"ICMSPart", [](NFeDet& d) {
         NFeICMS& i = d.imposto.ICMS;
         i.CST = "10";
         // CST 10 is also used by the ICMS10 entry, so the CST alone doesn't tell the two apart;
         // partilha, pBCOp and UFST do.
         i.partilha = true;
         icmsOwn(i);
         icmsST(i);
         i.pBCOp = C("50.00");
         i.UFST = "RJ";
         taxedIpiPisCofins(d);
     }},
    {"ICMSSN101", [](NFeDet& d) {
         d.imposto.ICMS.CSOSN = "101";
         // 2.56% of 100.00 gives a credit of 2.56.
         d.imposto.ICMS.pCredSN = C("2.56");
         d.imposto.ICMS.vCredICMSSN = C("2.56");
         d.imposto.PIS.CST = "99";
         // An explicit zero base, while COFINS below has the same CST and no base, so both forms
         // occur in the sample.
         d.imposto.PIS.vBC = C("0.00");
         d.imposto.COFINS.CST = "99";
     }},
    {"ICMSSN102", [](NFeDet& d) { d.imposto.ICMS.CSOSN = "102"; d.imposto.PIS.CST = "07"; d.imposto.COFINS.CST = "07"; }},
    {"ICMSSN102", [](NFeDet& d) { d.imposto.ICMS.CSOSN = "400"; d.imposto.PIS.CST = "07"; d.imposto.COFINS.CST = "07"; }},
    {"ICMSSN201", [](NFeDet& d) {
         d.imposto.ICMS.CSOSN = "201";
         icmsST(d.imposto.ICMS);
         d.imposto.ICMS.pCredSN = C("1.25");
         d.imposto.ICMS.vCredICMSSN = C("1.25");
         d.imposto.PIS.CST = "07";
         d.imposto.COFINS.CST = "07";
     }},
    {"ICMSSN202", [](NFeDet& d) {
         // The label names the group, not the code: 203 is filed under ICMSSN202, as 400 is under
         // ICMSSN102 above.
         d.imposto.ICMS.CSOSN = "203";
         icmsST(d.imposto.ICMS);
         d.imposto.PIS.CST = "07";
         d.imposto.COFINS.CST = "07";
     }},
    {"ICMSSN500", [](NFeDet& d) {
         d.imposto.ICMS.CSOSN = "500";
         d.imposto.ICMS.vBCSTRet = C("30.00");
         d.imposto.ICMS.vICMSSTRet = C("5.40");
         d.imposto.PIS.CST = "07";
         d.imposto.COFINS.CST = "07";
     }},
    {"ICMSSN900", [](NFeDet& d) {
         d.imposto.ICMS.CSOSN = "900";
         icmsOwn(d.imposto.ICMS);
         icmsST(d.imposto.ICMS);
         d.imposto.ICMS.pCredSN = C("3.10");
         d.imposto.ICMS.vCredICMSSN = C("3.10");
         d.imposto.PIS.CST = "49";
         d.imposto.COFINS.CST = "49";
     }},
    // Imported directly: DI with one addition, and the import tax.
    {"ICMS00", [](NFeDet& d) {
         d.imposto.ICMS.orig = 1;
         d.imposto.ICMS.CST = "00";
         icmsOwn(d.imposto.ICMS);
         taxedIpiPisCofins(d);
         NFeDI di;
         di.nDI = "2405123456";
         // Both import dates lie before the issue date in SampleDate, 10 May 2024.
         di.dDI = QDate(2024, 4, 20);
         di.xLocDesemb = "Porto de Santos";
         di.UFDesemb = "SP";
         di.dDesemb = QDate(2024, 4, 25);
         di.cExportador = "EXP-001";
         di.adi.append(NFeAdi{1, 1, "FAB-77", {}, {}});
         d.prod.DI.append(di);
         d.imposto.II = NFeII{C("100.00"), C("10.00"), C("12.00"), C("0.38")};
     }},
    // Fuel with its ANP code, and the interstate share of ICMS for a final consumer.
    {"ICMS60", [](NFeDet& d) {
         d.imposto.ICMS.CST = "60";
         // Replaces the 5102 from makeItem, which works because fill runs after the common data is
         // set.
         d.prod.CFOP = "5656";
         d.prod.comb = NFeComb{320102001, {}, {}, {}, "SP"};
         d.imposto.PIS.CST = "04";
         d.imposto.COFINS.CST = "04";
         // The rates differ by 18.00 - 12.00 = 6 points, so 100.00 yields 6.00, split 60% to 3.60
         // and the rest to 2.40; the separate 2% gives 2.00. The values are positional and must
         // follow the field order of the struct.
         d.imposto.ICMSUFDest = NFeICMSUFDest{C("100.00"), C("2.00"), C("18.00"), C("12.00"), C("60.00"),
                                              C("2.00"), C("3.60"), C("2.40")};
     }},
};

// Taken from the array itself, so a new table entry also enlarges the default document.
constexpr int kVariantCount = int(sizeof kVariants / sizeof kVariants[0]);

// Sets what the items have in common, varies the optional fields by item number so that both
// present and absent values occur, and hands over to the variant last.
NFeDet makeItem(int nItem, const Variant& v)
{
    NFeDet d;
    d.nItem = nItem;
    NFeProd& p = d.prod;
    // Padded with zeros to at least four digits: item 7 becomes P0007.
    p.cProd = QStringLiteral("P%1").arg(nItem, 4, 10, QChar('0'));
    // Odd items have a barcode, even ones an empty text.
    p.cEAN = nItem % 2 ? "7891000315507" : "";
    p.cEANTrib = p.cEAN;
    // The accents, the ampersand and the angle brackets make the text depend on correct encoding
    // and XML escaping.
    p.xProd = QStringLiteral("Produto de teste nº %1 & cia <ação>").arg(nItem);
    p.NCM = "22030000";
    p.CEST = nItem % 3 == 0 ? "0302100" : "";
    p.CFOP = "5102";
    p.uCom = "UN";
    p.uTrib = "UN";
    // 2.5000 x 40.0000 = 100.00, the vProd below. Change the three together.
    p.qCom = C("2.5000");
    p.qTrib = p.qCom;
    p.vUnCom = C("40.0000");
    p.vUnTrib = p.vUnCom;
    p.vProd = C("100.00");
    // Items 1, 5, 9 and so on get the discount and items 2, 7, 12 and so on the freight; item 17
    // is the first with both.
    if (nItem % 4 == 1)
        p.vDesc = C("1.50");
    if (nItem % 5 == 2)
        p.vFrete = C("3.25");
    p.xPed = nItem % 2 ? "PED-0042" : "";
    p.nItemPed = nItem % 2 ? QString::number(nItem) : QString();
    d.imposto.vTotTrib = C("31.45");
    d.infAdProd = nItem % 2 ? QStringLiteral("Observação fiscal do item %1").arg(nItem) : QString();
    // Runs last so that a variant can override the defaults above, as the fuel entry does with
    // CFOP.
    v.fill(d);
    return d;
}

} // namespace

// The fixed offset of -10800 seconds makes the result independent of the machine's time zone and
// of daylight saving; the instant is 13:30 UTC.
QDateTime SampleDate()
{
    return QDateTime(QDate(2024, 5, 10), QTime(10, 30, 0), QTimeZone(-3 * 3600));
}

// One label for each table entry, whatever the item count. In a longer document, item n has the
// label at index (n - 1) modulo the list size.
QStringList SampleIcmsGroups()
{
    QStringList out;
    for (const Variant& v : kVariants)
        out << QString::fromLatin1(v.group);
    return out;
}

// Only the item count and the issuer's CNPJ vary. Tests call this again to recompute the access
// key of a document they already wrote, so it must stay deterministic.
NFe SampleNFe(int items, const QString& cnpjEmitente)
{
    NFe nfe;
    NFeIde& ide = nfe.ide;
    ide.cUF = 35;
    ide.cNF = 4321;
    ide.natOp = "Venda de mercadoria";
    ide.indPag = 1;
    ide.serie = 1;
    ide.nNF = 4321;
    ide.dhEmi = SampleDate();
    ide.dhSaiEnt = SampleDate().addSecs(3600);
    ide.tpNF = 1;
    ide.idDest = 2;
    // The same municipality as the issuer's cMun below, and its first two digits agree with cUF.
    ide.cMunFG = 3550308;
    ide.tpEmis = 1;
    ide.tpAmb = 2;
    ide.finNFe = 1;
    ide.indFinal = 1;
    ide.indPres = 1;
    ide.verProc = "Vistro 1.0.0";

    // One reference for each tipo used here. RefNFe and RefCTe are identified by an access key
    // alone, the others by their own numbers and, for RefNF and RefNFP, the issuer.
    NFeRef r1;
    r1.tipo = NFeRef::RefNFe;
    r1.chave = "52060433009911002506550120000007800267301615";
    NFeRef r2;
    r2.tipo = NFeRef::RefNF;
    r2.cUF = 35;
    r2.AAMM = "2403";
    r2.CNPJCPF = "11222333000181";
    r2.mod = "01";
    r2.serie = 2;
    r2.nNF = 77;
    NFeRef r3;
    r3.tipo = NFeRef::RefECF;
    r3.mod = "2D";
    r3.nECF = "12";
    r3.nCOO = "345678";
    NFeRef r4;
    r4.tipo = NFeRef::RefNFP;
    r4.cUF = 31;
    r4.AAMM = "2312";
    r4.CNPJCPF = "12345678909";
    r4.IE = "ISENTO";
    r4.mod = "04";
    r4.serie = 0;
    r4.nNF = 5;
    NFeRef r5;
    r5.tipo = NFeRef::RefCTe;
    r5.chave = "35240511222333000181570010000000011000000013";
    ide.NFref = {r1, r2, r3, r4, r5};

    NFeEmit& e = nfe.emit;
    e.CNPJCPF = cnpjEmitente;
    e.xNome = "Empresa Teste Comércio Ltda";
    e.xFant = "Loja Teste";
    e.enderEmit.xLgr = "Rua das Flores";
    e.enderEmit.nro = "100";
    e.enderEmit.xCpl = "Sala 2";
    e.enderEmit.xBairro = "Centro";
    e.enderEmit.cMun = 3550308;
    e.enderEmit.xMun = "São Paulo";
    e.enderEmit.UF = "SP";
    // Held as a number, so the leading zero of 01310100 is lost and seven digits remain; the
    // recipient's CEP below keeps all eight.
    e.enderEmit.CEP = 1310100;
    e.enderEmit.fone = "1133334444";
    e.IE = "110042490114";
    e.IM = "12345";
    e.CNAE = "4751201";
    e.CRT = 3;

    NFeDest& d = nfe.dest;
    d.CNPJCPF = "98765432000198";
    // The wording for the test environment, which goes with tpAmb = 2 above.
    d.xNome = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    NFeEndereco ed;
    ed.xLgr = "Avenida Atlântica";
    ed.nro = "S/N";
    ed.xBairro = "Copacabana";
    ed.cMun = 3304557;
    ed.xMun = "Rio de Janeiro";
    ed.UF = "RJ";
    ed.CEP = 22010000;
    ed.fone = "2122223333";
    d.enderDest = ed;
    d.indIEDest = 1;
    d.IE = "12345678";
    d.email = "compras@cliente.com.br";

    nfe.entrega = NFeLocal{"98765432000198", "Rua do Depósito", "5", "", "Centro", 3304557, "Rio de Janeiro", "RJ"};

    // Zero and negative counts both mean one item for each variant.
    const int count = items > 0 ? items : kVariantCount;
    Currency vProd, vDesc, vFrete, vST, vIPI, vPIS, vCOFINS, vBC, vICMS, vBCST, vII, vTotTrib, vICMSDeson;
    Currency vFCP, vUFDest, vUFRemet;
    bool difal = false;
    for (int n = 1; n <= count; ++n) {
        // Wraps around the table: with 21 variants, item 22 gets the first one again.
        NFeDet det = makeItem(n, kVariants[(n - 1) % kVariantCount]);
        const NFeImposto& t = det.imposto;
        vProd += det.prod.vProd;
        vDesc += det.prod.vDesc;
        vFrete += det.prod.vFrete;
        vST += t.ICMS.vICMSST;
        vBCST += t.ICMS.vBCST;
        vBC += t.ICMS.vBC;
        vICMS += t.ICMS.vICMS;
        vICMSDeson += t.ICMS.vICMSDeson;
        vIPI += t.IPI.vIPI;
        vPIS += t.PIS.v;
        vCOFINS += t.COFINS.v;
        if (t.II)
            vII += t.II->vII;
        // Dereferenced without a test because makeItem sets vTotTrib on every item and no variant
        // clears it.
        vTotTrib += *t.vTotTrib;
        // Only the last variant fills ICMSUFDest, so a document of 1 to 20 items never sets difal.
        if (t.ICMSUFDest) {
            difal = true;
            vFCP += t.ICMSUFDest->vFCPUFDest;
            vUFDest += t.ICMSUFDest->vICMSUFDest;
            vUFRemet += t.ICMSUFDest->vICMSUFRemet;
        }
        nfe.det.append(det);
    }
    NFeICMSTot& tot = nfe.ICMSTot;
    tot.vBC = vBC;
    tot.vICMS = vICMS;
    tot.vICMSDeson = vICMSDeson;
    // Without such an item the three totals stay untouched instead of being set to zero.
    if (difal) {
        tot.vFCPUFDest = vFCP;
        tot.vICMSUFDest = vUFDest;
        tot.vICMSUFRemet = vUFRemet;
    }
    tot.vBCST = vBCST;
    tot.vST = vST;
    tot.vProd = vProd;
    tot.vFrete = vFrete;
    tot.vDesc = vDesc;
    tot.vII = vII;
    tot.vIPI = vIPI;
    tot.vPIS = vPIS;
    tot.vCOFINS = vCOFINS;
    // ICMS, PIS and COFINS are left out because they are already inside the price. With two items:
    // 200.00 - 1.50 + 3.25 + 7.20 + 5.00 + 0.00 = 213.95.
    tot.vNF = vProd - vDesc + vFrete + vST + vIPI + vII;
    tot.vTotTrib = vTotTrib;

    NFeTransp& tr = nfe.transp;
    tr.modFrete = 0;
    tr.transporta = NFeTransporta{"55666777000199", "Transportadora Rápida Ltda", "ISENTO",
                                  "Rua do Porto , 10 - Centro", "Santos", "SP"};
    tr.veicTransp = NFeVeiculo{"ABC1234", "SP", "12345678"};
    NFeVol vol;
    vol.qVol = 3;
    vol.esp = "Caixa";
    vol.marca = "Vistro";
    vol.nVol = "1/3";
    vol.pesoL = C("12.345");
    vol.pesoB = C("13.5");
    tr.vol.append(vol);

    // The last instalment takes the rounding difference so that the three add up to vNF: 213.95
    // gives 71.32, 71.32 and 71.31.
    const Currency parcela = (tot.vNF / Currency(3)).roundTo(2);
    const QList<Currency> parcelas = {parcela, parcela, tot.vNF - parcela - parcela};
    // Due on the 10th of June, July and August 2024, numbered 1/3 to 3/3.
    for (int i = 0; i < 3; ++i)
        nfe.cobr.dup.append(NFeDup{QStringLiteral("4321 %1/3").arg(i + 1), QDate(2024, 6, 10).addMonths(i), parcelas[i]});

    // Fixed text: its amounts don't follow vTotTrib. The pipe, brackets and ampersand must survive
    // writing and reading.
    nfe.infAdic.infCpl = "Val Aprox dos Tributos R$ 1.234,56(31,45%) Fonte: IBPT|Pedido <42> & entrega agendada";
    nfe.infAdic.obsCont.append(NFeObs{"Vendedor", "Maria"});
    return nfe;
}

// Dated one day after the issue date. The key and CNPJ are taken as given, with no check that they
// belong together.
NFeEvento SampleCancelamento(const QString& chave, const QString& cnpj)
{
    NFeEvento e;
    e.cOrgao = 35;
    e.tpAmb = 2;
    e.CNPJCPF = cnpj;
    e.chNFe = chave;
    e.dhEvento = SampleDate().addDays(1);
    e.tpEvento = kEventoCancelamento;
    e.nSeqEvento = 1;
    e.descEvento = "Cancelamento";
    e.nProt = "135240000012345";
    e.xJust = "Pedido cancelado pelo cliente antes da saída";
    return e;
}

// Takes the shared fields from the cancellation and replaces those that depend on the event type.
NFeEvento SampleCartaCorrecao(const QString& chave, const QString& cnpj)
{
    NFeEvento e = SampleCancelamento(chave, cnpj);
    e.tpEvento = kEventoCartaCorrecao;
    e.nSeqEvento = 2;
    e.descEvento = "Carta de Correcao";
    // The protocol and the justification belong to the cancellation and would otherwise be carried
    // over.
    e.nProt.clear();
    e.xJust.clear();
    e.xCorrecao = "Corrigir o endereço de entrega para Rua do Depósito, 5";
    e.xCondUso = QString::fromUtf8(kCCeCondicaoUso);
    return e;
}

// The range 4400 to 4410 stays clear of the sample's own number 4321, and the year has two digits,
// in line with 2024.
NFeInut SampleInutilizacao(const QString& cnpj)
{
    NFeInut n;
    n.tpAmb = 2;
    n.cUF = 35;
    n.ano = 24;
    n.CNPJ = cnpj;
    n.serie = 1;
    n.nNFIni = 4400;
    n.nNFFin = 4410;
    n.xJust = "Falha no sistema pulou a numeração";
    return n;
}

} // namespace fiscaltest
