/*
 * Shows a screen in the registered MDI area, or as a top-level window when there is none.
 * Permissions and delete-on-close are set only for a new screen; later calls just bring it
 * forward.
 */
#include "host/forms/Mdi.h"
#include "host/forms/Permissions.h"

static QPointer<QMdiArea>& area()
{
    // QPointer turns null when the area is destroyed, so GetMdiArea never returns a dangling
    // pointer.
    static QPointer<QMdiArea> a;
    return a;
}

void SetMdiArea(QMdiArea* a) { area() = a; }
QMdiArea* GetMdiArea() { return area().data(); }

namespace detail {

void MostrarMdi(QWidget* form, bool novo)
{
    QMdiArea* mdi = GetMdiArea();
    if (novo) {
        AplicarPermissoes(form);
        form->setAttribute(Qt::WA_DeleteOnClose);
        if (mdi) {
            QMdiSubWindow* sub = mdi->addSubWindow(form);
            sub->setAttribute(Qt::WA_DeleteOnClose);
            sub->setWindowTitle(form->windowTitle());
        }
    }
    if (mdi) {
        // addSubWindow made the subwindow the form's parent, which is how later calls find it.
        auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget());
        if (sub) {
            if (sub->isMinimized())
                sub->showNormal();
            else
                sub->show();
            mdi->setActiveSubWindow(sub);
            return;
        }
    }
    form->show();
    form->raise();
    form->activateWindow();
}

} // namespace detail
