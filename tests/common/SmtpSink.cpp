#include "tests/common/SmtpSink.h"
#include "tests/common/TestPki.h"
#include <QList>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

SmtpSink::SmtpSink(bool tls, QByteArray senhaAceita, QByteArray recusar)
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

SmtpSink::~SmtpSink()
{
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    if (m_thread.joinable())
        m_thread.join();
}

void SmtpSink::servir()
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

} // namespace testsupport
