#pragma once
// The data of a voiding SEFAZ homologated elsewhere (range, series, reception time and
// protocol), from which the controller generates the answer document.
#include "host/forms/DialogoPadrao.h"
#include <QDateTime>

class QDateTimeEdit;
class QLineEdit;
class QSpinBox;

class TfrmNfeInutilizacaoGerarXml : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmNfeInutilizacaoGerarXml(QWidget* parent = nullptr);

    QSpinBox* cxspndtNumeroInicio;
    QSpinBox* cxspndtNumeroFinal;
    QSpinBox* cxspndtSerie;
    QDateTimeEdit* cxdtdtDhRecebimento;
    QLineEdit* cxtxtdtProtocolo;

    // The reception time typed; invalid while the editor is empty.
    QDateTime DhRecebimento() const;

    void FormShow() override;
    void cxbtnOKClick() override;
};
