#pragma once
// The results of a batch voiding or an import: one line per number with its status, the
// answer's text and, under it, the answer file.
#include "host/forms/DialogoPadrao.h"

class TGradeAgrupada;
class TdtmdlNfeInutiliza;

class TfrmRetornoInutilizacao : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmRetornoInutilizacao(TdtmdlNfeInutiliza& aModulo, QWidget* parent = nullptr);

    TGradeAgrupada* cxgrdRetorno;
};
