#pragma once
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>
#include <functional>

// The host's MDI area, set by the main window. Without one (tests, tools) MDI screens show as
// top-level windows.
void SetMdiArea(QMdiArea* area);
QMdiArea* GetMdiArea();

namespace detail {
// Adds a new screen to the MDI area (deleted on close) or shows it alone; then brings it to
// the front.
void MostrarMdi(QWidget* form, bool novo);
}

// Creates the screen into the caller's field when the field is empty, then shows it and brings
// it to the front; never a second instance. The field clears itself when the window closes
// (the screen is deleted on close and rebuilt on the next call; the data it shows lives in the
// controller's data modules).
template <class TForm>
TForm* ExibirFormularioMDI(QPointer<TForm>& campo,
                           const std::function<TForm*()>& criar = [] { return new TForm(); })
{
    const bool novo = campo.isNull();
    if (novo)
        campo = criar();
    detail::MostrarMdi(campo.data(), novo);
    return campo.data();
}
