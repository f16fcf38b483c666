/*
 * Encrypts texts such as passwords with AES-256-GCM so they can be kept as plain characters, and
 * reads them back. An encrypted value is a prefix followed by the base64 of nonce, ciphertext and
 * tag; the prefix tells it apart from text stored as it is. Both directions read the key from the
 * file that ArquivoChave() locates, but only encryption may create it. A value opens only with the
 * key that wrote it, so the path must be settled before the first use.
 */
#include "host/util/Segredo.h"
#include "host/data/Exceptions.h"
#include "host/util/Folders.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSettings>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <memory>

namespace Segredo {
namespace {

// Stored values carry this text, so changing it would make Decifrar hand them back still
// encrypted.
const QString kPrefixo = "ENC1:";
// Sizes in bytes. The key length belongs to AES-256, and 12 is GCM's default nonce length, so no
// call sets it. Nonce and tag sizes also fix where a stored value is cut apart.
constexpr int kChave = 32, kNonce = 12, kTag = 16;

// A static inside a function is built on first use, so the setter works even during static
// initialization.
QString& arquivoConfigurado()
{
    static QString arquivo;
    return arquivo;
}

// Reads the file on every call, so a changed path or key counts from the next call on. With aCriar
// false a missing file is an error, since a fresh key could not open an existing value.
QByteArray lerChave(bool aCriar)
{
    static QMutex mutex;
    // Held across the read and the creation, so two threads can't each generate a key and leave
    // one with a key that was overwritten.
    QMutexLocker lock(&mutex);
    const QString caminho = ArquivoChave();
    QFile f(caminho);
    if (f.open(QIODevice::ReadOnly)) {
        // The file holds 64 hex digits for the 32 bytes; trimming allows a line break at the end.
        const QByteArray chave = QByteArray::fromHex(f.readAll().trimmed());
        if (chave.size() != kChave)
            throw EVistroError(QString("O arquivo de chave \"%1\" é inválido.").arg(caminho));
        return chave;
    }
    if (!aCriar)
        throw EVistroError(QString("O arquivo de chave \"%1\" não foi encontrado.").arg(caminho));
    QByteArray chave(kChave, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(chave.data()), kChave) != 1)
        throw EVistroError("Não foi possível gerar a chave de criptografia.");
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    // QSaveFile puts the content in place only on commit, so a failed write leaves no half-written
    // key.
    QSaveFile out(caminho);
    if (!out.open(QIODevice::WriteOnly) || out.write(chave.toHex()) < 0 || !out.commit())
        throw EVistroError(QString("Não foi possível gravar o arquivo de chave \"%1\".").arg(caminho));
    QFile::setPermissions(caminho, QFile::ReadOwner | QFile::WriteOwner);
    return chave;
}

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

void SetArquivoChave(const QString& aArquivo) { arquivoConfigurado() = aArquivo; }

QString ArquivoChave()
{
    // The first non-empty source wins: the path set in code, the environment variable, the station
    // setting, then "vistro.key" in the data folder. Setting an empty path returns to the other
    // sources.
    if (!arquivoConfigurado().isEmpty())
        return arquivoConfigurado();
    const QString env = qEnvironmentVariable("VISTRO_KEY_FILE");
    if (!env.isEmpty())
        return env;
    // Stations that share a database share the key file: its path is a station setting.
    const QString estacao = QSettings(Util::RetornaArquivoEstacao(), QSettings::IniFormat)
                                .value(QStringLiteral("Seguranca/ArquivoChave")).toString();
    if (!estacao.isEmpty())
        return estacao;
    return Util::RetornaPastaDadosAplicativos() + "vistro.key";
}

// Looks at the prefix alone: a bare "ENC1:" counts as encrypted and is then refused by Decifrar as
// too short.
bool Cifrado(const QString& aArmazenado) { return aArmazenado.startsWith(kPrefixo); }

QString Cifrar(const QString& aTexto)
{
    // An empty text stays empty, without touching or creating the key file; Decifrar returns it
    // unchanged.
    if (aTexto.isEmpty())
        return {};
    const QByteArray chave = lerChave(true);
    const QByteArray claro = aTexto.toUtf8();
    QByteArray nonce(kNonce, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonce);
    // GCM adds no padding, so the ciphertext is as long as the UTF-8 text.
    QByteArray cifrado(claro.size(), '\0');
    QByteArray tag(kTag, '\0');
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0, fim = 0;
    // The chain stops at the first failing step. The tag is asked for last because it exists only
    // after the final call.
    const bool ok = ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char*>(chave.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cifrado.data()), &n,
                             reinterpret_cast<const unsigned char*>(claro.constData()), int(claro.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cifrado.data()) + n, &fim) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag.data()) == 1;
    if (!ok)
        throw EVistroError("Não foi possível criptografar a senha.");
    // An 8-byte text gives 12 + 8 + 16 = 36 bytes, 48 base64 characters, and 53 with the prefix.
    // Decifrar relies on this order.
    return kPrefixo + QString::fromLatin1((nonce + cifrado + tag).toBase64());
}

QString Decifrar(const QString& aArmazenado)
{
    if (!Cifrado(aArmazenado))
        return aArmazenado;
    const QByteArray dados = QByteArray::fromBase64(aArmazenado.mid(kPrefixo.size()).toLatin1());
    // At least 28 bytes are needed; below that the cuts for nonce and tag would overlap.
    if (dados.size() < kNonce + kTag)
        throw EVistroError("A senha armazenada está corrompida.");
    const QByteArray chave = lerChave(false);
    const QByteArray nonce = dados.left(kNonce);
    QByteArray tag = dados.right(kTag);
    const QByteArray cifrado = dados.mid(kNonce, dados.size() - kNonce - kTag);
    QByteArray claro(cifrado.size(), '\0');
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0, fim = 0;
    // The tag must be set before the final call, which compares it. Until that call succeeds the
    // decrypted bytes are unverified, so nothing is returned from claro before the check of ok. A
    // wrong key and altered data both end here.
    const bool ok = ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char*>(chave.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(claro.data()), &n,
                             reinterpret_cast<const unsigned char*>(cifrado.constData()), int(cifrado.size())) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(claro.data()) + n, &fim) == 1;
    if (!ok)
        throw EVistroError("A senha armazenada não pôde ser lida com a chave desta estação.");
    return QString::fromUtf8(claro.left(n + fim));
}

} // namespace Segredo
