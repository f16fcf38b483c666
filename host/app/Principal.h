#pragma once
#include <QMainWindow>

class QMdiArea;
class TCarregadorModulos;

// The host's main window: the MDI area for the modules' screens, their menu entries and tool
// buttons, and the session (user, company, database) in the status bar.
class TfrmPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmPrincipal(QWidget* parent = nullptr);
    ~TfrmPrincipal() override;

    QMdiArea* mdiArea() const { return m_mdi; }
    // Puts every loaded module's actions under their menus (in load order) and on the bar.
    void RegistrarModulos(const TCarregadorModulos& modulos);
    void SetSessao(const QString& usuario, const QString& empresa, const QString& banco);

private:
    QMenu* menu(const QString& titulo);
    QMdiArea* m_mdi = nullptr;
    QToolBar* m_barra = nullptr;
    QMenu* m_menuJanela = nullptr;
};
