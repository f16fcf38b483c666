#pragma once
// The range typed by the user for a manual voiding: first and last number, series, model and
// justification. OK checks the range and the justification; the controller voids it.
#include "host/forms/DialogoPadrao.h"

class QComboBox;
class QPlainTextEdit;
class QSpinBox;

class TfrmNfeInutilizacaoManual : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmNfeInutilizacaoManual(QWidget* parent = nullptr);

    QSpinBox* cxspndtNumeroInicio;
    QSpinBox* cxspndtNumeroFinal;
    QSpinBox* cxspndtSerie;
    QComboBox* cxmgcmbxModelo;
    QPlainTextEdit* cxmJustificativa;

    // The chosen model (55 NF-e, 65 NFC-e).
    int Modelo() const;

    void FormShow() override;
    void cxbtnOKClick() override;
};
