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
#include <QList>
#include <QObject>
#include <QSet>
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
    static DbSession& sessaoDe(TdtmdlConexao& aConexao);
    // Fields, handlers and queries of the settings, archive, report and instalment units.
    void prepararConfiguracao();
    void prepararArquivo();
    void prepararValidacao();
    void prepararParcelas();
    void prepararFila();
    void prepararItens();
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
