/*
 * Shows the outcome of a batch voiding or an import in a read-through grid laid over the module's
 * result dataset, with OK as the only button left.
 */
#include "nfe/events/Nfe.Inutiliza.Retorno.h"
#include "host/forms/Grade.h"
#include "nfe/events/Nfe.Inutiliza.Data.h"
#include "nfe/events/Nfe.Inutiliza.Telas.h"
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

TfrmRetornoInutilizacao::TfrmRetornoInutilizacao(TdtmdlNfeInutiliza& aModulo, QWidget* parent)
    : TfrmDialogPadrao(parent)
{
    setObjectName("frmRetornoInutilizacao");
    resize(640, 400);
    SetTitulo("Retorno");
    cxgrpbxDialogPadrao->setTitle("Retorno");
    cxbtnCancelar->hide();

    cxgrdRetorno = new TGradeAgrupada(cxgrpbxDialogPadrao);
    cxgrdRetorno->setObjectName("cxgrdRetorno");
    TColunaGrade status = ColunaGrade("STATUS", "Status");
    status.Imagens = &InutilizaTelas::StatusRetorno();
    // The grid works on the module's dataset through this pointer and holds no copy made here, so
    // the module must outlive the dialog.
    cxgrdRetorno->Configurar(&aModulo.clntdtstRetorno,
                             {status, ColunaGrade("NUMERO", QString::fromUtf8("Número")),
                              ColunaGrade("RETORNO", "Retorno")},
                             QString(), "ARQUIVO");
    Corpo()->addWidget(cxgrdRetorno, 1);
}
