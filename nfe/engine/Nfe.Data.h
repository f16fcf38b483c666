#pragma once
// The NF-e engine: holds one NF-e at a time in its editing datasets and carries the module's
// NF-e operations. One instance per process, named "dtmdlNFe", created by the controller.
#include "fiscal/NFeComponent.h"
#include "host/config/Vistro.Tipos.h"
#include "host/data/ADOQuery.h"
#include "host/data/ClientDataSet.h"
#include "host/data/DataSource.h"
#include "host/data/Provider.h"
#include "host/sqllist/SQLList.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Itens.h"
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TdtmdlConexao;

using TOnExibirValidacao = std::function<void(int aSequencia)>;

// An NF-e whose queued request was kept when another was asked for.
struct RRequisicaoMantida {
    int CodMovimento = 0;
    QString NumeroDoc;
    int Requisicao = 0;
};
using TNotifyEvent = std::function<void()>;

class TdtmdlNFe : public QObject {
    Q_OBJECT
public:
    // Works on the host connection (dtmdlConexao() when none is given).
    explicit TdtmdlNFe(QObject* aOwner = nullptr, TdtmdlConexao* aConexao = nullptr);
    ~TdtmdlNFe() override;

    // The named SQL texts of the engine, loaded once from the module's resource.
    static const TSQLList& SqlNfe();
    // Draws the next number of a series in one atomic step; empty when the series row does not
    // exist.
    static std::optional<int> GerarNumeroSerie(DbSession& aSessao, int aCodSerie);

    // ---- lifecycle -----------------------------------------------------------------
    void PesquisarMovimento(int aCodMovimento, uint8_t aAbaAtivo = 0);
    void AtualizarAba(uint8_t aAba);
    void ModificarStatusDataset(bool aSomenteLeitura);
    void AlterarStatus(TStatusNFe aStatus);
    void AlterarStatus(int aStatus, int aCodMovimento);
    TStatusNFe RetornarStatusNFe(int aCodMovimento);
    bool ExcluirNFe(const std::vector<int>& aCodMovimento);
    void ObterNumeroNF();
    int getCodSeriePadrao(int& aSerie);
    void AlterarNumeroNFe(int aNumero, int aCodMovimento);
    void PesquisarNFe(int aCodNotaFiscal);
    // The list screen's search: kind 0 emission / 1 entry period (values 0 and 1 dates), 2 the
    // number (value 0), 3 the recipient (value 0), over the logged-in employee's companies
    // (aCodEmpresa, or all of them with -1). Fills clntdtstNFConsulta.
    void PesquisarNFe(int aTipo, int aCodEmpresa, const QVariantList& aValores);
    void ListarInfoCliente(int aCodCliente);
    void ListarInfoNotaFiscal(int aCodNotaFiscal);
    void IncluirFormatacaoPreco();
    void dtstprvdrItensGetTableName(TDataSetProvider& Sender, TDataSet& DataSet, QString& TableName);

    // ---- header rules --------------------------------------------------------------
    void PesquisarEndereco(int aCodCliente);
    void cxdtrpstryEnderecoEntregaPropertiesPesquise(QObject* Sender, const QString& AValue);

    // ---- neighbours: the document build, the archive and the issuer settings ------------
    // Rebuilds the open NF-e's document from the editing datasets.
    virtual void GerarNfe();
    // Loads the open NF-e's archived XML into the component.
    virtual void CarregarNFe();
    // Opens the archive group of a movement.
    void PesquisarDocumentoXml(int aCodMovimento);
    // Sets the component from the issuer's settings.
    virtual void LerConfiguracao();

    // ---- document build (Nfe.Data.Gerar.cpp) --------------------------------------------
    // Appends a warning; an item warning also flags the current item and takes its sequence.
    void AdicionarAvisosNFe(const QString& aCampo, const QString& aCategoria, const QString& aDescricao,
                            const QString& aSolucao, bool aItem);
    void ConsultarDestinatario();
    void ConsultarTransportadora();
    void ConsultarProduto(int aCodProduto);
    // The state's name of an IBGE state code, empty for any other number.
    static QString RetornaEstadoPorCodigoUF(int aCodigo);
    // True when the CFOP text is one of the fuel operations.
    static bool CFOPCombustivel(const QString& aCFOP);

    // ---- issuer and SEFAZ settings (Nfe.Data.Configuracao.cpp) ----------------------------
    // Creates "NF-e/PDF/" and "NF-e/XML/" (with their parents).
    void CriarDiretorios();
    // Reopens the issuer row of the open NF-e's company and rewrites the logo file.
    void ConsultarEmitente();

    // ---- fiscal XML archive (Nfe.Data.Arquivo.cpp) ----------------------------------------
    // Archives item 0 of the component as the movement's NF-e document named aNomeXml.
    void ArquivarNFe(const QString& aNomeXml);
    void ArquivarNFe(int aCodMovimento, const QString& aNomeXml);
    // Archives an NF-e XML file for a movement once it is the movement's NF-e; false when the
    // file was refused (the user was told). With aCarregarNFe the archive is loaded after.
    bool AdicionarXmlNFe(int aCodMovimento, const QString& aXmlNFe, bool aCarregarNFe);
    // Archives a cancellation event file of the movement's NF-e through the host's archive;
    // false when nothing was chosen or the file was refused.
    bool AdicionarCancelamento(int aCodMovimento, const QString& aNomeArquivo);
    // Archives a cancellation event's XML through the host's archive and links it.
    void ArquivarCancelamento(const QByteArray& aXml, const QString& aNomeArquivo, int aCodMovimento);
    // The work files of the archive, in the process's private work folder.
    QString NFeXML() const;
    QString NFe7z() const;

    // ---- validation report (Nfe.Data.Validacao.cpp) ---------------------------------------
    // Reads a Validacao document into the warnings; true when it holds a finding.
    bool ProcessarValidacao(const QString& aXml, bool aCadastro);
    // The customer-data checks of the listed movements; true when no customer has a problem.
    bool ValidarNFeFaturamento(TClientDataSet& aDataSet);

    // ---- instalments and stock (Nfe.Data.Parcelas.cpp) ------------------------------------
    void GerarParcelasValidacao();
    void GerarMovimentoFinanceiro(TClientDataSet& aDataSet);
    void ProcessarEstoque(int aCodMovimento);

    // ---- server-mode request queue (Nfe.Data.Fila.cpp) ------------------------------------
    // Writes the request and its text (a bound value) into every listed NF-e. A pending
    // cancellation (unless this is one) or a request being processed is never replaced: those
    // NF-e keep theirs and are returned.
    std::vector<RRequisicaoMantida> AdicionarRequisicao(TStatusRequisicao aRequisicao,
                                                        const std::vector<int>& aCodMovimento,
                                                        const QString& aJustificava);
    // Opens the newest answer of a movement (adqryGetRetornoTransmissao).
    void ListarMensagemRetorno(int aCodMovimento);
    // The key of the newest answer of a movement, 0 when it has none.
    int UltimaRespostaNFe(int aCodMovimento);
    // Reopens the queue view (clntdtstListaEnvioNFe over adqryListaEnvioNFe).
    void ListarEnvioNFe();
    // Opens the listed movements with their request codes (adqryItensEnvioNFe).
    void ListarItensEnvioNFe(const std::vector<int>& aProdutos);
    // Opens the newest 50 answers of a movement (adqryLogNFe).
    void ListarLogNFe(int aCodMovimento);
    // Shows a SEFAZ or server answer text in the SEFAZ return window.
    void ExibirRetornoSefaz(const QString& aMensagem);

    // ---- SEFAZ operations (Nfe.Data.Sefaz.cpp) -------------------------------------------
    // Builds, signs and checks the open NF-e against the schema, archives it: status 2.
    void ValidarNfe();
    // Builds and sends the open NF-e and waits for SEFAZ; once authorised: archive, key and
    // series, status 3, stock (when the company asks), fiscal titles and DANFE, lock.
    void TransmitirNfe(int aLote, bool aImprimir);
    // Sends the cancellation event of the NF-e loaded in the component: status 5, archive,
    // sale reversal when the user agrees.
    void CancelarNfe(const QString& aJustificativa);
    // Asks, then reverses the movement's sale through the host.
    void Estornar(int aCodMovimento);
    // Re-reads the open NF-e at SEFAZ and registers what it finds (authorisation,
    // cancellation, correction letters).
    void RecuperarNFe();
    // Shows SEFAZ's service status.
    void StatusServico();
    // The download service is retired: raises a clear error.
    void DownloadNFe(const QString& aNomeArquivo);

    // ---- items, taxes and totals (Nfe.Data.Itens.cpp) -----------------------------------
    TItensNFe& Itens();
    RProdutoConfig GetConfigProduto(int aCodProduto);
    void InicializarItem(int aCodProduto);
    bool ValidarCFOP(const QString& aCFOP);
    void AtualizarCFOPItens(const std::vector<int>& aItens, const QString& aCFOP);
    void AtualizarConfiguracoesItens();
    void CalcularBC();
    void CalcularICMSST();
    void CalcularCreditoSN();
    void AtualizarBaseCalculoIPI();
    Currency GetPorcDescontoSubtotal() const;
    Currency CalculaDescontoRealItem() const;
    void AtualizarDescontoItens();
    void DescontoItemPorPorcentagem(const std::vector<int>& aItens, Currency aPorcentagem);
    void EfetuarAcrescimoItens(Currency aValAcrescimo);
    void AtualizarValorProdutos();

    // ---- movement import (Nfe.Data.Importacao.cpp) -----------------------------------------
    // Refill clntdtstImportador with the customer's sources (aTipo 1 sales, 2 orders, 3 service
    // orders, 4 pre-sales, 5 all four) whose number contains aDocumento, or of a period.
    void PesquisarItensImportacao(const QString& aDocumento, int aCodPessoa, int aTipo);
    void PesquisarItensImportacao(int aCodPessoa, const QDateTime& aInicio, const QDateTime& aFim, int aTipo);
    int QtdeItensSelecionados();
    // Starts a new, unsaved NF-e from the marked sources. Source items that could not become
    // NF-e items are listed in ItensNaoImportados and named in one warning.
    void ImportarMovimento(int aCodNatureza, const QString& aNatureza, int aCodCliente, const QString& aDesCliente,
                           const QString& aUf, bool aAddDescontoAcres);
    void PrepararItensImportacao();
    // Writes the saved NF-e's code into its imported sources; a failure is rolled back and raised.
    void ProcessarImportacao();
    void clntdtstImportadorCalcFields(TDataSet& DataSet);
    QStringList ItensNaoImportados;

    // ---- NF-e XML file import (Nfe.Data.ImportarXml.cpp) --------------------------------------
    // Stores a chosen NF-e XML file as a new movement (the host's writer) and rewrites it in the
    // editor as the company's own entry NF-e of imported goods, unsaved until the editor saves.
    void ImportarEspelho();
    // An item's ICMS base in that rewrite: (quantity × price × (1 + share) + IPI) / 0.82, rounded
    // once to two decimals, so the base holds the 18 % ICMS itself.
    static Currency BaseIcmsImportacao(Currency aQuantidade, Currency aUnitario, Currency aIpi, Currency aRateio);

    // ---- invoicing wizard (Nfe.Data.Faturamento.cpp) --------------------------------------------
    static constexpr int cFormaChequeVista = -2;
    static constexpr int cFormaChequePrazo = -3;
    static constexpr int cFormaBoleto = -4;
    static const TSQLList& SqlFaturamento();
    static bool FormaCheque(int aForma) { return aForma == cFormaChequeVista || aForma == cFormaChequePrazo; }
    // Opens the invoice summary (adqryNotaFiscal) and fills the wizard's datasets: the NF-e's
    // instalments (or one cash instalment of its value), no cheques, the boleto options.
    void PrepararFaturamento(int aCodMovimento);
    // The credit checks the wizard asks for; a refusal the user may lift with a supervisor login.
    bool ValidarLimiteCredito(const QString& aAcao, const QString& aFormulario);
    bool ValidarTitulosAtraso(const QString& aAcao, const QString& aFormulario);
    bool LiberarVenda(const QString& aMensagem, const QString& aAcao, const QString& aFormulario);
    // Writes the instalments, cheques and boleto options and invoices the NF-e through the host,
    // all in one transaction; instalments that do not add up to the NF-e are refused.
    void GravarFaturamento(int aCodMovimento);
    // The rows of a dataset as field maps, read through a cloned cursor (the cursor stays).
    static QList<QVariantMap> Linhas(TClientDataSet& aDataSet);
    TClientDataSet clntdtstParcelamento{"clntdtstParcelamento"};
    TClientDataSet clntdtstCheque{"clntdtstCheque"};
    TClientDataSet clntdtstBoleto{"clntdtstBoleto"};

    // ---- return NF-e (Nfe.Data.Devolucao.cpp) -----------------------------------------------
    void PesquisarItensDevolucao(int aCodPessoa, const QDateTime& aInicio, const QDateTime& aFim, int aTipo);
    void GerarDevolucao(int aCodMovimentoOrigem, int aTipo, TClientDataSet& aDataProdutos, int aCodNatureza,
                        const QString& aDesNatureza);

    // ---- state -----------------------------------------------------------------------
    QList<TClientDataSet*> ListDataset;
    QSet<int> FIcmsNaoTributado, FIcmsSNNaoTributado, FIpiNaoTributado, FPISNaoTributado,
        FCofinsNaoTributado, FCstIcmsComBc, FCstIpiComBc, FCstPisComBc, FCstCofinsBc;
    bool FInterno = true;
    bool FAtualizandoBaseCalculoIPI = false;
    TOnExibirValidacao OnExibirValidacao;
    TNotifyEvent OnCriarStatusEnvioNFe;
    TNotifyEvent OnLiberarStatusEnvioNFe;
    QString ArquivoConfiguracao;

    TdtmdlConexao& Conexao() const { return m_conexao; }

private:
    TdtmdlConexao& m_conexao;

public:
    // ---- the catalogue ---------------------------------------------------------------
    TSQLList sqlstConsulta;

    TADOQuery adqryCadastro;
    TDataSetProvider dtstprvdrCadastro{&adqryCadastro, "dtstprvdrCadastro"};
    TClientDataSet clntdtstCadastro{"clntdtstCadastro"};
    TDataSource dtsrcCadastro;

    TADOQuery adqryNfe;
    TDataSetProvider dtstprvdrNfe{&adqryNfe, "dtstprvdrNfe"};
    TClientDataSet clntdtstNfe{"clntdtstNfe"};
    TDataSource dtsrcNfe;

    TADOQuery adqryItens;
    TDataSetProvider dtstprvdrItens{&adqryItens, "dtstprvdrItens"};
    TClientDataSet clntdtstItens{"clntdtstItens"};
    TDataSource dtsrcItens;

    TADOQuery adqryMovFinanceiro;
    TDataSetProvider dtstprvdrMovFinanceiro{&adqryMovFinanceiro, "dtstprvdrMovFinanceiro"};
    TClientDataSet clntdtstMovFinanceiro{"clntdtstMovFinanceiro"};
    TDataSource dtsrcMovFinanceiro;

    TADOQuery adqryNfeRef;
    TDataSetProvider dtstprvdrNfeRef{&adqryNfeRef, "dtstprvdrNfeRef"};
    TClientDataSet clntdtstNfeRef{"clntdtstNfeRef"};
    TDataSource dtsrcNfeRef;

    TADOQuery adqryNFeOrigem;
    TDataSetProvider dtstprvdrNFeOrigem{&adqryNFeOrigem, "dtstprvdrNFeOrigem"};
    TClientDataSet clntdtstNFeOrigem{"clntdtstNFeOrigem"};
    TDataSource dtsrcNFeOrigem;

    TADOQuery adqryDocumento;
    TDataSetProvider dtstprvdrDocumento{&adqryDocumento, "dtstprvdrDocumento"};
    TADOQuery adqryGrupoDocumento;
    TDataSetProvider dtstprvdrGrupoDocumento{&adqryGrupoDocumento, "dtstprvdrGrupoDocumento"};
    TClientDataSet clntdtstGrupoDocumento{"clntdtstGrupoDocumento"};
    TDataSource dtsrcMD;
    TClientDataSet clntdtstDocumento{"clntdtstDocumento"};

    TClientDataSet clntdtstClienteEndereco{"clntdtstClienteEndereco"};
    TClientDataSet clntdtstProcessarImportacao{"clntdtstProcessarImportacao"};
    TClientDataSet clntdtstAvisosNFe{"clntdtstAvisosNFe"};

    TADOQuery adqryEndereco;
    TADOQuery adqryInfoCliente;
    TADOQuery adqryNotaFiscal;
    TADOQuery adqryStatusNFe;
    TADOQuery adqryContaCarteira;
    TADOQuery adqryFormaPagamento;
    TDataSource dtsrcContaCarteira;
    TDataSource dtsrcFormaPagamento;

    NFeComponent ACBrNFe;

    Util::TArquivoDialogo opndlgXML;
    Util::TArquivoDialogo opndlgNFe;
    Util::TPreOptions prptnsDevolucao{"Selecione o Tipo", {{"Compra", 0}, {"Venda", 1}}, 0};

    // Issuer, billing check, payment plan and stock sources.
    TADOQuery adqryEmitente{sessaoDe(m_conexao), "adqryEmitente"};
    TADOQuery adqryValidaNF{sessaoDe(m_conexao), "adqryValidaNF"};
    TADOQuery adqryPlanoParcelamentoItem{sessaoDe(m_conexao), "adqryPlanoParcelamentoItem"};
    TADOQuery adqryMovimentoItem{sessaoDe(m_conexao), "adqryMovimentoItem"};

    // Server-mode queue views and answers.
    TADOQuery adqryListaEnvioNFe{sessaoDe(m_conexao), "adqryListaEnvioNFe"};
    TDataSetProvider dtstprvdrListaEnvioNFe{&adqryListaEnvioNFe, "dtstprvdrListaEnvioNFe"};
    TClientDataSet clntdtstListaEnvioNFe{"clntdtstListaEnvioNFe"};
    TADOQuery adqryItensEnvioNFe{sessaoDe(m_conexao), "adqryItensEnvioNFe"};
    TADOQuery adqryGetRetornoTransmissao{sessaoDe(m_conexao), "adqryGetRetornoTransmissao"};
    TADOQuery adqryLogNFe{sessaoDe(m_conexao), "adqryLogNFe"};

    // Sources of the document build.
    TADOQuery adqryDestinatario{sessaoDe(m_conexao), "adqryDestinatario"};
    TADOQuery adqryTransportadora{sessaoDe(m_conexao), "adqryTransportadora"};
    TADOQuery adqryProduto{sessaoDe(m_conexao), "adqryProduto"};
    TADOQuery adqrydDadosTributario{sessaoDe(m_conexao), "adqrydDadosTributario"};

    // Import sources (also the return's source list), merged import items.
    TADOQuery adqryImportador{sessaoDe(m_conexao), "adqryImportador"};
    TDataSetProvider dtstprvdrImportador{&adqryImportador, "dtstprvdrImportador"};
    TClientDataSet clntdtstImportador{"clntdtstImportador"};
    TDataSource dtsrcImportador;
    TClientDataSet clntdtstImportadorItens{"clntdtstImportadorItens"};

    // The list screen's listing (ITEM_EM_LISTA is a display mark, never saved).
    TADOQuery adqryNFConsulta{sessaoDe(m_conexao), "adqryNFConsulta"};
    TDataSetProvider dtstprvdrNFConsulta{&adqryNFConsulta, "dtstprvdrNFConsulta"};
    TClientDataSet clntdtstNFConsulta{"clntdtstNFConsulta"};

    // Every client dataset of the engine, for the lock (which acts on those with tag 1).
    QList<TClientDataSet*> ClientDataSets() const;

protected:
    // ---- dataset handlers ------------------------------------------------------------
    void DataModuleCreate();
    void clntdtstCadastroAfterOpen(TDataSet& DataSet);
    void clntdtstCadastroNewRecord(TDataSet& DataSet);
    void clntdtstCadastroAfterEdit(TDataSet& DataSet);
    void clntdtstCadastroBeforeEdit(TDataSet& DataSet);
    void clntdtstCadastroBeforePost(TDataSet& DataSet);
    void clntdtstCadastroPostError(TDataSet& DataSet, const std::exception& E);
    void clntdtstCadastroReconcileError(TClientDataSet& DataSet, const EDatabaseError& E, TUpdateKind UpdateKind);
    void clntdtstCadastroCOD_PESSOAValidate(TField& Sender);
    void clntdtstCadastroUFValidate(TField& Sender);
    void clntdtstCadastroCOD_CLIENTE_ENDERECOValidate(TField& Sender);
    void clntdtstCadastroUF_ENDERECOValidate(TField& Sender);
    void clntdtstNfeNewRecord(TDataSet& DataSet);
    void clntdtstNfeIND_OPERValidate(TField& Sender);
    void clntdtstNfeSERIEValidate(TField& Sender);
    void clntdtstNfeRefNewRecord(TDataSet& DataSet);
    void clntdtstNfeRefBeforePost(TDataSet& DataSet);
    void clntdtstNFeOrigemNewRecord(TDataSet& DataSet);
    void clntdtstGrupoDocumentoNewRecord(TDataSet& DataSet);
    void clntdtstDocumentoNewRecord(TDataSet& DataSet);
    void clntdtstMovFinanceiroNewRecord(TDataSet& DataSet);
    void clntdtstMovFinanceiroCOD_FORMA_PAGAMENTOValidate(TField& Sender);
    // Writes one stock transaction with the movement's items at the stock place and applies it.
    void AtualizarEstoque(const QString& aDescricao, int aCodMovimento, int aCodLocalEstoque);

private:
    // SEFAZ operations: the duplicate-NF-e recovery of a send (true when the send may go on;
    // the message gains the query's answer otherwise), and the key and series write-back.
    bool tratarErroEnvio(QString& aMensagem);
    void GravarDadosNfe();

    static DbSession& sessaoDe(TdtmdlConexao& aConexao);
    // Fields, handlers and queries of the settings, archive, report and instalment units.
    void prepararConfiguracao();
    void prepararArquivo();
    void prepararValidacao();
    void prepararParcelas();
    void prepararFila();
    void prepararItens();
    void prepararGerar();
    void prepararImportacao();
    void prepararConsulta();
    // Fields and rules of the invoicing wizard's datasets (declared on first use).
    void prepararFaturamento();
    // The movement import and the return build: an empty editor with a new header row.
    void iniciarNovaNfe();
    // Reference rows of a source movement by its document type (none for other types).
    void incluirReferencias(int aCodMovimento);
    std::unique_ptr<TItensNFe> m_itens;
    void CompactarNFe();
    void DescompactarNFe();
    void abrirPlanoParcelamento(int aCodPlano);
    bool m_validandoSerie = false;
    void declararCampos();
    void ligarEventos();
    void abrir(TClientDataSet& aDataSet, int aCodMovimento);
    bool ufInterna(const QString& aUf) const;
    // ID_DEST from the state that decides: the delivery address's when one is chosen.
    void definirDestino(const QVariant& aCodEndereco, const QString& aUfEndereco, const QString& aUf);
};
