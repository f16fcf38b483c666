/*
 * Lays out a dialog with a title, a body group and OK and Cancel buttons, and closes it with the
 * Util result codes. Key presses in child widgets go through an event filter to FormKeyPress,
 * while those that reach the dialog itself arrive through keyPressEvent. Both routes, like
 * FormShow and the button handlers, run inside the guard.
 */
#include "host/forms/DialogoPadrao.h"
#include "host/forms/Guard.h"
#include "host/util/Dialogs.h"
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmDialogPadrao::TfrmDialogPadrao(QWidget* parent) : QDialog(parent)
{
    auto* l = new QVBoxLayout(this);
    lblTituloPadrao = new QLabel(this);
    lblTituloPadrao->setObjectName("lblTituloPadrao");
    QFont f = lblTituloPadrao->font();
    f.setBold(true);
    // Scales from the current font, so a 10 point font gives a 12 point title.
    f.setPointSizeF(f.pointSizeF() * 1.2);
    lblTituloPadrao->setFont(f);
    l->addWidget(lblTituloPadrao);
    cxgrpbxDialogPadrao = new QGroupBox(this);
    cxgrpbxDialogPadrao->setObjectName("cxgrpbxDialogPadrao");
    m_corpo = new QVBoxLayout(cxgrpbxDialogPadrao);
    l->addWidget(cxgrpbxDialogPadrao, 1);
    auto* botoes = new QHBoxLayout();
    botoes->addStretch();
    cxbtnOK = new QPushButton("OK", this);
    cxbtnOK->setObjectName("cxbtnOK");
    cxbtnOK->setDefault(true);
    cxbtnCancelar = new QPushButton("Cancelar", this);
    cxbtnCancelar->setObjectName("cxbtnCancelar");
    botoes->addWidget(cxbtnOK);
    botoes->addWidget(cxbtnCancelar);
    l->addLayout(botoes);
    connect(cxbtnOK, &QPushButton::clicked, this, GuardedSlot([this] { cxbtnOKClick(); }));
    connect(cxbtnCancelar, &QPushButton::clicked, this, GuardedSlot([this] { cxbtnCancelarClick(); }));
}

void TfrmDialogPadrao::SetTitulo(const QString& titulo)
{
    lblTituloPadrao->setText(titulo);
    setWindowTitle(titulo);
}

void TfrmDialogPadrao::cxbtnOKClick() { done(Util::mrOk); }
void TfrmDialogPadrao::cxbtnCancelarClick() { done(Util::mrCancel); }

void TfrmDialogPadrao::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Installed on each show and before FormShow, so children added since the last show are
    // covered by the time the hook runs.
    instalarFiltro();
    Guarded([this] { FormShow(); });
}

void TfrmDialogPadrao::instalarFiltro()
{
    for (QWidget* w : findChildren<QWidget*>()) {
        // Removing first keeps one installation per child, however often the dialog is shown.
        w->removeEventFilter(this);
        w->installEventFilter(this);
    }
}

bool TfrmDialogPadrao::eventFilter(QObject* o, QEvent* e)
{
    // The dialog's own key presses are left to keyPressEvent, and objects that are not widgets
    // inside this dialog fall through to the base filter.
    if (e->type() == QEvent::KeyPress && o != this && isAncestorOf(qobject_cast<QWidget*>(o))) {
        bool tratado = false;
        Guarded([&] { tratado = FormKeyPress(static_cast<QKeyEvent*>(e)); });
        // True stops the key before the child sees it. When FormKeyPress throws, tratado is still
        // false and the child gets the key.
        return tratado;
    }
    return QDialog::eventFilter(o, e);
}

void TfrmDialogPadrao::keyPressEvent(QKeyEvent* e)
{
    bool tratado = false;
    Guarded([&] { tratado = FormKeyPress(e); });
    // QDialog gives Enter and Esc their usual meaning, so a key that FormKeyPress handles no
    // longer presses the default button or cancels.
    if (!tratado)
        QDialog::keyPressEvent(e);
}

// Esc and the title bar's close are a cancel.
void TfrmDialogPadrao::reject() { done(Util::mrCancel); }
