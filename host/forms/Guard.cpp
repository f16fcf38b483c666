/*
 * Runs screen actions behind one exception barrier and keeps their tag and permission on the
 * QAction itself. An action built by CriarAcao is wired through ConnectGuarded, so each trigger
 * passes through Guarded, which hands error text to mostrarErro. Permitido falls back on the tag
 * when no permission has been stored.
 */
#include "host/forms/Guard.h"
#include "host/data/Exceptions.h"
#include "host/util/Dialogs.h"
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QWidget>

static void mostrarErro(const QString& texto) noexcept
{
    try {
        Util::MensagemDlg(texto, Util::mtError, {Util::mbOK}, 0);
    } catch (...) {
        // The dialog itself failed (no dialogs service, a scripted test out of answers):
        // nothing more can be shown, and nothing may leave the slot.
        qWarning("%s", qPrintable(texto));
    }
}

bool Guarded(const std::function<void()>& fn) noexcept
{
    try {
        fn();
        return true;
    } catch (const ESilentAbort&) {
    } catch (const EVistroError& e) {
        mostrarErro(e.message());
    } catch (const std::exception& e) {
        mostrarErro(QString::fromUtf8(e.what()));
    } catch (...) {
        mostrarErro(QStringLiteral("Erro inesperado."));
    }
    // Reached after a silent abort as well as after a reported error, so false does not tell the
    // caller that a message was shown.
    return false;
}

void ConnectGuarded(QAction* action, std::function<void()> fn)
{
    // With the action as context object the connection ends when the action is destroyed; anything
    // fn captured by reference must live that long.
    QObject::connect(action, &QAction::triggered, action, [fn = std::move(fn)] { Guarded(fn); });
}

QAction* CriarAcao(QWidget* owner, const QString& objectName, const QString& texto,
                   std::function<void()> fn, const QKeySequence& atalho, int tag)
{
    auto* a = new QAction(texto, owner);
    a->setObjectName(objectName);
    if (!atalho.isEmpty()) {
        a->setShortcut(atalho);
        // Screens of one main window share shortcuts; each belongs to its own MDI child.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    SetTagAcao(a, tag);
    if (owner)
        owner->addAction(a);
    // An empty fn leaves the action unconnected; invoking it would throw std::bad_function_call.
    if (fn)
        ConnectGuarded(a, std::move(fn));
    return a;
}

int TagAcao(const QAction* action) { return action->property("tag").toInt(); }
void SetTagAcao(QAction* action, int tag) { action->setProperty("tag", tag); }

bool Permitido(const QAction* action)
{
    const QVariant v = action->property("permitido");
    // A stored flag wins over the tag; without one, tag 1 gives false and tag 0 gives true.
    return v.isValid() ? v.toBool() : TagAcao(action) != 1;
}

void SetPermitido(QAction* action, bool permitido) { action->setProperty("permitido", permitido); }

// Qt stacks override cursors, so nested scopes keep the hourglass until the outermost ends.
TCursorEspera::TCursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TCursorEspera::~TCursorEspera() { QApplication::restoreOverrideCursor(); }
