#pragma once
#include <QString>

// Password hashes of the users table: the login checks with the same routine that made them.
namespace Util {

// Lower-case hex of PBKDF2-HMAC-SHA256(password as UTF-8, salt bytes given as hex,
// 100000 iterations, 32 bytes). Raises EVistroError when the salt is not hex.
QString HashSenha(const QString& aSenha, const QString& aSaltHex);
// 16 random bytes as 32 lower-case hex digits.
QString NovoSalt();
// Compares a password with a stored hash in constant time.
bool ConferirSenha(const QString& aSenha, const QString& aSaltHex, const QString& aHashHex);

} // namespace Util
