/*
 * Loads, checks, saves and publishes the settings of a company and of the station. The constructor
 * ties each query to a provider, a client dataset and a data source, declares the fields and
 * attaches the rules. ListarInformacoesEmpresa opens everything for one company, edits gather in
 * the client datasets, and SalvarAlteracoes writes them in one transaction. The
 * AtualizarConfiguracao methods then copy the stored values into TConfiguracao for the rest of the
 * program. New rows take their company from the current row of clntdtstEmpresa, so that dataset
 * must be open and placed first.
 */
#include "settings/Ajustes.Data.h"
#include "host/config/Configuracao.h"
#include "host/data/DbSession.h"
#include "host/data/Exceptions.h"
#include "host/forms/CadastroPadrao.Data.h"
#include "host/util/Conversions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "host/util/Folders.h"
#include "host/util/Segredo.h"
#include "host/util/Validators.h"
#include "settings/Ajustes.Local.h"
#include <QDateTime>

using Dbutil::getCurrency;
using Dbutil::getInt;
using Dbutil::getString;

namespace {

// Width of the columns that keep an encrypted password.
constexpr int cTamanhoSenhaCifrada = 256;

// One declared field: the columns that need a default, a label, a rule or a kind of their own;
// the others come from the query as they are.
struct RCampo {
    const char* nome;
    TFieldType tipo = ftInteger;
    QVariant padrao = {};
    bool requerido = false;
    const char* rotulo = nullptr;
    int tamanho = 0;
    TFieldKind tipoCampo = fkData;
    const char* expressao = nullptr;
};

// Turns the short descriptions into field definitions and adds them to the dataset. Currency
// fields also get a format with two decimals, and the label and the expression are set only when
// they are given.
void declarar(TClientDataSet& aDataSet, std::initializer_list<RCampo> aCampos)
{
    for (const RCampo& c : aCampos) {
        TFieldDef d;
        d.Name = QString::fromLatin1(c.nome);
        d.DataType = c.tipo;
        d.Size = c.tamanho;
        d.DefaultValue = c.padrao;
        d.Required = c.requerido;
        d.Kind = c.tipoCampo;
        if (c.rotulo)
            d.DisplayLabel = QString::fromUtf8(c.rotulo);
        if (c.expressao)
            d.Expression = QString::fromLatin1(c.expressao);
        if (c.tipo == ftCurrency)
            d.DisplayFormat = ",0.00";
        aDataSet.AddField(d);
    }
}

// A one-character S/N column. Without aPadrao the default stays an invalid QVariant, so no value
// is preset.
RCampo flag(const char* aNome, const char* aPadrao = nullptr, bool aRequerido = false)
{
    return {aNome, ftString, aPadrao ? QVariant(QString::fromLatin1(aPadrao)) : QVariant(), aRequerido, nullptr, 1};
}
RCampo taxa(const char* aNome, int aPadrao, bool aRequerido = false)
{
    return {aNome, ftCurrency, QVariant::fromValue(Currency(aPadrao)), aRequerido};
}
// A field of kind fkJoined: its text comes from a joined table in the query, for display beside
// the code it belongs to.
RCampo juntado(const char* aNome, int aTamanho = 0)
{
    return {aNome, ftString, {}, false, nullptr, aTamanho, fkJoined};
}
// The size is that of the encrypted text; protegerSenha limits what the user may type.
RCampo senha(const char* aNome)
{
    return {aNome, ftString, {}, false, nullptr, cTamanhoSenhaCifrada};
}

// The plain value of a stored password; one that this station's key cannot open reads empty.
QString senhaClara(const QString& aArmazenada)
{
    try {
        return Segredo::Decifrar(aArmazenada);
    } catch (const EVistroError&) {
        // Returning empty instead of throwing lets the other settings load and publish when one
        // password cannot be opened.
        return {};
    }
}

// Tells text that really opens with the key from text that only looks encrypted. The plain value
// is dropped.
bool decifravel(const QString& aArmazenada)
{
    try {
        Segredo::Decifrar(aArmazenada);
        return true;
    } catch (const EVistroError&) {
        return false;
    }
}

// Whatever is typed into a password column is stored encrypted; aLimite is the typed length.
void protegerSenha(TField& aCampo, int aLimite)
{
    // Validation replaces the typed text with its encrypted form, so plain text is turned back
    // before it can be posted.
    aCampo.OnValidate = [aLimite](TField& s) {
        const QString valor = s.AsString();
        // Empty text clears the password, and text that is already encrypted and opens passes
        // unchanged. Without this a stored value would be encrypted twice, and the write at the
        // end of this rule could not pass the rule itself. Text that looks encrypted but does not
        // open is treated as typed.
        if (valor.isEmpty() || (Segredo::Cifrado(valor) && decifravel(valor)))
            return;
        // The limit applies to the typed text, before encryption makes it longer. A limit of 0 or
        // less turns the check off.
        if (aLimite > 0 && valor.size() > aLimite)
            throw EVistroError(QString("O texto informado para \"%1\" tem %2 caracteres; o campo aceita %3.")
                                   .arg(s.DisplayLabel()).arg(valor.size()).arg(aLimite));
        const QString cifrada = Segredo::Cifrar(valor);
        // The encrypted text can outgrow the column even when the typed text is within its limit,
        // so its length is tested too.
        if (cifrada.size() > cTamanhoSenhaCifrada)
            throw EVistroError(QString("A senha informada para \"%1\" é longa demais.").arg(s.DisplayLabel()));
        s.SetAsString(cifrada);
    };
}

// Ties a password column to its dataset and its typed length. Both the validation rule and the
// encryption of old values run over this one list, so a new password column has to be added to it.
struct RSenha {
    TClientDataSet* dataSet;
    const char* campo;
    int limite;
};

// The password columns, with the typed length of their editors (the columns hold the longer
// encrypted text).
std::vector<RSenha> camposSenha(TdtmdlAjustes& m)
{
    return {
        {&m.clntdtstEmpresa, "NFE_PROXY_SENHA", 40}, {&m.clntdtstEmpresa, "NFE_CERT_SENHA", 30},
        {&m.clntdtstConfiguracao, "SERAZA_SENHA", 60}, {&m.clntdtstConfiguracao, "SMS_SENHA", 60},
        {&m.clntdtstConfiguracao, "LOJA_WEB_SENHA", 30}, {&m.clntdtstEmail, "DES_SENHA", 60},
        {&m.clntdtstFarmacia, "DES_FARMAC_SENHA", 100},
    };
}

bool sim(const TDataSet& aDataSet, const char* aCampo) { return getString(aDataSet, aCampo) == "S"; }

// Warns, moves the focus to the field and leaves through Abort. Callers rely on that: they have no
// return after the call, and the post is given up.
void avisarEParar(TField& aCampo, const QString& aMensagem)
{
    Util::MensagemDlg(aMensagem, Util::mtWarning, {Util::mbOK}, 0);
    aCampo.FocusControl();
    Abort();
}

// Both ends count: 10 and 20 are inside the band 10 to 20, 21 is not.
bool dentro(int aValor, int aInicio, int aFim) { return aValor >= aInicio && aValor <= aFim; }

} // namespace

const TSQLList& TdtmdlAjustes::SqlAjustes()
{
    // The SQL texts are loaded from the resource once, on the first call, and shared by later
    // stores.
    static const TSQLList lista(QStringLiteral(":/settings/Ajustes.Data.sql"));
    return lista;
}

const std::vector<RPresetEmail>& TdtmdlAjustes::PresetsEmail()
{
    // The first column is matched against whole parts of the address's domain. An empty last entry
    // means that the preset leaves VERSAO_SSL as it is.
    static const std::vector<RPresetEmail> lista = {
        {"hotmail", "smtp-mail.outlook.com", 587, 3, 3, std::nullopt},
        {"gmail", "smtp.gmail.com", 465, 2, 1, 2},
        {"bol", "smtps.bol.com.br", 587, 1, 0, std::nullopt},
        {"yahoo", "smtp.mail.yahoo.com", 587, 2, 3, 2},
        {"uol", "smtps.uol.com.br", 587, 1, 0, std::nullopt},
        {"outlook", "smtp-mail.outlook.com", 587, 3, 2, 3},
    };
    return lista;
}

// The code in the first column is the key by which AtualizarPermissaoPDV finds a company's stored
// row. Giving a code to another action would hand over the permission already granted under it, so
// a new action needs a new code.
const std::vector<RPermissaoPDV>& TdtmdlAjustes::CatalogoPermissaoPDV()
{
    // The point-of-sale application reads these names as they stand.
    static const std::vector<RPermissaoPDV> lista = {
        {1, "frmCheckOut", "actnAberturaDia", "Abertura do Dia"},
        {2, "frmCheckOut", "actnCancelarVenda", "Cancelar Venda"},
        {3, "frmCheckOut", "actnCancelarUltimaVenda", "Cancelar Última Venda"},
        {4, "frmCheckOut", "actnCancelarItem", "Cancelar Item"},
        {5, "frmCheckOut", "actnDescontoItem", "Desconto no Item"},
        {6, "frmCheckOut", "actnAcrescimoItem", "Acréscimo no Item"},
        {7, "frmCheckOut", "actnDAV", "DAV"},
        {8, "frmCheckOut", "actnFechamentoDia", "Fechamento do Dia"},
        {9, "frmCheckOut", "actnAcionaGaveta", "Acionar Gaveta"},
        {10, "frmCheckOut", "actnMenuFiscal", "Menu Fiscal"},
        {11, "frmCheckOut", "actnSangria", "Sangria"},
        {12, "frmCheckOut", "actnSuprimento", "Suprimento"},
        {13, "frmCheckOut", "actnFuncaoAdministrativaTEF", "Fuções Administrativas TEF"},
        {14, "frmCheckOut", "actnCarga", "Efetuar Carga"},
        {15, "frmCheckOut", "actnSintegra", "Sintegra"},
        {16, "frmCheckOut", "actnLeituraX", "Leitura X"},
        {17, "frmVendaRecebimento", "actnVendaCheque", "Venda por cheque"},
        {18, "frmVendaRecebimento", "actnVendaAPrazo", "Venda A Prazo"},
        {19, "frmVendaRecebimento", "actnDescontoSubTotal", "Desconto sobre Subtotal"},
        {20, "frmVendaAPrazo", "actnVendaSemLimiteCredito",
         "Vender a prazo a clientes sem limite de crédito disponível"},
        {21, "frmVendaRecebimento", "actnVendaAprazoTitulosAtrasado",
         "Vender a prazo a clientes com contas em atraso."},
        {22, "frmBaixaTitulo", "actnRecebimentoCheque", "Receber contas em cheque."},
        {23, "frmBaixaTitulo", "actnPermitirDescontoSobreJuros",
         "Efetuar desconto sobre juros no recebimento de contas."},
        {24, "frmBaixaTitulo", "actnPermitirDesconto",
         "Efetuar desconto sobre subtotal no recebimento de contas."},
        {25, "frmRecebimentoCheque", "actnPermitirTrocoCheque",
         "Permitir troco em cheque no recebimento de contas."},
        {26, "frmVendaRecebimento", "actnAcrescimoSubTotal", "Acréscimo sobre Subtotal"},
        {27, "frmCheckOut", "actnResumoFinanceiro", "Resumo Financeiro"},
        {28, "frmCheckOut", "actnTransfRetaguarda", "Transferência para Retaguarda"},
        {29, "frmCheckOut", "actnConsultaVenda", "Consulta de Vendas"},
    };
    return lista;
}

TdtmdlAjustes::TdtmdlAjustes(QObject* aOwner, TdtmdlConexao* aConexao)
    : QObject(aOwner), m_conexao(aConexao ? *aConexao : dtmdlConexao()), sqlstEmpresa(SqlAjustes())
{
    setObjectName(QStringLiteral("dtmdlAjustes"));
    // One row per editable table, wired by the loop below. The update mode decides how a changed
    // row is found when it is saved: upWhereKeyOnly by its key, upWhereAll by its old values. The
    // two credit datasets are separate selections of the same table, EMPRESA_CREDITO.
    const struct {
        TADOQuery* query;
        TDataSetProvider* provider;
        TClientDataSet* cliente;
        TDataSource* fonte;
        const char* sql;
        const char* tabela;
        TUpdateMode modo;
    } cadeias[] = {
        {&adqryEmpresa, &dtstprvdrEmpresa, &clntdtstEmpresa, &dtsrcEmpresa, "SQL_EMPRESA", "EMPRESA", upWhereKeyOnly},
        {&adqryConfiguracao, &dtstprvdrConfiguracao, &clntdtstConfiguracao, &dtsrcConfiguracao, "SQL_CONFIGURACAO", "EMPRESA_CONFIGURACAO", upWhereKeyOnly},
        {&adqryPDV, &dtstprvdrPDV, &clntdtstPDV, &dtsrcPDV, "SQL_PDV", "EMPRESA_PDV", upWhereKeyOnly},
        {&adqryPermissaoPDV, &dtstprvdrPermissaoPDV, &clntdtstPermissaoPDV, &dtsrcPermissaoPDV, "SQL_PERMISSAO_PDV", "PERMISSAO_PDV", upWhereKeyOnly},
        {&adqryTabelaPreco, &dtstprvdrTabelaPreco, &clntdtstTabelaPreco, &dtsrcTabelaPreco, "SQL_TABELA_PRECO", "EMPRESA_TABELA_PRECO", upWhereKeyOnly},
        {&adqryContador, &dtstprvdrContador, &clntdtstContador, &dtsrcContador, "SQL_CONTADOR", "EMPRESA_CONTADOR", upWhereKeyOnly},
        {&adqryParamPessFisica, &dtstprvdrParamPessFisica, &clntdtstParamPessFisica, &dtsrcParamPessFisica, "SQL_CREDITO_FISICA", "EMPRESA_CREDITO", upWhereAll},
        {&adqryParamPessJuridica, &dtstprvdrParamPessJuridica, &clntdtstParamPessJuridica, &dtsrcParamPessJuridica, "SQL_CREDITO_JURIDICA", "EMPRESA_CREDITO", upWhereAll},
        {&adqryEmail, &dtstprvdrEmail, &clntdtstEmail, &dtsrcEmail, "SQL_EMAIL", "EMPRESA_EMAIL", upWhereKeyOnly},
        {&adqryPosVenda, &dtstprvdrPosVenda, &clntdtstPosVenda, &dtsrcPosVenda, "SQL_POS_VENDA", "EMPRESA_POS_VENDA", upWhereKeyOnly},
        {&adqryComissaoCobranca, &dtstprvdrComissaoCobranca, &clntdtstComissaoCobranca, &dtsrcComissaoCobranca, "SQL_COMISSAO_COBRANCA", "EMPRESA_COMISSAO_COBRANCA", upWhereAll},
        {&adqryFarmacia, &dtstprvdrFarmacia, &clntdtstFarmacia, &dtsrcFarmacia, "SQL_FARMACIA", "EMPRESA_FARMACIA", upWhereKeyOnly},
        {&adqrySerieNfe, &dtstprvdrSerieNfe, &clntdtstSerieNfe, &dtsrcSerieNfe, "SQL_SERIE_NFE", "SERIE_NF", upWhereKeyOnly},
        {&adqryLogo, &dtstprvdrLogo, &clntdtstLogo, &dtsrcLogo, "SQL_LOGO", "EMPRESA", upWhereKeyOnly},
    };
    for (const auto& c : cadeias) {
        c.query->SQL()->SetText(sqlstEmpresa.SQL(c.sql));
        c.provider->SetTableName(c.tabela);
        c.provider->SetUpdateMode(c.modo);
        c.cliente->SetProvider(c.provider);
        // The company dataset is selected by employee and lists the companies that employee may
        // open; the others are selected by company. The overloads of abrir therefore fit every
        // chain but the first.
        c.cliente->Params()->CreateParam(c.cliente == &clntdtstEmpresa ? "COD_FUNCIONARIO" : "COD_EMPRESA");
        c.cliente->OnReconcileError = [](TClientDataSet& d, const EDatabaseError& e, TUpdateKind k) {
            TDBConstraints::ReconcileError(d, e, k);
        };
        c.fonte->SetDataSet(c.cliente);
        // Skips the eight letters of the "clntdtst" prefix, so clntdtstEmail gives its source the
        // name dtsrcEmail.
        c.fonte->setObjectName(QString("dtsrc") + c.cliente->Name().mid(8));
    }
    // These queries have no provider or client dataset: they only supply lists and values to read,
    // so nothing is saved through them.
    const struct { TADOQuery* query; const char* sql; } listas[] = {
        {&adqryContaCarteira, "SQL_CONTA_CARTEIRA"}, {&adqryLocalEstoque, "SQL_LOCAL_ESTOQUE"},
        {&adqryLayoutConsulta, "SQL_LAYOUT_CONSULTA"}, {&adqryModeloCarne, "SQL_MODELO_CARNE"},
        {&adqryCidade, "SQL_CIDADE"}, {&adqryConfigEmpresa, "SQL_CONFIG_EMPRESA"},
    };
    for (const auto& l : listas)
        l.query->SQL()->SetText(sqlstEmpresa.SQL(l.sql));
    dtsrcContaCarteira.SetDataSet(&adqryContaCarteira);
    dtsrcLocalEstoque.SetDataSet(&adqryLocalEstoque);
    dtsrcLayoutConsulta.SetDataSet(&adqryLayoutConsulta);
    dtsrcModeloCarne.SetDataSet(&adqryModeloCarne);
    dtsrcConfiguracaoLocal.SetDataSet(&clntdtstConfiguracaoLocal);
    // The fields must be declared before the events are attached, because ligarEventos looks some
    // of them up by name.
    declararCampos();
    ligarEventos();
}

TdtmdlAjustes::~TdtmdlAjustes() = default;

void TdtmdlAjustes::declararCampos()
{
    declarar(clntdtstEmpresa, {
        {"COD_EMPRESA", ftInteger, {}, true},
        {"DES_RAZAO", ftString, {}, true, "Razão Social", 60},
        {"DES_FANTASIA", ftString, {}, true, "Fantasia", 60},
        {"DES_CNPJ", ftString, {}, true, "CNPJ", 20},
        {"MD5", ftString, {}, false, nullptr, 32},
        flag("ATIVO", "S"), flag("MATRIZ", "N"), flag("OFICINA_CONSERTO", "N"),
        flag("COMP_CLIENTE", "N"), flag("NFE_EXIBIR_TTL_TRIB_ITEM", "S"),
        {"TIMEOUT_LOGIN", ftInteger, 0}, {"NUM_ULTIMA_NFE", ftInteger, 0},
        {"NFE_TIP_PROCESSAMENTO", ftInteger, 0}, {"TIPO_RESPOSTA_PV", ftInteger, 0},
        {"MOD_PEDIDO", ftInteger, 0}, {"RAMO_ATIVIDADE", ftInteger, 0},
        {"NUM_ULTIMA_OS", ftInteger, 0}, {"NUM_ULTIMO_ORC", ftInteger, 0},
        taxa("NFE_CRED_SN", 0),
        {"NFE_DES_OBS_PADRAO", ftString, {}, false, nullptr, 800},
        senha("NFE_PROXY_SENHA"), senha("NFE_CERT_SENHA"),
        juntado("DES_CIDADE", 60), juntado("UF", 2),
    });
    // Required columns with a default let a new row pass the required-field check unaided.
    // COD_EMPRESA has none and is filled by novoComEmpresa when the row is made.
    declarar(clntdtstConfiguracao, {
        {"COD_EMPRESA", ftInteger, {}, true},
        {"TIPO_TRIBUTACAO", ftInteger, 0, true, "Tipo de Tributação"},
        taxa("PER_MULTA", 5, true), taxa("PER_JURO", 5, true),
        {"QTD_DIA_PRAZO", ftInteger, 30, true, "Quantidade de Dias de Carência"},
        taxa("PER_DESC_MAX", 0, true), taxa("PER_ACRES_MAX", 0, true),
        {"MODEL_IV_DEFAULT", ftInteger, 0, true},
        taxa("PER_DF", 0, true), taxa("PER_DV", 0, true), taxa("PER_SIMPLES", 0, true),
        taxa("PER_PIS", 0, true), taxa("PER_COFINS", 0, true), taxa("PER_IRPJ", 0, true),
        taxa("PER_CONT_SOCIAL", 0, true),
        {"TIPO_ESTORNO_FINANCEIRO", ftInteger, 0},
        {"TIPO_NOTA", ftInteger, 0, true, "Tipo de Nota Fiscal"},
        {"DIAS_TOL_ATRAZO_CLIENTE", ftInteger, 1},
        {"TIPO_REM_PRECO", ftInteger, 0, true, "Remarcação"},
        taxa("TAXA_JUROS", 0), {"NUM_MAX_PARCELAS", ftInteger, 0}, flag("ORC_RATEAR_DESC", "N"),
        {"QTD_DIAS_CARENCIA_MJ", ftInteger, 0}, {"QTD_DIAS_VENC_PP", ftInteger, 30},
        {"LOCAL_RET_MERC", ftInteger, 0}, flag("REALIZA_ENTREGA", "N"),
        taxa("PER_DESC_MAX_TITULO", 0), taxa("QTD_TITULO_ANALISE", 10),
        {"TIP_MARGEM_LUCRO", ftInteger, 0}, flag("EXIBIR_INICIALIZACAO_ORC", "N"),
        flag("ANDROID_GERA_CORTE", "N"), flag("EXIBE_DETALHE_BAIXA", "N"),
        flag("EST_CONTROLA_VALIDADE", "N"), flag("EST_GERAR_LOTE_ENTRADA", "N"),
        senha("SERAZA_SENHA"), senha("SMS_SENHA"), senha("LOJA_WEB_SENHA"),
        juntado("DES_CAIXA"), juntado("DES_BANCO"), juntado("DES_LOCAL_ESTOQUE"),
        juntado("DES_NATUREZA_VENDA"), juntado("DES_NATUREZA_DEV"), juntado("DES_NATUREZA_BON"),
        juntado("DES_NATUREZA_AND"), juntado("DES_NATUREZA_REVENDA"), juntado("DES_NATUREZA_TX_CARTAO"),
    });
    // The required scale columns have no default here; the new-record rule in ligarEventos gives
    // them 0, 5 and 4.
    declarar(clntdtstPDV, {
        {"COD_EMPRESA", ftInteger, {}, true},
        {"BALANCA_TIPO_VALOR", ftInteger, {}, true, "Tipo do valor de retorno da balança"},
        {"BALANCA_DIGITOS_CODIGO", ftInteger, {}, true, "Quantidade de dígitos referente ao código do produto"},
        {"BALANCA_DIGITOS_VALOR", ftInteger, {}, true, "Quantidade de dígitos referente ao valor de retorno"},
        flag("BAIXA_POR_SELECAO", nullptr, true),
        juntado("DES_CARTAO_FIDELIDADE_FP"), juntado("DES_NATUREZA"), juntado("DES_CONTA_FINANCEIRA"),
    });
    declarar(clntdtstPermissaoPDV, {
        {"COD_PERMISSAO_PDV", ftInteger, {}, true},
        {"COD_EMPRESA", ftInteger, {}, true},
        {"DESCRICAO", ftString, {}, false, "Ação", 80},
        {"PERMITIDO", ftString, {}, false, "Permitido?", 1},
    });
    declarar(clntdtstTabelaPreco, {flag("ATIVA", "N", true)});
    declarar(clntdtstContador, {
        {"COD_EMPRESA", ftInteger, {}, true},
        {"DES_NOME", ftString, {}, true, "Nome", 60},
        {"DES_CPF", ftString, {}, true, "CPF", 20},
        {"DES_CRC", ftString, {}, true, "CRC", 30},
        {"DES_CNPJ", ftString, {}, false, "CNPJ", 20},
        juntado("DES_CIDADE", 60), juntado("UF", 2),
    });
    declarar(clntdtstEmail, {
        {"COD_EMPRESA_EMAIL", ftInteger, {}, true},
        {"DESCRICAO", ftString, {}, true, "Descrição", 80},
        {"DES_EMAIL", ftString, {}, true, "E-mail", 200},
        {"DES_SMTP", ftString, {}, true, "SMTP", 80},
        {"PORTA", ftInteger, {}, true, "Porta"},
        {"AUTENTICACAO", ftInteger, {}, true, "Autenticação"},
        {"VERSAO_SSL", ftInteger, 0}, {"USE_TLS", ftInteger, 3},
        senha("DES_SENHA"),
    });
    // An aggregate over the loaded rows, not a table column; the new-record rule uses the same
    // expression to number the next row.
    declarar(clntdtstPosVenda, {{"MAX_SEQ", ftInteger, {}, false, nullptr, 0, fkAggregate, "MAX(SEQUENCIA)"}});
    declarar(clntdtstComissaoCobranca, {
        {"DIA_INICIO", ftInteger, {}, true, "De"},
        {"DIA_FIM", ftInteger, 0, true, "A"},
        taxa("VAL_NOMINAL", 0), taxa("VAL_JUROS", 0),
    });
    // ConfirmaSenha exists only in memory. clntdtstFarmaciaAfterScroll fills it from the stored
    // password and clntdtstFarmaciaBeforePost compares the two.
    declarar(clntdtstFarmacia, {
        flag("EXIBE_RECEITA_NAVENDA", "N"),
        senha("DES_FARMAC_SENHA"),
        juntado("DES_FORMA_PAGAMENTO"),
        {"ConfirmaSenha", ftString, {}, false, "Confirma Senha", 255, fkInternalCalc},
    });
    declarar(clntdtstSerieNfe, {
        {"SERIE", ftInteger, 2, true, "Série"},
        {"NUMERO_NF", ftInteger, 0},
        {"MAX_SERIE", ftInteger, {}, false, nullptr, 0, fkAggregate, "MAX(SERIE)"},
    });
    declarar(clntdtstLogo, {{"COD_EMPRESA", ftInteger, {}, true}, {"LOGO", ftBlob}});
    // Display only, the stored values stay integers: series 2 is shown as 002 and number 15 as
    // 000015.
    clntdtstSerieNfe.FieldByName("SERIE")->SetDisplayFormat("000");
    clntdtstSerieNfe.FieldByName("NUMERO_NF")->SetDisplayFormat("000000");
    AjusteLocal::DeclararCampos(clntdtstConfiguracaoLocal);

    // Runs last, since it needs the password fields declared above.
    for (const RSenha& s : camposSenha(*this))
        protegerSenha(*s.dataSet->FieldByName(s.campo), s.limite);
}

// Attaches the rules to the datasets and fields. The handlers capture this store and sit in its
// own members, so they do not outlive it.
void TdtmdlAjustes::ligarEventos()
{
    clntdtstEmpresa.OnNewRecord = [this](TDataSet& d) { clntdtstEmpresaNewRecord(d); };
    clntdtstEmpresa.BeforePost = [this](TDataSet& d) { clntdtstEmpresaBeforePost(d); };
    clntdtstConfiguracao.OnNewRecord = [this](TDataSet& d) {
        novoComEmpresa(d);
        d.FieldByName("BOL_TP_NOME_SACADO")->SetAsInteger(0);
    };
    clntdtstPDV.OnNewRecord = [this](TDataSet& d) {
        novoComEmpresa(d);
        // These values are set on the row itself, so they win over the field defaults. The
        // required columns among them are thus filled before the user sees the row.
        const std::pair<const char*, QVariant> valores[] = {
            {"DIAS_PROTESTO", 0}, {"PER_MULTA_ATRAZO", QVariant::fromValue(Currency(0))},
            {"DIAS_ENTRE_CARGA", 1}, {"BALANCA_TIPO_VALOR", 0}, {"BALANCA_DIGITOS_CODIGO", 5},
            {"BALANCA_DIGITOS_VALOR", 4}, {"BAIXA_POR_SELECAO", QString("S")}, {"CONSULTA_PRODUTO", 1},
        };
        for (const auto& v : valores)
            d.FieldByName(v.first)->SetValue(v.second);
    };
    for (TClientDataSet* ds : {&clntdtstPermissaoPDV, &clntdtstTabelaPreco, &clntdtstContador, &clntdtstFarmacia})
        ds->OnNewRecord = [this](TDataSet& d) { novoComEmpresa(d); };
    // Both credit datasets share one handler, which compares addresses to learn which of them is
    // adding the row: TIPO is 1 for the legal-person set and 0 for the other. Each row draws its
    // own key.
    clntdtstParamPessFisica.OnNewRecord = clntdtstParamPessJuridica.OnNewRecord = [this](TDataSet& d) {
        d.FieldByName("COD_EMPRESA_CREDITO")->SetAsInteger(m_conexao.GerarCodigo("COD_EMPRESA_CREDITO", "EMPRESA_CREDITO"));
        novoComEmpresa(d);
        d.FieldByName("TIPO")->SetAsInteger(&d == &clntdtstParamPessJuridica ? 1 : 0);
    };
    clntdtstContador.BeforePost = [this](TDataSet& d) { clntdtstContadorBeforePost(d); };
    clntdtstContador.FieldByName("DES_CNPJ")->OnValidate = [this](TField& f) { clntdtstContadorDES_CNPJValidate(f); };
    clntdtstContador.FieldByName("DES_CPF")->OnValidate = [this](TField& f) { clntdtstContadorDES_CPFValidate(f); };
    clntdtstEmail.OnNewRecord = [this](TDataSet& d) { clntdtstEmailNewRecord(d); };
    clntdtstEmail.BeforePost = [this](TDataSet& d) { clntdtstEmailBeforePost(d); };
    clntdtstEmail.FieldByName("AUTENTICACAO")->OnChange = [this](TField& f) { clntdtstEmailAUTENTICACAOChange(f); };
    clntdtstEmail.FieldByName("DES_EMAIL")->OnChange = [this](TField& f) { clntdtstEmailDES_EMAILChange(f); };
    clntdtstPosVenda.OnNewRecord = [this](TDataSet& d) { clntdtstPosVendaNewRecord(d); };
    clntdtstComissaoCobranca.OnNewRecord = [this](TDataSet& d) { clntdtstComissaoCobrancaNewRecord(d); };
    clntdtstComissaoCobranca.BeforePost = [this](TDataSet& d) { clntdtstComissaoCobrancaBeforePost(d); };
    clntdtstFarmacia.AfterScroll = [this](TDataSet& d) { clntdtstFarmaciaAfterScroll(d); };
    clntdtstFarmacia.BeforePost = [this](TDataSet& d) { clntdtstFarmaciaBeforePost(d); };
    clntdtstSerieNfe.OnNewRecord = [this](TDataSet& d) { clntdtstSerieNfeNewRecord(d); };
    clntdtstSerieNfe.BeforePost = [this](TDataSet& d) { clntdtstSerieNfeBeforePost(d); };
    clntdtstConfiguracaoLocal.OnNewRecord = [this](TDataSet& d) { clntdtstConfiguracaoLocalNewRecord(d); };
}

// ---- store and publication ---------------------------------------------------------------

int TdtmdlAjustes::CodEmpresaAtual() const
{
    // Returns 0 when no company is open. The answer follows the cursor of clntdtstEmpresa, so
    // moving that cursor changes the company that new rows are given.
    return clntdtstEmpresa.Active() && !clntdtstEmpresa.IsEmpty() ? getInt(clntdtstEmpresa, "COD_EMPRESA") : 0;
}

// The dataset is closed first because a new parameter value only takes effect when it opens.
// Closing also drops edits not yet applied, so unsaved work has to be saved before.
void TdtmdlAjustes::abrir(TClientDataSet& aDataSet, int aCodEmpresa)
{
    aDataSet.Close();
    aDataSet.Params()->ParamByName("COD_EMPRESA")->SetAsInteger(aCodEmpresa);
    aDataSet.Open();
}

void TdtmdlAjustes::abrir(TADOQuery& aQuery, int aCodEmpresa)
{
    aQuery.Close();
    aQuery.Params()->ParamByName("COD_EMPRESA")->SetAsInteger(aCodEmpresa);
    aQuery.Open();
}

void TdtmdlAjustes::novoComEmpresa(TDataSet& aDataSet)
{
    // Every dataset whose new-record rule calls this gets the company under the cursor of
    // clntdtstEmpresa, not the one in TConfiguracao.
    aDataSet.FieldByName("COD_EMPRESA")->SetAsInteger(CodEmpresaAtual());
}

void TdtmdlAjustes::ListarInformacoes()
{
    // Stands outside the try block on purpose of effect: an error in the company data goes to the
    // caller, and only the station file may fail without stopping the window.
    ListarInformacoesEmpresa(TConfiguracao::GetInstance().CodEmpresa);
    try {
        ListarAjusteLocal();
    } catch (const EVistroError& e) {
        // A damaged station file must not keep the company settings closed: the row takes its
        // defaults in memory and the file stays as it is until the next save.
        Util::MensagemDlg(e.message(), Util::mtError, {Util::mbOK}, 0);
        // The appended row gets its defaults from the dataset's new-record rule. Posting it leaves
        // one normal row, so the editors have something to work on.
        IniciarDataSet(clntdtstConfiguracaoLocal);
        clntdtstConfiguracaoLocal.Append();
        clntdtstConfiguracaoLocal.Post();
    }
}

void TdtmdlAjustes::ListarInformacoesEmpresa(int aCodEmpresa)
{
    // Only the companies of the logged-in employee open, so no dataset ever shows another
    // company's settings or mixes two companies.
    const int funcionario = TConfiguracao::GetInstance().CodFuncionarioLogado;
    // The check runs before any dataset is closed, so a refusal leaves the company that was open
    // as it was.
    const QVariant liberada = m_conexao.adcnctnConexao().Scalar(
        "SELECT COUNT(*) FROM FUNCIONARIO_EMPRESA WHERE COD_FUNCIONARIO = :F AND COD_EMPRESA = :E",
        {{"F", funcionario}, {"E", aCodEmpresa}});
    if (liberada.toInt() == 0)
        throw EVistroError(QString("A empresa %1 não está liberada para o funcionário conectado.").arg(aCodEmpresa));

    clntdtstEmpresa.Close();
    clntdtstEmpresa.Params()->ParamByName("COD_FUNCIONARIO")->SetAsInteger(funcionario);
    clntdtstEmpresa.Open();
    // The query brings all companies of the employee, so the cursor must be put on the wanted one.
    // CodEmpresaAtual reads this row, and AtualizarPermissaoPDV and the new-record rules below
    // depend on it.
    clntdtstEmpresa.Locate("COD_EMPRESA", aCodEmpresa);
    abrir(clntdtstContador, aCodEmpresa);
    abrir(clntdtstConfiguracao, aCodEmpresa);
    abrir(clntdtstPDV, aCodEmpresa);
    abrir(clntdtstPermissaoPDV, aCodEmpresa);
    // Needs both the company cursor and the permission rows opened just above, since it looks for
    // existing codes among them.
    AtualizarPermissaoPDV();
    abrir(clntdtstTabelaPreco, aCodEmpresa);
    abrir(clntdtstParamPessFisica, aCodEmpresa);
    abrir(clntdtstParamPessJuridica, aCodEmpresa);
    abrir(clntdtstEmail, aCodEmpresa);
    abrir(adqryContaCarteira, aCodEmpresa);
    abrir(clntdtstPosVenda, aCodEmpresa);
    abrir(adqryLocalEstoque, aCodEmpresa);
    abrir(clntdtstComissaoCobranca, aCodEmpresa);
    abrir(clntdtstFarmacia, aCodEmpresa);
    abrir(clntdtstSerieNfe, aCodEmpresa);
    abrir(clntdtstLogo, aCodEmpresa);
    ListarEtiquetas(aCodEmpresa);
}

void TdtmdlAjustes::AtualizarPermissaoPDV()
{
    // Without a company the new rows would be stored under code 0.
    if (CodEmpresaAtual() <= 0)
        return;
    TClientDataSet& ds = clntdtstPermissaoPDV;
    {
        // The inner block ends the guard before the rows are saved, so the bound controls are live
        // again by then.
        TControlsGuard semTela(ds);
        for (const RPermissaoPDV& p : CatalogoPermissaoPDV()) {
            // A row that exists keeps its PERMITIDO value and only has its names and description
            // brought up to the catalogue. A missing row is added with "N", so a new action starts
            // out refused.
            if (ds.Locate("COD_PERMISSAO_PDV", p.codigo)) {
                ds.Edit();
            } else {
                ds.Append();
                ds.FieldByName("COD_PERMISSAO_PDV")->SetAsInteger(p.codigo);
                ds.FieldByName("PERMITIDO")->SetAsString("N");
            }
            ds.FieldByName("FORMULARIO")->SetAsString(QString::fromUtf8(p.formulario));
            ds.FieldByName("ACAO")->SetAsString(QString::fromUtf8(p.acao));
            ds.FieldByName("DESCRICAO")->SetAsString(QString::fromUtf8(p.descricao));
            ds.Post();
        }
    }
    // Saved at once, so that rows completed from the catalogue do not stand as pending edits and
    // make ContemAlteracoes ask the user about changes nobody typed.
    GravarDataset(ds);
}

// The list serves both the test for changes and the save, so a dataset left out of it would be
// neither noticed nor written. The company row comes first because the other rows carry its code.
std::vector<TClientDataSet*> TdtmdlAjustes::OrdemGravacao()
{
    // The credit classes are edited in grids too, so they are saved with the rest.
    return {&clntdtstEmpresa, &clntdtstConfiguracao, &clntdtstEmail, &clntdtstPDV,
            &clntdtstPermissaoPDV, &clntdtstTabelaPreco, &clntdtstContador,
            &clntdtstParamPessFisica, &clntdtstParamPessJuridica, &clntdtstPosVenda,
            &clntdtstComissaoCobranca, &clntdtstFarmacia, &clntdtstSerieNfe, &clntdtstLogo};
}

bool TdtmdlAjustes::ContemAlteracoes()
{
    for (TClientDataSet* ds : OrdemGravacao())
        if (DataSetModifeied(*ds))
            return true;
    return false;
}

// Encrypts passwords still stored as plain text, in every dataset of camposSenha that is open and
// has rows. It works by writing each value back to its field, and the edits are saved together
// with the user's own.
void TdtmdlAjustes::cifrarSenhasAntigas()
{
    for (const RSenha& s : camposSenha(*this)) {
        TClientDataSet& ds = *s.dataSet;
        if (!ds.Active() || ds.IsEmpty())
            continue;
        // Ends an edit in progress while the dataset's rules are still attached, so what the user
        // typed is checked as usual before the cursor moves.
        ds.CheckBrowseMode();
        TControlsGuard semTela(ds);
        // Off during the loop: a BeforePost rule could stop the pass over an old row that lacks a
        // required value, and the pharmacy's AfterScroll would start edits of its own at each
        // step.
        THandlerDetach semRegras(ds.BeforePost);
        THandlerDetach semRolagem(ds.AfterScroll);
        const TBookmark marca = ds.GetBookmark();
        for (ds.First(); !ds.Eof(); ds.Next()) {
            TField& campo = *ds.FieldByName(s.campo);
            const QString valor = campo.AsString();
            // Skips empty passwords and those already encrypted, so a second run changes nothing.
            if (valor.isEmpty() || Segredo::Cifrado(valor))
                continue;
            ds.Edit();
            campo.SetAsString(valor); // the column's rule stores it encrypted
            ds.Post();
        }
        // Puts the user back on the row that was current before the loop.
        if (ds.BookmarkValid(marca))
            ds.GotoBookmark(marca);
    }
}

void TdtmdlAjustes::SalvarAlteracoes()
{
    // The station row is written only once it has been read: there is nothing to write before.
    auto gravarLocal = [this] {
        if (!clntdtstConfiguracaoLocal.Active())
            return;
        // A row still being edited is posted first, otherwise its last values would be missing
        // from the file.
        if (clntdtstConfiguracaoLocal.State() == dsEdit || clntdtstConfiguracaoLocal.State() == dsInsert)
            clntdtstConfiguracaoLocal.Post();
        SalvarAjusteLocal();
    };
    try {
        // The question is asked only when something changed. "No" skips the database and leaves
        // the edits pending in memory; the station file is written in either case.
        if (ContemAlteracoes()
            && Util::MensagemDlg("Deseja salvar as alterações aplicadas?", Util::mtWarning,
                                 {Util::mbYes, Util::mbNo}, 0) == Util::mrYes) {
            // Done only after "Yes", because it edits rows itself and would otherwise turn an
            // unchanged store into a changed one.
            cifrarSenhasAntigas();
            // One transaction: a company's settings are saved whole or not at all, and every
            // change log stays for a retry when anything fails.
            ApplyUpdatesTogether(OrdemGravacao());
        }
    } catch (...) {
        // The station file does not depend on the database, so it is written even when the
        // transaction fails. The error then goes on to the caller.
        gravarLocal();
        throw;
    }
    gravarLocal();
}

// Copies the stored company settings into TConfiguracao. Each group is built in a fresh record and
// assigned whole, so no value of an earlier company remains in a field that is not set here.
void TdtmdlAjustes::AtualizarConfiguracaoGlobal()
{
    TConfiguracao& cfg = TConfiguracao::GetInstance();
    const int empresa = cfg.CodEmpresa;
    // Reopening reads what is stored in the database; edits to this dataset that were not applied
    // are dropped and are never published.
    abrir(clntdtstConfiguracao, empresa);
    abrir(adqryConfigEmpresa, empresa);
    // Two sources feed the records below: q is the query that gathers company data, c the
    // configuration table. Some groups mix both, so a new setting must be read from the one that
    // selects its column.
    const TDataSet& q = adqryConfigEmpresa;
    const TDataSet& c = clntdtstConfiguracao;

    REmpresa e;
    // A missing row never turns the current company into company 0.
    e.CodEmpresa = q.IsEmpty() ? empresa : getInt(q, "COD_EMPRESA");
    e.CodLocalEstoque = getInt(q, "COD_LOCAL_ESTOQUE");
    e.TimeoutLogin = getInt(q, "TIMEOUT_LOGIN");
    e.TipoNota = getInt(q, "TIPO_NOTA");
    e.ModeloImpressaoVenda = getInt(q, "MODEL_IV_DEFAULT");
    e.NumMaxParcelas = getInt(q, "NUM_MAX_PARCELAS");
    e.ModoEnvioNFe = getInt(q, "NFE_TIP_PROCESSAMENTO");
    e.TipoLiberacaoPermissao = getInt(q, "TIPO_LIBERACAO_PERMISSAO");
    e.RazaoSocial = getString(q, "DES_RAZAO");
    e.NomeFantasia = getString(q, "DES_FANTASIA");
    e.CNPJEmpresa = getString(q, "DES_CNPJ");
    e.MatrizEmpresa = getString(q, "MATRIZ");
    e.UFEmpresa = getString(q, "UF");
    // A yes/no view of RAMO_ATIVIDADE, true for the value 5 alone. The number itself is published
    // as well, in RamoAtividade.
    e.OficinaMecanica = getInt(q, "RAMO_ATIVIDADE") == 5;
    e.CodCidadeIBGE = getInt(q, "COD_CIDADE_IBGE");
    e.IMEmpresa = getString(q, "IM");
    e.IEEmpresa = getString(q, "IE");
    e.CEPEmpresa = getString(q, "DES_CEP");
    e.EnderecoEmpresa = getString(q, "DES_ENDERECO");
    e.BairroEmpresa = getString(q, "DES_BAIRRO");
    e.FoneEmpresa = getString(q, "DES_FONE");
    e.NumeroEmpresa = getString(q, "DES_NUMERO");
    // The cast keeps the low eight bits, so the column has to stay within 0 to 255; 256 would
    // arrive as 0.
    e.RamoAtividade = uint8_t(getInt(q, "RAMO_ATIVIDADE"));
    e.UtilizaPDV = sim(q, "UTILIZA_PDV");
    e.LocalNegociacao = getInt(q, "LOCAL_NEGOCIACAO");
    e.CodPesquisaProduto = getInt(q, "COD_PESQUISA_PRODUTO");
    e.ControlaValidade = sim(q, "EST_CONTROLA_VALIDADE");
    e.GerarLoteEntrada = sim(q, "EST_GERAR_LOTE_ENTRADA");
    cfg.SetEmpresa(e);

    RNFe n;
    n.NumeroSerieCertificado = getString(q, "NFE_CERT_NUMERO");
    // TConfiguracao receives the plain password, decrypted here. One that cannot be opened arrives
    // empty and the rest is still published.
    n.SenhaCertificado = senhaClara(getString(q, "NFE_CERT_SENHA"));
    n.TipoAmbiente = getInt(q, "NFE_TIP_AMB");
    n.TipoDanfe = getInt(q, "NFE_TIP_DANFE");
    n.ProxyHost = getString(q, "NFE_PROXY_HOST");
    n.ProxyUsuario = getString(q, "NFE_PROXY_USUARIO");
    n.ProxySenha = senhaClara(getString(q, "NFE_PROXY_SENHA"));
    n.ProxyPorta = getInt(q, "NFE_PROXY_PORTA");
    n.FormaEmissao = getInt(q, "NFE_TIP_FORMA_EMIS");
    n.TipoProcessamento = getInt(q, "NFE_TIP_PROCESSAMENTO");
    n.ObservacaoPadrao = getString(q, "NFE_DES_OBS_PADRAO");
    n.TipoImportacaoDesconto = getInt(q, "TIPO_IMPORTACAO_DESCONTO");
    n.EnviarEmailNFe = sim(q, "NFE_ENVIAR_EMAIL");
    n.TipoCodigoProduto = getInt(q, "NFE_TIP_COD_PROD");
    n.ProcessarEstoqueNFe = sim(q, "NFE_PROCESSAR_ESTOQUE");
    cfg.NFe() = n;

    RBoleto b;
    b.DiasPrazo = getInt(c, "QTD_DIA_PRAZO");
    b.TipoNomeSacado = uint8_t(getInt(c, "BOL_TP_NOME_SACADO"));
    b.InstrucaoBoleto = getString(c, "DES_INSTRUCAO_BOLETO");
    cfg.Boleto() = b;

    RDesconto d;
    d.TipoDescontoMaximo = uint8_t(getInt(c, "TIPO_PER_DESC_MAX"));
    d.PerDescontoMaximo = getCurrency(c, "PER_DESC_MAX");
    d.RatearDescontoOrcamento = sim(c, "ORC_RATEAR_DESC");
    d.ExibirInicializacaoOrcamento = sim(c, "EXIBIR_INICIALIZACAO_ORC");
    cfg.Desconto() = d;

    RFormacaoPreco p;
    p.TipoRemarcacaoPreco = getInt(c, "TIPO_REM_PRECO");
    p.CodTabelaPreco = getInt(c, "COD_TABELA_PRECO");
    p.TipoRemarcacaoProdutoComposto = getInt(q, "TIPO_REMARCACAO_PROD_COMP");
    p.PerDF = getCurrency(c, "PER_DF");
    p.PerDV = getCurrency(c, "PER_DV");
    // This value and the rule for composite products come from q, while the rates of this group
    // come from c.
    p.FormatoPreco = getString(q, "PRECO_FORMATO");
    cfg.FormacaoPreco() = p;

    RTributacao t;
    t.TipoTributacao = getInt(c, "TIPO_TRIBUTACAO");
    t.PerContribuicaoSocial = getCurrency(c, "PER_CONT_SOCIAL");
    t.PerSimples = getCurrency(c, "PER_SIMPLES");
    t.PerPis = getCurrency(c, "PER_PIS");
    t.PerCofins = getCurrency(c, "PER_COFINS");
    t.PerIrpj = getCurrency(c, "PER_IRPJ");
    cfg.Tributacao() = t;

    RFinanceiro f;
    f.TaxaJuros = getCurrency(c, "TAXA_JUROS");
    f.PerJuro = getCurrency(c, "PER_JURO");
    f.PerMulta = getCurrency(c, "PER_MULTA");
    f.PerDescontoMaximoTitulo = getCurrency(c, "PER_DESC_MAX_TITULO");
    f.CodContaCaixaPadrao = getInt(c, "COD_CONTA_CAIXA_PADRAO");
    f.CodContaBancoPadrao = getInt(c, "COD_CONTA_BANCO_PADRAO");
    f.TipoEstornoFinanceiro = getInt(c, "TIPO_ESTORNO_FINANCEIRO");
    cfg.Financeiro() = f;

    RFaturamento fa;
    fa.TipoImpressaoDocPrazo = uint8_t(getInt(c, "TP_IMP_DOC_PRAZO"));
    fa.DiasVencimentoPP = getInt(c, "QTD_DIAS_VENC_PP");
    fa.DiasCarenciaBloqueio = getInt(c, "QTD_DIAS_CARENCIA_BLOQ");
    cfg.Faturamento() = fa;
}

void TdtmdlAjustes::AtualizarConfiguracaoLocal()
{
    // Reads the file again before publishing, so the values come from what is saved and not from a
    // row under edit.
    ListarAjusteLocal();
    const TDataSet& s = clntdtstConfiguracaoLocal;
    TConfiguracao& cfg = TConfiguracao::GetInstance();
    RImpressoraTermica t;
    t.MarcaTermica = uint8_t(getInt(s, "IMP_TERM_MARCA"));
    t.PortaTermica = getString(s, "IMP_TERM_PORTA");
    t.VelocidadeTermica = getInt(s, "IMP_TERM_VELOCIDADE");
    t.ColunasTermica = getInt(s, "IMP_TERM_QTDE_COLUNAS");
    cfg.ImpressoraTermica() = t;
    RImpressoraEtiqueta e;
    e.PortaEtiqueta = getString(s, "IMP_ETI_PORTA");
    e.ImpressoraEtiqueta = getString(s, "IMP_ETI_IMPRESSORA");
    e.NomeImpressoraEtiqueta = getString(s, "IMP_ETI_NOME_IMPRESSORA");
    e.ModeloEtiqueta = getInt(s, "IMP_ETI_MODELO");
    e.DpiEtiqueta = getInt(s, "IMP_ETI_DPI");
    cfg.ImpressoraEtiqueta() = e;
}

void TdtmdlAjustes::AtualizarConfiguracoes()
{
    // The station part runs first. If reading its file throws, the company settings are not
    // published in that call.
    AtualizarConfiguracaoLocal();
    AtualizarConfiguracaoGlobal();
}

// ---- station file ----------------------------------------------------------------------

QString TdtmdlAjustes::GetDiretorioVistro() const { return AjusteLocal::GetDiretorioVistro(); }

QString TdtmdlAjustes::GetAjusteLocal() const { return AjusteLocal::GetAjusteLocal(); }

void TdtmdlAjustes::CorrigirXmlLocal()
{
    // Passes the dataset, which defines the expected fields, together with the default XML and the
    // path of the station file.
    AjusteLocal::CorrigirXml(clntdtstConfiguracaoLocal, AjusteLocal::GetAjusteLocalXml(), GetAjusteLocal());
}

void TdtmdlAjustes::ListarAjusteLocal()
{
    // The correction must come before the reading, so that Ler meets the corrected file.
    CorrigirXmlLocal();
    AjusteLocal::Ler(clntdtstConfiguracaoLocal, GetAjusteLocal());
}

void TdtmdlAjustes::SalvarAjusteLocal() { AjusteLocal::Salvar(clntdtstConfiguracaoLocal, GetAjusteLocal()); }

void TdtmdlAjustes::clntdtstConfiguracaoLocalNewRecord(TDataSet& DataSet) { AjusteLocal::NovoRegistro(DataSet); }

// ---- company creation and lists ----------------------------------------------------------

QVariant TdtmdlAjustes::ValidaString(const QString& aTexto)
{
    // Text of blanks alone becomes null in the database. Other text is returned as it was typed,
    // outer blanks included.
    return aTexto.trimmed().isEmpty() ? QVariant() : QVariant(aTexto);
}

// 0 stands for "not chosen" and becomes null, so a company without a city does not point at a city
// with code 0.
QVariant TdtmdlAjustes::ValidarInteiro(int aValor) { return aValor == 0 ? QVariant() : QVariant(aValor); }

int TdtmdlAjustes::InicializarEmpresa()
{
    // With no handler to ask for the data, the answer is the same -1 as when the user gives none,
    // and no code is drawn.
    if (!OnObterDadosEmpresa)
        return -1;
    const std::optional<RDadosEmpresa> dados = OnObterDadosEmpresa();
    if (!dados)
        return -1;
    return InicializarEmpresa(*dados);
}

int TdtmdlAjustes::InicializarEmpresa(const RDadosEmpresa& aDados)
{
    // Checked before a code is drawn or a row is written, so incomplete data leaves no trace. A
    // text of blanks counts as empty.
    const std::pair<QString, const char*> obrigatorios[] = {
        {aDados.RazaoSocial, "Razão Social"}, {aDados.Fantasia, "Fantasia"}, {aDados.Cnpj, "CNPJ"}};
    for (const auto& o : obrigatorios)
        if (o.first.trimmed().isEmpty())
            throw EVistroError(QString("Informe o campo \"%1\" da nova empresa.").arg(QString::fromUtf8(o.second)));
    // Opening the new company reopens every dataset: pending edits are offered for saving first.
    if (ContemAlteracoes())
        SalvarAlteracoes();
    const int codigo = m_conexao.GerarCodigo("COD_EMPRESA", "EMPRESA");
    // The rows are committed before the listing, which opens only companies linked to the
    // logged-in employee. That link is one of the rows InserirEmpresa writes.
    InserirEmpresa(aDados, codigo);
    ListarInformacoesEmpresa(codigo);
    return codigo;
}

// Writes the company and the rows it needs to work: stock place, cash and bank accounts,
// configuration, point of sale, permissions and credit classes. Everything lies in one
// transaction, so a failure at any step leaves no half-made company.
void TdtmdlAjustes::InserirEmpresa(const RDadosEmpresa& aDados, int aCodEmpresa)
{
    TADOConnection& cn = m_conexao.adcnctnConexao();
    auto executar = [this](const char* aNome, const QVariantMap& aValores) {
        m_conexao.ExecutarComando(sqlstEmpresa.SQL(aNome), true, aValores);
    };
    cn.BeginTrans();
    try {
        executar("SQL_INS_EMPRESA", {
            {"COD_EMPRESA", aCodEmpresa}, {"COD_CIDADE", ValidarInteiro(aDados.CodCidade)},
            {"DES_RAZAO", ValidaString(aDados.RazaoSocial)}, {"DES_FANTASIA", ValidaString(aDados.Fantasia)},
            {"DES_CNPJ", ValidaString(aDados.Cnpj)}, {"IE", ValidaString(aDados.IE)},
            {"IM", ValidaString(aDados.IM)}, {"DES_BAIRRO", ValidaString(aDados.Bairro)},
            {"DES_ENDERECO", ValidaString(aDados.Endereco)}, {"DES_CEP", ValidaString(aDados.Cep)},
            {"DES_FONE", ValidaString(aDados.Fone)}, {"DES_FAX", ValidaString(aDados.Fax)},
            {"DES_RESPONSAVEL", ValidaString(aDados.Responsavel)}, {"DES_NUMERO", ValidaString(aDados.Numero)},
            {"MD5", TConfiguracao::GetMD5(aDados.Cnpj)}, {"DES_VERSAO", Util::RetornaVersaoSistema()},
        });
        // The cash and the bank account are both financial accounts, so they take two codes from
        // the same key. The codes are kept because the configuration row below refers to all
        // three.
        const int local = m_conexao.GerarCodigo("COD_LOCAL_ESTOQUE");
        const int caixa = m_conexao.GerarCodigo("COD_CONTA_FINANCEIRA");
        const int banco = m_conexao.GerarCodigo("COD_CONTA_FINANCEIRA");
        // The bank account row is keyed by its financial account; the key is still drawn so
        // that whoever numbers bank accounts by it never meets a code twice.
        m_conexao.GerarCodigo("COD_CONTA_BANCO");
        const QVariantMap empresa{{"COD_EMPRESA", aCodEmpresa}};
        executar("SQL_INS_LOCAL_ESTOQUE", {{"COD_LOCAL_ESTOQUE", local}, {"COD_EMPRESA", aCodEmpresa}});
        executar("SQL_INS_CAIXA", {{"COD_CONTA_FINANCEIRA", caixa}, {"COD_EMPRESA", aCodEmpresa}});
        executar("SQL_INS_CONTA_CAIXA", {{"COD_CONTA_FINANCEIRA", caixa}, {"DATA_ABERTURA", QDateTime::currentDateTime()}});
        executar("SQL_INS_BANCO", {{"COD_CONTA_FINANCEIRA", banco}, {"COD_EMPRESA", aCodEmpresa}});
        // The outgoing and the incoming bank files start out in the same folder.
        const QString pasta = Util::RetornaPastaDadosAplicativos();
        executar("SQL_INS_CONTA_BANCO", {{"COD_CONTA_FINANCEIRA", banco}, {"DIR_REMESSA", pasta},
                                         {"DIR_RETORNO", pasta}, {"COD_CIDADE", ValidarInteiro(aDados.CodCidade)}});
        executar("SQL_ETP", empresa);
        // Comes after the accounts and the stock place have been inserted, since this row names
        // them as the company's defaults.
        executar("SQL_EMPRESA_CONFIG", {{"COD_EMPRESA", aCodEmpresa}, {"COD_CONTA_CAIXA_PADRAO", caixa},
                                        {"COD_CONTA_BANCO_PADRAO", banco}, {"COD_LOCAL_ESTOQUE", local}});
        executar("SQL_INS_PDV", empresa);
        executar("SQL_INS_PERMISSAO_PDV", empresa);
        // One code per copied credit class: the copies are numbered from the first one, and the
        // key moves past all of them, so no later draw hands out a code already used.
        const int copias = cn.Scalar(sqlstEmpresa.SQL("SQL_QTD_EMPRESA_CREDITO")).toInt();
        // With no class to copy, no code is drawn and the copy is skipped.
        if (copias > 0) {
            const int primeiro = m_conexao.GerarCodigo("COD_EMPRESA_CREDITO", "EMPRESA_CREDITO");
            // The copies take consecutive numbers from the first code, so the other codes drawn
            // must follow without a gap. With 3 copies and a first code of 40 the draws must give
            // 41 and 42. If another user draws in between, the exception undoes the whole
            // creation.
            for (int k = 1; k < copias; ++k)
                if (m_conexao.GerarCodigo("COD_EMPRESA_CREDITO", "EMPRESA_CREDITO") != primeiro + k)
                    throw EDatabaseError("Não foi possível reservar os códigos das classes de crédito.");
            executar("SQL_EMPRESA_CREDITO", {{"PRIMEIRO_CODIGO", primeiro}, {"COD_EMPRESA", aCodEmpresa}});
        }
        // The creator may open the new company at once.
        const int funcionario = TConfiguracao::GetInstance().CodFuncionarioLogado;
        // Without a logged-in employee there is nobody to link.
        if (funcionario > 0)
            executar("SQL_FUNCIONARIO_EMPRESA", {{"COD_FUNCIONARIO", funcionario}, {"COD_EMPRESA", aCodEmpresa}});
        cn.CommitTrans();
    } catch (...) {
        // Undoes the inserts made so far and passes the original error on, so the caller never
        // receives the code of a company that was not stored.
        cn.RollbackTrans();
        throw;
    }
}

RCidade TdtmdlAjustes::RetornaCidade(int aCodCidadeIBGE)
{
    // Looks the city up by its IBGE code and returns the database's own COD_CIDADE with it. When
    // nothing is found the record keeps its initial values.
    adqryCidade.Close();
    adqryCidade.Params()->ParamByName("COD_CIDADE_IBGE")->SetAsInteger(aCodCidadeIBGE);
    adqryCidade.Open();
    RCidade c;
    if (!adqryCidade.IsEmpty()) {
        c.CodCidade = getInt(adqryCidade, "COD_CIDADE");
        c.UF = getString(adqryCidade, "UF");
        c.DesCidade = getString(adqryCidade, "DES_CIDADE");
    }
    adqryCidade.Close();
    return c;
}

void TdtmdlAjustes::SincronizarPrecoLoja(int aCodEmpresa)
{
    // The code goes straight into the statement as its filter, so a missing choice is refused
    // before anything is run.
    if (aCodEmpresa <= 0)
        throw EVistroError("Selecione a empresa com a qual os preços serão sincronizados.");
    m_conexao.ExecutarComando(sqlstEmpresa.SQL("SQL_SINC_PRECO_EMPRESA"), true, {{"COD_EMPRESA", aCodEmpresa}});
}

void TdtmdlAjustes::ListarEtiquetas(int aCodEmpresa) { abrir(adqryLayoutConsulta, aCodEmpresa); }

void TdtmdlAjustes::ListarCarne(int aCodEmpresa) { abrir(adqryModeloCarne, aCodEmpresa); }

// ---- dataset rules -----------------------------------------------------------------------

void TdtmdlAjustes::clntdtstEmpresaNewRecord(TDataSet& DataSet)
{
    DataSet.FieldByName("COD_EMPRESA")->SetAsInteger(m_conexao.GerarCodigo("COD_EMPRESA"));
    DataSet.FieldByName("NFE_ENVIAR_EMAIL")->SetAsString("N");
    DataSet.FieldByName("TIPO_LIBERACAO_PERMISSAO")->SetAsInteger(0);
    DataSet.FieldByName("NFE_TIP_COD_PROD")->SetAsInteger(0);
    DataSet.FieldByName("NFE_PROCESSAR_ESTOQUE")->SetAsString("N");
}

void TdtmdlAjustes::clntdtstEmpresaBeforePost(TDataSet& DataSet)
{
    VerificarCamposRequeridos(DataSet);
    // The hash follows the CNPJ at each post, so the two columns stay in step after an edit.
    // InserirEmpresa computes it in the same way for a new company, from the text as it was
    // entered.
    DataSet.FieldByName("MD5")->SetAsString(TConfiguracao::GetMD5(DataSet.FieldByName("DES_CNPJ")->AsString()));
}

void TdtmdlAjustes::clntdtstContadorBeforePost(TDataSet& DataSet) { VerificarCamposRequeridos(DataSet); }

void TdtmdlAjustes::clntdtstContadorDES_CNPJValidate(TField& Sender)
{
    const QString v = Sender.AsString();
    // Empty is accepted, since the accountant's CNPJ is optional.
    if (!v.trimmed().isEmpty() && !Util::ValidaCNPJ(v))
        throw EVistroError("CNPJ Inválido!");
}

void TdtmdlAjustes::clntdtstContadorDES_CPFValidate(TField& Sender)
{
    const QString v = Sender.AsString();
    // Empty passes here as well, but DES_CPF is a required field, so the check before posting
    // still refuses a row without it.
    if (!v.trimmed().isEmpty() && !Util::ValidaCPF(v))
        throw EVistroError("CPF Inválido!");
}

void TdtmdlAjustes::clntdtstEmailNewRecord(TDataSet& DataSet)
{
    DataSet.FieldByName("COD_EMPRESA_EMAIL")->SetAsInteger(m_conexao.GerarCodigo("COD_EMPRESA_EMAIL"));
    novoComEmpresa(DataSet);
    // The value 1 goes through the field's change rule, which sets USE_TLS to 0 in place of its
    // declared default of 3.
    DataSet.FieldByName("AUTENTICACAO")->SetAsInteger(1);
    DataSet.FieldByName("PORTA")->SetAsInteger(25);
    DataSet.FieldByName("MODO_SSL")->SetAsInteger(0);
    DataSet.FieldByName("DESCRICAO")->FocusControl();
}

void TdtmdlAjustes::clntdtstEmailBeforePost(TDataSet& DataSet)
{
    VerificarCamposRequeridos(DataSet);
    TField& email = *DataSet.FieldByName("DES_EMAIL");
    // Tested without outer blanks, but the text is stored as typed. The required-field check above
    // has already dealt with an empty address.
    if (!Util::ValidarEmail(email.AsString().trimmed()))
        avisarEParar(email, "O e-mail informado é inválido.");
}

void TdtmdlAjustes::clntdtstEmailAUTENTICACAOChange(TField& Sender)
{
    TField& tls = *Sender.DataSet()->FieldByName("USE_TLS");
    const int autenticacao = Sender.AsInteger();
    // Keeps USE_TLS in line with the authentication: 0 and 1 force it to 0, while 2 and 3 raise a
    // 0 to 3 and leave another value alone. Going from 1 to 2 thus gives 3, but a USE_TLS of 1
    // stays 1 when 2 changes to 3. Other authentication values change nothing.
    if (autenticacao == 0 || autenticacao == 1)
        tls.SetAsInteger(0);
    else if ((autenticacao == 2 || autenticacao == 3) && tls.AsInteger() == 0)
        tls.SetAsInteger(3);
}

void TdtmdlAjustes::clntdtstEmailDES_EMAILChange(TField& Sender)
{
    // Only the domain chooses a provider: a word in the user part ("symbol@", "futebol@") must
    // not send the account's password to another provider's server.
    const QString endereco = Sender.AsString().trimmed().toLower();
    const qsizetype arroba = endereco.lastIndexOf('@');
    // While the address has no @ there is no domain to match, so the server fields stay as they
    // are.
    if (arroba < 0)
        return;
    // Whole parts are compared, not pieces of text: gmail.com gives "gmail" and "com" and matches,
    // mygmail.com does not. The address was put in lower case above because the words of the table
    // are.
    const QStringList partes = endereco.mid(arroba + 1).split('.', Qt::SkipEmptyParts);
    TDataSet& ds = *Sender.DataSet();
    for (const RPresetEmail& p : PresetsEmail()) {
        if (!partes.contains(QLatin1String(p.palavra)))
            continue;
        ds.FieldByName("DES_SMTP")->SetAsString(QString::fromLatin1(p.smtp));
        ds.FieldByName("PORTA")->SetAsInteger(p.porta);
        ds.FieldByName("AUTENTICACAO")->SetAsInteger(p.autenticacao);
        // Must follow AUTENTICACAO, whose change rule may rewrite USE_TLS. Written before it, a
        // preset's own value could be lost.
        ds.FieldByName("USE_TLS")->SetAsInteger(p.useTls);
        if (p.versaoSsl)
            ds.FieldByName("VERSAO_SSL")->SetAsInteger(*p.versaoSsl);
    }
}

void TdtmdlAjustes::clntdtstPosVendaNewRecord(TDataSet& DataSet)
{
    novoComEmpresa(DataSet);
    DataSet.FieldByName("COD_EMPRESA_POS_VENDA")->SetAsInteger(m_conexao.GerarCodigo("COD_EMPRESA_POS_VENDA"));
    // One more than the highest number among the loaded rows: 1 for the first row, 5 after 4.
    // Numbers freed in the middle are not used again.
    DataSet.FieldByName("SEQUENCIA")->SetAsInteger(Util::VarToIntDef(DataSet.Aggregate("MAX(SEQUENCIA)"), 0) + 1);
}

void TdtmdlAjustes::clntdtstComissaoCobrancaNewRecord(TDataSet& DataSet)
{
    DataSet.FieldByName("COD_EMPRESA_COM_COB")->SetAsInteger(m_conexao.GerarCodigo("COD_EMPRESA_COM_COB"));
    novoComEmpresa(DataSet);
    DataSet.FieldByName("DIA_INICIO")->FocusControl();
}

void TdtmdlAjustes::clntdtstComissaoCobrancaBeforePost(TDataSet& DataSet)
{
    VerificarCamposRequeridos(DataSet);
    TField& inicioCampo = *DataSet.FieldByName("DIA_INICIO");
    TField& fimCampo = *DataSet.FieldByName("DIA_FIM");
    const int inicio = inicioCampo.AsInteger();
    const int fim = fimCampo.AsInteger();
    // Equal days are allowed and make a band of one day. The focus goes to the end field.
    if (inicio > fim)
        avisarEParar(fimCampo, "A valor inicial deve ser menor que o final.");
    if (clntdtstComissaoCobranca.IsEmpty())
        return;
    const int proprio = getInt(DataSet, "COD_EMPRESA_COM_COB");
    TClientDataSet faixas("clntdtstFaixas");
    // The clone walks the same rows with a cursor of its own, so the row being posted stays
    // current and in edit.
    faixas.CloneCursor(clntdtstComissaoCobranca);
    for (faixas.First(); !faixas.Eof(); faixas.Next()) {
        // The row's own stored version is skipped, otherwise changing a band would always collide
        // with itself.
        if (getInt(faixas, "COD_EMPRESA_COM_COB") == proprio)
            continue;
        const int de = getInt(faixas, "DIA_INICIO");
        const int ate = getInt(faixas, "DIA_FIM");
        // Any overlap is refused, an enclosing band too: one day in two bands would pay twice.
        const bool comecaDentro = dentro(inicio, de, ate);
        // Covers the case in which neither end of the new band lies in the old one. Against a
        // stored 10 to 20, 15 to 30 starts inside, 5 to 10 ends inside because the ends count, and
        // 5 to 25 encloses it. 21 to 30 is accepted.
        const bool envolve = inicio < de && fim > ate;
        if (comecaDentro || envolve || dentro(fim, de, ate))
            avisarEParar(comecaDentro || envolve ? inicioCampo : fimCampo, "O período de comissão já foi cadastrado.");
    }
}

void TdtmdlAjustes::clntdtstFarmaciaAfterScroll(TDataSet& DataSet)
{
    // The edit below must not start while the row is already being edited or inserted, nor without
    // a row.
    if (DataSet.State() != dsBrowse || DataSet.IsEmpty())
        return;
    TField& confirma = *DataSet.FieldByName("ConfirmaSenha");
    const QString senhaAtual = senhaClara(getString(DataSet, "DES_FARMAC_SENHA"));
    // A confirmation already present is kept, and an empty or unreadable password has nothing to
    // copy.
    if (!confirma.AsString().isEmpty() || senhaAtual.isEmpty())
        return;
    // Fills the confirmation with the plain password, so a row the user has not touched passes the
    // comparison made before posting. This post goes through that comparison too, with equal
    // values.
    DataSet.Edit();
    confirma.SetAsString(senhaAtual);
    DataSet.Post();
}

void TdtmdlAjustes::clntdtstFarmaciaBeforePost(TDataSet& DataSet)
{
    TField& senhaCampo = *DataSet.FieldByName("DES_FARMAC_SENHA");
    // The password field already holds encrypted text by now, because its validation replaced what
    // was typed, while the confirmation is plain. It is therefore decrypted before the two are
    // compared.
    if (senhaClara(senhaCampo.AsString()) != DataSet.FieldByName("ConfirmaSenha")->AsString())
        avisarEParar(senhaCampo, "Os campos Senha e Confirma Senha tem que coincidir.");
}

void TdtmdlAjustes::clntdtstSerieNfeNewRecord(TDataSet& DataSet)
{
    DataSet.FieldByName("COD_SERIE_NF")->SetAsInteger(m_conexao.GerarCodigo("COD_SERIE_NF"));
    novoComEmpresa(DataSet);
    // Without rows the fallback of 1 gives series 2, the same as the field's declared default;
    // after a highest series of 4 the new one is 5.
    DataSet.FieldByName("SERIE")->SetAsInteger(Util::VarToIntDef(DataSet.Aggregate("MAX(SERIE)"), 1) + 1);
    DataSet.FieldByName("NUMERO_NF")->SetAsInteger(0);
    // An NF-e series, and the company's default one when it has none yet: otherwise a series
    // made here is never offered to a new NF-e.
    DataSet.FieldByName("COD_TDF")->SetAsInteger(30);
    // Lookup gives null when no loaded series is marked "S". Only then does the new one become the
    // default, so adding series does not create a second default.
    const bool temPadrao = !DataSet.Lookup("PADRAO", QString("S"), "COD_SERIE_NF").isNull();
    DataSet.FieldByName("PADRAO")->SetAsString(temPadrao ? "N" : "S");
}

void TdtmdlAjustes::clntdtstSerieNfeBeforePost(TDataSet& DataSet) { VerificarCamposRequeridos(DataSet); }
