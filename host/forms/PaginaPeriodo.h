#pragma once

class QBoxLayout;
class QDateEdit;
class QTabWidget;
class QWidget;

// The "Período" page of a search form: the dates "De" (cxdtdtInicio) and "a" (cxdtdtFim),
// with the calendar popup and the day/month/year format. Added as the next tab of aAbas;
// Layout takes whatever else a screen shows beside the dates.
struct TPaginaPeriodo {
    QWidget* Pagina = nullptr;
    QDateEdit* Inicio = nullptr;
    QDateEdit* Fim = nullptr;
    QBoxLayout* Layout = nullptr;
};

TPaginaPeriodo CriarPaginaPeriodo(QTabWidget* aAbas);
