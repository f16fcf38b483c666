#pragma once
#include <QByteArray>
#include <QString>

// Whole-file reads and writes with the application's Portuguese errors.
namespace Util {

// The whole file. Raises EVistroError when it cannot be read.
QByteArray LerArquivo(const QString& aCaminho);

// Writes under a temporary name in the same folder and renames it over the target, so a
// second station or instance never reads half a file; the folder is created. Raises EVistroError.
void GravarArquivo(const QString& aCaminho, const QByteArray& aConteudo);

} // namespace Util
