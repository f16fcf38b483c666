// Printing, export and e-mail through the controller: the status picks the DANFE or the
// cancellation print, the list export copies the archived XML, and the e-mail carries the XML
// and the DANFE to the person and leaves no attachment copies behind.
#include "tests/nfe-operacoes/OperacoesFixture.h"
#include "host/data/Exceptions.h"
#include "host/util/Folders.h"
#include "nfe/engine/Nfe.Data.h"
#include <QDir>
#include <QFileInfo>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A plain SMTP server on loopback for one connection that accepts everything and keeps the
// dialogue.
class CaixaSmtp {
public:
    CaixaSmtp()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 1);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_porta = ntohs(a.sin_port);
        m_thread = std::thread([this] { atender(); });
    }
    ~CaixaSmtp()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        if (m_thread.joinable())
            m_thread.join();
    }
    int porta() const { return m_porta; }
    QByteArray recebido()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_recebido;
    }

private:
    void atender()
    {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        auto responder = [c](const char* l) { (void)!::write(c, l, strlen(l)); };
        responder("220 caixa\r\n");
        QByteArray pendente;
        bool dados = false;
        char b[4096];
        for (ssize_t n; (n = ::read(c, b, sizeof b)) > 0;) {
            m_recebido.append(b, int(n));
            pendente.append(b, int(n));
            for (int fim; (fim = int(pendente.indexOf("\r\n"))) >= 0;) {
                const QByteArray linha = pendente.left(fim);
                pendente.remove(0, fim + 2);
                if (dados) {
                    if (linha == ".") {
                        dados = false;
                        responder("250 OK\r\n");
                    }
                    continue;
                }
                const QByteArray cmd = linha.left(4).toUpper();
                if (cmd == "DATA") {
                    dados = true;
                    responder("354 go\r\n");
                } else if (cmd == "QUIT") {
                    responder("221 bye\r\n");
                    ::close(c);
                    return;
                } else {
                    responder("250 OK\r\n");
                }
            }
        }
        ::close(c);
    }

    int m_fd = -1;
    int m_porta = 0;
    std::thread m_thread;
    QByteArray m_recebido;
};

QString nomeDe(const QString& aCaminho) { return QFileInfo(aCaminho).fileName(); }

} // namespace

TEST_F(nfe_operacoes, ImprimirDANFEDaNotaAbertaSegueOStatus)
{
    const QString chave = ArquivarNota(1, 301);
    const struct {
        int status;
        QString pdf;
    } casos[] = {{2, chave + ".pdf"}, {3, chave + ".pdf"}, {5, chave + "-can.pdf"}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.status);
        db->session().Exec("UPDATE MOVIMENTO SET STATUS = :S WHERE COD_MOVIMENTO = 1", {{"S", k.status}});
        c.ExibirCadastro(1);
        abertos.clear();
        c.ImprimirDANFE();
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
    EXPECT_THROW(c.ImprimirNFe("20;21"), EVistroError);
    EXPECT_TRUE(abertos.isEmpty());
}

TEST_F(nfe_operacoes, ExportarListaCopiaOXmlArquivadoParaAPastaEscolhida)
{
    NfeArquivada(20, 330, 3);
    QTemporaryDir destino;
    dialogos->QueueFileName(destino.path());
    c.ExportarNfe(QString("20"));
    EXPECT_FALSE(QDir(destino.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(HouveMensagem("Os arquivos foram exportados com sucesso."));

    // The folder chooser cancelled: nothing exported, nothing said.
    dialogos->clearRecords();
    dialogos->QueueFileName(QString());
    c.ExportarNfe(QString("20"));
    EXPECT_TRUE(dialogos->messages().empty());
}

TEST_F(nfe_operacoes, EnviarEmailLevaXmlEDanfeEApagaAsCopias)
{
    const QString chave = NfeArquivada(20, 340, 3);
    const QString copias = Util::RetornaPastaTemporaria() + "anexos-20";
    db->session().Exec("DELETE FROM EMPRESA_EMAIL");

    // Without an account the sending fails, and the copies go all the same.
    EXPECT_THROW(c.EnviarEmail(20, 1), EVistroError);
    EXPECT_FALSE(QDir(copias).exists());

    CaixaSmtp caixa;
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
    db->session().Exec("DELETE FROM EMPRESA_EMAIL");
}
