#pragma once
#include "host/forms/ConsultaPadrao.h"

class QLabel;
class TDataSet;
class TGradeAgrupada;

// The customers of the checked NF-e whose data an NF-e would refuse, grouped by city, each with
// its problems; "Alterar" opens the customer's record.
class TfrmNfeValidador : public TfrmConsultaPadrao {
    Q_OBJECT
public:
    explicit TfrmNfeValidador(TDataSet& aClientes, QWidget* parent = nullptr);

    TGradeAgrupada* dbtvValidador;
    QLabel* lblRodape;  // count of customers

    void actnPesquisarExecute() override;
    void actnAlterarExecute() override;
    void actnImprimirExecute() override;
    void dbtvConsultaDblClick();
    // The grid again from the rows (after the customer editor or a new check).
    void Atualizar();

private:
    TDataSet& m_clientes;
};
