#pragma once
// The list of recorded voidings ("Inutilização"), by period or by number, from which every
// voiding command starts: gap voiding, a manual range, the answer of a range voided
// elsewhere, export and import of answer files.
#include "host/forms/ConsultaPadrao.h"
#include <QStringList>

class QDateEdit;
class QSpinBox;
class IComandosInutilizacao;
class TdtmdlNfeInutiliza;

class TfrmInutilizacaoConsulta : public TfrmConsultaPadrao {
    Q_OBJECT
public:
    TfrmInutilizacaoConsulta(TdtmdlNfeInutiliza& aModulo, IComandosInutilizacao& aComandos, QWidget* parent = nullptr);
    ~TfrmInutilizacaoConsulta() override;

    QWidget* tbshtPeriodo;
    QDateEdit* cxdtdtInicio;
    QDateEdit* cxdtdtFim;
    QWidget* tbshtNumero;
    QSpinBox* cxspndtNumeroInicio;
    QSpinBox* cxspndtNumeroFim;
    QAction* actnManual = nullptr;
    QAction* actnGerarXml = nullptr;
    QAction* actnExportar = nullptr;
    QAction* actnImportar = nullptr;

    void FormShow() override;
    void actnPesquisarExecute() override;
    void actnNovoExecute() override;
    void actnManualExecute();
    void actnGerarXmlExecute();
    void actnExportarExecute();
    void actnImportarExecute();
    void AtualizarAcoes() override;

    // The document groups of the selected rows (or of the focused row when none is
    // selected), in selection order; rows without an archived answer are left out.
    QStringList GruposSelecionados() const;

private:
    TdtmdlNfeInutiliza& m_modulo;
    IComandosInutilizacao& m_comandos;
};
