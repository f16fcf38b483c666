#pragma once
// The settings store: every settings table of one company as an editable client dataset, the
// station's printer row, the fixed save order, the publication into TConfiguracao, company
// creation and the dataset rules. Created once by TAjustes and kept.
#include "host/connection/Conexao.h"
#include "host/data/ADOQuery.h"
#include "host/data/ClientDataSet.h"
#include "host/data/DataSource.h"
#include "host/data/Provider.h"
#include "host/sqllist/SQLList.h"
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Data of a company to create; where it comes from is the caller's business.
struct RDadosEmpresa {
    QString RazaoSocial;
    QString Fantasia;
    QString Cnpj;
    QString IE;
    QString IM;
    QString Fone;
    QString Fax;
    QString Responsavel;
    QString Cep;
    QString Endereco;
    QString Bairro;
    QString Numero;
    int CodCidade = 0;
};

// A city found by its IBGE code.
struct RCidade {
    int CodCidade = 0;
    QString UF;
    QString DesCidade;
};

// An e-mail provider's settings, chosen by a word of the address's domain.
struct RPresetEmail {
    const char* palavra;
    const char* smtp;
    int porta;
    int autenticacao;
    int useTls;
    std::optional<int> versaoSsl; // unchanged when empty
};

// The permission catalogue of the point of sale (codes 1 to 29).
struct RPermissaoPDV {
    int codigo;
    const char* formulario;
    const char* acao;
    const char* descricao;
};

class TdtmdlAjustes : public QObject {
    Q_OBJECT
    // First member: the components below are built on its session.
    TdtmdlConexao& m_conexao;

public:
    // Works on the host connection (dtmdlConexao() when none is given).
    explicit TdtmdlAjustes(QObject* aOwner = nullptr, TdtmdlConexao* aConexao = nullptr);
    ~TdtmdlAjustes() override;

    static const TSQLList& SqlAjustes();
    static const std::vector<RPresetEmail>& PresetsEmail();
    static const std::vector<RPermissaoPDV>& CatalogoPermissaoPDV();

    // ---- store and publication ---------------------------------------------------------
    void ListarInformacoes();
    // Opens every dataset for the company; only a company of the logged-in employee opens.
    void ListarInformacoesEmpresa(int aCodEmpresa);
    bool ContemAlteracoes();
    // Asks, applies every edit in the fixed order in one transaction, writes the station file.
    void SalvarAlteracoes();
    void AtualizarConfiguracaoGlobal();
    void AtualizarConfiguracaoLocal();
    void AtualizarConfiguracoes();
    void AtualizarPermissaoPDV();
    // The datasets the save applies, in its order (the unsaved-changes test walks them too).
    std::vector<TClientDataSet*> OrdemGravacao();

    // ---- station file ----------------------------------------------------------------
    void ListarAjusteLocal();
    void SalvarAjusteLocal();
    void CorrigirXmlLocal();
    QString GetAjusteLocal() const;
    QString GetDiretorioVistro() const;
    void clntdtstConfiguracaoLocalNewRecord(TDataSet& DataSet);

    // ---- company creation and lists --------------------------------------------------
    // Where a new company's data comes from (the window sets a dialog); none gives -1.
    std::function<std::optional<RDadosEmpresa>()> OnObterDadosEmpresa;
    int InicializarEmpresa();
    int InicializarEmpresa(const RDadosEmpresa& aDados);
    void InserirEmpresa(const RDadosEmpresa& aDados, int aCodEmpresa);
    RCidade RetornaCidade(int aCodCidadeIBGE);
    void SincronizarPrecoLoja(int aCodEmpresa);
    void ListarEtiquetas(int aCodEmpresa);
    void ListarCarne(int aCodEmpresa);
    // The meaning of the old literal formatters, as bound values: a text blank after trimming
    // and an integer 0 are NULL.
    static QVariant ValidaString(const QString& aTexto);
    static QVariant ValidarInteiro(int aValor);

    // ---- components --------------------------------------------------------------------
    TSQLList sqlstEmpresa;

#define VST_AJUSTES_CADEIA(N)                                         \
    TADOQuery adqry##N{m_conexao.adcnctnConexao(), "adqry" #N};      \
    TDataSetProvider dtstprvdr##N{&adqry##N, "dtstprvdr" #N};         \
    TClientDataSet clntdtst##N{"clntdtst" #N};                        \
    TDataSource dtsrc##N;
    VST_AJUSTES_CADEIA(Empresa)
    VST_AJUSTES_CADEIA(Configuracao)
    VST_AJUSTES_CADEIA(PDV)
    VST_AJUSTES_CADEIA(PermissaoPDV)
    VST_AJUSTES_CADEIA(TabelaPreco)
    VST_AJUSTES_CADEIA(Contador)
    VST_AJUSTES_CADEIA(ParamPessFisica)
    VST_AJUSTES_CADEIA(ParamPessJuridica)
    VST_AJUSTES_CADEIA(Email)
    VST_AJUSTES_CADEIA(PosVenda)
    VST_AJUSTES_CADEIA(ComissaoCobranca)
    VST_AJUSTES_CADEIA(Farmacia)
    VST_AJUSTES_CADEIA(SerieNfe)
    VST_AJUSTES_CADEIA(Logo)
#undef VST_AJUSTES_CADEIA

    TClientDataSet clntdtstConfiguracaoLocal{"clntdtstConfiguracaoLocal"};
    TDataSource dtsrcConfiguracaoLocal;

    TADOQuery adqryContaCarteira{m_conexao.adcnctnConexao(), "adqryContaCarteira"};
    TADOQuery adqryLocalEstoque{m_conexao.adcnctnConexao(), "adqryLocalEstoque"};
    TADOQuery adqryLayoutConsulta{m_conexao.adcnctnConexao(), "adqryLayoutConsulta"};
    TADOQuery adqryModeloCarne{m_conexao.adcnctnConexao(), "adqryModeloCarne"};
    TADOQuery adqryCidade{m_conexao.adcnctnConexao(), "adqryCidade"};
    TADOQuery adqryConfigEmpresa{m_conexao.adcnctnConexao(), "adqryConfigEmpresa"};
    TDataSource dtsrcContaCarteira;
    TDataSource dtsrcLocalEstoque;
    TDataSource dtsrcLayoutConsulta;
    TDataSource dtsrcModeloCarne;

    TdtmdlConexao& Conexao() const { return m_conexao; }
    // The code of the positioned company row (0 when none).
    int CodEmpresaAtual() const;

    // ---- dataset rules (bound at creation) ---------------------------------------------
    void clntdtstEmpresaNewRecord(TDataSet& DataSet);
    void clntdtstEmpresaBeforePost(TDataSet& DataSet);
    void clntdtstContadorBeforePost(TDataSet& DataSet);
    void clntdtstContadorDES_CNPJValidate(TField& Sender);
    void clntdtstContadorDES_CPFValidate(TField& Sender);
    void clntdtstEmailNewRecord(TDataSet& DataSet);
    void clntdtstEmailBeforePost(TDataSet& DataSet);
    void clntdtstEmailAUTENTICACAOChange(TField& Sender);
    void clntdtstEmailDES_EMAILChange(TField& Sender);
    void clntdtstPosVendaNewRecord(TDataSet& DataSet);
    void clntdtstComissaoCobrancaNewRecord(TDataSet& DataSet);
    void clntdtstComissaoCobrancaBeforePost(TDataSet& DataSet);
    void clntdtstFarmaciaAfterScroll(TDataSet& DataSet);
    void clntdtstFarmaciaBeforePost(TDataSet& DataSet);
    void clntdtstSerieNfeNewRecord(TDataSet& DataSet);
    void clntdtstSerieNfeBeforePost(TDataSet& DataSet);

private:
    void declararCampos();
    void ligarEventos();
    void abrir(TClientDataSet& aDataSet, int aCodEmpresa);
    void abrir(TADOQuery& aQuery, int aCodEmpresa);
    void novoComEmpresa(TDataSet& aDataSet);
    // Stored passwords: plain values read from older rows get encrypted with the next save.
    void cifrarSenhasAntigas();
};
