/*
 * Lets the user type a correction text straight into the module's letter dataset, through a binder
 * tied to DES_CORRECAO. OK writes pending edits to the row, validates the text, saves the row and
 * only then runs the base dialog's OK; Cancel undoes the changes in the same dataset. Sending is
 * left to the caller.
 */
#include "nfe/events/Nfe.CartaCorrecao.Cadastro.h"
#include "host/forms/FieldLink.h"
#include "host/forms/Guard.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dialogs.h"
#include "nfe/events/Nfe.CartaCorrecao.Data.h"
#include <QGroupBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmCartaCorrecaoCadastro::TfrmCartaCorrecaoCadastro(TdtmdlCartaCorrecao& aModulo, QWidget* parent)
    : TfrmDialogPadrao(parent), m_modulo(aModulo), m_binder(new TBinder(this))
{
    setObjectName("frmCartaCorrecaoCadastro");
    resize(595, 461);
    SetTitulo("Carta de Correção");
    cxgrpbxDialogPadrao->setTitle("Informe o Texto de Correção");

    cxmmAviso = new QPlainTextEdit(cxgrpbxDialogPadrao);
    cxmmAviso->setObjectName("cxmmAviso");
    cxmmAviso->setPlainText(
        "A Carta de Correção é utilizada para regularização de erro ocorrido na emissão de documento \n"
        "fiscal, desde que o erro não esteja relacionado com:\n"
        "\n"
        "    I - as variáveis que determinam o valor do imposto tais como: base de cálculo, alíquota, \n"
        "         diferença de preço, quantidade, valor da operação ou da prestação;\n"
        "    II - a correção de dados cadastrais que implique mudança do remetente ou do destinatário;\n"
        "    III - a data de emissão ou de saída.");
    // The notice is disabled below, and Qt draws a disabled widget with the Disabled colour group,
    // so red has to be set there as well as in Active.
    QPalette vermelho = cxmmAviso->palette();
    vermelho.setColor(QPalette::Disabled, QPalette::Text, Qt::red);
    vermelho.setColor(QPalette::Active, QPalette::Text, Qt::red);
    cxmmAviso->setPalette(vermelho);
    cxmmAviso->setEnabled(false);
    Corpo()->addWidget(cxmmAviso);

    cxdbmDescricao = new QPlainTextEdit(cxgrpbxDialogPadrao);
    cxdbmDescricao->setObjectName("cxdbmDescricao");
    cxdbmDescricao->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Corpo()->addWidget(cxdbmDescricao, 1);
    m_binder->Vincular(cxdbmDescricao, m_modulo.dtsrcCartaCorrecao, "DES_CORRECAO");

    cxbtnOK->setText("&Enviar");
}

void TfrmCartaCorrecaoCadastro::FormShow()
{
    cxdbmDescricao->setFocus();
}

void TfrmCartaCorrecaoCadastro::cxbtnOKClick()
{
    cxbtnOK->setEnabled(false);
    TCursorEspera espera;
    // The destructor enables the button again on each way out, including the early return for a
    // refused text and an exception from the save.
    struct Reabilitar {
        QPushButton* b;
        ~Reabilitar() { b->setEnabled(true); }
    } reabilitar{cxbtnOK};

    // GravarDataset saves the row, not the editor, so the binder's pending text has to reach the
    // field before it.
    m_binder->GravarPendentes();
    const QString erro = TdtmdlCartaCorrecao::ValidarCorrecao(cxdbmDescricao->toPlainText());
    if (!erro.isEmpty()) {
        Util::MensagemDlg(erro, Util::mtInformation, {Util::mbOK}, 0);
        cxdbmDescricao->setFocus();
        // Leaving before the base handler keeps the dialog open, so the user can correct the text.
        return;
    }
    GravarDataset(m_modulo.dtsrcCartaCorrecao);
    TfrmDialogPadrao::cxbtnOKClick();
}

void TfrmCartaCorrecaoCadastro::cxbtnCancelarClick()
{
    // Cancel drops a row still being edited; CancelUpdates then drops changes already posted to
    // the dataset but not yet applied.
    m_modulo.clntdtstCartaCorrecao.Cancel();
    m_modulo.clntdtstCartaCorrecao.CancelUpdates();
    TfrmDialogPadrao::cxbtnCancelarClick();
}

void TfrmCartaCorrecaoCadastro::reject()
{
    Guarded([this] { cxbtnCancelarClick(); });
}
