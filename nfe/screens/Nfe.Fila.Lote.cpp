/*
 * Shows the NF-e of the engine's send list with their request status and keeps the list current by
 * closing and reopening the dataset on a timer. The grid and the timer handler both work on
 * adqryItensEnvioNFe through dtsrcLista, so each reopening refreshes what is displayed. The timer
 * starts in the constructor and stops itself at the first re-read that fails.
 */
#include "nfe/screens/Nfe.Fila.Lote.h"
#include "host/forms/Grade.h"
#include "host/forms/Guard.h"
#include "host/forms/Repositorio.h"
#include "host/util/Dbutil.h"
#include "nfe/engine/Nfe.Data.h"
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// In milliseconds, as QTimer expects, so at most five re-reads a second.
constexpr int cIntervaloAtualizacao = 200;
} // namespace

const TItemRepositorio& TfrmAguardaEnvioLote::ItensStatusEnvio()
{
    using E = TItemRepositorio::Entrada;
    // Each entry holds the request code, its text and its picture. Code 5 has no entry here.
    static const TItemRepositorio itens(
        "cxdtrpstryStatusEnvio",
        {E{1, "Aguardando Validação", 8}, E{2, "Aguardando Transmissão", 8}, E{3, "Aguardando Cancelamento", 8},
         E{4, "Aguardando Envio E-mail", 8}, E{6, "Processando", 2}, E{7, "Sucesso", 6}, E{8, "Rejeição", 7},
         E{9, "Aguardando Carta Correção", 8}});
    return itens;
}

TfrmAguardaEnvioLote::TfrmAguardaEnvioLote(TdtmdlNFe& aEngine, QWidget* parent) : TfrmDialogPadrao(parent)
{
    setObjectName("frmAguardaEnvioLote");
    SetTitulo("Processando...");
    cxgrpbxDialogPadrao->setTitle("Processando...");
    cxbtnOK->hide();
    // Cancel is the only button left, and it merely closes the window; no request is withdrawn
    // here.
    cxbtnCancelar->setText("&Fechar");

    dtsrcLista.SetDataSet(&aEngine.adqryItensEnvioNFe);
    tvLista = new TGrade(cxgrpbxDialogPadrao);
    tvLista->setObjectName("tvLista");
    tvLista->SetDataSet(dtsrcLista.DataSet());
    TColunaGrade status = ColunaGrade("STATUS_ENVIO_NFE", "Status");
    status.Imagens = &ItensStatusEnvio();
    status.SomenteImagem = false;
    tvLista->SetColunas({
        ColunaGrade("COD_MOVIMENTO", {}, false),
        status,
        ColunaGrade("DES_NOME", "Cliente"),
        ColunaGrade("DATA", "Data"),
        ColunaGrade("CPF_CNPJ", "CPF/CNPJ"),
        ColunaGrade("VAL_MOVIMENTO", "Valor"),
        ColunaGrade("STATUS", {}, false),
    });
    Corpo()->addWidget(tvLista);
    resize(760, 420);

    tmrUpdate = new QTimer(this);
    tmrUpdate->setObjectName("tmrUpdate");
    tmrUpdate->setInterval(cIntervaloAtualizacao);
    connect(tmrUpdate, &QTimer::timeout, this, [this] {
        // A failing re-read is shown once, not every 200 ms.
        if (!Guarded([this] { tmrUpdateTimer(); }))
            tmrUpdate->stop();
    });
    tmrUpdate->start();
}

void TfrmAguardaEnvioLote::tmrUpdateTimer()
{
    TDataSet* ds = dtsrcLista.DataSet();
    if (!ds)
        return;
    // Lives until the method returns, so it spans the close, the reopening and the repositioning.
    TAtualizacaoGrade semPintura(*tvLista);
    // The focused NF-e stays focused across the re-read while it is still listed.
    const QVariant atual = ds->Active() && !ds->IsEmpty() ? ds->FieldByName("COD_MOVIMENTO")->Value() : QVariant();
    ds->Close();
    ds->Open();
    // The key is null when the list was closed or empty before the re-read, and then there is no
    // row to return to. The result of Locate is ignored, because an NF-e that has left the list is
    // a normal case.
    if (!atual.isNull())
        ds->Locate("COD_MOVIMENTO", atual);
}
