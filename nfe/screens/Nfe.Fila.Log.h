#pragma once
#include "host/forms/DialogoPadrao.h"

class QPlainTextEdit;
class TFieldLink;
class TGrade;
class TItemRepositorio;
class TdtmdlNFe;

// The answers the queue server left for one NF-e, newest first, with the focused answer's
// message beside the list.
class TfrmLogRequisicao : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmLogRequisicao(TdtmdlNFe& aEngine, QWidget* parent = nullptr);

    // The answer kinds as the list shows them.
    static const TItemRepositorio& ItensStatusHistorico();

    TGrade* tvLog;
    QPlainTextEdit* cxdbmMensagem;

private:
    TFieldLink* FMensagem;
};
