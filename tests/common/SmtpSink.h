#pragma once
#include <QByteArray>
#include <thread>

namespace testsupport {

// A one-connection SMTP server on loopback, plain or with implicit TLS, that records the
// dialogue and the message. It refuses RCPT for one address and AUTH for a wrong password.
class SmtpSink {
public:
    explicit SmtpSink(bool tls, QByteArray senhaAceita = {}, QByteArray recusar = {});
    ~SmtpSink();
    int porta() const { return m_porta; }
    // Everything the client sent, once the connection has ended.
    QByteArray recebido() { if (m_thread.joinable()) m_thread.join(); return m_recebido; }
    QByteArray mensagem() { recebido(); return m_mensagem; }

private:
    void servir();

    bool m_tls;
    QByteArray m_senha, m_recusar;
    int m_fd = -1;
    int m_porta = 0;
    std::thread m_thread;
    QByteArray m_recebido, m_mensagem;
};

} // namespace testsupport
