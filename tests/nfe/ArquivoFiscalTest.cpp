/*
 * Checks how a signed NF-e and its cancellation event are archived in GPR_DOCUMENTO and DOCUMENTO,
 * linked from the movement's NFE row, and loaded back into the engine's component. The free
 * helpers build signed XML with the test certificate, without touching the engine under test, and
 * the fixture opens a movement whose company has that certificate's CNPJ. Each test then drives
 * the engine and compares table rows, component contents and messages. The movement has to be open
 * first, because archiving by name alone and loading both work on the current one. Reading
 * mensagens() also empties it, so each read covers only the steps since the last.
 */
#include "MotorFiscalFixture.h"
#include "../fiscal/SampleNFe.h"
#include "TestPki.h"
#include "fiscal/NFeXml.h"
#include "host/data/Exceptions.h"
#include "host/util/Folders.h"
#include "host/util/SevenZip.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Opening with WriteOnly truncates, so a name used twice holds only the latest content. The file
// is closed when f goes out of scope, which is why callers can hand the path on at once.
// ASSERT_TRUE needs a void function, and a failure leaves only this helper, not the calling test.
void gravar(const QString& caminho, const QByteArray& conteudo)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

// A file that can't be opened reads as empty, so a missing file shows up as a failed comparison
// with the expected content.
QByteArray ler(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A signed NF-e of the given issuer, authorised (nfeProc) or not, and its key.
struct NotaAssinada {
    QByteArray xml;
    QString chave;
};

// Signs in a component of its own, so the list in engine.ACBrNFe stays as the test left it.
// Different numbers give different access keys, which the tests rely on to tell two notes of one
// issuer apart.
NotaAssinada assinar(const QString& cnpj, qint64 numero, bool autorizada)
{
    const testsupport::TestPki& pki = testsupport::testPki();
    NFeComponent c;
    // The certificate settings must be in place before Assinar, which signs with them.
    c.configuracoes().pastaCertificados = pki.certFolder;
    c.configuracoes().numeroSerieCertificado = pki.clientSerial;
    c.configuracoes().senhaCertificado = pki.clientPassword;
    NFe nota = fiscaltest::SampleNFe(1, cnpj);
    nota.ide.nNF = numero;
    c.Add(nota);
    c.Assinar();
    // n refers into the local component, so the XML and the key are copied into the result before
    // c is destroyed.
    const NotaFiscal& n = c.item(0);
    if (!autorizada)
        return {n.xmlAssinado, n.chave()};
    // The authorisation is made by hand instead of coming from a service. Its chNFe must be the
    // key of the note just signed, so the protocol and the note it is joined to agree.
    NFeProtocolo p;
    p.tpAmb = 2;
    p.verAplic = "SIMULADOR";
    p.chNFe = n.chave();
    p.dhRecbto = fiscaltest::SampleDate().addSecs(60);
    p.nProt = "135240000000001";
    p.cStat = 100;
    p.xMotivo = "Autorizado o uso da NF-e";
    return {MontarNfeProc(n.xmlAssinado, WriteProtNFe(p)), n.chave()};
}

// A cancellation event file (procEventoNFe) for a key, registered with the given status.
QByteArray cancelamento(const QString& chave, int tipo = kEventoCancelamento, int cStat = 135)
{
    // In an NF-e access key the first 6 digits are the state and the year and month, and the next
    // 14 are the issuer's CNPJ. mid(6, 14) therefore makes the event come from the same issuer as
    // the note it refers to.
    NFeEvento e = fiscaltest::SampleCancelamento(chave, chave.mid(6, 14));
    e.tpEvento = tipo;
    if (tipo == kEventoCartaCorrecao)
        e.xCorrecao = "Correção do endereço do destinatário";
    NFeRetEvento r;
    r.tpAmb = 2;
    r.verAplic = "SIMULADOR";
    r.cOrgao = 35;
    // The status is the caller's choice: 135 is the registered event by default, and the refusal
    // test passes 573 to get an otherwise identical event that must not be archived.
    r.cStat = cStat;
    r.xMotivo = "Evento registrado";
    r.chNFe = chave;
    // The reply repeats the type given to the request, so a correction letter is consistent on
    // both sides and can be refused only for being the wrong kind of event.
    r.tpEvento = tipo;
    r.nSeqEvento = 1;
    r.dhRegEvento = fiscaltest::SampleDate().addDays(1);
    r.nProt = "135240000000002";
    return MontarProcEventoNFe(WriteEvento(e), WriteRetEvento(r));
}

} // namespace

// Gives each test one open movement, its code in cod, and an entry folder for input files. The
// counts of groups and documents cover the whole tables, so they show both a missing row and a
// leftover one.
class ArquivoTeste : public MotorFiscalTeste {
protected:
    void SetUp() override
    {
        cnpj = testsupport::testPki().clientCnpj;
        // The company gets the CNPJ used to sign the test notes; with another one, the issuer
        // check would refuse even the valid file.
        empresa(1, cnpj);
        cod = banco.novaNfe(3);
        engine.PesquisarMovimento(cod, 0);
    }
    int grupos() { return banco.valor("SELECT COUNT(*) FROM GPR_DOCUMENTO").toInt(); }
    int documentos() { return banco.valor("SELECT COUNT(*) FROM DOCUMENTO").toInt(); }
    QString arquivo(const QString& nome, const QByteArray& conteudo)
    {
        const QString caminho = entrada.filePath(nome);
        gravar(caminho, conteudo);
        return caminho;
    }
    QString cnpj;
    int cod = 0;
    // Deleted with its contents when the fixture is destroyed, so the paths returned by arquivo()
    // are good only within the test.
    QTemporaryDir entrada;
};

TEST_P(ArquivoTeste, ArquivarECarregarDevolvemOMesmoXmlEmUm7zDeUmaSoEntrada)
{
    const NotaAssinada a = assinar(cnpj, 101, true);
    engine.ACBrNFe.LoadFromString(a.xml);
    // The reference is the XML the component holds after loading, not the input bytes, since the
    // component's copy is what gets archived.
    const QByteArray gravado = engine.ACBrNFe.item(0).xml();
    // This overload takes no movement code and links the group to the movement opened in SetUp.
    engine.ArquivarNFe(a.chave + "-nfe.xml");

    const int grupo = banco.valor("SELECT COD_GPR_DOCUMENTO FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", cod}}).toInt();
    ASSERT_GT(grupo, 0);
    EXPECT_EQ(grupos(), 1);
    EXPECT_EQ(documentos(), 1);
    EXPECT_EQ(banco.valor("SELECT DES_DOCUMENTO FROM DOCUMENTO").toString(), a.chave + "-nfe.xml");
    EXPECT_EQ(banco.valor("SELECT COD_DOCUMENTO FROM DOCUMENTO").toInt(), 1);
    // The blob is a real 7z whose only entry is the bare work-file name.
    const QTemporaryDir saida;
    const QString blob = saida.filePath("blob.7z");
    gravar(blob, banco.valor("SELECT DOCUMENTO FROM DOCUMENTO").toByteArray());
    const QStringList entradas = Util::TSevenZip().Extract(blob, saida.filePath("x"));
    ASSERT_EQ(entradas.size(), 1);
    EXPECT_EQ(QFileInfo(entradas.first()).fileName(), "NFe.xml");
    EXPECT_EQ(ler(entradas.first()), gravado);
    // No work file stays behind.
    EXPECT_FALSE(QFile::exists(engine.NFeXML()));
    EXPECT_FALSE(QFile::exists(engine.NFe7z()));

    // Archiving again replaces name and content and keeps the first dates.
    banco.exec("UPDATE GPR_DOCUMENTO SET DATA = '2020-01-02 00:00:00'");
    // The two tables get different past dates, 2 and 3 January, so the checks below notice a date
    // that is renewed as well as one copied from the other table.
    banco.exec("UPDATE DOCUMENTO SET DATA = '2020-01-03 00:00:00'");
    const NotaAssinada b = assinar(cnpj, 102, true);
    engine.ACBrNFe.LoadFromString(b.xml);
    const QByteArray gravadoB = engine.ACBrNFe.item(0).xml();
    // Here the movement is named explicitly and the file name is unrelated to the key, which shows
    // that the stored name is the one passed in.
    engine.ArquivarNFe(cod, "segundo-nfe.xml");
    EXPECT_EQ(grupos(), 1);
    EXPECT_EQ(documentos(), 1);
    EXPECT_EQ(banco.valor("SELECT DES_DOCUMENTO FROM DOCUMENTO").toString(), "segundo-nfe.xml");
    EXPECT_EQ(banco.valor("SELECT DATA FROM GPR_DOCUMENTO").toDateTime().date(), QDate(2020, 1, 2));
    EXPECT_EQ(banco.valor("SELECT DATA FROM DOCUMENTO").toDateTime().date(), QDate(2020, 1, 3));

    // A stale work file is never what gets loaded, and the list holds only this NF-e.
    engine.PesquisarMovimento(cod, 0);
    // Note a is put both in the component and in the work file, while the archive holds b. Getting
    // b back with a count of 1 proves that the old list was emptied and the file was rewritten
    // from the database.
    engine.ACBrNFe.LoadFromString(a.xml);
    gravar(engine.NFeXML(), a.xml);
    engine.CarregarNFe();
    ASSERT_EQ(engine.ACBrNFe.count(), 1);
    EXPECT_EQ(engine.ACBrNFe.item(0).chave(), b.chave);
    EXPECT_EQ(engine.ACBrNFe.item(0).xml(), gravadoB);
    EXPECT_TRUE(engine.ACBrNFe.item(0).confirmada);
    EXPECT_FALSE(QFile::exists(engine.NFeXML()));
    EXPECT_TRUE(mensagens().isEmpty());
}

TEST_P(ArquivoTeste, CarregarSemArquivoValidoEsvaziaOComponenteEmSilencio)
{
    const NotaAssinada a = assinar(cnpj, 103, true);
    engine.ACBrNFe.LoadFromString(a.xml);
    engine.ArquivarNFe(a.chave + "-nfe.xml");

    // mensagem tells whether the load must warn: only an archive that opens but holds no NF-e
    // does, while an absent or unreadable one stays silent.
    struct Caso { const char* nome; QVariant blob; bool mensagem; };
    const QString soTexto = entrada.filePath("NFe.xml");
    gravar(soTexto, "isto não é uma NF-e");
    const QString zip = entrada.filePath("t.7z");
    // The text is packed under the entry name NFe.xml, the same one the engine uses, so the
    // content alone is what makes this load fail.
    Util::Compactar7z({soTexto}, zip);
    const Caso casos[] = {
        {"vazio", QVariant(QByteArray()), false},
        {"nulo", QVariant(), false},
        {"danificado", QVariant(QByteArray("7z\xBC\xAF\x27\x1C lixo", 12)), false},
        {"7z com texto", QVariant(ler(zip)), true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // An invalid QVariant has no type, so the null case is bound as a null QByteArray to keep
        // the parameter a blob.
        banco.exec("UPDATE DOCUMENTO SET DOCUMENTO = :B", {{"B", c.blob.isValid() ? c.blob : QVariant(QMetaType(QMetaType::QByteArray))}});
        engine.PesquisarMovimento(cod, 0);
        mensagens();
        // Filling the component first gives the count of 0 its meaning: CarregarNFe itself has to
        // remove this note.
        engine.ACBrNFe.LoadFromString(a.xml);
        engine.CarregarNFe();
        EXPECT_EQ(engine.ACBrNFe.count(), 0);
        const QStringList m = mensagens();
        EXPECT_EQ(m.size(), c.mensagem ? 1 : 0);
        if (c.mensagem)
            EXPECT_TRUE(m.first().startsWith("Ocorreu um problema no carregamento do arquivo NF-e.\r\n"));
    }
}

TEST_P(ArquivoTeste, AdicionarXmlNFeConfereChaveEmitenteEAutorizacao)
{
    // An earlier note is archived first, so every refusal below has something it could wrongly
    // overwrite.
    const NotaAssinada anterior = assinar(cnpj, 200, true);
    engine.ACBrNFe.LoadFromString(anterior.xml);
    engine.ArquivarNFe(anterior.chave + "-nfe.xml");
    const int grupo = banco.valor("SELECT COD_GPR_DOCUMENTO FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", cod}}).toInt();

    const NotaAssinada valida = assinar(cnpj, 201, true);
    struct Caso {
        const char* nome;
        QByteArray conteudo;
        QString chaveDaNFe; // NFE.CHV_NFE
        const char* aviso;  // start of the warning; null: archived
    };
    // The order matters: the refused files come first and expect the earlier note to be still
    // archived, and the valid one, which replaces it, comes last. The foreign issuer's file is
    // signed and authorised, the one with another key differs only from the stored CHV_NFE, and
    // the unauthorised one lacks just the protocol.
    const Caso casos[] = {
        {"não é NF-e", "texto qualquer", "", "O arquivo informado não é uma NF-e válida."},
        {"outro emitente", assinar("99888777000166", 201, true).xml, "", "O arquivo informado não foi emitido"},
        {"outra chave", valida.xml, anterior.chave, "O arquivo informado é de outra NF-e"},
        {"sem autorização", assinar(cnpj, 201, false).xml, "", "O arquivo informado não traz a autorização"},
        {"válida", valida.xml, valida.chave, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        banco.exec("UPDATE NFE SET CHV_NFE = :K WHERE COD_MOVIMENTO = :M", {{"K", c.chaveDaNFe}, {"M", cod}});
        const bool arquivou = engine.AdicionarXmlNFe(cod, arquivo("entrada.xml", c.conteudo), true);
        const QStringList m = mensagens();
        EXPECT_EQ(arquivou, c.aviso == nullptr);
        EXPECT_EQ(grupos(), 1);
        // The link must keep the same group even on success, because a new file replaces the
        // document inside the existing group.
        EXPECT_EQ(banco.valor("SELECT COD_GPR_DOCUMENTO FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", cod}}).toInt(), grupo);
        // The archive is loaded again afterwards: the earlier one after a refusal.
        ASSERT_EQ(engine.ACBrNFe.count(), 1);
        if (c.aviso) {
            ASSERT_EQ(m.size(), 1);
            EXPECT_TRUE(m.first().startsWith(QString::fromUtf8(c.aviso))) << m.first().toStdString();
            EXPECT_EQ(engine.ACBrNFe.item(0).chave(), anterior.chave);
        } else {
            EXPECT_TRUE(m.isEmpty());
            EXPECT_EQ(engine.ACBrNFe.item(0).chave(), valida.chave);
            EXPECT_EQ(banco.valor("SELECT DES_DOCUMENTO FROM DOCUMENTO").toString(), valida.chave + "-nfe.xml");
        }
    }
    // Without reloading, a refused file leaves nothing in the component.
    EXPECT_FALSE(engine.AdicionarXmlNFe(cod, arquivo("entrada.xml", assinar(cnpj, 202, false).xml), false));
    EXPECT_EQ(engine.ACBrNFe.count(), 0);
}

TEST_P(ArquivoTeste, AdicionarCancelamentoConfereOEventoAntesDeArquivar)
{
    const QString chave = assinar(cnpj, 300, true).chave;
    const QString outraChave = assinar(cnpj, 301, true).chave;
    // The event is checked against the key stored in the NFE row, so it has to be set before any
    // file is offered.
    banco.exec("UPDATE NFE SET CHV_NFE = :K WHERE COD_MOVIMENTO = :M", {{"K", chave}, {"M", cod}});

    // The dialog cancelled: nothing happens.
    banco.dialogos->QueueFileName(QString());
    // A name made only of blanks counts as no name, so the file dialog is asked and takes the
    // empty answer queued above.
    EXPECT_FALSE(engine.AdicionarCancelamento(cod, "  "));
    EXPECT_EQ(grupos(), 0);

    struct Caso { const char* nome; QByteArray conteudo; bool aceito; };
    // The correction letter has the right key but the wrong type, the second event belongs to
    // another note, and the third was rejected with 573. The accepted event must be last, since
    // the others expect no group and a null link.
    const Caso casos[] = {
        {"carta de correção", cancelamento(chave, kEventoCartaCorrecao), false},
        {"outra NF-e", cancelamento(outraChave), false},
        {"rejeitado", cancelamento(chave, kEventoCancelamento, 573), false},
        {"registrado", cancelamento(chave), true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString nome = arquivo("cancelamento.xml", c.conteudo);
        EXPECT_EQ(engine.AdicionarCancelamento(cod, nome), c.aceito);
        EXPECT_EQ(mensagens().size(), c.aceito ? 0 : 1);
        const QVariant vinculo = banco.valor("SELECT COD_CANCELAMENTO FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", cod}});
        EXPECT_EQ(grupos(), c.aceito ? 1 : 0);
        if (c.aceito) {
            // Only one group exists at this point, so the query needs no filter.
            EXPECT_EQ(vinculo.toInt(), banco.valor("SELECT COD_GPR_DOCUMENTO FROM GPR_DOCUMENTO").toInt());
            EXPECT_EQ(banco.valor("SELECT DES_DOCUMENTO FROM DOCUMENTO").toString(), chave + "-Can.xml");
        } else {
            EXPECT_TRUE(vinculo.isNull());
        }
    }
    // XML that parses but holds no event raises an exception, unlike the events above, which are
    // refused with a message.
    EXPECT_THROW(engine.AdicionarCancelamento(cod, arquivo("x.xml", "<nada/>")), EVistroError);
}

TEST_P(ArquivoTeste, ArquivoDeCancelamentoGuardaUtf8ENaoDeixaGrupoSemNFe)
{
    // The dash and the accented letters take several bytes each in UTF-8, so a conversion to
    // another encoding on the way would change the stored bytes.
    const QByteArray xml = QString("<retEvento><xMotivo>Cancelamento homologado – ação</xMotivo></retEvento>").toUtf8();
    engine.ArquivarCancelamento(xml, "123-Can.xml", cod);
    // The cancellation is stored as plain text with a line feed added, not packed in a 7z as the
    // NF-e is.
    EXPECT_EQ(banco.valor("SELECT DOCUMENTO FROM DOCUMENTO").toByteArray(), xml + "\n");
    EXPECT_EQ(banco.valor("SELECT COD_CANCELAMENTO FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", cod}}).toInt(),
              banco.valor("SELECT COD_GPR_DOCUMENTO FROM GPR_DOCUMENTO").toInt());

    // A movement without an NF-e row: the link fails and no group is left behind.
    banco.exec("DELETE FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", cod}});
    EXPECT_THROW(engine.ArquivarCancelamento(xml, "456-Can.xml", cod), EVistroError);
    const NotaAssinada a = assinar(cnpj, 400, true);
    engine.ACBrNFe.LoadFromString(a.xml);
    EXPECT_THROW(engine.ArquivarNFe(cod, a.chave + "-nfe.xml"), EVistroError);
    // The one group left is that of the first cancellation; deleting the NFE row did not remove
    // it, and neither failed attempt added another.
    EXPECT_EQ(grupos(), 1);
    EXPECT_EQ(documentos(), 1);
    // Nothing to archive is an error, not a silent success.
    engine.ACBrNFe.Clear();
    EXPECT_THROW(engine.ArquivarNFe(cod, "x"), EVistroError);
}

VISTRO_BANCOS(ArquivoTeste);
