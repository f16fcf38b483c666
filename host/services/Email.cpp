/*
 * Sends plain-text messages with attachments over SMTP through libcurl. A send to a person gathers
 * the valid addresses, picks the current company's first account, words the message by type and
 * hands everything to Enviar; the account test takes the same last step with the account's own
 * address. Enviar checks its input before it opens a connection, builds headers and MIME parts,
 * and turns a libcurl failure into a Portuguese EVistroError. The shared instance also keeps the
 * CA file set on it for later sends.
 */
#include "host/services/Email.h"
#include "host/config/Configuracao.h"
#include "host/util/Segredo.h"
#include "host/services/Servicos.Comum.h"
#include "host/util/Dialogs.h"
#include "host/util/Validators.h"
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <curl/curl.h>
#include <memory>

using namespace Servicos;

namespace {

// Printable ASCII passes unchanged; anything else turns the whole value into one base64 encoded
// word, as mail headers are ASCII: "Orçamento" becomes "=?UTF-8?B?T3LDp2FtZW50bw==?=". Control
// characters count too, so a line break in a subject cannot start a new header.
QString cabecalhoUtf8(const QString& texto)
{
    for (QChar c : texto)
        if (c.unicode() > 126 || c.unicode() < 32)
            return "=?UTF-8?B?" + QString::fromLatin1(texto.toUtf8().toBase64()) + "?=";
    return texto;
}

// Enviar holds this as a local static, so libcurl's global set-up runs once, at the first send,
// before a handle is created.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Known libcurl codes get a fixed text; the rest fall back on the detail text, then on libcurl's
// own description of the code.
QString mensagemErro(CURLcode codigo, const char* detalhe, const RContaEmail& conta)
{
    const QString servidor = QString("%1:%2").arg(conta.Smtp).arg(conta.Porta);
    const QString texto = QString::fromUtf8(detalhe);
    switch (codigo) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        return QString("Não foi possível conectar ao servidor de e-mail %1.").arg(servidor);
    case CURLE_LOGIN_DENIED:
        return QString("O servidor de e-mail recusou o usuário ou a senha da conta \"%1\".").arg(conta.Email);
    case CURLE_USE_SSL_FAILED:
        return QString("O servidor de e-mail %1 não oferece conexão segura (TLS); a senha não é enviada sem "
                       "criptografia.").arg(servidor);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return QString("Falha na conexão segura com o servidor de e-mail %1.").arg(servidor);
    default:
        break;
    }
    // A refused recipient has no code of its own in the cases above, so it is recognised by the
    // SMTP command name in the detail text.
    if (texto.contains("RCPT", Qt::CaseInsensitive))
        return "O servidor de e-mail recusou o destinatário.";
    return QString("Erro ao enviar e-mail: %1").arg(texto.isEmpty() ? QString::fromUtf8(curl_easy_strerror(codigo)) : texto);
}

} // namespace

TEmail& TEmail::GetInstance()
{
    static TEmail instancia;
    return instancia;
}

RContaEmail TEmail::LerConta(int aCodEmpresaEmail)
{
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    QSqlQuery q = s.Exec("SELECT COD_EMPRESA_EMAIL, DESCRICAO, DES_EMAIL, DES_SENHA, DES_SMTP, PORTA, AUTENTICACAO, "
                         "USE_TLS FROM EMPRESA_EMAIL WHERE COD_EMPRESA_EMAIL = :C", {{"C", aCodEmpresaEmail}});
    if (!q.next())
        throw EVistroError(QString("Conta de e-mail %1 não encontrada.").arg(aCodEmpresaEmail));
    RContaEmail c;
    c.CodEmpresaEmail = q.value(0).toInt();
    c.Descricao = q.value(1).toString();
    c.Email = q.value(2).toString().trimmed();
    c.Senha = Segredo::Decifrar(q.value(3).toString());
    c.Smtp = q.value(4).toString().trimmed();
    c.Porta = q.value(5).toInt();
    c.Autenticacao = q.value(6).toInt();
    // NULL columns matter here: a NULL port reads as 0, which Enviar refuses, a NULL AUTENTICACAO
    // reads as 0 and means no login, but a NULL USE_TLS is taken as 3 (STARTTLS) rather than 0.
    c.UsoTls = q.value(7).isNull() ? 3 : q.value(7).toInt();
    return c;
}

// Input errors are raised before a connection is opened, so a missing attachment cannot lead to a
// message without it. The smart pointers release the libcurl objects on exceptions as well.
void TEmail::Enviar(const RContaEmail& aConta, const QStringList& aPara, const QString& aAssunto,
                    const QString& aCorpo, const QStringList& aAnexos)
{
    static CurlGlobal global;
    if (aConta.Smtp.isEmpty() || aConta.Porta <= 0)
        throw EVistroError("O servidor SMTP da conta de e-mail não foi informado.");
    if (!Util::ValidarEmail(aConta.Email))
        throw EVistroError(QString("O e-mail da conta \"%1\" é inválido.").arg(aConta.Descricao));
    if (aPara.isEmpty())
        throw EVistroError("Nenhum destinatário informado.");
    for (const QString& anexo : aAnexos)
        if (!QFileInfo(anexo).isFile())
            throw EVistroError(QString("O anexo \"%1\" não foi encontrado.").arg(anexo));

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw EVistroError("Não foi possível iniciar o envio de e-mail.");
    CURL* h = curl.get();
    // With UsoTls 1 the session is encrypted from the start (smtps); otherwise it begins in clear
    // and may be upgraded below.
    const bool implicito = aConta.UsoTls == 1;
    // A non-zero Autenticacao logs in the same way whatever its value; an empty password means no
    // login even then.
    const bool login = aConta.Autenticacao != 0 && !aConta.Senha.isEmpty();
    const QByteArray url = QString("%1://%2:%3").arg(implicito ? "smtps" : "smtp", aConta.Smtp).arg(aConta.Porta).toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // STARTTLS whenever the account asks for it or a password goes out.
    if (!implicito && (aConta.UsoTls == 2 || aConta.UsoTls == 3 || login))
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    const QByteArray ca = m_ca.toUtf8();
    if (!ca.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    const QByteArray usuario = aConta.Email.toUtf8(), senha = aConta.Senha.toUtf8();
    if (login) {
        curl_easy_setopt(h, CURLOPT_USERNAME, usuario.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, senha.constData());
    }
    const QByteArray de = ("<" + aConta.Email + ">").toUtf8();
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, de.constData());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt(nullptr, curl_slist_free_all);
    std::vector<QByteArray> destinos;
    for (const QString& p : aPara)
        destinos.push_back(("<" + p.trimmed() + ">").toUtf8());
    // curl_slist_append returns the list's head, so ownership is released to it and taken back; a
    // reset without the release would free the list still in use.
    for (const QByteArray& d : destinos)
        rcpt.reset(curl_slist_append(rcpt.release(), d.constData()));
    // libcurl keeps a pointer to this list, not a copy, so rcpt must live until curl_easy_perform
    // returns; the same holds for cab.
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
    // Covers the whole transfer, so a large attachment on a slow line can also end in the timeout
    // that mensagemErro reports as a failed connection.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 120L);
    // Keeps libcurl from using signals for its timeouts, which do not mix with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> cab(nullptr, curl_slist_free_all);
    // The description is encoded on its own; the address stays readable outside the encoded word,
    // where mail programs look for it.
    const QString remetente = aConta.Descricao.isEmpty() ? aConta.Email
                                                         : cabecalhoUtf8(aConta.Descricao) + " <" + aConta.Email + ">";
    const QStringList linhas = {
        "From: " + remetente,
        "To: " + aPara.join(", "),
        "Subject: " + cabecalhoUtf8(aAssunto),
        "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date),
        "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@vistro>",
    };
    std::vector<QByteArray> textos;
    for (const QString& l : linhas)
        textos.push_back(l.toUtf8());
    for (const QByteArray& t : textos)
        cab.reset(curl_slist_append(cab.release(), t.constData()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cab.get());

    // Declared after curl, so it is freed before the handle it was made for.
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(h), curl_mime_free);
    curl_mimepart* corpo = curl_mime_addpart(mime.get());
    const QByteArray textoCorpo = aCorpo.toUtf8();
    curl_mime_data(corpo, textoCorpo.constData(), size_t(textoCorpo.size()));
    curl_mime_type(corpo, "text/plain; charset=UTF-8");
    curl_mime_encoder(corpo, "quoted-printable");
    // Path and name alternate: two attachments give four entries, and the loop below visits 0 and
    // 2.
    std::vector<QByteArray> caminhos;
    for (const QString& anexo : aAnexos) {
        caminhos.push_back(QFileInfo(anexo).absoluteFilePath().toUtf8());
        caminhos.push_back(QFileInfo(anexo).fileName().toUtf8());
    }
    for (size_t i = 0; i < caminhos.size(); i += 2) {
        curl_mimepart* parte = curl_mime_addpart(mime.get());
        curl_mime_filedata(parte, caminhos[i].constData());
        curl_mime_filename(parte, caminhos[i + 1].constData());
        curl_mime_encoder(parte, "base64");
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());

    char erro[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro);
    const CURLcode r = curl_easy_perform(h);
    if (r != CURLE_OK)
        throw EVistroError(mensagemErro(r, erro, aConta));
}

void TEmail::EnviarEmail(int aCodPessoa, const QStringList& aAnexos, TTipoEmail aTipo)
{
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    QSqlQuery p = s.Exec("SELECT DES_NOME, DES_EMAIL FROM PESSOA WHERE COD_PESSOA = :P", {{"P", aCodPessoa}});
    if (!p.next())
        throw EVistroError(QString("Destinatário %1 não encontrado.").arg(aCodPessoa));
    const QString nome = p.value(0).toString();
    QStringList para;
    // Invalid addresses are dropped silently; one valid address is enough to go on. "a;,b" gives
    // two candidates, as empty pieces are skipped.
    for (const QString& e : p.value(1).toString().split(QRegularExpression("[;,]"), Qt::SkipEmptyParts))
        if (Util::ValidarEmail(e.trimmed()))
            para << e.trimmed();
    p.finish();
    if (para.isEmpty())
        throw EVistroError(QString("\"%1\" não possui um e-mail válido cadastrado.").arg(nome));

    const int empresa = TConfiguracao::GetInstance().CodEmpresa;
    // The lowest code counts as the company's first account; no row gives an invalid QVariant.
    const QVariant conta = s.Scalar("SELECT COD_EMPRESA_EMAIL FROM EMPRESA_EMAIL WHERE COD_EMPRESA = :E "
                                    "ORDER BY COD_EMPRESA_EMAIL LIMIT 1", {{"E", empresa}});
    if (!conta.isValid())
        throw EVistroError("Nenhuma conta de e-mail configurada para a empresa.");
    const QString razao = s.Scalar("SELECT DES_RAZAO FROM EMPRESA WHERE COD_EMPRESA = :E", {{"E", empresa}}).toString();

    QString assunto, corpo;
    switch (aTipo) {
    case teNFe:
        assunto = QString("NF-e - %1").arg(razao);
        corpo = QString("Prezado(a) %1,\n\nSeguem em anexo os arquivos da Nota Fiscal Eletrônica (XML e DANFE).\n\n%2\n")
                    .arg(nome, razao);
        break;
    case teBoleto:
        assunto = QString("Boleto - %1").arg(razao);
        corpo = QString("Prezado(a) %1,\n\nSegue em anexo o boleto.\n\n%2\n").arg(nome, razao);
        break;
    case teOrcamento:
        assunto = QString("Orçamento - %1").arg(razao);
        corpo = QString("Prezado(a) %1,\n\nSegue em anexo o orçamento.\n\n%2\n").arg(nome, razao);
        break;
    default:
        assunto = razao;
        corpo = QString("Prezado(a) %1,\n\nSeguem os arquivos em anexo.\n\n%2\n").arg(nome, razao);
        break;
    }
    Enviar(LerConta(conta.toInt()), para, assunto, corpo, aAnexos);
}

// Returns true or raises: a failed send leaves as the exception from Enviar, before the success
// message is shown.
bool TEmail::TestarConfiguracao(int aCodEmpresaEmail)
{
    const RContaEmail conta = LerConta(aCodEmpresaEmail);
    Enviar(conta, {conta.Email}, "Teste de configuração de e-mail",
           QString("Mensagem de teste da conta \"%1\".\n").arg(conta.Descricao), {});
    Util::MensagemDlg("E-mail de teste enviado com sucesso.", Util::mtInformation, {Util::mbOK}, 0);
    return true;
}
