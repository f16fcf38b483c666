/*
 * Reads and writes whole files, turning a failed open, write or commit into an EVistroError.
 */
#include "host/util/Arquivos.h"
#include "host/data/Exceptions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Util {

QByteArray LerArquivo(const QString& aCaminho)
{
    QFile f(aCaminho);
    if (!f.open(QIODevice::ReadOnly))
        throw EVistroError(QString("Não foi possível ler o arquivo \"%1\": %2").arg(aCaminho, f.errorString()));
    return f.readAll();
}

void GravarArquivo(const QString& aCaminho, const QByteArray& aConteudo)
{
    // The result is not checked here; a folder that could not be created shows up as a failed open
    // below.
    QDir().mkpath(QFileInfo(aCaminho).absolutePath());
    QSaveFile f(aCaminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(aConteudo) != aConteudo.size() || !f.commit())
        throw EVistroError(QString("Não foi possível gravar o arquivo \"%1\": %2").arg(aCaminho, f.errorString()));
}

} // namespace Util
