#include "nfe/screens/Nfe.Fila.Aguarda.h"
#include "host/forms/Guard.h"
#include "host/util/Dbutil.h"
#include "nfe/engine/Nfe.Data.h"
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int cIntervaloConsulta = 500;
}

TfrmAguardaEnvio::TfrmAguardaEnvio(TdtmdlNFe& aEngine, QWidget* parent)
    : TfrmDialogPadrao(parent), FEngine(aEngine)
{
    setObjectName("frmAguardaEnvio");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetTitulo("Processando Operação");
    cxgrpbxDialogPadrao->setTitle("Processando Operação");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    cxbtnOK->hide();
    cxbtnCancelar->setDefault(true);

    // A busy bar in place of the animation: nothing beside the executable can be missing.
    anmtProgresso = new QProgressBar(cxgrpbxDialogPadrao);
    anmtProgresso->setObjectName("anmtProgresso");
    anmtProgresso->setRange(0, 1);
    anmtProgresso->setTextVisible(false);
    imgNfe = new QLabel(cxgrpbxDialogPadrao);
    imgNfe->setObjectName("imgNfe");
    imgNfe->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(48, 48));
    imgServidor = new QLabel(cxgrpbxDialogPadrao);
    imgServidor->setObjectName("imgServidor");
    imgServidor->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(48, 48));
    cxlblMsgProcesso = new QLabel("Aguarde", cxgrpbxDialogPadrao);
    cxlblMsgProcesso->setObjectName("cxlblMsgProcesso");
    cxlblMensagem = new QLabel(cxgrpbxDialogPadrao);
    cxlblMensagem->setObjectName("cxlblMensagem");

    auto* figuras = new QHBoxLayout();
    figuras->addWidget(imgNfe);
    figuras->addWidget(anmtProgresso, 1);
    figuras->addWidget(imgServidor);
    Corpo()->addLayout(figuras);
    Corpo()->addWidget(cxlblMsgProcesso);
    Corpo()->addWidget(cxlblMensagem);

    dtsrcListaEnvio.SetDataSet(&FEngine.adqryListaEnvioNFe);
    tmrTempo = new QTimer(this);
    tmrTempo->setObjectName("tmrTempo");
    tmrTempo->setInterval(cIntervaloConsulta);
    connect(tmrTempo, &QTimer::timeout, this, [this] { tmrTempoTimer(); });
}

void TfrmAguardaEnvio::FormShow()
{
    TfrmDialogPadrao::FormShow();
    anmtProgresso->setRange(0, 0);
    // The first poll runs once the modal loop is running: closing from inside the show would
    // leave the dialog waiting hidden.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            tmrTempoTimer();
    });
    tmrTempo->start();
}

void TfrmAguardaEnvio::tmrTempoTimer()
{
    if (Guarded([this] { Executar(); }))
        return;
    // A failing poll is shown once (by the guard) and ends the wait; the request stays queued.
    tmrTempo->stop();
    done(Util::mrCancel);
}

void TfrmAguardaEnvio::Executar()
{
    TADOQuery& fila = FEngine.adqryListaEnvioNFe;
    fila.Close();
    fila.Open();
    struct Fechar {
        TADOQuery& q;
        ~Fechar() { q.Close(); }
    } fechar{fila};

    if (!fila.Locate("COD_MOVIMENTO", FCodMovimento)) {
        done(Util::mrOk);
        return;
    }
    if (Dbutil::getInt(fila, "STATUS_ENVIO_NFE") == srProcessando) {
        cxlblMensagem->setText("Operação sendo efetuada...");
        return;
    }
    // The server works in the view's order: the rows before this one are ahead of it.
    const int aFrente = fila.RecNo() - 1;
    cxlblMensagem->setText(aFrente > 0 ? QString("Restam %1 itens na fila...").arg(aFrente)
                                       : QString("Aguardando início da operação..."));
}

void TfrmAguardaEnvio::done(int r)
{
    tmrTempo->stop();
    anmtProgresso->setRange(0, 1);
    TfrmDialogPadrao::done(r);
}
