/*
 * Works out where data, work and settings files live and creates the folders on the way, so a
 * caller can write to the returned path at once. Persistent paths start from the data folder;
 * relative names are checked first and then placed in its "Vistro/" subfolder. Folder results end
 * with "/", so a file name can be appended directly. A folder that can't be created raises
 * EVistroError.
 */
#include "host/util/Folders.h"
#include "host/data/Exceptions.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <mutex>

#ifndef VISTRO_VERSION
// Used when the build doesn't define the macro. It must stay a string literal, because
// QStringLiteral wraps it below.
#define VISTRO_VERSION "1.0.0"
#endif

namespace Util {

namespace {

QString comBarra(QString pasta)
{
    if (!pasta.endsWith('/'))
        pasta += '/';
    return pasta;
}

void criarPasta(const QString& pasta)
{
    // mkpath also succeeds when the folder already exists, so this can run on every lookup.
    if (!QDir().mkpath(pasta))
        throw EVistroError(QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(pasta));
}

// Relative path of a folder or file kept beside the executable, with "/" separators;
// absolute paths and ".." are refused, so nothing lands outside the data folder.
QString relativaSegura(const QString& relativa)
{
    QString r = relativa;
    // Backslashes are turned first, so the split and the checks below see a single separator.
    r.replace('\\', '/');
    const QStringList partes = r.split('/', Qt::SkipEmptyParts);
    // The colon test also stops drive names such as "C:x", which carry no leading slash.
    if (r.startsWith('/') || QDir::isAbsolutePath(r) || partes.contains(QStringLiteral(".."))
        || r.contains(':'))
        throw EVistroError(QStringLiteral("Caminho inválido: \"%1\".").arg(relativa));
    // Empty and "." parts drop out: "./NF-e//PDF/" gives "NF-e/PDF", and "./" gives an empty text.
    QStringList limpas;
    for (const QString& p : partes)
        if (p != QLatin1String("."))
            limpas << p;
    return limpas.join('/');
}

QString pastaDoExecutavel()
{
    return RetornaPastaDadosAplicativos() + QStringLiteral("Vistro/");
}

} // namespace

QString RetornaPastaTemporaria()
{
    // One private folder per process, removed (with its contents) when the process ends.
    static std::once_flag criada;
    static QTemporaryDir* pasta = nullptr;
    // The folder object is a static inside the lambda, so its destructor removes the folder at
    // normal exit; the pointer only makes it reachable from outside. Concurrent first calls wait
    // here until it is set.
    std::call_once(criada, [] {
        static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vistro-XXXXXX"));
        if (dir.isValid())
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        pasta = &dir;
    });
    // Tested on every call because the block above runs once: a failed creation is not retried and
    // keeps raising.
    if (!pasta->isValid())
        throw EVistroError(QStringLiteral("Não foi possível criar a pasta temporária: %1")
                               .arg(pasta->errorString()));
    return comBarra(pasta->path());
}

QString RetornaArquivoEstacao() { return RetornaPastaDadosAplicativos() + QStringLiteral("Vistro.ini"); }

QString RetornaPastaDadosAplicativos()
{
    QString pasta = qEnvironmentVariable("VISTRO_DATA_DIR");
    if (pasta.isEmpty())
        pasta = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (pasta.isEmpty())
        pasta = QDir::homePath() + QStringLiteral("/.local/share");
    // A relative override is resolved against the current directory, and the result has a single
    // form before the final "/" is added.
    pasta = QDir::cleanPath(QDir(pasta).absolutePath());
    criarPasta(pasta);
    return comBarra(pasta);
}

QString RetornaPastaAplicativo(const QString& relativa)
{
    const QString r = relativaSegura(relativa);
    // An empty relative path means the "Vistro/" folder itself; adding "/" to it would double the
    // separator.
    const QString pasta = pastaDoExecutavel() + (r.isEmpty() ? QString() : r + '/');
    criarPasta(pasta);
    return pasta;
}

QString RetornaArquivoAplicativo(const QString& relativo)
{
    const QString r = relativaSegura(relativo);
    // Names such as "" or "." reduce to nothing and would point at the folder, not at a file.
    if (r.isEmpty())
        throw EVistroError(QStringLiteral("Caminho inválido: \"%1\".").arg(relativo));
    const QString caminho = pastaDoExecutavel() + r;
    criarPasta(QFileInfo(caminho).absolutePath());
    return caminho;
}

QString RetornaNomeAplicativo(const QString& executavel)
{
    // Only the last extension is cut: "/opt/app.v2.exe" gives "app.v2".
    if (!executavel.isEmpty())
        return QFileInfo(executavel).completeBaseName();
    if (QCoreApplication::instance() && !QCoreApplication::applicationName().isEmpty())
        return QCoreApplication::applicationName();
    return QStringLiteral("Vistro");
}

QString RetornaVersaoSistema(const QString& executavel)
{
    if (executavel.isEmpty() && QCoreApplication::instance()
        && !QCoreApplication::applicationVersion().isEmpty())
        return QCoreApplication::applicationVersion();
    return QStringLiteral(VISTRO_VERSION);
}

} // namespace Util
