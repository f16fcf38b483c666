/*
 * Exercises the NF-e service from both sides: a supplier's XML coming in as a movement with its
 * person, products and financial entry, and archived notes going out as PDF, exported files,
 * attachments and fiscal titles. nfeFornecedor supplies the sample note, which tests alter to get
 * a second supplier, a second key or a wrong total. For the outgoing side, arquivar must run
 * first, because those operations start from a movement whose XML is already archived. Viewer and
 * printer are replaced by lists, so the tests can see which files were passed on.
 */
#include "Fixture.h"
#include "fiscal/NFeXml.h"
#include "host/config/Configuracao.h"
#include "host/services/DNfe.h"
#include "host/services/Documento.h"
#include "host/util/Folders.h"
#include "host/util/SevenZip.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

Currency C(const char* t) { return Currency::fromString(t); }

// Builds one item with the same quantity and price for the commercial and the taxable unit. The
// caller passes the total, which is not computed here, so it has to equal quantity times price.
NFeDet item(int n, const QString& codigo, const QString& descricao, const char* qtd, const char* unitario,
            const char* total)
{
    NFeDet d;
    d.nItem = n;
    d.prod.cProd = codigo;
    d.prod.cEAN = "SEM GTIN";
    d.prod.xProd = descricao;
    d.prod.NCM = "73181500";
    d.prod.CFOP = "5102";
    d.prod.uCom = "UN";
    d.prod.qCom = C(qtd);
    d.prod.vUnCom = C(unitario);
    d.prod.vProd = C(total);
    d.prod.cEANTrib = "SEM GTIN";
    d.prod.uTrib = "UN";
    d.prod.qTrib = C(qtd);
    d.prod.vUnTrib = C(unitario);
    d.imposto.ICMS.orig = 0;
    d.imposto.ICMS.CST = "00";
    d.imposto.ICMS.vBC = C(total);
    d.imposto.ICMS.pICMS = C("18");
    // Takes 18 % on the raw value, multiplying before dividing so that no digits are lost, and
    // rounds to cents: a total of 15 gives 2.70 and a total of 9 gives 1.62.
    d.imposto.ICMS.vICMS = Currency::fromRaw(C(total).raw() * 18 / 100).roundTo(2);
    d.imposto.PIS.CST = "07";
    d.imposto.COFINS.CST = "07";
    return d;
}

// A supplier's NF-e to the shop (company 1), as the NF-e component writes it.
NFe nfeFornecedor()
{
    NFe n;
    n.ide.cUF = 35;
    n.ide.cNF = 12345678;
    n.ide.natOp = "VENDA DE MERCADORIA";
    n.ide.serie = 1;
    n.ide.nNF = 321;
    // A fixed date with a fixed offset of three hours behind UTC keeps the document, and the
    // access key derived from it, the same on every machine and day.
    n.ide.dhEmi = QDateTime(QDate(2024, 3, 10), QTime(9, 30), QTimeZone(-3 * 3600));
    n.ide.cMunFG = 3550308;
    n.ide.tpAmb = 2;
    n.ide.verProc = "teste";
    // The import test expects this CNPJ to be found as person 11 of the test data, so changing it
    // would make the import create a new person instead.
    n.emit.CNPJCPF = "11444777000161";
    n.emit.xNome = "FORNECEDOR DE PARAFUSOS LTDA";
    n.emit.enderEmit.xLgr = "RUA DAS FERRAGENS";
    n.emit.enderEmit.nro = "10";
    n.emit.enderEmit.xBairro = "CENTRO";
    n.emit.enderEmit.cMun = 3550308;
    n.emit.enderEmit.xMun = "SAO PAULO";
    n.emit.enderEmit.UF = "SP";
    n.emit.enderEmit.CEP = 1001000;
    n.emit.IE = "110042490114";
    n.emit.CRT = 3;
    n.dest.CNPJCPF = "11222333000181";
    n.dest.xNome = "LOJA TESTE LTDA";
    NFeEndereco e = n.emit.enderEmit;
    n.dest.enderDest = e;
    n.dest.indIEDest = 9;
    // 10 x 1.5 is 15 and 4 x 2.25 is 9, which makes the 24 in the totals below; the ICMS of 2.70
    // and 1.62 makes 4.32. Code 100 exists in the test data and ABC-9 does not, so one note covers
    // both matching and creating a product.
    n.det << item(1, "100", "PARAFUSO", "10", "1.5", "15") << item(2, "ABC-9", "ARRUELA NOVA", "4", "2.25", "9");
    n.ICMSTot.vBC = C("24");
    n.ICMSTot.vICMS = C("4.32");
    n.ICMSTot.vProd = C("24");
    n.ICMSTot.vNF = C("24");
    // A single instalment for the full 24, which the import test looks for as exactly one
    // financial entry.
    NFeDup dup;
    dup.nDup = "321-1";
    dup.dVenc = QDate(2024, 4, 10);
    dup.vDup = C("24");
    n.cobr.dup << dup;
    return n;
}

// Hands the path back so that a call can stand directly inside another call's arguments. The file
// is closed when `f` goes out of scope on return, so the caller finds it complete. EXPECT is used
// because ASSERT works only in functions that return void.
QString gravar(const QString& caminho, const QByteArray& conteudo)
{
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
    return caminho;
}

} // namespace

class DNfeTest : public ServicosBancos {
public:
    void SetUp() override
    {
        ServicosTest::SetUp();
        // Sends the application's data folder to a temporary one, so that PDFs and archived
        // documents stay out of the real folder and vanish with the fixture.
        qputenv("VISTRO_DATA_DIR", dados.path().toUtf8());
        TConfiguracao::GetInstance().CodEmpresa = 1;
        abertos.clear();
        // Both hooks are replaceable functions held by the service. Recording the path here keeps
        // a test from starting a real viewer or printer.
        TDNfe::Visualizador() = [this](const QString& f) { abertos << f; };
        TDNfe::Impressora() = [this](const QString& f) { impressos << f; };
    }

    // An NF-e movement whose XML is archived the way the NF-e module archives it.
    QString arquivar(int mov, const NFe& nfe)
    {
        // Has to come before the UPDATE at the end, which links the archive to an NFE row but
        // would not create one.
        movimento(mov, "24", snfeAutorizada);
        QTemporaryDir tmp;
        gravar(tmp.filePath("NFe.xml"), WriteNFe(nfe));
        Util::Compactar7z({tmp.filePath("NFe.xml")}, tmp.filePath("NFe.7z"));
        // The key is computed from the note and not read from the XML. It names the archived file,
        // goes into the NFE row and is returned, so tests can predict the names of the files
        // produced later.
        const QString chave = NFeChaveAcesso(nfe).chave();
        const int grupo = TDDocumento().ArquivarDocumento(tmp.filePath("NFe.7z"), chave + "-nfe.xml");
        exec("UPDATE NFE SET COD_GPR_DOCUMENTO = :G, CHV_NFE = :C WHERE COD_MOVIMENTO = :M",
             {{"G", grupo}, {"C", chave}, {"M", mov}});
        return chave;
    }

    QTemporaryDir dados;
    QStringList abertos, impressos;
};

TEST_P(DNfeTest, XmlBecomesAMovementMatchingOrCreatingPersonAndProducts)
{
    QTemporaryDir dir;
    const QString arquivo = gravar(dir.filePath("fornecedor.xml"), WriteNFe(nfeFornecedor()));
    TDNfe dnfe;
    dnfe.TipoTributacao = 1;
    // The return value and CodMovimento must name the same new movement, since callers may use
    // either.
    const int mov = dnfe.InserirNfePorXml(arquivo, true);
    EXPECT_EQ(dnfe.CodMovimento, mov);

    // The supplier was already a person (by its CNPJ); product 100 by code, the other created.
    EXPECT_EQ(scalar("SELECT COD_PESSOA FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", mov}}).toInt(), 11);
    EXPECT_EQ(Currency::fromVariant(scalar("SELECT VAL_MOVIMENTO FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", mov}})), C("24"));
    EXPECT_EQ(scalar("SELECT IND_OPER FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", mov}}).toInt(), 0);
    QSqlQuery q = db->session().Exec("SELECT I.COD_PRODUTO_SERVICO, I.QUANTIDADE, I.VAL_UNITARIO, I.VL_ICMS, I.CST_ICMS, "
                                     "P.DES_PRODUTO FROM MOVIMENTO_ITEM I JOIN PRODUTO_SERVICO P ON "
                                     "P.COD_PRODUTO_SERVICO = I.COD_PRODUTO_SERVICO WHERE I.COD_MOVIMENTO = :M "
                                     "ORDER BY I.SEQUENCIA", {{"M", mov}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 100);
    EXPECT_EQ(Currency::fromVariant(q.value(1)), C("10"));
    // ICMS of the first item: 18 % of 15. The rows come ordered by SEQUENCIA, so the first is
    // product 100 and the second the created one.
    EXPECT_EQ(Currency::fromVariant(q.value(3)), C("2.7"));
    ASSERT_TRUE(q.next());
    const int novo = q.value(0).toInt();
    // A code above 101 shows that the second item got a product of its own and was not matched to
    // an existing one.
    EXPECT_GT(novo, 101);
    EXPECT_EQ(q.value(5).toString(), "ARRUELA NOVA");
    EXPECT_EQ(q.value(4).toString(), "00");
    EXPECT_FALSE(q.next());
    // One row for each of the two items, so the product that already existed must have its tax
    // configuration for company 1 too.
    EXPECT_EQ(count("PRODUTO_SERVICO_CONFIG", "COD_EMPRESA = 1 AND CST_ICMS = '00' AND CST_ICMS_ENTRADA = '00'"), 2);
    EXPECT_EQ(count("MOVIMENTO_FINANCEIRO", "COD_MOVIMENTO = :M AND VALOR = 24", {{"M", mov}}), 1);

    // A second import finds the created product by the supplier's code and a new supplier is created.
    NFe outra = nfeFornecedor();
    outra.emit.CNPJCPF = "04252011000110";
    outra.emit.xNome = "OUTRO FORNECEDOR";
    // A separate TDNfe does the second import, so the product can only be recognised through what
    // the first one stored in the database.
    const int mov2 = TDNfe().InserirNfePorXml(gravar(dir.filePath("outra.xml"), WriteNFe(outra)), true);
    EXPECT_EQ(count("PESSOA", "CPF_CNPJ = '04252011000110' AND TIPO = 1"), 1);
    EXPECT_EQ(count("MOVIMENTO_ITEM", "COD_MOVIMENTO = :M AND COD_PRODUTO_SERVICO = :P", {{"M", mov2}, {"P", novo}}), 1);
}

TEST_P(DNfeTest, NonNfeFilesAreRefusedAndNothingIsWritten)
{
    QTemporaryDir dir;
    NFe errada = nfeFornecedor();
    errada.ICMSTot.vProd = C("25");   // the items add up to 24
    // The refusals come from different steps: text that is not XML, another root element, a
    // document type with an external entity, totals that disagree with the items, and a missing
    // file.
    const QString arquivos[] = {
        gravar(dir.filePath("texto.xml"), "isto não é XML"),
        gravar(dir.filePath("outro.xml"), "<?xml version=\"1.0\"?><pedido><item/></pedido>"),
        gravar(dir.filePath("entidade.xml"), "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><NFe>&e;</NFe>"),
        gravar(dir.filePath("soma.xml"), WriteNFe(errada)),
        dir.filePath("nao-existe.xml"),
    };
    for (const QString& a : arquivos)
        EXPECT_THROW(TDNfe().InserirNfePorXml(a, true), EVistroError) << a.toStdString();
    EXPECT_EQ(count("MOVIMENTO"), 0);
    // The note with the wrong sum is the telling one: it is a readable NF-e that contains the
    // unknown product ABC-9. If products were saved before the totals were checked, this count
    // would be 3.
    EXPECT_EQ(count("PRODUTO_SERVICO"), 2);
}

TEST_P(DNfeTest, DanfeIsWrittenToThePdfFolderAndOpenedOrPrinted)
{
    const QString chave = arquivar(1, nfeFornecedor());
    TDNfe dnfe;
    const QStringList pdfs = dnfe.ImprimirDANFE("1", true);
    ASSERT_EQ(pdfs.size(), 1);
    // The file is named after the access key, and its folder lies under the temporary data folder
    // set in SetUp.
    EXPECT_EQ(pdfs[0], Util::RetornaPastaAplicativo("NF-e/PDF/") + chave + ".pdf");
    EXPECT_TRUE(pdfs[0].startsWith(dados.path()));
    EXPECT_GT(QFileInfo(pdfs[0]).size(), 1000);
    EXPECT_EQ(abertos, pdfs);

    dnfe.ImprimirNfe("1", false);
    // With false the document goes to the printer hook. It is the same path as before, so viewing
    // and printing share one file per note.
    EXPECT_EQ(impressos, pdfs);

    const QString cancelada = dnfe.ImprimirCancelamentoNFe("1");
    EXPECT_TRUE(cancelada.endsWith(chave + "-can.pdf"));

    movimento(2, "10", snfeEmDigitacao);   // never authorised: no XML to print
    // Movement 1 could be printed on its own, but one unprintable entry makes the whole call
    // throw. The line after shows that a semicolon is not accepted as a separator.
    EXPECT_THROW(dnfe.ImprimirDANFE("1,2", true), EVistroError);
    EXPECT_THROW(dnfe.ImprimirDANFE("1;2", true), EVistroError);
}

TEST_P(DNfeTest, ExportCopiesArchivedXmlToTheChosenFolder)
{
    NFe segunda = nfeFornecedor();
    // The access key includes the number. Without this change both notes would have the same key,
    // and their exported files the same name.
    segunda.ide.nNF = 322;
    const QString c1 = arquivar(1, nfeFornecedor());
    const QString c2 = arquivar(2, segunda);
    QTemporaryDir destino;
    // Answers the folder question in advance; it must be queued before ExportarNfe asks.
    dialogs->QueueFileName(destino.path());
    const QStringList escritos = TDNfe().ExportarNfe("1,2", true);
    // entryList sorts by name, and the expected order holds because the keys first differ at the
    // note number, 321 before 322.
    EXPECT_EQ(QDir(destino.path()).entryList(QDir::Files), (QStringList{c1 + "-nfe.xml", c2 + "-nfe.xml"}));
    EXPECT_EQ(escritos.size(), 2);
    EXPECT_EQ(ReadNFe([&] { QFile f(destino.filePath(c2 + "-nfe.xml")); f.open(QIODevice::ReadOnly); return f.readAll(); }()).ide.nNF, 322);

    dialogs->QueueFileName("");   // cancelled
    EXPECT_TRUE(TDNfe().ExportarNfe("1", true).isEmpty());
}

TEST_P(DNfeTest, AttachmentsAreTheXmlAndTheDanfeInThePrivateFolder)
{
    const QString chave = arquivar(1, nfeFornecedor());
    QStringList anexos;
    // The list is an output parameter whose order matters to the checks below: XML first, DANFE
    // second.
    TDNfe().RetornarAnexos(1, anexos);
    ASSERT_EQ(anexos.size(), 2);
    EXPECT_TRUE(anexos[0].endsWith(chave + "-nfe.xml"));
    EXPECT_TRUE(anexos[1].endsWith(chave + ".pdf"));
    for (const QString& a : anexos) {
        EXPECT_TRUE(a.startsWith(Util::RetornaPastaTemporaria()));
        EXPECT_TRUE(QFileInfo(a).isFile());
    }
}

TEST_P(DNfeTest, FiscalTitlesOnlyForAnAuthorisedNfe)
{
    arquivar(1, nfeFornecedor());
    exec("INSERT INTO TITULO (COD_TITULO, COD_EMPRESA, VALOR_NOMINAL, STATUS) VALUES (1, 1, 24, 0), (2, 1, 5, 2)");
    exec("INSERT INTO TITULO_MOVIMENTO (COD_TITULO, COD_MOVIMENTO) VALUES (1, 1), (2, 1)");
    TDNfe().AtualizarFiscalTitulosNFe(1);
    // Repeated on purpose: the second run must find the title already registered and add no
    // further row, so the count stays at 1.
    TDNfe().AtualizarFiscalTitulosNFe(1);
    EXPECT_EQ(count("TITULO_FISCAL"), 1);   // the cancelled title is not fiscal
    movimento(2, "10", snfeRejeitada);
    EXPECT_THROW(TDNfe().AtualizarFiscalTitulosNFe(2), EVistroError);
}

VISTRO_BANCOS(DNfeTest);
