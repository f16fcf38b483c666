#include "Fixture.h"
#include "host/config/Configuracao.h"
#include "host/services/Email.h"
#include "host/util/Segredo.h"
#include "tests/common/TestPki.h"
#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A one-connection SMTP server on loopback, plain or with implicit TLS, that records the
// dialogue and the message. It refuses RCPT for one address and AUTH for a wrong password.
class SmtpSink {
public:
    explicit SmtpSink(bool tls, QByteArray senhaAceita = {}, QByteArray recusar = {})
        : m_tls(tls), m_senha(std::move(senhaAceita)), m_recusar(std::move(recusar))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 1);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_porta = ntohs(a.sin_port);
        m_thread = std::thread([this] { servir(); });
    }
    ~SmtpSink()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        if (m_thread.joinable())
            m_thread.join();
    }
    int porta() const { return m_porta; }
    // Everything the client sent, once the connection has ended.
    QByteArray recebido() { if (m_thread.joinable()) m_thread.join(); return m_recebido; }
    QByteArray mensagem() { recebido(); return m_mensagem; }

private:
    void servir()
    {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        SSL_CTX* ctx = nullptr;
        SSL* ssl = nullptr;
        if (m_tls) {
            const auto& pki = testsupport::testPki();
            ctx = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(ctx, pki.serverCertPem.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(ctx, pki.serverKeyPem.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
            ssl = SSL_new(ctx);
            SSL_set_fd(ssl, c);
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                SSL_CTX_free(ctx);
                ::close(c);
                return;
            }
        }
        auto enviar = [&](const QByteArray& l) {
            const QByteArray d = l + "\r\n";
            ssl ? SSL_write(ssl, d.constData(), int(d.size())) : int(::write(c, d.constData(), size_t(d.size())));
        };
        QByteArray buffer;
        auto linha = [&](QByteArray& out) {
            for (;;) {
                const int i = int(buffer.indexOf("\r\n"));
                if (i >= 0) {
                    out = buffer.left(i);
                    buffer.remove(0, i + 2);
                    return true;
                }
                char b[4096];
                const int n = ssl ? SSL_read(ssl, b, sizeof b) : int(::read(c, b, sizeof b));
                if (n <= 0)
                    return false;
                m_recebido.append(b, n);
                buffer.append(b, n);
            }
        };
        enviar("220 sink ESMTP");
        QByteArray l;
        bool dados = false;
        while (linha(l)) {
            if (dados) {
                if (l == ".") {
                    dados = false;
                    enviar("250 OK queued");
                } else {
                    m_mensagem += l + "\n";
                }
                continue;
            }
            const QByteArray cmd = l.left(4).toUpper();
            if (cmd == "EHLO") {
                enviar("250-sink");
                enviar(m_senha.isEmpty() ? "250 8BITMIME" : "250 AUTH PLAIN");
            } else if (cmd == "AUTH") {
                QByteArray credencial = l.split(' ').value(2);
                if (credencial.isEmpty()) {
                    enviar("334 ");
                    if (!linha(credencial))
                        break;
                }
                const QList<QByteArray> partes = QByteArray::fromBase64(credencial).split('\0');
                enviar(partes.value(2) == m_senha ? "235 Authenticated" : "535 Authentication failed");
            } else if (cmd == "MAIL") {
                enviar("250 OK");
            } else if (cmd == "RCPT") {
                enviar(!m_recusar.isEmpty() && l.contains(m_recusar) ? "550 No such user" : "250 OK");
            } else if (cmd == "DATA") {
                dados = true;
                enviar("354 Go ahead");
            } else if (cmd == "QUIT") {
                enviar("221 Bye");
                break;
            } else {
                enviar("502 Unknown");
            }
        }
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
            SSL_CTX_free(ctx);
        }
        ::close(c);
    }

    bool m_tls;
    QByteArray m_senha, m_recusar;
    int m_fd = -1;
    int m_porta = 0;
    std::thread m_thread;
    QByteArray m_recebido, m_mensagem;
};

class Emails : public ServicosTest {
public:
    void SetUp() override
    {
        ServicosTest::SetUp();
        Segredo::SetArquivoChave(chaves.filePath("estacao.key"));
        TConfiguracao::GetInstance().CodEmpresa = 1;
        email.SetArquivoCA(testsupport::testPki().caCertPem);
    }
    void TearDown() override { Segredo::SetArquivoChave({}); }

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
    pdf.write(QByteArray("%PDF-1.4\x00\x01\x02", 11));
    pdf.close();

    email.EnviarEmail(10, {xml.fileName(), pdf.fileName()}, teNFe);

    const QByteArray dialogo = sink.recebido();
    EXPECT_TRUE(dialogo.contains("MAIL FROM:<vendas@loja.example>"));
    EXPECT_TRUE(dialogo.contains("RCPT TO:<cliente.sp@example.com>"));
    const QByteArray msg = sink.mensagem();
    EXPECT_TRUE(msg.contains("filename=\"3524-nfe.xml\""));
    EXPECT_TRUE(msg.contains("filename=\"3524.pdf\""));
    EXPECT_TRUE(msg.contains(QByteArray("<nfeProc>conteúdo</nfeProc>").toBase64()));
    EXPECT_TRUE(msg.contains(QByteArray("%PDF-1.4\x00\x01\x02", 11).toBase64()));
    EXPECT_TRUE(msg.contains("Subject: NF-e - LOJA TESTE LTDA"));
}

TEST_F(Emails, EncryptedPasswordLogsInOverTls)
{
    SmtpSink sink(true, "s3gredo!");
    const QString armazenada = Segredo::Cifrar("s3gredo!");
    ASSERT_TRUE(Segredo::Cifrado(armazenada));
    EXPECT_FALSE(armazenada.contains("s3gredo"));
    conta(sink.porta(), 2, 1, armazenada);

    EXPECT_TRUE(email.TestarConfiguracao(1));
    EXPECT_TRUE(sink.mensagem().contains("Mensagem de teste da conta"));
    ASSERT_EQ(dialogs->messages().size(), 1u);
    EXPECT_EQ(dialogs->messages()[0].texto, "E-mail de teste enviado com sucesso.");
}

TEST_F(Emails, FailuresSayWhyWithoutThePassword)
{
    struct Caso { const char* nome; bool tls; const char* senhaServidor; const char* recusar; int autenticacao;
                  int usoTls; const char* esperado; };
    const Caso casos[] = {
        {"senha errada", true, "outra", "", 2, 1, "recusou o usuário ou a senha"},
        {"senha sem TLS", false, "", "", 1, 0, "não oferece conexão segura"},
        {"destinatário recusado", false, "", "cliente.sp", 0, 0, "recusou o destinatário"},
    };
    for (const Caso& c : casos) {
        exec("DELETE FROM EMPRESA_EMAIL");
        SmtpSink sink(c.tls, c.senhaServidor, c.recusar);
        conta(sink.porta(), c.autenticacao, c.usoTls, Segredo::Cifrar("minhaSenha123"));
        try {
            email.EnviarEmail(10, {}, teNFe);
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
    EXPECT_THROW(email.EnviarEmail(10, {"/nao/existe.pdf"}, teNFe), EVistroError);
}

TEST(Segredos, PlainValuesStillReadAndWrongKeyIsRefused)
{
    QTemporaryDir dir;
    Segredo::SetArquivoChave(dir.filePath("a.key"));
    const QString cifrado = Segredo::Cifrar("çenha");
    EXPECT_EQ(Segredo::Decifrar(cifrado), "çenha");
    EXPECT_NE(Segredo::Cifrar("çenha"), cifrado);   // fresh nonce each time
    EXPECT_EQ(Segredo::Decifrar("antiga"), "antiga");
    EXPECT_EQ(Segredo::Cifrar(""), "");
    Segredo::SetArquivoChave(dir.filePath("b.key"));
    Segredo::Cifrar("x");   // creates another key
    EXPECT_THROW(Segredo::Decifrar(cifrado), EVistroError);
    Segredo::SetArquivoChave({});
}
