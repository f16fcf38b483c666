/*
 * Sends mail through the e-mail service to a small SMTP server run by the test, then reads what
 * that server received. Every test stores an account row with `conta`, pointing at the sink's
 * port, and the service takes the sender, login and TLS choice from there. Stored passwords depend
 * on the key file set for Segredo, so the key must be in place before anything is encrypted.
 * Failures are judged by their message, which must name the cause without showing the password.
 */
#include "Fixture.h"
#include "host/config/Configuracao.h"
#include "host/services/Email.h"
#include "host/util/Segredo.h"
#include "tests/common/SmtpSink.h"
#include "tests/common/TestPki.h"
#include <QFile>
#include <QTemporaryDir>

namespace {

using testsupport::SmtpSink;


class Emails : public ServicosTest {
public:
    void SetUp() override
    {
        ServicosTest::SetUp();
        // The key path is static state of Segredo. It points into a temporary folder here, before
        // any test encrypts, and TearDown resets it so that later tests do not look in a folder
        // that is gone.
        Segredo::SetArquivoChave(chaves.filePath("estacao.key"));
        TConfiguracao::GetInstance().CodEmpresa = 1;
        email.SetArquivoCA(testsupport::testPki().caCertPem);
    }
    void TearDown() override { Segredo::SetArquivoChave({}); }

    // Stores the password exactly as given, so a caller who wants it encrypted must do that first.
    // The row's code is fixed at 1, so a test that needs a second account has to delete the first.
    void conta(int porta, int autenticacao, int usoTls, const QString& senhaArmazenada)
    {
        exec("INSERT INTO EMPRESA_EMAIL (COD_EMPRESA_EMAIL, COD_EMPRESA, DESCRICAO, DES_EMAIL, DES_SENHA, DES_SMTP, "
             "PORTA, AUTENTICACAO, USE_TLS) VALUES (1, 1, 'Vendas', 'vendas@loja.example', :S, :H, :P, :A, :T)",
             {{"S", senhaArmazenada}, {"H", "127.0.0.1"}, {"P", porta},
              {"A", autenticacao}, {"T", usoTls}});
    }

    QTemporaryDir chaves;
    TEmail email;
};

} // namespace

TEST_F(Emails, NfeFilesReachThePersonAsAttachments)
{
    SmtpSink sink(false);
    conta(sink.porta(), 0, 0, "");
    QTemporaryDir dir;
    QFile xml(dir.filePath("3524-nfe.xml"));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write("<nfeProc>conteúdo</nfeProc>");
    xml.close();
    QFile pdf(dir.filePath("3524.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    // The length is explicit because the data contains a zero byte: 8 characters of header plus 3
    // bytes make 11. Built from the bare literal, the array would end after the 8th.
    pdf.write(QByteArray("%PDF-1.4\x00\x01\x02", 11));
    pdf.close();

    email.EnviarEmail(10, {xml.fileName(), pdf.fileName()}, teNFe);

    const QByteArray dialogo = sink.recebido();
    EXPECT_TRUE(dialogo.contains("MAIL FROM:<vendas@loja.example>"));
    EXPECT_TRUE(dialogo.contains("RCPT TO:<cliente.sp@example.com>"));
    const QByteArray msg = sink.mensagem();
    EXPECT_TRUE(msg.contains("filename=\"3524-nfe.xml\""));
    EXPECT_TRUE(msg.contains("filename=\"3524.pdf\""));
    // Attachments travel as Base64. This 28-byte content becomes 40 characters and fits on one
    // line; a longer sample would be wrapped by the mail format and no longer be found as one
    // piece.
    EXPECT_TRUE(msg.contains(QByteArray("<nfeProc>conteúdo</nfeProc>").toBase64()));
    EXPECT_TRUE(msg.contains(QByteArray("%PDF-1.4\x00\x01\x02", 11).toBase64()));
    EXPECT_TRUE(msg.contains("Subject: NF-e - LOJA TESTE LTDA"));
}

TEST_F(Emails, EncryptedPasswordLogsInOverTls)
{
    SmtpSink sink(true, "s3gredo!");
    // The sink expects the plain password while the row holds the encrypted one, so a successful
    // login proves that the service decrypted it before use.
    const QString armazenada = Segredo::Cifrar("s3gredo!");
    ASSERT_TRUE(Segredo::Cifrado(armazenada));
    EXPECT_FALSE(armazenada.contains("s3gredo"));
    conta(sink.porta(), 2, 1, armazenada);

    // The test of an account really sends a message, which is why the sink can be asked for its
    // text.
    EXPECT_TRUE(email.TestarConfiguracao(1));
    EXPECT_TRUE(sink.mensagem().contains("Mensagem de teste da conta"));
    ASSERT_EQ(dialogs->messages().size(), 1u);
    EXPECT_EQ(dialogs->messages()[0].texto, "E-mail de teste enviado com sucesso.");
}

TEST_F(Emails, FailuresSayWhyWithoutThePassword)
{
    struct Caso { const char* nome; bool tls; const char* senhaServidor; const char* recusar; int autenticacao;
                  int usoTls; const char* esperado; };
    // The cases fail at different stages: at login over TLS, before login because the server
    // offers no TLS, and after the connection, when the recipient is refused.
    const Caso casos[] = {
        {"senha errada", true, "outra", "", 2, 1, "recusou o usuário ou a senha"},
        {"senha sem TLS", false, "", "", 1, 0, "não oferece conexão segura"},
        {"destinatário recusado", false, "", "cliente.sp", 0, 0, "recusou o destinatário"},
    };
    for (const Caso& c : casos) {
        // `conta` always inserts code 1, so the previous case's row has to go first.
        exec("DELETE FROM EMPRESA_EMAIL");
        SmtpSink sink(c.tls, c.senhaServidor, c.recusar);
        conta(sink.porta(), c.autenticacao, c.usoTls, Segredo::Cifrar("minhaSenha123"));
        try {
            email.EnviarEmail(10, {}, teNFe);
            // Reached only when no exception came. It records a failure without stopping, so the
            // remaining cases still run.
            ADD_FAILURE() << c.nome << ": no error";
        } catch (const EVistroError& e) {
            EXPECT_TRUE(e.message().contains(c.esperado)) << c.nome << ": " << e.message().toStdString();
            EXPECT_FALSE(e.message().contains("minhaSenha123")) << c.nome;
        }
        // The password never crossed a connection without TLS.
        if (!c.tls)
            EXPECT_FALSE(sink.recebido().contains(QByteArray("minhaSenha123").toBase64())) << c.nome;
    }

    // Nowhere to connect.
    exec("DELETE FROM EMPRESA_EMAIL");
    // The inner block destroys the sink once its port is known, which leaves a port number where
    // nothing is listening any more.
    int porta = 0;
    { SmtpSink fechado(false); porta = fechado.porta(); }
    conta(porta, 0, 0, "");
    try {
        email.EnviarEmail(10, {}, teNFe);
        ADD_FAILURE() << "no error";
    } catch (const EVistroError& e) {
        EXPECT_TRUE(e.message().contains("Não foi possível conectar")) << e.message().toStdString();
    }
}

TEST_F(Emails, MissingAddressOrAccountIsRefused)
{
    exec("INSERT INTO PESSOA (COD_PESSOA, DES_NOME, DES_EMAIL) VALUES (20, 'SEM EMAIL', 'nao-e-email')");
    EXPECT_THROW(email.EnviarEmail(10, {}, teNFe), EVistroError);   // no account yet
    conta(25, 0, 0, "");
    EXPECT_THROW(email.EnviarEmail(20, {}, teNFe), EVistroError);
    // Account and recipient are both usable here, so the missing attachment is what causes the
    // refusal.
    EXPECT_THROW(email.EnviarEmail(10, {"/nao/existe.pdf"}, teNFe), EVistroError);
}

TEST(Segredos, PlainValuesStillReadAndWrongKeyIsRefused)
{
    QTemporaryDir dir;
    Segredo::SetArquivoChave(dir.filePath("a.key"));
    const QString cifrado = Segredo::Cifrar("çenha");
    EXPECT_EQ(Segredo::Decifrar(cifrado), "çenha");
    EXPECT_NE(Segredo::Cifrar("çenha"), cifrado);   // fresh nonce each time
    // Text that is not in the encrypted form comes back unchanged, which keeps passwords stored as
    // plain text readable.
    EXPECT_EQ(Segredo::Decifrar("antiga"), "antiga");
    EXPECT_EQ(Segredo::Cifrar(""), "");
    Segredo::SetArquivoChave(dir.filePath("b.key"));
    // With the second key now in place, the exception below comes from decrypting with the wrong
    // key and not from having no key at all.
    Segredo::Cifrar("x");   // creates another key
    EXPECT_THROW(Segredo::Decifrar(cifrado), EVistroError);
    Segredo::SetArquivoChave({});
}
