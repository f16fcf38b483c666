#pragma once
#include "host/forms/VistroModule.h"
#include <QObject>

// The plug-in face of vstNfe: the host finds it through QPluginLoader.
class TNfeModulo : public QObject, public IVistroModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IVistroModule_iid)
    Q_INTERFACES(IVistroModule)
public:
    QString NomeModulo() const override { return QStringLiteral("vstNfe"); }
    QList<QAction*> Acoes() override;
};
