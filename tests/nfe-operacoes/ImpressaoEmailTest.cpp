// Printing, export and e-mail through the controller: the status picks the DANFE or the
// cancellation print, the list export copies the archived XML, and the e-mail carries the XML
// and the DANFE to the person and leaves no attachment copies behind.
#include "tests/nfe-operacoes/OperacoesFixture.h"
#include "tests/common/SmtpSink.h"
#include "host/data/Exceptions.h"
#include "host/util/Folders.h"
#include "nfe/engine/Nfe.Data.h"
#include <QDir>
#include <QFileInfo>

namespace {

using testsupport::SmtpSink;

// Drops the folder, so the checks compare only the file name and do not depend on where the PDF
// was written.
QString nomeDe(const QString& aCaminho) { return QFileInfo(aCaminho).fileName(); }

} // namespace

TEST_F(nfe_operacoes, ImprimirDANFEDaNotaAbertaSegueOStatus)
{
    const QString chave = ArquivarNota(1, 301);
    // One archived note serves all three turns, so only the status can change the name: 2 and 3
    // give the key plus ".pdf", 5 gives the key plus "-can.pdf".
    const struct {
        int status;
        QString pdf;
    } casos[] = {{2, chave + ".pdf"}, {3, chave + ".pdf"}, {5, chave + "-can.pdf"}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.status);
        // The status goes straight into the table and the note is opened afterwards, because
        // ImprimirDANFE() takes no code and prints the note that is open.
        db->session().Exec("UPDATE MOVIMENTO SET STATUS = :S WHERE COD_MOVIMENTO = 1", {{"S", k.status}});
        c.ExibirCadastro(1);
        abertos.clear();
        c.ImprimirDANFE();
        // ASSERT rather than EXPECT: front() on an empty list is undefined, so the test has to
        // stop here if nothing was opened.
        ASSERT_EQ(abertos.size(), 1);
        EXPECT_EQ(nomeDe(abertos.front()), k.pdf);
        QFile pdf(abertos.front());
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        EXPECT_TRUE(pdf.read(5) == "%PDF-");
    }
}

TEST_F(nfe_operacoes, ImprimirListaDaACanceladaAImpressaoDoCancelamento)
{
    const QString autorizada = NfeArquivada(20, 320, 3);
    const QString cancelada = NfeArquivada(21, 321, 5);
    // The string lists are compared in order too: "20, 21" must open the DANFE of 20 first and
    // then the cancellation of 21.
    const struct {
        const char* nome;
        std::function<void()> imprimir;
        QStringList pdfs;
    } casos[] = {
        {"ImprimirNFe", [this] { c.ImprimirNFe("20, 21"); }, {autorizada + ".pdf", cancelada + "-can.pdf"}},
        {"ImprimirDANFE", [this] { c.ImprimirDANFE("21"); }, {cancelada + "-can.pdf"}},
        {"ImprimirDANFE da autorizada", [this] { c.ImprimirDANFE("20"); }, {autorizada + ".pdf"}},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        abertos.clear();
        k.imprimir();
        QStringList nomes;
        for (const QString& a : abertos)
            nomes << nomeDe(a);
        EXPECT_EQ(nomes, k.pdfs);
    }
    abertos.clear();
    // Codes are separated by commas; a semicolon makes the call throw, and it must do so before
    // any PDF is opened.
    EXPECT_THROW(c.ImprimirNFe("20;21"), EVistroError);
    EXPECT_TRUE(abertos.isEmpty());
}

TEST_F(nfe_operacoes, ExportarListaCopiaOXmlArquivadoParaAPastaEscolhida)
{
    NfeArquivada(20, 330, 3);
    QTemporaryDir destino;
    // The answer is queued before the export, which takes it in place of a real folder chooser.
    dialogos->QueueFileName(destino.path());
    c.ExportarNfe(QString("20"));
    EXPECT_FALSE(QDir(destino.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(HouveMensagem("Os arquivos foram exportados com sucesso."));

    // The folder chooser cancelled: nothing exported, nothing said.
    dialogos->clearRecords();
    // The records were cleared just above, otherwise the success message of the first export would
    // still be there and fail the check for silence.
    dialogos->QueueFileName(QString());
    c.ExportarNfe(QString("20"));
    EXPECT_TRUE(dialogos->messages().empty());
}

TEST_F(nfe_operacoes, EnviarEmailLevaXmlEDanfeEApagaAsCopias)
{
    const QString chave = NfeArquivada(20, 340, 3);
    // The folder name ends in the movement code, 20 here, the same code that is passed to
    // EnviarEmail.
    const QString copias = Util::RetornaPastaTemporaria() + "anexos-20";
    db->session().Exec("DELETE FROM EMPRESA_EMAIL");

    // Without an account the sending fails, and the copies go all the same.
    EXPECT_THROW(c.EnviarEmail(20, 1), EVistroError);
    EXPECT_FALSE(QDir(copias).exists());

    // The sink has to exist before the account row is inserted, since the row stores the port it
    // listens on.
    SmtpSink caixa(false);
    db->session().Exec("INSERT INTO EMPRESA_EMAIL (COD_EMPRESA_EMAIL, COD_EMPRESA, DESCRICAO, DES_EMAIL, DES_SENHA, "
                       "DES_SMTP, PORTA, AUTENTICACAO, USE_TLS) VALUES (1, 1, 'Vendas', 'vendas@loja.example', '', "
                       "'127.0.0.1', :P, 0, 0)",
                       {{"P", caixa.porta()}});
    c.EnviarEmail(20, 1);
    const QByteArray dialogo = caixa.recebido();
    EXPECT_TRUE(dialogo.contains("RCPT TO:<maria@example.com>"));
    EXPECT_TRUE(dialogo.contains(("filename=\"" + chave + "-nfe.xml\"").toUtf8()));
    EXPECT_TRUE(dialogo.contains(("filename=\"" + chave + ".pdf\"").toUtf8()));
    EXPECT_FALSE(QDir(copias).exists());
    // The row names the port of a sink that ends with this test, so it must not stay for others;
    // the EXPECT checks above do not stop the test, so a failed one still reaches this line.
    db->session().Exec("DELETE FROM EMPRESA_EMAIL");
}
