/*
 * Builds the state each letter test starts from and supplies the steps and look-ups the tests
 * share. SetUp authorises one NF-e at the simulator and then stores it under the same key in a new
 * database, so both sides agree on it. Modulo opens a module on that movement, Digitar saves a
 * text through its dataset, and Enviar joins the two and sends. CartaGravada, Contar and
 * EntradasArquivo read the outcome by plain SQL, independently of the module's datasets.
 * AutorizarOutra and EnviarDireto go to the simulator without the module.
 */
#include "tests/nfe-cce/CceFixture.h"

#include "fiscal/NFeXml.h"
#include "host/services/DNfe.h"
#include "host/util/DataSetUtil.h"
#include "host/util/SevenZip.h"
#include "tests/common/TestPki.h"

#include <QDir>
#include <QFile>

namespace ccetest {

namespace {

// Cuts the digits into groups of 2, 3, 3, 4 and 2, so "12345678901234" becomes
// "12.345.678/9012-34". It expects 14 bare digits; a shorter text leaves gaps between the
// separators.
QString cnpjFormatado(const QString& d)
{
    return QString("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
}

// The QFile destructor closes the file, so the content is on disk when the caller packs it. A
// failed assertion leaves only this function, not the caller.
void gravar(const QString& arquivo, const QByteArray& conteudo)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(conteudo);
}

} // namespace

void CceTest::SetUp()
{
    // The base class comes first because the simulator and the NF-e component used below come from
    // it.
    sefaztest::SefazTest::SetUp();
    // The environment belongs to the whole process, so the earlier value is kept for TearDown to
    // restore.
    m_dadosAnterior = qgetenv("VISTRO_DATA_DIR");
    qputenv("VISTRO_DATA_DIR", m_dados.path().toUtf8());

    dialogos = std::make_shared<Util::ScriptedDialogs>();
    dialogos->SetAnswerOkMessages(true);
    Util::SetDialogs(dialogos);
    abertos.clear();
    // Replaces the PDF viewer with a recorder, so printing opens no window and tests can count the
    // entries.
    TDNfe::Visualizador() = [this](const QString& f) { abertos << f; };

    // Banco is virtual, which lets a derived fixture choose the back end before anything is
    // stored.
    db = std::make_unique<testsupport::TestDatabase>(true, Banco());
    const testsupport::TestPki& pki = testsupport::testPki();
    DbSession& s = db->session();
    // CNPJ, certificate serial and password all come from the same test PKI, so the company and
    // its certificate match.
    s.Exec("UPDATE EMPRESA SET DES_CNPJ = :C, NFE_CERT_NUMERO = :N, NFE_CERT_SENHA = :S, NFE_TIP_AMB = 2 "
           "WHERE COD_EMPRESA = 1",
           {{"C", cnpjFormatado(pki.clientCnpj)}, {"N", pki.clientSerial}, {"S", pki.clientPassword}});

    // The note must be authorised before its key and XML are read, since both are stored below as
    // the issued document.
    Autorizar(101);
    m_chave = nfe->item(0).chave();

    // The NF-e archive in the module's format: a 7z holding "NFe.xml" alone.
    QTemporaryDir pasta;
    const QString xml = pasta.filePath("NFe.xml");
    const QString arquivo7z = pasta.filePath("NFe.7z");
    gravar(xml, nfe->item(0).xml());
    Util::Compactar7z({xml}, arquivo7z);
    QFile f(arquivo7z);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray blob = f.readAll();

    // Rows go in before those that refer to them: the movement and group 900, then the document in
    // that group, then the NFE row pointing to both.
    s.Exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, ORIGEM, STATUS) VALUES (:M, 1, 3, 3)", {{"M", cMovimento}});
    s.Exec("INSERT INTO GPR_DOCUMENTO (COD_GPR_DOCUMENTO, DATA) VALUES (900, :D)", {{"D", QDateTime::currentDateTime()}});
    s.Exec("INSERT INTO DOCUMENTO (COD_DOCUMENTO, COD_GPR_DOCUMENTO, DOCUMENTO, DES_DOCUMENTO, DATA) "
           "VALUES (1, 900, :B, :N, :D)",
           {{"B", blob}, {"N", m_chave + "-nfe.xml"}, {"D", QDateTime::currentDateTime()}});
    s.Exec("INSERT INTO NFE (COD_MOVIMENTO, CHV_NFE, COD_GPR_DOCUMENTO) VALUES (:M, :K, 900)",
           {{"M", cMovimento}, {"K", m_chave}});
}

void CceTest::TearDown()
{
    db.reset();
    Util::SetDialogs(nullptr);
    // qgetenv returns an empty array for an unset variable, so empty is restored by unsetting it.
    if (m_dadosAnterior.isEmpty())
        qunsetenv("VISTRO_DATA_DIR");
    else
        qputenv("VISTRO_DATA_DIR", m_dadosAnterior);
}

std::unique_ptr<TdtmdlCartaCorrecao> CceTest::Modulo(int aCodMovimento)
{
    // The letter is loaded here, so rows that a test inserts by SQL must be in place before this
    // call.
    auto m = std::make_unique<TdtmdlCartaCorrecao>(nullptr, &db->conexao());
    m->acbrnfNfe.configuracoes() = sefaztest::Configuracoes(sim->porta());
    m->SetCodMovimento(aCodMovimento);
    m->ListarCartaCorrecao(aCodMovimento);
    return m;
}

void CceTest::Digitar(TdtmdlCartaCorrecao& m, const QString& aTexto)
{
    m.clntdtstCartaCorrecao.Edit();
    m.clntdtstCartaCorrecao.FieldByName("DES_CORRECAO")->SetAsString(aTexto);
    GravarDataset(m.dtsrcCartaCorrecao);
}

// The module is destroyed on return, so each call starts again from what the database holds. A
// failed assertion ends only this helper, and the calling test goes on.
void CceTest::Enviar(const QString& aTexto)
{
    auto m = Modulo();
    Digitar(*m, aTexto);
    ASSERT_TRUE(m->EnviarCartaCorrecaoNFe());
}

CceTest::Carta CceTest::CartaGravada(int aCodMovimento)
{
    Carta c;
    DbSession& s = db->session();
    // The rows are counted separately because the query below reads just the one with the highest
    // sequence. Without a row the defaults stay: 0 lines and sequence -1.
    c.linhas = s.Scalar("SELECT COUNT(*) FROM CARTA_CORRECAO_NFE WHERE COD_MOVIMENTO = :M", {{"M", aCodMovimento}}).toInt();
    QSqlQuery q = s.Exec("SELECT COD_CORRECAO, DES_CORRECAO, COD_GPR_DOCUMENTO, ENVIADO FROM CARTA_CORRECAO_NFE "
                         "WHERE COD_MOVIMENTO = :M ORDER BY COD_CORRECAO DESC",
                         {{"M", aCodMovimento}});
    if (q.next()) {
        c.sequencia = q.value(0).toInt();
        c.texto = q.value(1).toString();
        c.grupo = q.value(2).toInt();
        c.enviado = q.value(3).toString();
    }
    return c;
}

int CceTest::Contar(const QString& aTabela)
{
    // A bind parameter cannot stand for a table name, so the name is joined into the statement.
    return db->session().Scalar("SELECT COUNT(*) FROM " + aTabela).toInt();
}

QStringList CceTest::EntradasArquivo(int aGrupo, QByteArray* aXml)
{
    const QByteArray blob = db->session()
                                .Scalar("SELECT DOCUMENTO FROM DOCUMENTO WHERE COD_GPR_DOCUMENTO = :G AND COD_DOCUMENTO = 1",
                                        {{"G", aGrupo}})
                                .toByteArray();
    QTemporaryDir pasta;
    const QString arquivo7z = pasta.filePath("blob.7z");
    QFile f(arquivo7z);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(blob);
    // Closing flushes the blob to disk before the extractor opens the same path.
    f.close();
    const QString destino = pasta.filePath("saida");
    QDir().mkpath(destino);
    QStringList nomes;
    for (const QString& p : Util::TSevenZip().Extract(arquivo7z, destino))
        nomes << QFileInfo(p).fileName();
    // The XML has to be read here, because the temporary folder is deleted on return. An archive
    // without "Cce.xml" yields an empty array.
    if (aXml) {
        QFile x(QDir(destino).filePath("Cce.xml"));
        *aXml = x.open(QIODevice::ReadOnly) ? x.readAll() : QByteArray();
    }
    return nomes;
}

QString CceTest::AutorizarOutra(qint64 nNF)
{
    // A separate component leaves the fixture's own note list untouched.
    NFeComponent outro;
    outro.configuracoes() = sefaztest::Configuracoes(sim->porta());
    outro.Add(Nota(nNF));
    outro.Enviar(2);
    return outro.item(0).chave();
}

NFeProcEvento CceTest::EnviarDireto(const QString& aChave, int aSequencia, const QString& aTexto)
{
    NFeComponent c;
    c.configuracoes() = sefaztest::Configuracoes(sim->porta());
    NFeEvento e;
    e.chNFe = aChave;
    e.CNPJCPF = testsupport::testPki().clientCnpj;
    e.tpEvento = kEventoCartaCorrecao;
    e.nSeqEvento = aSequencia;
    e.xCorrecao = aTexto;
    c.eventos().append(e);
    // The empty-list check stands before first(), which needs an element. The function returns a
    // value, so it throws where a fatal GoogleTest assertion would not compile.
    if (!c.EnviarEvento(3) || c.eventosRetornados().isEmpty() || c.eventosRetornados().first().retorno.cStat != 135)
        throw std::runtime_error("o simulador não registrou a carta");
    return ReadProcEventoNFe(c.eventosRetornados().first().xml);
}

} // namespace ccetest
