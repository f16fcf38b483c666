#pragma once
// "Consulta de NF-e": the NF-e of the employee's companies by period, number or recipient, and
// the operations on one or many of them. When the side list holds rows the operations take
// them; otherwise the grid's selected rows (in selection order) or the focused row.
#include "host/config/Vistro.Tipos.h"
#include "host/forms/ConsultaPadrao.h"
#include "host/util/Dialogs.h"
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QDateEdit;
class QRadioButton;
class QSpinBox;
class TClientDataSet;
class TListaPopup;
class TdtmdlNFe;

// What the list asks of the module and of the host's invoicing: the controller and
// TFaturamento in the application, a recorder in tests.
class INfeConsultaControlador {
public:
    virtual ~INfeConsultaControlador() = default;
    virtual void PesquisarNfe(int aTipo, int aCodEmpresa, const QVariantList& aValores);
    virtual void ExibirCadastro(int aCodMovimento);
    virtual bool ExcluirNFe(const std::vector<int>& aCodMovimento);
    // Queues without waiting; the queue column shows the progress after the next search.
    virtual void AdicionarRequisicao(TStatusRequisicao aRequisicao, const std::vector<int>& aCodMovimento);
    virtual bool ValidarNFeFaturamento(TClientDataSet& aDataSet);
    virtual void GerarMovimentoFinanceiro(TClientDataSet& aDataSet);
    virtual void ExibirLog(int aCodMovimento);
    virtual void ExibirCartaCorrecao(int aCodMovimento);
    virtual void ExportarNfe(const QString& aCodNFes);
    virtual void ImprimirNFe(const QString& aCodNFes);
    virtual void ImprimirCartaCorrecao(int aCodMovimento);
    virtual void AdicionarXmlNFe(int aCodMovimento, bool aCarregarNFe);
    virtual void AdicionarCancelamento(int aCodMovimento);
    virtual void Faturar(const std::vector<int>& aCodMovimentos);
    virtual void Finalizar(int aCodMovimento);
};

class TfrmNfeConsulta : public TfrmConsultaPadrao {
    Q_OBJECT
public:
    explicit TfrmNfeConsulta(TdtmdlNFe& aMotor, std::shared_ptr<INfeConsultaControlador> aControlador = {},
                             QWidget* parent = nullptr);
    ~TfrmNfeConsulta() override;

    // Search pages.
    QWidget* tbshtPeriodo = nullptr;
    QDateEdit* cxdtdtInicio = nullptr;
    QDateEdit* cxdtdtFim = nullptr;
    QButtonGroup* rdgrpData = nullptr;  // "Emissão" 0, "Lançamento" 1
    QWidget* tbshtNumero = nullptr;
    QSpinBox* cxspndtNumero = nullptr;
    QWidget* tbshtDestinatario = nullptr;
    TListaPopup* ppplstDestinatario = nullptr;

    QAction* actnExcluir = nullptr;
    QAction* actnFaturar = nullptr;
    QAction* actnValidar = nullptr;
    QAction* actnTransmitir = nullptr;
    QAction* actnEnviarEmail = nullptr;
    QAction* actnLog = nullptr;
    QAction* actnCartaCorrecao = nullptr;
    QAction* actnExportarNFes = nullptr;
    QAction* actnAdicionarNFe = nullptr;
    QAction* actnAdicionarXmlCancelamento = nullptr;

    Util::TPreOptions prptnsTipoImpressao{"Selecione o tipo de impressão",
                                          {{"Listagem", 0}, {"DANFE", 1}, {"Carta de Correção", 2}}, 0};
    Util::TPreOptions prptValidacao{"Validação", {{"NF-e", 0}, {"Boleto", 1}}, 0};

    // The recipient chosen on its page (0 when none).
    int CodDestinatario() const { return m_codDestinatario; }

    void FormCreate();
    void FormShow() override;
    void dtsrcConsultaDataChange(TField* field) override;
    void dtsrcListaDataChange();
    void dbtvConsultaCellDblClick(const QString& aCampo);
    void dbtvConsultaDES_NOMEPropertiesButtonClick();

    void actnPesquisarExecute() override;
    void actnNovoExecute() override;
    void actnAlterarExecute() override;
    void actnImprimirExecute() override;
    void actnExcluirExecute();
    void actnFaturarExecute();
    void actnValidarExecute();
    void actnTransmitirExecute();
    void actnEnviarEmailExecute();
    void actnLogExecute();
    void actnCartaCorrecaoExecute();
    void actnExportarNFesExecute();
    void actnAdicionarNFeExecute();
    void actnAdicionarXmlCancelamentoExecute();

private:
    using TFiltroStatus = std::function<bool(int aStatus)>;
    // The chosen NF-e that pass the filter: the side list's rows when it holds some, else the
    // grid's selected rows in selection order, else the focused row.
    std::vector<int> NFesEscolhidas(const TFiltroStatus& aFiltro);
    // The chosen NF-e for export and print: the side list whole, or the grid's authorised,
    // cancelled or signed ones.
    QString RetornaNFesSelecionadas();
    void Enfileirar(TStatusRequisicao aRequisicao, const TFiltroStatus& aFiltro);
    bool ListaComItens() const;
    // The focused row's code, 0 when the listing is empty.
    int CodMovimentoAtual() const;
    TDataSet& Listagem() const;

    TdtmdlNFe& m_motor;
    std::shared_ptr<INfeConsultaControlador> m_controlador;
    int m_codDestinatario = 0;
};
