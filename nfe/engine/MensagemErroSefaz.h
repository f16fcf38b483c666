#pragma once
#include "host/forms/DialogoPadrao.h"
#include <QPointer>

class QLabel;

// The answer of SEFAZ (or of the station that serves the request queue) for the user: a title,
// the NF-e picture and the answer's text, OK only.
class TfrmRetornoSefaz : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmRetornoSefaz(QWidget* parent = nullptr);

    QLabel* imgNfe;
    QLabel* cxlblRetornoSefaz;
};

// The window while it is shown.
extern QPointer<TfrmRetornoSefaz> frmRetornoSefaz;
