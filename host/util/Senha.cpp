/*
 * Derives and checks salted password hashes with OpenSSL's PBKDF2; salt and hash both travel as
 * hex text. ConferirSenha repeats HashSenha with the stored salt, so changing the iterations,
 * digest or output length makes every hash stored before stop matching.
 */
#include "host/util/Senha.h"
#include "host/data/Exceptions.h"
#include <QByteArray>
#include <QRegularExpression>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace Util {

static constexpr int kIteracoes = 100000;

QString HashSenha(const QString& aSenha, const QString& aSaltHex)
{
    static const QRegularExpression hex("^([0-9A-Fa-f]{2})*$");
    // QByteArray::fromHex skips characters that are not hex, so without this test a damaged salt
    // would quietly become a different one.
    if (!hex.match(aSaltHex).hasMatch())
        throw EVistroError("Salt de senha inválido.");
    const QByteArray senha = aSenha.toUtf8();
    const QByteArray salt = QByteArray::fromHex(aSaltHex.toLatin1());
    unsigned char saida[32];
    if (PKCS5_PBKDF2_HMAC(senha.constData(), int(senha.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                          kIteracoes, EVP_sha256(), int(sizeof saida), saida) != 1)
        throw EVistroError("Não foi possível calcular a senha.");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(saida), sizeof saida).toHex());
}

QString NovoSalt()
{
    unsigned char salt[16];
    if (RAND_bytes(salt, sizeof salt) != 1)
        throw EVistroError("Não foi possível gerar a senha.");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(salt), sizeof salt).toHex());
}

bool ConferirSenha(const QString& aSenha, const QString& aSaltHex, const QString& aHashHex)
{
    const QByteArray calculado = HashSenha(aSenha, aSaltHex).toLatin1();
    // HashSenha yields lower-case digits, so a hash stored with blanks or capitals is normalised
    // before the comparison.
    const QByteArray guardado = aHashHex.trimmed().toLower().toLatin1();
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must agree first.
    return calculado.size() == guardado.size()
        && CRYPTO_memcmp(calculado.constData(), guardado.constData(), size_t(calculado.size())) == 0;
}

} // namespace Util
