#pragma once
#include "host/forms/VistroModule.h"
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QPluginLoader;

// Loads the plug-in modules found in one folder (the executable's, where every binary is
// built). A file that is not a Vistro module is skipped; one that claims to be and fails to
// load is reported, never fatal: the host starts with the modules it could load.
class TCarregadorModulos {
public:
    struct Modulo {
        QString arquivo;
        IVistroModule* modulo = nullptr;
    };

    TCarregadorModulos() = default;
    ~TCarregadorModulos();
    TCarregadorModulos(const TCarregadorModulos&) = delete;
    TCarregadorModulos& operator=(const TCarregadorModulos&) = delete;

    // Returns how many modules were loaded from the folder.
    int CarregarDe(const QString& pasta);
    const QList<Modulo>& Modulos() const { return m_modulos; }
    // One Portuguese line per module that could not be loaded.
    const QStringList& Erros() const { return m_erros; }
    IVistroModule* PorNome(const QString& nome) const;

private:
    QList<Modulo> m_modulos;
    QStringList m_erros;
    QList<QPluginLoader*> m_loaders;
};
