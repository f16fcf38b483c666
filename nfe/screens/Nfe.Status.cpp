/*
 * Shows the step of an NF-e transmission in a small frameless window. ExibirStatus turns a status
 * number into the caption of the group box, or hides the window on 0, and then lets pending events
 * run so that the change is painted during a blocking call. Mouse presses on the window, the box
 * or the pictures end in FormDblClick, which hides the window. Nothing in the class shows it, so
 * its user has to.
 */
#include "nfe/screens/Nfe.Status.h"
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QStyle>
#include <QVBoxLayout>
#include <iterator>

TfrmStatusNfe::TfrmStatusNfe(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("frmStatusNfe");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setFixedSize(530, 228);

    cxgrpbxStatus = new QGroupBox(this);
    cxgrpbxStatus->setObjectName("cxgrpbxStatus");
    QFont fonte("Tahoma");
    fonte.setPixelSize(21);
    cxgrpbxStatus->setFont(fonte);

    imgStatus = new QLabel(cxgrpbxStatus);
    imgStatus->setObjectName("imgStatus");
    imgStatus->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(64, 64));
    imgAguarde = new QLabel(cxgrpbxStatus);
    imgAguarde->setObjectName("imgAguarde");
    imgAguarde->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(64, 64));

    auto* interno = new QHBoxLayout(cxgrpbxStatus);
    interno->addWidget(imgStatus);
    interno->addStretch();
    interno->addWidget(imgAguarde);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(cxgrpbxStatus);

    // The box fills the window and holds both pictures, so a click lands on one of these three
    // first. The filter takes it there.
    for (QObject* o : {static_cast<QObject*>(cxgrpbxStatus), static_cast<QObject*>(imgStatus),
                       static_cast<QObject*>(imgAguarde)})
        o->installEventFilter(this);

    // Centred on the host's main window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* principal = qobject_cast<QMainWindow*>(w)) {
            // The top left corner is the main window's centre less this window's own centre. With
            // a centre at (960, 540) and the fixed 530 by 228 size, whose centre is (264, 113),
            // the window goes to (696, 427). Without a main window the position is left alone.
            move(principal->geometry().center() - rect().center());
            break;
        }
}

void TfrmStatusNfe::ExibirStatus(int aStatus)
{
    // The index is the status number, so a new text must go at its own position. Entry 0 is null
    // because 0 hides the window and is tested before the table is read; the bound comes from the
    // table's size.
    static const char* const legendas[] = {
        nullptr,
        "Verificando Status do servico...",
        "Enviando dados da NFe...",
        "Recebendo dados da NFe...",
        "Consultando NFe...",
        "Enviando cancelamento de NFe...",
        "Enviando pedido de Inutilização...",
        "Consultando Recibo de Lote...",
        "Consultando Cadastro...",
        "Enviando Email...",
    };
    if (aStatus == 0)
        hide();
    else if (aStatus > 0 && aStatus < int(std::size(legendas)))
        cxgrpbxStatus->setTitle(QString::fromUtf8(legendas[aStatus]));
    // Repaint only: no user input may reach the engine while the component works.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool TfrmStatusNfe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        FormDblClick();
        // True ends the event here, so the widget under the mouse does not handle the press as
        // well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmStatusNfe::mousePressEvent(QMouseEvent*) { FormDblClick(); }

void TfrmStatusNfe::FormDblClick() { hide(); }
