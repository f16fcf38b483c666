#include "host/forms/ModuleLoader.h"
#include <QDir>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

TCarregadorModulos::~TCarregadorModulos()
{
    // Plug-ins stay mapped until the process ends: their controllers are singletons that may
    // still own screens and data modules while the application object is torn down.
    qDeleteAll(m_loaders);
}

int TCarregadorModulos::CarregarDe(const QString& pasta)
{
    int carregados = 0;
    const QDir dir(pasta);
    const auto arquivos = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& fi : arquivos) {
        if (!QLibrary::isLibrary(fi.fileName()))
            continue;
        auto* loader = new QPluginLoader(fi.absoluteFilePath());
        // The metadata is read from the file without loading it; the host's own libraries
        // have none and are passed over.
        if (loader->metaData().value("IID").toString() != QLatin1String(IVistroModule_iid)) {
            delete loader;
            continue;
        }
        QObject* instancia = loader->instance();
        auto* modulo = qobject_cast<IVistroModule*>(instancia);
        if (!modulo) {
            m_erros << QStringLiteral("Não foi possível carregar o módulo %1: %2")
                           .arg(fi.fileName(), loader->errorString());
            delete loader;
            continue;
        }
        if (PorNome(modulo->NomeModulo())) {
            m_erros << QStringLiteral("Módulo %1 ignorado: já carregado.").arg(fi.fileName());
            m_loaders << loader;  // kept: unloading a library already in use is unsafe
            continue;
        }
        m_loaders << loader;
        m_modulos << Modulo{fi.absoluteFilePath(), modulo};
        ++carregados;
    }
    return carregados;
}

IVistroModule* TCarregadorModulos::PorNome(const QString& nome) const
{
    for (const auto& m : m_modulos)
        if (m.modulo->NomeModulo() == nome)
            return m.modulo;
    return nullptr;
}
