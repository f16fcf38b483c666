#pragma once
#include "host/config/Vistro.Tipos.h"
#include "host/forms/ConsultaPadrao.h"
#include "host/util/Dialogs.h"
#include <QDate>

class QDateEdit;
class TdtmdlComissao;

// The list of commission runs ("Comissão"): runs recorded in a period, a new run, reprints,
// the collector's report, deletion and processing of unprocessed runs.
class TfrmComissaoConsulta : public TfrmConsultaPadrao {
    Q_OBJECT
public:
    explicit TfrmComissaoConsulta(TdtmdlComissao& aDataModulo, QWidget* parent = nullptr);
    ~TfrmComissaoConsulta() override;

    QDateEdit* cxdtdtInicio = nullptr;
    QDateEdit* cxdtdtFim = nullptr;
    QAction* actnComissaoCobrador = nullptr;
    QAction* actnExcluir = nullptr;
    QAction* actnProcessar = nullptr;
    Util::TPreOptions prptnsImpressao;

    void FormShow() override;
    void actnPesquisarExecute() override;
    void actnNovoExecute() override;
    void actnImprimirExecute() override;
    void actnComissaoCobradorExecute();
    void actnExcluirExecute();
    void actnProcessarExecute();
    void AtualizarAcoes() override;

private:
    // Offers the print choice and prints the run's report when one is chosen.
    void imprimir(const QDate& aInicio, const QDate& aFim, TTipoComissao aGerarPor, TTipoComissaoAprazo aComAprazo);
    // The current row's run parameters; raises when the list has no row.
    struct RRodada {
        int cod;
        QDate inicio, fim;
        int tolerancia;
        TTipoComissao gerarPor;
        TTipoComissaoAprazo comAprazo;
    };
    RRodada rodadaAtual() const;
    void regerar(const RRodada& r);
    TdtmdlComissao& m_dm;
};
