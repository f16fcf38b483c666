/*
 * Builds a read-only window over the engine's request log: a grid of answers on the left and the
 * focused answer's full text on the right. Both sides use the same dataset, adqryLogNFe, so moving
 * the grid's cursor is what changes the message. Nothing here opens or filters that dataset, so
 * its contents are the caller's business.
 */
#include "nfe/screens/Nfe.Fila.Log.h"
#include "host/forms/FieldLink.h"
#include "host/forms/Grade.h"
#include "host/forms/Repositorio.h"
#include "nfe/engine/Nfe.Data.h"
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>

// The list is built on the first call and lives until the program ends, so the grid column can
// keep a plain pointer to it.
const TItemRepositorio& TfrmLogRequisicao::ItensStatusHistorico()
{
    using E = TItemRepositorio::Entrada;
    // One picture for success, one shared by the problems, one for the warning.
    static const TItemRepositorio itens(
        "cxdtrpstryStatusHistorico",
        {E{0, "Sucesso", 6}, E{1, "Validação", 7}, E{2, "Transmissão", 7}, E{3, "Cancelamento", 7},
         E{4, "E-mail", 7}, E{5, "Carta de Correção", 7}, E{6, "Aviso", 8}});
    return itens;
}

TfrmLogRequisicao::TfrmLogRequisicao(TdtmdlNFe& aEngine, QWidget* parent) : TfrmDialogPadrao(parent)
{
    setObjectName("frmLogRequisicao");
    SetTitulo("Log NF-e");
    cxgrpbxDialogPadrao->setTitle("Log NF-e");
    cxbtnOK->hide();

    tvLog = new TGrade(cxgrpbxDialogPadrao);
    tvLog->setObjectName("tvLog");
    tvLog->SetDataSet(&aEngine.adqryLogNFe);
    TColunaGrade status = ColunaGrade("STATUS", "Status");
    status.Imagens = &ItensStatusHistorico();
    // Shows the text beside the picture, needed because codes 1 to 5 share picture 7 and would
    // look alike.
    status.SomenteImagem = false;
    tvLog->SetColunas({ColunaGrade("NUMERO_DOC", "NF-e"), ColunaGrade("DATA", "Data"), ColunaGrade("DES_NOME", "Nome"),
                       ColunaGrade("CPF_CNPJ", "CPF/CNPJ"), status});
    tvLog->Rodape()->SetRodape("NUMERO_DOC", trContagem);

    cxdbmMensagem = new QPlainTextEdit(cxgrpbxDialogPadrao);
    cxdbmMensagem->setObjectName("cxdbmMensagem");
    cxdbmMensagem->setReadOnly(true);
    FMensagem = new TFieldLink(cxdbmMensagem, aEngine.adqryLogNFe, "DES_OBSERVACAO", this);

    auto* linha = new QHBoxLayout();
    linha->addWidget(tvLog, 3);
    linha->addWidget(cxdbmMensagem, 2);
    Corpo()->addLayout(linha);
    resize(860, 420);
}
