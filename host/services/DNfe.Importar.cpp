/*
 * Imports a supplier's NF-e from an XML file as a new movement of the selected company.
 * InserirNfePorXml parses and checks the document before it touches the database, then writes
 * under one transaction: the supplier, the movement with its NFE row, the items and the
 * instalments. The helpers above it translate what the XML carries (CNPJ/CPF, product code, CFOP,
 * IBGE city code) into the keys of the local tables, and create the person, unit, product or
 * product configuration that is missing. The order matters, because later rows carry the codes
 * generated for earlier ones.
 */
#include "host/services/DNfe.h"
#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "host/config/Configuracao.h"
#include "host/services/Servicos.Comum.h"
#include <QFile>

using namespace Servicos;

namespace {

// Keeps the amount as a Currency inside the variant instead of turning it into a double or a text
// here.
QVariant dinheiro(Currency c) { return QVariant::fromValue(c); }

// The CFOP row of the XML's four digits ("5102" is kept as "5.102").
QVariant codigoCfop(DbSession& s, const QString& cfop)
{
    // A code without exactly four digits gives an invalid variant, not an error, so a line with an
    // odd CFOP does not stop the import.
    const QString d = SomenteDigitos(cfop);
    if (d.size() != 4)
        return {};
    return s.Scalar("SELECT COD_CFOP FROM CFOP WHERE CFOP = :A OR CFOP = :B ORDER BY COD_CFOP LIMIT 1",
                    {{"A", d.left(1) + "." + d.mid(1)}, {"B", d}});
}

// Translates the IBGE municipality code into the local city key. A code of zero or less, or one
// that CIDADE does not have, gives an invalid variant, and the person is still registered.
QVariant codigoCidade(DbSession& s, int ibge)
{
    if (ibge <= 0)
        return {};
    return s.Scalar("SELECT COD_CIDADE FROM CIDADE WHERE COD_CIDADE_IBGE = :I ORDER BY COD_CIDADE LIMIT 1", {{"I", ibge}});
}

// The person of a CNPJ/CPF, compared by its digits whatever punctuation it was stored with.
int pessoa(TdtmdlConexao& cx, const NFeEmit& emit)
{
    DbSession& s = cx.adcnctnConexao();
    const QString doc = SomenteDigitos(emit.CNPJCPF);
    // Without this check an empty document would match the first person stored without a CPF/CNPJ,
    // since the query below turns null into an empty text.
    if (doc.isEmpty())
        throw EVistroError("O emitente da NF-e não tem CNPJ nem CPF.");
    // The stored value loses dots, slashes, hyphens and spaces before the comparison, because doc
    // holds digits only. When several persons share the document, the lowest code wins, so
    // repeated imports pick the same one.
    const QVariant achado = s.Scalar(
        "SELECT COD_PESSOA FROM PESSOA WHERE REPLACE(REPLACE(REPLACE(REPLACE(COALESCE(CPF_CNPJ, ''), '.', ''), '/', ''), "
        "'-', ''), ' ', '') = :D ORDER BY COD_PESSOA LIMIT 1", {{"D", doc}});
    // A known person is used as it stands; name and address from the XML do not overwrite the
    // registration.
    if (achado.isValid())
        return achado.toInt();
    const int cod = cx.GerarCodigo("COD_PESSOA", "PESSOA");
    const NFeEndereco& e = emit.enderEmit;
    // Texts are cut to a fixed length before they are stored. A document of 14 digits sets TIPO to
    // 1, any other length to 0. The CEP arrives as a number, so its leading zeros are put back:
    // 1234567 is stored as "01234567".
    s.Exec("INSERT INTO PESSOA (COD_PESSOA, DES_NOME, DES_FANTASIA, TIPO, CPF_CNPJ, IE, ENDERECO, DES_NUMERO, "
           "COMPLEMENTO, BAIRRO, CEP, COD_CIDADE, DES_FONE, ATIVO, DATA_CADASTRO) "
           "VALUES (:C, :N, :F, :T, :D, :IE, :E, :NU, :CO, :B, :CEP, :CI, :FO, 'S', :DT)",
           {{"C", cod}, {"N", emit.xNome.left(80)}, {"F", emit.xFant.left(80)}, {"T", doc.size() == 14 ? 1 : 0},
            {"D", doc}, {"IE", emit.IE.left(30)}, {"E", e.xLgr.left(80)}, {"NU", e.nro.left(20)},
            {"CO", e.xCpl.left(60)}, {"B", e.xBairro.left(60)},
            {"CEP", e.CEP > 0 ? QVariant(QString("%1").arg(e.CEP, 8, 10, QChar('0'))) : QVariant()},
            {"CI", codigoCidade(s, e.cMun)}, {"FO", e.fone.left(20)}, {"DT", QDate::currentDate()}});
    return cod;
}

struct Config {
    QString cstIcms, cstPis, cstCofins;
};

// The product of the line: by our code, the supplier's code or the barcode; created with its
// fiscal configuration for the company when missing.
int produto(TdtmdlConexao& cx, const NFeDet& det, int empresa, int regime)
{
    DbSession& s = cx.adcnctnConexao();
    const NFeProd& p = det.prod;
    // "SEM GTIN" is what an NF-e carries for an item without a barcode. Taken literally, it would
    // make unrelated products match each other through COD_BARRA.
    const QString ean = p.cEAN.trimmed().compare("SEM GTIN", Qt::CaseInsensitive) == 0 ? QString() : p.cEAN.trimmed();
    // The searches run in a fixed order and the first hit wins: COD_ALTERNATIVO, then CODIGO, then
    // COD_BARRA. A later one runs only while nothing has been found.
    QVariant achado = s.Scalar("SELECT COD_PRODUTO_SERVICO FROM PRODUTO_SERVICO WHERE COD_ALTERNATIVO = :C "
                               "ORDER BY COD_PRODUTO_SERVICO LIMIT 1", {{"C", p.cProd.trimmed()}});
    bool numero = false;
    // CODIGO is searched by number, so this step is left out when the supplier's code is not one:
    // "0012" searches for 12, "A-12" skips the query.
    const qint64 codigo = p.cProd.trimmed().toLongLong(&numero);
    if (!achado.isValid() && numero)
        achado = s.Scalar("SELECT COD_PRODUTO_SERVICO FROM PRODUTO_SERVICO WHERE CODIGO = :C "
                          "ORDER BY COD_PRODUTO_SERVICO LIMIT 1", {{"C", codigo}});
    if (!achado.isValid() && !ean.isEmpty())
        achado = s.Scalar("SELECT COD_PRODUTO_SERVICO FROM PRODUTO_SERVICO WHERE COD_BARRA = :B "
                          "ORDER BY COD_PRODUTO_SERVICO LIMIT 1", {{"B", ean}});
    int cod = achado.isValid() ? achado.toInt() : 0;
    const QString unidade = p.uCom.trimmed().left(6).toUpper();
    // The unit is registered before the product that refers to it, and also when the product
    // already exists. It was trimmed, cut to six characters and put in upper case above, so "kg"
    // and "KG " share one row.
    if (!unidade.isEmpty() && !s.Scalar("SELECT 1 FROM UNIDADE WHERE UNIDADE = :U", {{"U", unidade}}).isValid())
        s.Exec("INSERT INTO UNIDADE (UNIDADE, DES_UNIDADE) VALUES (:U, :U)", {{"U", unidade}});
    if (cod == 0) {
        cod = cx.GerarCodigo("COD_PRODUTO_SERVICO", "PRODUTO_SERVICO");
        // The generated code serves as both the key and CODIGO, because :C is used twice. The
        // supplier's code goes to COD_ALTERNATIVO, the first column searched above, so the next
        // line or import with that code finds this product.
        s.Exec("INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, COD_ALTERNATIVO, COD_BARRA, DES_PRODUTO, UNIDADE, "
               "UNIDADE_COMPRA, DES_NCM, DES_EX_TIPI, TIPO_PRODUTO, ATIVO) VALUES (:C, :C, :A, :B, :D, :U, :U, :N, :X, 0, 'S')",
               {{"C", cod}, {"A", p.cProd.trimmed().left(60)}, {"B", ean.left(30)}, {"D", p.xProd.trimmed().left(120)},
                {"U", unidade}, {"N", p.NCM.left(10)}, {"X", p.EXTIPI.left(3)}});
    }
    // The configuration belongs to a product and a company together, so a product that already
    // existed still gets one the first time this company imports it. An existing configuration is
    // left alone.
    if (!s.Scalar("SELECT 1 FROM PRODUTO_SERVICO_CONFIG WHERE COD_PRODUTO_SERVICO = :P AND COD_EMPRESA = :E",
                  {{"P", cod}, {"E", empresa}}).isValid()) {
        const NFeImposto& i = det.imposto;
        // Our own sale codes follow the company's regime; the entry codes are the supplier's.
        const bool simples = regime == 0;
        // With regime 0 the sale codes are 102 for ICMS and 99 for PIS and COFINS; with any other
        // value they are 00 and 01. The ICMS entry code is the supplier's CSOSN when the XML has
        // one, otherwise its CST. VAL_CM_COMPRA starts as the unit price of this line.
        s.Exec("INSERT INTO PRODUTO_SERVICO_CONFIG (COD_PRODUTO_SERVICO, COD_EMPRESA, ORIGEM_ICMS, CST_ICMS, "
               "CST_ICMS_ENTRADA, CST_PIS, CST_PIS_ENTRADA, CST_COFINS, CST_COFINS_ENTRADA, CST_IPI, CST_IPI_ENTRADA, "
               "VAL_CM_COMPRA, PER_ICMS_ST, PER_ICMS_REDBC_ENTRADA, PER_IPI, pMVAST) "
               "VALUES (:P, :E, :O, :CI, :CIE, :CP, :CPE, :CC, :CCE, :CIP, :CIPE, :VC, :ST, :RB, :IPI, :MVA)",
               {{"P", cod}, {"E", empresa}, {"O", QString::number(i.ICMS.orig)},
                {"CI", simples ? "102" : "00"},
                {"CIE", i.ICMS.CSOSN.isEmpty() ? i.ICMS.CST : i.ICMS.CSOSN},
                {"CP", simples ? "99" : "01"}, {"CPE", i.PIS.CST},
                {"CC", simples ? "99" : "01"}, {"CCE", i.COFINS.CST},
                {"CIP", i.IPI.CST}, {"CIPE", i.IPI.CST},
                {"VC", dinheiro(det.prod.vUnCom)}, {"ST", dinheiro(i.ICMS.pICMSST)},
                {"RB", dinheiro(i.ICMS.pRedBC)}, {"IPI", dinheiro(i.IPI.pIPI)}, {"MVA", dinheiro(i.ICMS.pMVAST)}});
    }
    return cod;
}

// Turns a code into its position in the list, or into padrao when the list lacks it: in {0, 1, 2,
// 9} the code 9 gives 3.
int posicao(const QList<int>& codigos, int codigo, int padrao)
{
    const int i = int(codigos.indexOf(codigo));
    return i < 0 ? padrao : i;
}

} // namespace

// Returns the code of the new movement and also leaves it in CodMovimento. Failures to open, parse
// or validate the file are thrown as EVistroError before the transaction starts.
int TDNfe::InserirNfePorXml(const QString& aArquivo, bool)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EVistroError(QString("Não foi possível ler o arquivo \"%1\".").arg(aArquivo));
    NFe nfe;
    try {
        nfe = ReadNFe(f.readAll());
    } catch (const EFiscalError& e) {
        // Converts the parser's exception, so the caller gets a message that speaks of the
        // selected file.
        throw EVistroError("O arquivo selecionado não é uma NF-e válida: " + e.message());
    }
    if (nfe.det.isEmpty())
        throw EVistroError("A NF-e do arquivo não tem itens.");
    Currency somaProdutos;
    for (const NFeDet& d : nfe.det)
        somaProdutos += d.prod.vProd;
    // The comparison is exact, with no tolerance: items of 10.00 and 5.50 against a total of 15.49
    // refuse the file.
    if (somaProdutos != nfe.ICMSTot.vProd)
        throw EVistroError(QString("O total dos produtos da NF-e (%1) não confere com a soma dos itens (%2).")
                               .arg(nfe.ICMSTot.vProd.toString(2), somaProdutos.toString(2)));

    const int empresa = TConfiguracao::GetInstance().CodEmpresa;
    // The company goes into the movement and into the product configurations, so the import cannot
    // start without one.
    if (empresa <= 0)
        throw EVistroError("Nenhuma empresa selecionada.");
    TdtmdlConexao& cx = Conexao(m_conexao);
    DbSession& s = cx.adcnctnConexao();
    try {
        // The registrations made by the helpers fall under the same transaction as the movement.
        // An exception at any step below leaves the block before Commit is reached.
        TransactionGuard t(s);
        // Comes first because the movement row carries the supplier's code.
        const int fornecedor = pessoa(cx, nfe.emit);
        const int mov = cx.GerarCodigo("COD_MOVIMENTO");
        const NFeICMSTot& tot = nfe.ICMSTot;
        // An XML without a valid issue time takes the current one; the same value later stands in
        // for a missing date of entry or exit.
        const QDateTime emissao = nfe.ide.dhEmi.isValid() ? nfe.ide.dhEmi.toLocalTime() : QDateTime::currentDateTime();
        // The editor opens an NF-e only with its employee: the one logged in imports it.
        const int funcionario = TConfiguracao::GetInstance().CodFuncionarioLogado;
        // The totals are copied from the XML, not recalculated, and vProd fills both VAL_PRODUTOS
        // and VAL_SUB_TOTAL. The document number is padded to five digits: 42 becomes "00042",
        // while a longer number stays whole. Without a logged-in employee, COD_FUNCIONARIO
        // receives an empty variant instead of 0.
        s.Exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, COD_FUNCIONARIO, NUMERO_DOC, STATUS, ORIGEM, COD_TDF, "
               "IND_EMIT, DATA_EMISSAO, DATA_LANCAMENTO, VAL_PRODUTOS, VAL_SUB_TOTAL, VAL_MOVIMENTO, VAL_DESCONTO, "
               "VAL_FRETE, VAL_SEGURO, VAL_OUT_DA, VAL_BC_ICMS, VAL_ICMS, VAL_BC_ICMS_ST, VAL_ICMS_ST, VAL_IPI, VAL_PIS, "
               "VAL_COFINS, II_vII, DES_OBSERVACAO) VALUES (:M, :E, :P, :FU, :N, 0, 3, 30, 0, :DE, :DL, :VP, :VP, :VN, :VD, "
               ":VF, :VS, :VO, :BC, :IC, :BST, :ST, :IPI, :PIS, :COF, :II, :OBS)",
               {{"M", mov}, {"E", empresa}, {"P", fornecedor},
                {"FU", funcionario > 0 ? QVariant(funcionario) : QVariant()},
                {"N", QString("%1").arg(nfe.ide.nNF, 5, 10, QChar('0'))}, {"DE", emissao},
                {"DL", QDateTime::currentDateTime()}, {"VP", dinheiro(tot.vProd)}, {"VN", dinheiro(tot.vNF)},
                {"VD", dinheiro(tot.vDesc)}, {"VF", dinheiro(tot.vFrete)}, {"VS", dinheiro(tot.vSeg)},
                {"VO", dinheiro(tot.vOutro)}, {"BC", dinheiro(tot.vBC)}, {"IC", dinheiro(tot.vICMS)},
                {"BST", dinheiro(tot.vBCST)}, {"ST", dinheiro(tot.vST)}, {"IPI", dinheiro(tot.vIPI)},
                {"PIS", dinheiro(tot.vPIS)}, {"COF", dinheiro(tot.vCOFINS)}, {"II", dinheiro(tot.vII)},
                {"OBS", QString("Importada do XML da NF-e %1").arg(nfe.chave()).left(500)}});
        // The NFE row shares the movement's code and repeats its totals, so a change to one
        // mapping has to be made in both inserts. IND_PGTO and IND_FRT store list positions, not
        // the XML codes; unlisted codes become 2 and 3.
        s.Exec("INSERT INTO NFE (COD_MOVIMENTO, IND_OPER, IND_EMIT, DES_NATUREZA, DT_E_S, IND_PGTO, IND_FRT, VL_FRT, "
               "VAL_SEGURO, VL_OUT_DA, VL_BC_ICMS, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST, VL_IPI, VL_PIS, VL_COFINS, "
               "DES_OBSERVACAO, INFO_FISCO) VALUES (:M, 0, 0, :NAT, :DT, :PG, :FRT, :VF, :VS, :VO, :BC, :IC, :BST, :ST, "
               ":IPI, :PIS, :COF, :OBS, :FIS)",
               {{"M", mov}, {"NAT", nfe.ide.natOp.left(60)},
                {"DT", nfe.ide.dhSaiEnt.isValid() ? nfe.ide.dhSaiEnt.toLocalTime() : emissao},
                {"PG", posicao({0, 1, 2}, nfe.ide.indPag, 2)}, {"FRT", posicao({0, 1, 2, 9}, nfe.transp.modFrete, 3)},
                {"VF", dinheiro(tot.vFrete)}, {"VS", dinheiro(tot.vSeg)}, {"VO", dinheiro(tot.vOutro)},
                {"BC", dinheiro(tot.vBC)}, {"IC", dinheiro(tot.vICMS)}, {"BST", dinheiro(tot.vBCST)},
                {"ST", dinheiro(tot.vST)}, {"IPI", dinheiro(tot.vIPI)}, {"PIS", dinheiro(tot.vPIS)},
                {"COF", dinheiro(tot.vCOFINS)}, {"OBS", nfe.infAdic.infCpl.left(2000)},
                {"FIS", nfe.infAdic.infAdFisco.left(200)}});

        int sequencia = 0;
        for (const NFeDet& d : nfe.det) {
            // Runs line by line, so when two lines carry the same new supplier code, the first
            // creates the product and the second finds it.
            const int prod = produto(cx, d, empresa, TipoTributacao);
            const NFeImposto& i = d.imposto;
            const int item = cx.GerarCodigo("COD_MOVIMENTO_ITEM");
            // Quantities, bases, rates and taxes are kept as the supplier declared them. CST_ICMS
            // holds the CSOSN when there is one, otherwise the CST, the same choice as in produto.
            // SEQUENCIA starts at 1, because the counter is raised before it is used.
            s.Exec("INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO, STATUS, "
                   "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, VAL_TOTAL, QTD_EMBALE_COMPRA, UNIDADE_COMPRA, COD_CFOP, ORIGEM, "
                   "CST_ICMS, PER_ICMS, PER_REDUCAO, VL_BC_ICMS, VL_ICMS, pMVAST, ALIQ_ST, VL_BC_ICMS_ST, VL_ICMS_ST, "
                   "CST_IPI, COD_ENQ, PER_IPI, VL_BC_IPI, VL_IPI, CST_PIS, ALIQ_PIS_PERC, VL_BC_PIS, VL_PIS, CST_COFINS, "
                   "ALIQ_COFINS_PERC, VL_BC_COFINS, VL_COFINS, CR_SN_ALQ, CR_SN_VL, VL_FRETE, VL_SEGURO, VL_DESPESA, "
                   "INFO_ADICIONAL, PED_NUMERO, PED_ITEM) VALUES (:I, :M, :S, :P, 0, :Q, :VU, :VD, :VT, 1, :UN, :CF, :O, "
                   ":CST, :PI, :PR, :BC, :IC, :MVA, :AST, :BST, :ST, :CIPI, :ENQ, :PIPI, :BIPI, :VIPI, :CPIS, :PPIS, "
                   ":BPIS, :VPIS, :CCOF, :PCOF, :BCOF, :VCOF, :CSN, :VSN, :FR, :SG, :OU, :INF, :PN, :PIT)",
                   {{"I", item}, {"M", mov}, {"S", ++sequencia}, {"P", prod}, {"Q", dinheiro(d.prod.qCom)},
                    {"VU", dinheiro(d.prod.vUnCom)}, {"VD", dinheiro(d.prod.vDesc)}, {"VT", dinheiro(d.prod.vProd)},
                    {"UN", d.prod.uCom.left(6)}, {"CF", codigoCfop(s, d.prod.CFOP)}, {"O", QString::number(i.ICMS.orig)},
                    {"CST", i.ICMS.CSOSN.isEmpty() ? i.ICMS.CST : i.ICMS.CSOSN}, {"PI", dinheiro(i.ICMS.pICMS)},
                    {"PR", dinheiro(i.ICMS.pRedBC)}, {"BC", dinheiro(i.ICMS.vBC)}, {"IC", dinheiro(i.ICMS.vICMS)},
                    {"MVA", dinheiro(i.ICMS.pMVAST)}, {"AST", dinheiro(i.ICMS.pICMSST)}, {"BST", dinheiro(i.ICMS.vBCST)},
                    {"ST", dinheiro(i.ICMS.vICMSST)}, {"CIPI", i.IPI.CST}, {"ENQ", i.IPI.cEnq.left(5)},
                    {"PIPI", dinheiro(i.IPI.pIPI)}, {"BIPI", dinheiro(i.IPI.vBC)}, {"VIPI", dinheiro(i.IPI.vIPI)},
                    {"CPIS", i.PIS.CST}, {"PPIS", dinheiro(i.PIS.p)}, {"BPIS", dinheiro(i.PIS.vBC)},
                    {"VPIS", dinheiro(i.PIS.v)}, {"CCOF", i.COFINS.CST}, {"PCOF", dinheiro(i.COFINS.p)},
                    {"BCOF", dinheiro(i.COFINS.vBC)}, {"VCOF", dinheiro(i.COFINS.v)},
                    {"CSN", dinheiro(i.ICMS.pCredSN)}, {"VSN", dinheiro(i.ICMS.vCredICMSSN)},
                    {"FR", dinheiro(d.prod.vFrete)}, {"SG", dinheiro(d.prod.vSeg)}, {"OU", dinheiro(d.prod.vOutro)},
                    {"INF", d.infAdProd.left(500)}, {"PN", d.prod.xPed.left(60)}, {"PIT", d.prod.nItemPed.left(60)}});
        }

        int parcela = 0;
        // An NF-e without instalments writes no financial rows and is still imported.
        for (const NFeDup& dup : nfe.cobr.dup) {
            const int cod = cx.GerarCodigo("COD_MOVIMENTO_FINANCEIRO");
            // VALOR_NOMINAL and VALOR both start with the instalment's amount, as :VL is used
            // twice. The due date has no time in the XML, so midnight is added.
            s.Exec("INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO, SEQUENCIA, DES_DOCUMENTO, "
                   "DATA_PREVISAO, VALOR_NOMINAL, VALOR) VALUES (:C, :M, :S, :D, :V, :VL, :VL)",
                   {{"C", cod}, {"M", mov}, {"S", ++parcela}, {"D", dup.nDup.left(60)},
                    {"V", QDateTime(dup.dVenc, QTime(0, 0))}, {"VL", dinheiro(dup.vDup)}});
        }
        t.Commit();
        // Set only after the commit, so a failed import leaves the previous CodMovimento in place.
        CodMovimento = mov;
        return mov;
    } catch (const EVistroError& e) {
        // Errors raised by the helpers, such as an issuer without a document, gain this prefix;
        // the checks made before the transaction keep their own text.
        throw EVistroError("Erro ao importar o XML da NF-e: " + e.message());
    }
}
