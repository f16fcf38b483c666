/*
 * Offers two statuses and maps the second option, index 1, to cancelled; any other index reads as
 * authorised.
 */
#include "nfe/screens/NFe.AlterarStatus.h"

TfrmAlterarStatusNFe::TfrmAlterarStatusNFe(QWidget* parent)
    : TfrmDialogoOpcoes("rdgrpStatus", {"&1 - Autorizada", "&2 - Cancelada"}, parent)
{
    setObjectName("frmAlterarStatusNFe");
    SetTitulo(QString::fromUtf8("Selecione o status da NF-e"));
}

TStatusNFe TfrmAlterarStatusNFe::GetSelecionado() const
{
    return Indice() == 1 ? snfeCancelada : snfeAutorizada;
}
