/*
 * Builds the main window and hangs the modules' actions on it. The constructor sets up the MDI
 * area, publishes it through SetMdiArea and creates the fixed menus; RegistrarModulos then adds
 * the modules' entries, using menu() to find or create each menu by title. SetSessao fills in the
 * status bar once the session is known.
 */
#include "host/app/Principal.h"
#include "host/forms/Guard.h"
#include "host/forms/Mdi.h"
#include "host/forms/ModuleLoader.h"
#include "host/util/Dialogs.h"
#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMdiArea>
#include <QStatusBar>
#include <QToolBar>

TfrmPrincipal::TfrmPrincipal(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmPrincipal");
    setWindowTitle("Vistro");
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName("mdiArea");
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    SetMdiArea(m_mdi);

    // m_menuJanela is still null here, so menu() appends Arquivo to the empty bar and it becomes
    // the first menu.
    QMenu* arquivo = menu("&Arquivo");
    QAction* sair = arquivo->addAction("&Sair", this, &QWidget::close);
    sair->setObjectName("actnSair");
    sair->setShortcut(QKeySequence("Ctrl+Q"));

    m_barra = addToolBar("Principal");
    m_barra->setObjectName("tlbrPrincipal");
    m_barra->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_barra->setMovable(false);

    m_menuJanela = new QMenu("&Janela", this);
    m_menuJanela->addAction("&Cascata", m_mdi, &QMdiArea::cascadeSubWindows);
    m_menuJanela->addAction("&Lado a lado", m_mdi, &QMdiArea::tileSubWindows);
    m_menuJanela->addAction("&Fechar todas", m_mdi, &QMdiArea::closeAllSubWindows);
    auto* ajuda = new QMenu("Aj&uda", this);
    ajuda->addAction("&Sobre", this, [] {
        Guarded([] {
            Util::MensagemDlg("Vistro\rNF-e, configurações e comissões.", Util::mtInformation,
                              {Util::mbOK}, 0);
        });
    });
    menuBar()->addMenu(m_menuJanela);
    menuBar()->addMenu(ajuda);
    statusBar()->showMessage("Pronto");
    resize(1024, 700);
}

TfrmPrincipal::~TfrmPrincipal()
{
    // Clears the published pointer only if it is still this window's area, so an area set by
    // someone else since then is kept.
    if (GetMdiArea() == m_mdi)
        SetMdiArea(nullptr);
}

QMenu* TfrmPrincipal::menu(const QString& titulo)
{
    // Titles are compared without their mnemonic marks, so "&Arquivo" and "Arquivo" share one
    // menu. The comparison is case-sensitive, and the first spelling used is the one displayed.
    const QString limpo = QString(titulo).remove('&');
    for (QAction* a : menuBar()->actions())
        if (a->menu() && a->text().remove('&') == limpo)
            return a->menu();
    auto* m = new QMenu(titulo, this);
    // Module menus go before "Janela" and "Ajuda".
    QAction* antes = m_menuJanela ? m_menuJanela->menuAction() : nullptr;
    if (antes && menuBar()->actions().contains(antes))
        menuBar()->insertMenu(antes, m);
    else
        menuBar()->addMenu(m);
    return m;
}

void TfrmPrincipal::RegistrarModulos(const TCarregadorModulos& modulos)
{
    for (const auto& m : modulos.Modulos()) {
        // The same QAction goes into the menu and, if flagged, onto the bar, so its state matches
        // in both. addAction does not take ownership: the actions still belong to their module's
        // side.
        for (QAction* a : m.modulo->Acoes()) {
            const QString titulo = a->property(cPropMenu).toString();
            menu(titulo.isEmpty() ? QStringLiteral("Módulos") : titulo)->addAction(a);
            if (a->property(cPropToolbar).toBool())
                m_barra->addAction(a);
        }
    }
}

// Each call adds another label, so it is meant to run once per window. A permanent widget is not
// covered by passing messages such as "Pronto".
void TfrmPrincipal::SetSessao(const QString& usuario, const QString& empresa, const QString& banco)
{
    auto* l = new QLabel(QStringLiteral("Usuário: %1   |   Empresa: %2   |   Banco: %3")
                             .arg(usuario, empresa, banco), this);
    l->setObjectName("lblSessao");
    statusBar()->addPermanentWidget(l);
}
