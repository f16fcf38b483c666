/*
 * Tests the file side of the voiding engine without screens: importing answer files, generating an
 * answer XML, exporting archived answers and listing rows. A test voids numbers at the simulator
 * or registers rows, runs the engine's method and compares table counts, stored documents and
 * messages. Files and folders are chosen through queued dialog answers. The fixtures are
 * parameterised, which is why each is named in a VISTRO_BANCOS line at the end.
 */
#include "tests/nfe-inut/InutFixture.h"

#include "fiscal/NFeXml.h"
#include "host/util/SevenZip.h"
#include "tests/common/TestPki.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <functional>

namespace {

// Returns the full path, ready to be queued as a dialog answer. The file is flushed and closed
// when f goes out of scope, before the caller can use the path.
QString gravar(const QTemporaryDir& pasta, const QString& nome, const QByteArray& conteudo)
{
    const QString caminho = pasta.filePath(nome);
    QFile f(caminho);
    f.open(QIODevice::WriteOnly);
    f.write(conteudo);
    return caminho;
}

// A file that cannot be opened gives an empty array instead of an error.
QByteArray ler(const QString& caminho)
{
    QFile f(caminho);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

class nfe_inut_importacao : public InutBancos {
protected:
    QTemporaryDir pasta;
    struct Resultado {
        int numero, status;
        QString retorno, arquivo;
    };
    // Walks the engine's own result dataset and leaves its cursor at the end. The dataset holds
    // the last import only, so it has to be read before the next one.
    QList<Resultado> resultados()
    {
        QList<Resultado> r;
        TClientDataSet& ds = inu->clntdtstRetorno;
        for (ds.First(); !ds.Eof(); ds.Next())
            r.append({ds.FieldByName("NUMERO")->AsInteger(), ds.FieldByName("STATUS")->AsInteger(),
                      ds.FieldByName("RETORNO")->AsString(), ds.FieldByName("ARQUIVO")->AsString()});
        return r;
    }
};

TEST_P(nfe_inut_importacao, FaixaHomologadaGravaCadaNumeroNumSoDocumento)
{
    const RetornoInutilizacao ret = inutilizarNoSimulador(1, 3, 1, false);
    // Number 2 is already recorded, so importing 1 to 3 meets an existing row and must end with
    // three rows, not four.
    registrada(2, 1, false);
    // Joins the request taken from the processed file with SEFAZ's answer, so the import gets both
    // halves in one document.
    const QString arquivo = gravar(pasta, "resposta.xml", MontarProcInutNFe(ReadProcInutNFe(ret.xmlProcessado).inutNFe.xml,
                                                                            ret.xmlRetorno));
    dialogs->QueueFileNames({arquivo});
    ASSERT_TRUE(inu->ImportarInutilizacao());

    const QList<Resultado> r = resultados();
    ASSERT_EQ(r.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].numero, i + 1);
        EXPECT_EQ(r[i].status, 1);
        EXPECT_EQ(r[i].arquivo, QString("resposta.xml"));
    }
    EXPECT_EQ(contar("NFE_INUTILIZACAO"), 3);
    EXPECT_EQ(db->session().Scalar("SELECT COUNT(DISTINCT COD_GPR_DOCUMENTO) FROM NFE_INUTILIZACAO").toInt(), 1);
    // The row recorded before keeps its key; only its document group changed.
    EXPECT_EQ(contar("NFE_INUTILIZACAO", "COD_NFE_INUTILIZACAO = 602 AND COD_GPR_DOCUMENTO IS NOT NULL"), 1);
    EXPECT_EQ(db->session().Scalar("SELECT DES_DOCUMENTO FROM DOCUMENTO").toString(), ret.identificador + "-inu.xml");
    // The file is archived byte for byte as it was imported.
    EXPECT_EQ(documento(db->session().Scalar("SELECT COD_GPR_DOCUMENTO FROM DOCUMENTO").toInt()), ler(arquivo));
}

TEST_P(nfe_inut_importacao, ArquivoEstranhoOuQueNaoConfereNadaGrava)
{
    const RetornoInutilizacao ret = inutilizarNoSimulador(1, 3, 1, false);
    const NFeInut pedido = ReadProcInutNFe(ret.xmlProcessado).inutNFe;
    struct Caso {
        const char* nome;
        std::function<void(NFeRetInut&)> mudar;
        const char* motivo;
    };
    // Each case starts from the approved answer for 1 to 3 and spoils one aspect of it, so the
    // refusal can be traced to that change. In the inverted range only the first number moves, to
    // 5, which gives "5 a 3".
    const Caso casos[] = {
        {"outra empresa", [](NFeRetInut& r) { r.CNPJ = "11444777000161"; }, "O arquivo é de outra empresa"},
        {"outro estado", [](NFeRetInut& r) { r.cUF = 31; }, "O arquivo é de outro estado"},
        {"outro ambiente", [](NFeRetInut& r) { r.tpAmb = 1; }, "O arquivo é de outro ambiente da SEFAZ (produção)"},
        {"faixa invertida", [](NFeRetInut& r) { r.nNFIni = 5; }, "Faixa de numeração inválida: 5 a 3."},
        {"não homologada", [](NFeRetInut& r) { r.cStat = 206; r.xMotivo = "Rejeição: NF-e já está inutilizada"; },
         "Rejeição: NF-e já está inutilizada"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        NFeRetInut r = ret.retorno;
        c.mudar(r);
        dialogs->QueueFileNames({gravar(pasta, "estranho.xml", WriteRetInutNFe(r))});
        ASSERT_TRUE(inu->ImportarInutilizacao());
        const QList<Resultado> res = resultados();
        ASSERT_EQ(res.size(), 1);
        EXPECT_EQ(res[0].status, 0);
        // Only the beginning is compared; the text after the reason is left open.
        EXPECT_TRUE(res[0].retorno.startsWith(QString::fromUtf8(c.motivo))) << res[0].retorno.toStdString();
        // Voiding at the simulator recorded nothing, so the tables stay empty through the whole
        // loop unless a refused file is stored.
        EXPECT_EQ(contar("NFE_INUTILIZACAO"), 0);
        EXPECT_EQ(contar("DOCUMENTO"), 0);
    }

    // A processed document whose request voids another range than its answer.
    NFeRetInut outra = ret.retorno;
    // The answer now covers 1 to 2, while the request placed in the same document still asks for 1
    // to 3.
    outra.nNFFin = 2;
    // Each part is cut from its root tag onwards, because an XML declaration may stand only once,
    // at the very start of the document.
    const QByteArray proc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procInutNFe versao=\"3.10\" "
                            "xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
        + pedido.xml.mid(pedido.xml.indexOf("<inutNFe")) + WriteRetInutNFe(outra).mid(WriteRetInutNFe(outra).indexOf("<retInutNFe"))
        + "</procInutNFe>";
    dialogs->QueueFileNames({gravar(pasta, "misturado.xml", proc)});
    ASSERT_TRUE(inu->ImportarInutilizacao());
    ASSERT_EQ(resultados().size(), 1);
    EXPECT_EQ(resultados()[0].retorno, QString("O pedido do arquivo não confere com a resposta da SEFAZ."));
    EXPECT_EQ(contar("NFE_INUTILIZACAO"), 0);

    // A file the reader cannot read ends the import; the files before it stay recorded.
    dialogs->QueueFileNames({gravar(pasta, "bom.xml", ret.xmlRetorno), gravar(pasta, "ruim.xml", "não é XML")});
    EXPECT_THROW(inu->ImportarInutilizacao(), EVistroError);
    // The three rows come from bom.xml; the exception raised for the second file does not undo
    // them.
    EXPECT_EQ(contar("NFE_INUTILIZACAO"), 3);
    // The log covers all imports of this test. The one ended by the exception started its progress
    // without finishing it, hence one start more than ends.
    EXPECT_EQ(dialogs->progressLog().count("Iniciar"), dialogs->progressLog().count("Finalizar") + 1);

    // False means that no file was chosen. Refused files returned true above, so the result does
    // not tell whether anything was recorded.
    dialogs->QueueFileNames({});
    EXPECT_FALSE(inu->ImportarInutilizacao());
}

class nfe_inut_gerar : public InutBancos {};

TEST_P(nfe_inut_gerar, RespostaGeradaValidaEGravada)
{
    const RetornoInutilizacao ret = inutilizarNoSimulador(20, 22);
    // The generation below works from this file, so there is no point in going on without it.
    ASSERT_TRUE(QFile::exists(ret.arquivoProcessado));
    const QDateTime recebido(QDate::currentDate(), QTime(14, 5, 6));
    inu->GerarXmlInutilizada(1, 20, 22, recebido, "135260000000001");
    EXPECT_TRUE(mensagens().isEmpty());

    ASSERT_EQ(contar("NFE_INUTILIZACAO", "STATUS = 102 AND TIPO_DOC = 55"), 3);
    const int grupo = db->session().Scalar("SELECT MIN(COD_GPR_DOCUMENTO) FROM NFE_INUTILIZACAO").toInt();
    const QByteArray xml = documento(grupo);
    EXPECT_TRUE(sefaztest::ErroSchema(xml, "retInutNFe_v3.10.xsd").isEmpty()) << xml.toStdString();
    const NFeRetInut lido = ReadRetInutNFe(xml);
    EXPECT_EQ(lido.tpAmb, 2);
    // The application version is taken over from the processed file, while the protocol is the one
    // passed in.
    EXPECT_EQ(lido.verAplic, ret.retorno.verAplic);
    EXPECT_EQ(lido.nProt, QString("135260000000001"));
    EXPECT_EQ(lido.CNPJ, testsupport::testPki().clientCnpj);
    // The offset is added without shifting the time given: 14:05:06 stays 14:05:06.
    EXPECT_TRUE(xml.contains("<dhRecbto>" + recebido.toString("yyyy-MM-ddTHH:mm:ss").toUtf8() + "-03:00</dhRecbto>"));
    EXPECT_EQ(db->session().Scalar("SELECT DES_DOCUMENTO FROM DOCUMENTO").toString(), ret.identificador + "-inu.xml");

    // Typed values that would break the document are refused before anything is stored.
    EXPECT_THROW(inu->GerarXmlInutilizada(1, 20, 22, recebido, "<nProt>1</nProt>"), EVistroError);
    EXPECT_THROW(inu->GerarXmlInutilizada(1, 20, 22, QDateTime(), "135260000000001"), EVistroError);
    // Still the single document of the successful call.
    EXPECT_EQ(contar("DOCUMENTO"), 1);

    // Without the processed answer of the range: a message, nothing stored.
    inu->GerarXmlInutilizada(1, 40, 41, recebido, "135260000000002");
    // There were no messages before this call, so the one counted here is about the missing file,
    // which it names by its ending.
    ASSERT_EQ(mensagens().size(), 1);
    EXPECT_TRUE(mensagens()[0].contains("-procInutNFe.xml"));
    EXPECT_EQ(contar("NFE_INUTILIZACAO"), 3);
}

class nfe_inut_exportacao : public InutBancos {};

TEST_P(nfe_inut_exportacao, ArquivosSoltosOuUm7z)
{
    // One call for each number, so that two separate documents are archived.
    inu->InutilizarNumeracao(10, 10, 1, 55, "Numeração pulada por falha");
    inu->InutilizarNumeracao(11, 11, 1, 55, "Numeração pulada por falha");
    QStringList grupos;
    QSqlQuery q = db->session().Exec("SELECT COD_GPR_DOCUMENTO, NUMERO FROM NFE_INUTILIZACAO ORDER BY NUMERO");
    while (q.next())
        grupos << q.value(0).toString();
    ASSERT_EQ(grupos.size(), 2);
    // None of these leads to a document: one is not a number and the other two match no archived
    // group. They go along in both exports and must be passed over without spoiling the good ones.
    grupos << "abc" << "0" << "99999";
    // Rebuilds the expected file name with the engine's own identifier function; n is both ends of
    // the range because each voiding covered one number.
    auto nome = [](int n) {
        return TdtmdlNfeInutiliza::IdentificadorInutilizacao(35, QDate::currentDate().year(),
                                                             testsupport::testPki().clientCnpj, 1, n, n)
            + "-inu.xml";
    };

    QTemporaryDir soltos, compactado;
    dialogs->clearRecords();
    dialogs->QueueFileName(soltos.path());
    inu->ExportarInutilizacao(grupos, 0);
    EXPECT_EQ(mensagens(), QStringList{"Os arquivos foram exportados com sucesso."});
    // Exactly two files, so the unusable groups left nothing behind. entryList() sorts by name,
    // which puts 10 before 11.
    EXPECT_EQ(QDir(soltos.path()).entryList(QDir::Files), (QStringList{nome(10), nome(11)}));
    EXPECT_EQ(ler(soltos.filePath(nome(10))), documento(grupos[0].toInt()));

    dialogs->QueueFileName(compactado.path());
    inu->ExportarInutilizacao(grupos, 1);
    // The archive is named after the day of the export; the voided numbers appear only in the
    // names of the files inside.
    const QString arquivo7z = compactado.filePath("Inut " + QDate::currentDate().toString("dd-MM-yy") + ".7z");
    ASSERT_TRUE(QFile::exists(arquivo7z));
    QTemporaryDir extraido;
    EXPECT_EQ(Util::TSevenZip().Extract(arquivo7z, extraido.path()).size(), 2);
    EXPECT_EQ(ler(extraido.filePath(nome(11))), documento(grupos[1].toInt()));

    // Nothing usable: nothing written and nothing said; an unknown kind is an error.
    dialogs->clearRecords();
    QTemporaryDir vazio;
    dialogs->QueueFileName(vazio.path());
    inu->ExportarInutilizacao({"abc", "99999"}, 0);
    EXPECT_TRUE(mensagens().isEmpty());
    // These groups were exported without trouble above, so the exception comes from kind 2.
    EXPECT_THROW(inu->ExportarInutilizacao(grupos, 2), EVistroError);
    EXPECT_TRUE(QDir(vazio.path()).entryList(QDir::Files).isEmpty());
}

class nfe_inut_lista : public InutBancos {};

TEST_P(nfe_inut_lista, PorPeriodoComODiaFinalInteiroEPorNumero)
{
    registrada(1, 1, true);
    registrada(2, 2, true);
    // Late on the final day of the period: found only if that day counts to its end.
    exec("UPDATE NFE_INUTILIZACAO SET DATA = :D WHERE NUMERO = 2", {{"D", hoje(23)}});
    registrada(3, 1, false);
    // Too old for the period search but within the number search, which shows that the two filters
    // are independent.
    exec("UPDATE NFE_INUTILIZACAO SET DATA = :D WHERE NUMERO = 3", {{"D", hoje().addDays(-10)}});
    // The same number under company 2; without the company filter, 1 would be listed twice.
    exec("INSERT INTO NFE_INUTILIZACAO (COD_NFE_INUTILIZACAO, COD_EMPRESA, NUMERO, SERIE, DATA) VALUES "
         "(999, 2, 1, 1, :D)", {{"D", hoje()}});

    auto numeros = [this] {
        QList<int> r;
        TADOQuery& q = inu->adqryInutilizacaoLista;
        for (q.First(); !q.Eof(); q.Next())
            r << q.FieldByName("NUMERO")->AsInteger();
        return r;
    };
    inu->ListarInutilizacao(1, hoje().addDays(-1), hoje());
    EXPECT_EQ(numeros(), (QList<int>{1, 2}));
    // Given two integers, the method searches by number. Both ends belong to the range, and number
    // 3 comes back despite its age.
    inu->ListarInutilizacao(1, 2, 3);
    EXPECT_EQ(numeros(), (QList<int>{2, 3}));
}

// A TEST_P body runs only once its fixture is instantiated, so a new fixture of this kind needs
// its own line here.
VISTRO_BANCOS(nfe_inut_importacao);
VISTRO_BANCOS(nfe_inut_gerar);
VISTRO_BANCOS(nfe_inut_exportacao);
VISTRO_BANCOS(nfe_inut_lista);
