#pragma once
#include <QKeySequence>
#include <QString>
#include <functional>
#include <type_traits>

class QAction;
class QObject;
class QWidget;

// The one guard around every action and slot: exceptions never cross Qt's event loop. The
// silent abort (ESilentAbort) ends the operation unseen; every other exception is shown with
// the host's message dialog. Returns true when fn ran to its end.
bool Guarded(const std::function<void()>& fn) noexcept;

// Wraps a callable for connect(): the slot runs inside Guarded. A callable taking no
// arguments may be connected to a signal that has some.
template <class F>
auto GuardedSlot(F f)
{
    return [f](auto&&... args) {
        Guarded([&] {
            if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
                f(args...);
            else
                f();
        });
    };
}

// Runs fn inside Guarded when the action triggers.
void ConnectGuarded(QAction* action, std::function<void()> fn);

// An action of a screen: named (permissions and tests find it by objectName), added to the
// screen so its shortcut belongs to that MDI child only, and run inside the guard. Tag 1 marks
// a permission action.
QAction* CriarAcao(QWidget* owner, const QString& objectName, const QString& texto,
                   std::function<void()> fn, const QKeySequence& atalho = {}, int tag = 0);

// A screen's action tag (the framework's Tag) and permission flag (its Checked of a tag-1
// action). Kept as properties: a checkable action would make tool buttons toggle.
int TagAcao(const QAction* action);
void SetTagAcao(QAction* action, int tag);
bool Permitido(const QAction* action);
void SetPermitido(QAction* action, bool permitido);

// The hourglass cursor, restored on every road out of the scope.
class TCursorEspera {
public:
    TCursorEspera();
    ~TCursorEspera();
    TCursorEspera(const TCursorEspera&) = delete;
    TCursorEspera& operator=(const TCursorEspera&) = delete;
};
