/*
 * Builds the window that shows a SEFAZ answer and runs it modally. ExibirRetornoSefaz creates it
 * on the stack for one message and publishes it through frmRetornoSefaz while it exists.
 */
#include "nfe/engine/MensagemErroSefaz.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

QPointer<TfrmRetornoSefaz> frmRetornoSefaz;

TfrmRetornoSefaz::TfrmRetornoSefaz(QWidget* parent) : TfrmDialogPadrao(parent)
{
    setObjectName("frmRetornoSefaz");
    setWindowTitle(QString());
    lblTituloPadrao->setText("Retorno do Sefaz");
    cxgrpbxDialogPadrao->setTitle("Retorno do Sefaz");
    // The answer is only for reading, so there is nothing to cancel.
    cxbtnCancelar->hide();

    imgNfe = new QLabel(cxgrpbxDialogPadrao);
    imgNfe->setObjectName("imgNfe");
    imgNfe->setFixedSize(90, 86);
    imgNfe->setScaledContents(true);
    imgNfe->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(90, 86));
    cxlblRetornoSefaz = new QLabel(cxgrpbxDialogPadrao);
    cxlblRetornoSefaz->setObjectName("cxlblRetornoSefaz");
    cxlblRetornoSefaz->setWordWrap(true);
    // The text comes from outside; as plain text, markup characters in it are shown literally
    // instead of being interpreted.
    cxlblRetornoSefaz->setTextFormat(Qt::PlainText);
    // Lets the user select the answer and copy it.
    cxlblRetornoSefaz->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cxlblRetornoSefaz->setMinimumSize(506, 190);
    cxlblRetornoSefaz->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* linha = new QHBoxLayout();
    linha->addWidget(imgNfe, 0, Qt::AlignTop);
    linha->addWidget(cxlblRetornoSefaz, 1);
    Corpo()->addLayout(linha);
    resize(650, 307);
}

void TdtmdlNFe::ExibirRetornoSefaz(const QString& aMensagem)
{
    TfrmRetornoSefaz janela;
    // A QPointer becomes null when its object is destroyed, so it does not dangle once this local
    // window ends.
    frmRetornoSefaz = &janela;
    janela.cxlblRetornoSefaz->setText(aMensagem);
    // The field clears itself when the window goes, also when showing it fails.
    Util::ExibirModal(janela);
}
