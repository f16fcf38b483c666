/*
 * Shows a movement's correction letters in a grid and offers to write, send, export and print
 * them. The buttons only mirror actions, whose enabled state Configurar derives from the current
 * row's ENVIADO, both on data source signals and after several of the operations. A new letter
 * goes through the entry dialog and, once accepted, straight on to sending, which the configured
 * mode turns into a direct call or a queued request.
 */
#include "nfe/events/Nfe.CartaCorrecao.Consulta.h"
#include "host/config/Configuracao.h"
#include "host/forms/Grade.h"
#include "host/forms/Guard.h"
#include "host/forms/Repositorio.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "nfe/events/Nfe.CartaCorrecao.Cadastro.h"
#include "nfe/events/Nfe.CartaCorrecao.Data.h"
#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void informar(const QString& aTexto)
{
    Util::MensagemDlg(aTexto, Util::mtInformation, {Util::mbOK}, 0);
}

// The button follows its action in both directions: a click triggers it, and a change in the
// action updates the button. Code that wants to disable a button must therefore disable the
// action, or the next change overrides it.
QPushButton* botao(QWidget* pai, const QString& nome, QAction* acao)
{
    auto* b = new QPushButton(acao->text(), pai);
    b->setObjectName(nome);
    b->setFixedSize(115, 31);
    QObject::connect(b, &QPushButton::clicked, acao, &QAction::trigger);
    QObject::connect(acao, &QAction::changed, b, [b, acao] { b->setEnabled(acao->isEnabled()); });
    // The changed signal reports later changes only, so the starting state is copied by hand.
    b->setEnabled(acao->isEnabled());
    return b;
}

} // namespace

TfrmCartaCorrecaoConsulta::TfrmCartaCorrecaoConsulta(TdtmdlCartaCorrecao& aModulo, QWidget* parent)
    : TfrmDialogPadrao(parent), m_modulo(aModulo)
{
    setObjectName("frmCartaCorrecaoConsulta");
    resize(597, 402);
    SetTitulo("Carta de Correção");
    cxgrpbxDialogPadrao->setTitle("Carta de Correção");

    actnNovo = CriarAcao(this, "actnNovo", "F2 - Novo", [this] { actnNovoExecute(); }, QKeySequence(Qt::Key_F2));
    actnEnviar = CriarAcao(this, "actnEnviar", "F3 - Enviar", [this] { actnEnviarExecute(); }, QKeySequence(Qt::Key_F3));
    actnExportar = CriarAcao(this, "actnExportar", "F4 - Exportar", [this] { actnExportarExecute(); },
                             QKeySequence(Qt::Key_F4));
    actnImprimir = CriarAcao(this, "actnImprimir", "F7 - Imprimir", [this] { actnImprimirExecute(); },
                             QKeySequence(Qt::Key_F7));
    actnAdicionarXML = CriarAcao(this, "actnAdicionarXML", "Adicionar XML", [this] { actnAdicionarXMLExecute(); },
                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    for (QAction* a : {actnEnviar, actnExportar, actnImprimir})
        a->setEnabled(false);

    cxgrdCorrecao = new TGrade(cxgrpbxDialogPadrao);
    cxgrdCorrecao->setObjectName("cxgrdCorrecao");
    cxgrdCorrecao->View()->setObjectName("tvCorrecao");
    cxgrdCorrecao->View()->setSortingEnabled(false);
    cxgrdCorrecao->SetDataSet(&m_modulo.clntdtstCartaCorrecao);
    TColunaGrade enviado{"ENVIADO"};
    enviado.Imagens = &TdtmdlRepositorioPadrao::GetInstance().Item("cxdtrpstrySimNao");
    TColunaGrade movimento{"COD_MOVIMENTO"};
    movimento.Visivel = false;
    movimento.Personalizavel = false;
    TColunaGrade grupo{"COD_GPR_DOCUMENTO"};
    grupo.Visivel = false;
    grupo.Personalizavel = false;
    cxgrdCorrecao->SetColunas({TColunaGrade{"COD_CORRECAO"}, TColunaGrade{"DATA"}, TColunaGrade{"DES_CORRECAO"}, enviado,
                               movimento, grupo});
    cxgrdCorrecao->Rodape()->SetRodape("COD_CORRECAO", trContagem);
    Corpo()->addWidget(cxgrdCorrecao, 1);

    auto* botoes = new QHBoxLayout();
    cxbtnOK->setText("F2 - Abrir");
    cxbtnOK->setFixedSize(115, 31);
    cxbtnCancelar->setText("Esc - Fechar");
    cxbtnCancelar->setFixedSize(115, 31);
    botoes->addWidget(cxbtnOK);
    cxbtnEnviar = botao(cxgrpbxDialogPadrao, "cxbtnEnviar", actnEnviar);
    botoes->addWidget(cxbtnEnviar);
    cxbtnExportar = botao(cxgrpbxDialogPadrao, "cxbtnExportar", actnExportar);
    botoes->addWidget(cxbtnExportar);
    cxbtnImprimir = botao(cxgrpbxDialogPadrao, "cxbtnImprimir", actnImprimir);
    botoes->addWidget(cxbtnImprimir);
    botoes->addWidget(cxbtnCancelar);
    botoes->addStretch();
    Corpo()->addLayout(botoes);

    connect(&m_modulo.dtsrcCartaCorrecao, &TDataSource::dataChanged, this, GuardedSlot([this] { Configurar(); }));
    connect(&m_modulo.dtsrcCartaCorrecao, &TDataSource::dataSetChanged, this, GuardedSlot([this] { Configurar(); }));
    connect(cxgrdCorrecao, &TGrade::celulaDuploClique, this, GuardedSlot([this] { tvCorrecaoCellDblClick(); }));
}

// The dataset may already be open when the dialog is built, and then no signal need arrive, so the
// state is worked out once here.
void TfrmCartaCorrecaoConsulta::FormShow()
{
    Configurar();
}

// The base handler is not called, so this button opens the entry dialog without closing the list.
void TfrmCartaCorrecaoConsulta::cxbtnOKClick()
{
    actnNovo->trigger();
}

// A blank ENVIADO counts as "N". With no row all three actions are off; "N" enables only sending,
// "S" enables exporting and printing, and a value other than these two enables none of them.
void TfrmCartaCorrecaoConsulta::Configurar()
{
    TClientDataSet& ds = m_modulo.clntdtstCartaCorrecao;
    const bool temLinha = ds.Active() && !ds.IsEmpty();
    QString enviado = temLinha ? Dbutil::getString(ds, "ENVIADO").trimmed() : QString();
    if (enviado.isEmpty())
        enviado = "N";
    actnEnviar->setEnabled(temLinha && enviado == "N");
    actnExportar->setEnabled(temLinha && enviado == "S");
    actnImprimir->setEnabled(temLinha && enviado == "S");
}

// The dialog lives on the stack, so the shared pointer is good only while it is shown and is
// cleared before returning. True means the text was accepted and already saved by the dialog.
bool TfrmCartaCorrecaoConsulta::ExibirCadastro()
{
    TfrmCartaCorrecaoCadastro dialogo(m_modulo);
    frmCartaCorrecaoCadastro = &dialogo;
    const int resultado = Util::ExibirModal(dialogo);
    frmCartaCorrecaoCadastro.clear();
    return resultado == Util::mrOk;
}

void TfrmCartaCorrecaoConsulta::actnNovoExecute()
{
    // Each accepted letter raises the row's sequence by one, so the sequence is the count.
    TClientDataSet& ds = m_modulo.clntdtstCartaCorrecao;
    // The empty test comes first because the sequence is read from the current row. With the limit
    // of 20 named in the message, a row at 19 still opens the dialog and one at 20 is refused.
    if (!ds.IsEmpty() && Dbutil::getInt(ds, "COD_CORRECAO") >= TdtmdlCartaCorrecao::cMaximoCartas) {
        informar("Não é permitido o envio de mais de 20 cartas de correção.");
        return;
    }
    // Cancelling the entry skips the sending, but the actions are refreshed either way.
    if (ExibirCadastro())
        actnEnviarExecute();
    Configurar();
}

void TfrmCartaCorrecaoConsulta::actnEnviarExecute()
{
    TCursorEspera espera;
    TClientDataSet& ds = m_modulo.clntdtstCartaCorrecao;
    // Mode 0 sends at once and mode 1 queues a request for the movement; with another value
    // nothing is sent and only the actions are refreshed.
    switch (TConfiguracao::GetInstance().ModoEnvioNFe) {
    case 0:
        m_modulo.EnviarCartaCorrecaoNFe();
        break;
    case 1: {
        // Without a row to read the movement from, the one set in the module is used.
        const int codMovimento = ds.IsEmpty() ? m_modulo.CodMovimento() : Dbutil::getInt(ds, "COD_MOVIMENTO");
        // A handler set by the owner takes over the queuing. Otherwise the module queues the
        // request itself, and since AdicionarRequisicao takes no argument, the movement has to be
        // set on the module first.
        if (OnAdicionarRequisicao) {
            OnAdicionarRequisicao(srCartaCorrecao, codMovimento, QString());
        } else {
            m_modulo.SetCodMovimento(codMovimento);
            m_modulo.AdicionarRequisicao();
        }
        break;
    }
    default:
        break;
    }
    Configurar();
}

void TfrmCartaCorrecaoConsulta::actnExportarExecute()
{
    // The action is normally off without a row; this check covers a direct call to the method.
    if (m_modulo.clntdtstCartaCorrecao.IsEmpty()) {
        informar("A Carta de Correção deve ser selecionada.");
        return;
    }
    m_modulo.ExportarXML();
}

void TfrmCartaCorrecaoConsulta::actnImprimirExecute()
{
    m_modulo.Imprimir();
}

void TfrmCartaCorrecaoConsulta::actnAdicionarXMLExecute()
{
    m_modulo.AdicionarXML();
    // The added XML may have altered the current row, so the actions are worked out again.
    Configurar();
}

// Only a letter not marked "S" can be reopened. Accepting the text here saves it without sending,
// unlike actnNovoExecute, so the letter then waits for the send action.
void TfrmCartaCorrecaoConsulta::tvCorrecaoCellDblClick()
{
    TClientDataSet& ds = m_modulo.clntdtstCartaCorrecao;
    if (!ds.IsEmpty() && Dbutil::getString(ds, "ENVIADO").trimmed() != "S")
        ExibirCadastro();
}
