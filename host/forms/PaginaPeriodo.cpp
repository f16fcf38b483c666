/*
 * Builds the tab page with its two date editors and returns plain pointers to widgets that belong
 * to their Qt parents and die with the page.
 */
#include "host/forms/PaginaPeriodo.h"
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QTabWidget>

TPaginaPeriodo CriarPaginaPeriodo(QTabWidget* aAbas)
{
    TPaginaPeriodo p;
    p.Pagina = new QWidget(aAbas);
    p.Pagina->setObjectName("tbshtPeriodo");
    p.Layout = new QHBoxLayout(p.Pagina);
    auto* datas = new QFormLayout();
    // Until the caller sets a date, both editors show QDateEdit's default, 01/01/2000.
    p.Inicio = new QDateEdit(p.Pagina);
    p.Inicio->setObjectName("cxdtdtInicio");
    p.Fim = new QDateEdit(p.Pagina);
    p.Fim->setObjectName("cxdtdtFim");
    for (QDateEdit* d : {p.Inicio, p.Fim}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("dd/MM/yyyy");
    }
    datas->addRow("De", p.Inicio);
    datas->addRow("a", p.Fim);
    p.Layout->addLayout(datas);
    aAbas->addTab(p.Pagina, QString::fromUtf8("Período"));
    return p;
}
