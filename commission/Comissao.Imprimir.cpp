/*
 * Builds the dialog with the period and the report model, starting with the month before the given
 * day and the summary model, and Modelo() turns the chosen button into a number.
 */
#include "commission/Comissao.Imprimir.h"
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

std::pair<QDate, QDate> TfrmComissaoImprimir::PeriodoMesAnterior(const QDate& aHoje)
{
    // Stepping back from day 1 keeps the month lengths and the turn of the year out of the sum.
    // From 31/03/2024 it gives 01/02/2024, and adding 28 days gives 29/02/2024; from any day of
    // January 2024 it gives December 2023.
    const QDate primeiro = QDate(aHoje.year(), aHoje.month(), 1).addMonths(-1);
    return {primeiro, primeiro.addDays(primeiro.daysInMonth() - 1)};
}

TfrmComissaoImprimir::TfrmComissaoImprimir(QWidget* parent, const QDate& aHoje) : TfrmDialogPadrao(parent)
{
    setObjectName("frmComissaoImprimir");
    SetTitulo("Comissão - Impressão");

    auto* periodo = new QGroupBox("Período das vendas", this);
    auto* fp = new QFormLayout(periodo);
    cxdtdtDataInicio = new QDateEdit(periodo);
    cxdtdtDataInicio->setObjectName("cxdtdtDataInicio");
    cxdtdtDataFim = new QDateEdit(periodo);
    cxdtdtDataFim->setObjectName("cxdtdtDataFim");
    for (QDateEdit* d : {cxdtdtDataInicio, cxdtdtDataFim}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("dd/MM/yyyy");
    }
    fp->addRow("de", cxdtdtDataInicio);
    fp->addRow("a", cxdtdtDataFim);
    Corpo()->addWidget(periodo);

    auto* modelo = new QGroupBox("Modelo Relatório", this);
    modelo->setObjectName("rdgrpModelo");
    auto* gm = new QGridLayout(modelo);
    rdResumido = new QRadioButton("&1 - Resumido", modelo);
    rdDetalhado = new QRadioButton("&2 - Detalhado", modelo);
    gm->addWidget(rdResumido, 0, 0);
    gm->addWidget(rdDetalhado, 0, 1);
    // One button starts checked, so Modelo() returns 0 until the user picks the other.
    rdResumido->setChecked(true);
    Corpo()->addWidget(modelo);

    const auto [inicio, fim] = PeriodoMesAnterior(aHoje);
    cxdtdtDataInicio->setDate(inicio);
    cxdtdtDataFim->setDate(fim);
}

int TfrmComissaoImprimir::Modelo() const { return rdDetalhado->isChecked() ? 1 : 0; }
