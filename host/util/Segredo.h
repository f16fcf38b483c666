#pragma once
#include <QString>

// Secrets kept at rest (account passwords): AES-256-GCM under a key file that every station
// of a database shares. The stored text is "ENC1:" + base64(nonce | ciphertext | tag); a value
// without that prefix is a plain value stored before encryption and is read as it is.
namespace Segredo {

// The key file: the station's setting when set, else VISTRO_KEY_FILE, else "vistro.key" in
// the application-data folder.
void SetArquivoChave(const QString& aArquivo);
QString ArquivoChave();

// Encrypts for storage; the key file is created (mode 0600) when missing. Empty stays empty.
QString Cifrar(const QString& aTexto);
// The plain value of a stored text. Raises EVistroError (never showing the value) when the
// text is encrypted but the key is missing or does not open it.
QString Decifrar(const QString& aArmazenado);
bool Cifrado(const QString& aArmazenado);

} // namespace Segredo
