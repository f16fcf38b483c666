#pragma once
#include "host/config/Vistro.Tipos.h"
#include "host/services/Relatorio.h"
#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

class QAction;
class TdtmdlComissao;
class TdtmdlComissaoVenda;
class TfrmComissaoConsulta;
class TfrmComissaoImprimir;

// Entry point of the commission module for the host and the commission screens.
class TComissao {
public:
    static TComissao* GetInstance();
    // Frees the instance with its data module and screens (tests start each case afresh; the
    // host keeps the instance until the process ends).
    static void LiberarInstancia();

    // The module's menu entries for the host.
    QList<QAction*> Acoes();

    // The commission list as an MDI child (the window shown).
    TfrmComissaoConsulta* ExibirConsulta();

    // The current company's commission base, credit-sale mode and tolerance days.
    void GetConfig(TTipoComissao& aGerarPor, TTipoComissaoAprazo& aComAprazo, int& aCarencia);
    // One generation run: fills the work table for the period and, when aNovo, records the run.
    void GerarComissao(const QDate& aDataInicio, const QDate& aDataFim, int aCarencia,
                       TTipoComissao aGerarPor, TTipoComissaoAprazo aComAprazo, bool aNovo);
    // Opens the list of runs recorded in the period.
    void PesquisarComissao(const QDate& aDataInicio, const QDate& ADataFim);
    void ExcluirComissao(int aCodComissao);
    // False when the user cancelled the due date (nothing processed).
    bool ProcessarComissao(int aCodComissao);
    // Base 0: the employee report; base 1: the product report, summary or detail; any other
    // base prints nothing. aComAprazo is not used.
    void ImprimirRelatorio(const QDate& aDataInicio, const QDate& aDataFim, TTipoComissao aGerarPor,
                           TTipoComissaoAprazo aComAprazo, TReport aTipo);
    void ImprimirComisaoCobrador(const QDate& aDataInicio, const QDate& aDataFim);

    // The data module, created on first use (owned by the application object).
    TdtmdlComissao* DataModulo();
    // The print dialog of the last run (never shown), null before the first run.
    TfrmComissaoImprimir* DialogoImpressao() const { return frmComissaoImprimir.get(); }

private:
    TComissao() = default;
    ~TComissao();
    static TComissao* FComissao;

    QList<QAction*> FAcoes;
    QPointer<TfrmComissaoConsulta> frmComissaoConsulta;
    QPointer<TdtmdlComissao> dtmdlComissao;
    std::unique_ptr<TfrmComissaoImprimir> frmComissaoImprimir;
    // The calculation module of the run under way, null otherwise.
    TdtmdlComissaoVenda* dtmdlComissaoVenda = nullptr;
};
