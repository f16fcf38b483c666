/*
 * Builds actions that belong to the window, and runs the start-up hook on the first show only.
 */
#include "host/forms/FormularioMdi.h"
#include "host/forms/Guard.h"
#include <QAction>
#include <QToolBar>

QAction* TFormularioMdi::criarAcao(QToolBar* barra, const QString& nome, const QString& texto,
                                   std::function<void()> fn, const QKeySequence& atalho, int tag)
{
    QAction* a = CriarAcao(this, nome, texto, std::move(fn), atalho, tag);
    if (barra)
        barra->addAction(a);
    return a;
}

void TFormularioMdi::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_mostrado)
        return;
    // Set before FormShow runs, so a failure there is not repeated at the next show.
    m_mostrado = true;
    Guarded([this] {
        FormShow();
        AtualizarAcoes();
    });
}
