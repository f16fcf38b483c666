#pragma once
#include "host/forms/VistroModule.h"
#include <QObject>

// The plug-in face of vstComissao: the host finds it through QPluginLoader.
class TComissaoModulo : public QObject, public IVistroModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IVistroModule_iid)
    Q_INTERFACES(IVistroModule)
public:
    QString NomeModulo() const override { return QStringLiteral("vstComissao"); }
    QList<QAction*> Acoes() override;
};
