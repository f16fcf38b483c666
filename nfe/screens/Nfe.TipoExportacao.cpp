/*
 * Offers two export types as numbered options, whose order gives the index that GetTipoExportacao
 * returns.
 */
#include "nfe/screens/Nfe.TipoExportacao.h"
#include <QGroupBox>

TfrmTipoExportacao::TfrmTipoExportacao(QWidget* parent)
    : TfrmDialogoOpcoes("rdgrpTipoExportacao", {"&1 - Em Pasta", "&2 - Compactado"}, parent)
{
    setObjectName("frmTipoExportacao");
    SetTitulo(QString::fromUtf8("Exportação"));
    cxgrpbxDialogPadrao->setTitle(QString::fromUtf8("Selecione o tipo de exportação"));
}
