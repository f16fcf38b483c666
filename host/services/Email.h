#pragma once
#include "host/config/Vistro.Tipos.h"
#include <QString>
#include <QStringList>

class TdtmdlConexao;

// A company's e-mail account (EMPRESA_EMAIL) as the sender uses it; the password in the clear
// lives only here, never in a message or a log.
struct RContaEmail {
    int CodEmpresaEmail = 0;
    QString Descricao;
    QString Email;        // sender and login
    QString Senha;
    QString Smtp;
    int Porta = 25;
    int Autenticacao = 1; // 0 none, 1 standard, 2 SSL, 3 TLS
    int UsoTls = 3;       // 0 none, 1 implicit (smtps), 2 required, 3 explicit (STARTTLS)
};

// The host's e-mail sender: SMTP through libcurl with the company's account.
class TEmail {
public:
    static TEmail& GetInstance();
    explicit TEmail(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    // Sends the files to the person's e-mail address (PESSOA.DES_EMAIL; several separated by
    // ";" or ",") from the current company's first account. Raises a Portuguese message that
    // says why (no address, no account, connection, authentication, recipient refused).
    void EnviarEmail(int aCodPessoa, const QStringList& aAnexos, TTipoEmail aTipo);

    // Sends a test message from the account to its own address and tells the user it went.
    bool TestarConfiguracao(int aCodEmpresaEmail);

    // The account as stored (password decrypted). Raises when there is none.
    RContaEmail LerConta(int aCodEmpresaEmail);

    // One message. TLS is required whenever a password is sent, whatever the account says.
    void Enviar(const RContaEmail& aConta, const QStringList& aPara, const QString& aAssunto,
                const QString& aCorpo, const QStringList& aAnexos);

    // Trust anchors for the server's certificate (a PEM file); empty: the system's.
    void SetArquivoCA(const QString& aArquivo) { m_ca = aArquivo; }

private:
    TdtmdlConexao* m_conexao;
    QString m_ca;
};
