#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QtPlugin>

class QAction;

// What a plug-in module gives the host: its name and its menu entries. The host calls nothing
// else; the entries reach the module's controller singleton, which opens the screens.
class IVistroModule {
public:
    virtual ~IVistroModule() = default;
    // "vstNfe", "vstAjustes", "vstComissao".
    virtual QString NomeModulo() const = 0;
    // The module's menu entries. The host owns none of them; each carries the properties
    // below so the host knows where to place it.
    virtual QList<QAction*> Acoes() = 0;
    // Called once after the login, with the database open and the session published in
    // TConfiguracao (the settings module publishes the company's settings here).
    virtual void Iniciar() {}
};

// Properties read from each action: the main-menu caption it goes under and whether it also
// gets a tool button.
inline constexpr const char* cPropMenu = "vistroMenu";
inline constexpr const char* cPropToolbar = "vistroToolbar";

#define IVistroModule_iid "br.com.vistro.IVistroModule/1.0"
Q_DECLARE_INTERFACE(IVistroModule, IVistroModule_iid)
