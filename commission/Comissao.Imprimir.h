#pragma once
#include "host/forms/DialogoPadrao.h"
#include <QDate>
#include <utility>

class QDateEdit;
class QRadioButton;

// The commission print dialog: the period of the sales and the report model. Each run
// creates one with the previous calendar month.
class TfrmComissaoImprimir : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmComissaoImprimir(QWidget* parent = nullptr, const QDate& aHoje = QDate::currentDate());

    // First and last day of the month before aHoje.
    static std::pair<QDate, QDate> PeriodoMesAnterior(const QDate& aHoje);

    QDateEdit* cxdtdtDataInicio;
    QDateEdit* cxdtdtDataFim;
    QRadioButton* rdResumido;
    QRadioButton* rdDetalhado;
    // 0 "Resumido", 1 "Detalhado".
    int Modelo() const;
};
