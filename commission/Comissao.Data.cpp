/*
 * Keeps the record of each commission run, lists the runs of a period, reads the company's
 * settings and turns a run into payable titles. A new row is appended to clntdtstComissao, filled
 * by the new-record handler and by GerarComissao, checked on validation and on post, and then
 * saved by GravarDataset. ProcessarComissao opens that row again, takes the totals from the work
 * table through Resumo and writes the mark and the titles in one transaction. The work table must
 * already hold the figures of the run being processed, because Resumo takes no run code.
 */
#include "commission/Comissao.Data.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/DbSession.h"
#include "host/data/Exceptions.h"
#include "host/forms/CadastroPadrao.Data.h"
#include "host/services/Titulo.h"
#include "host/util/Conversions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dialogs.h"
#include <QSqlQuery>

namespace {

// Read at each call and not kept, so a change of the current company shows in the next query or
// new row.
int codEmpresa() { return TConfiguracao::GetInstance().CodEmpresa; }

} // namespace

// Members are initialised in the order the class declares them, and m_conexao comes last there.
// The queries before it therefore repeat the choice of connection and must not read m_conexao.
TdtmdlComissao::TdtmdlComissao(QObject* aOwner, TdtmdlConexao* aConexao)
    : QObject(aOwner),
      adquryComissao((aConexao ? *aConexao : dtmdlConexao()).adcnctnConexao(), "adquryComissao"),
      dtstprvdrComissao(&adquryComissao, "dtstprvdrComissao"),
      clntdtstComissao("clntdtstComissao"),
      dtsrcComissao(&clntdtstComissao),
      adqryComissaoLista((aConexao ? *aConexao : dtmdlConexao()).adcnctnConexao(), "adqryComissaoLista"),
      dtsrcComissaoLista(&adqryComissaoLista),
      adqryConfig((aConexao ? *aConexao : dtmdlConexao()).adcnctnConexao(), "adqryConfig"),
      m_conexao(aConexao ? *aConexao : dtmdlConexao())
{
    setObjectName(QStringLiteral("dtmdlComissao"));
    adquryComissao.SQL()->SetText(sqlstComissao().SQL("SQL_COMISSAO"));
    adqryConfig.SQL()->SetText(sqlstComissao().SQL("SQL_CONFIG"));

    dtstprvdrComissao.SetTableName("COMISSAO");
    // The saved row is found by its key field alone, so COD_COMISSAO has to keep its Key flag
    // below.
    dtstprvdrComissao.SetUpdateMode(upWhereKeyOnly);
    clntdtstComissao.SetProvider(&dtstprvdrComissao);
    // PesquisarComissao(int) looks this parameter up by name and gives it a value before each
    // open.
    clntdtstComissao.Params()->CreateParam("COD_COMISSAO");

    TFieldDef chave = TFieldDef::Of("COD_COMISSAO", ftInteger);
    chave.Key = true;
    chave.Required = true;
    clntdtstComissao.AddField(chave);
    // All three must be filled before the post: DATA comes from the new-record handler, the other
    // two from GerarComissao.
    for (const char* nome : {"DATA", "DATA_INICIO", "DATA_FIM"}) {
        TFieldDef d = TFieldDef::Of(nome, ftDateTime);
        d.Required = true;
        clntdtstComissao.AddField(d);
    }
    // GerarComissao overwrites TIPO_POR, TIPO_APRAZO and DIAS_TOLERANCIA_APRAZO, while TIPO_OS
    // keeps its 0. The "N" in PROCESSADO leaves a new run open to ProcessarComissao, which refuses
    // "S".
    clntdtstComissao.AddField(TFieldDef::Of("TIPO_POR", ftInteger).Default(0));
    clntdtstComissao.AddField(TFieldDef::Of("TIPO_OS", ftInteger).Default(0));
    clntdtstComissao.AddField(TFieldDef::Of("TIPO_APRAZO", ftInteger).Default(0));
    clntdtstComissao.AddField(TFieldDef::Of("DIAS_TOLERANCIA_APRAZO", ftInteger).Default(90));
    clntdtstComissao.AddField(TFieldDef::Of("PROCESSADO", ftString, 1).Default(QString("N")));
    clntdtstComissao.AddField(TFieldDef::Of("COD_EMPRESA", ftInteger));

    clntdtstComissao.OnNewRecord = [this](TDataSet& d) { clntdtstComissaoNewRecord(d); };
    // Both dates share one handler, so the order of the period is checked whichever of them is
    // changed last.
    clntdtstComissao.FieldByName("DATA_INICIO")->OnValidate = [this](TField& f) { clntdtstComissaoDataValidate(f); };
    clntdtstComissao.FieldByName("DATA_FIM")->OnValidate = [this](TField& f) { clntdtstComissaoDataValidate(f); };
    clntdtstComissao.BeforePost = [](TDataSet& d) { VerificarCamposRequeridos(d); };
    clntdtstComissao.OnReconcileError = [](TClientDataSet& d, const EDatabaseError& e, TUpdateKind k) {
        TDBConstraints::ReconcileError(d, e, k);
    };

    // The list's columns as the screen shows them.
    TFieldDef oculto = TFieldDef::Of("COD_COMISSAO", ftInteger);
    oculto.Key = true;
    adqryComissaoLista.AddField(oculto);
    adqryComissaoLista.AddField(TFieldDef::Of("DATA", ftDateTime).Label("Data").Format("dd/mm/yyyy"));
    adqryComissaoLista.AddField(TFieldDef::Of("DATA_INICIO", ftDateTime).Label("Início").Format("dd/mm/yyyy"));
    adqryComissaoLista.AddField(TFieldDef::Of("DATA_FIM", ftDateTime).Label("Fim").Format("dd/mm/yyyy"));
    adqryComissaoLista.AddField(TFieldDef::Of("TIPO_POR", ftInteger).Label("% Comissão Por"));
    adqryComissaoLista.AddField(TFieldDef::Of("TIPO_OS", ftInteger).Label("Comissão sobre Os"));
    adqryComissaoLista.AddField(TFieldDef::Of("TIPO_APRAZO", ftInteger).Label("Comissão Aprazo"));
    adqryComissaoLista.AddField(TFieldDef::Of("DIAS_TOLERANCIA_APRAZO", ftInteger).Label("Tolerância A Prazo"));
    adqryComissaoLista.AddField(TFieldDef::Of("PROCESSADO", ftString, 1).Label("Processado"));
}

TdtmdlComissao::~TdtmdlComissao() = default;

// The SQL list is loaded on the first call and shared by every instance of the module.
const TSQLList& TdtmdlComissao::sqlstComissao()
{
    static const TSQLList lista(QStringLiteral(":/commission/Comissao.Data.sql"));
    return lista;
}

// Runs when a row is appended, before the caller sets the period. The code is drawn here and not
// at saving time, so GerarComissao can read it back from the row.
void TdtmdlComissao::clntdtstComissaoNewRecord(TDataSet& DataSet)
{
    DataSet.FieldByName("DATA")->SetAsDateTime(QDateTime::currentDateTime());
    DataSet.FieldByName("COD_EMPRESA")->SetAsInteger(codEmpresa());
    DataSet.FieldByName("COD_COMISSAO")->SetAsInteger(m_conexao.GerarCodigo("COD_COMISSAO"));
}

void TdtmdlComissao::clntdtstComissaoDataValidate(TField& Sender)
{
    TDataSet& ds = *Sender.DataSet();
    const TField* inicio = ds.FieldByName("DATA_INICIO");
    const TField* fim = ds.FieldByName("DATA_FIM");
    // While one of the dates is still null there is nothing to compare, so the first one set
    // passes and the second triggers the check. Equal dates pass and give a period of one day.
    if (!fim->IsNull() && !inicio->IsNull() && fim->AsDateTime() < inicio->AsDateTime())
        throw EVistroError("A Data de inicio deve ser menor ou igual a data de fim.");
}

void TdtmdlComissao::PesquisarComissao(int aCodComissao)
{
    // The dataset is closed first so that Open runs the query again with the new code.
    clntdtstComissao.Close();
    clntdtstComissao.Params()->ParamByName("COD_COMISSAO")->SetAsInteger(aCodComissao);
    clntdtstComissao.Open();
}

void TdtmdlComissao::PesquisarComissao(const QDate& ADataInicio, const QDate& ADataFim)
{
    adqryComissaoLista.Close();
    // The company code is formatted into the text, while the two dates stay bound parameters.
    const TSQLFormatado sql = sqlstComissao().SQLFormat("SQL_CONSULTA_COMISSAO", {codEmpresa()});
    adqryComissaoLista.SQL()->SetText(sql.Sql);
    adqryComissaoLista.Params()->ParamByName("DATA_INICIO")->SetValue(QDateTime(ADataInicio, QTime(0, 0)));
    // The upper bound is the midnight after the last day, so runs recorded at any hour of that day
    // come before it. For 31/03/2024 the parameter is 01/04/2024 00:00.
    adqryComissaoLista.Params()->ParamByName("DATA_FIM")->SetValue(QDateTime(ADataFim.addDays(1), QTime(0, 0)));
    adqryComissaoLista.Open();
}

void TdtmdlComissao::GetConfig(TTipoComissao& aGerarPor, TTipoComissaoAprazo& aComAprazo, int& aCarencia)
{
    adqryConfig.Close();
    adqryConfig.Params()->ParamByName("COD_EMPRESA")->SetAsInteger(codEmpresa());
    adqryConfig.Open();
    // The stored integers are cast without a range check. For the base and the mode, that check is
    // in TdtmdlComissaoVenda::ValidarParametros.
    aGerarPor = TTipoComissao(adqryConfig.FieldByName("COMISS_POR")->AsInteger());
    aComAprazo = TTipoComissaoAprazo(adqryConfig.FieldByName("COMISS_APRAZO")->AsInteger());
    aCarencia = adqryConfig.FieldByName("COMISS_APRAZO_TOLERA")->AsInteger();
    adqryConfig.Close();
}

int TdtmdlComissao::GerarComissao(const QDate& aDataInicio, const QDate& aDataFim, int aCarencia,
                                  TTipoComissao aGerarPor, TTipoComissaoAprazo aComAprazo)
{
    // Code 0 opens an empty set, so Append works on a dataset holding no other run.
    PesquisarComissao(0);
    clntdtstComissao.Append();
    try {
        clntdtstComissao.FieldByName("DATA_INICIO")->SetAsDateTime(QDateTime(aDataInicio, QTime(0, 0)));
        clntdtstComissao.FieldByName("DATA_FIM")->SetAsDateTime(QDateTime(aDataFim, QTime(0, 0)));
        clntdtstComissao.FieldByName("TIPO_POR")->SetAsInteger(aGerarPor);
        clntdtstComissao.FieldByName("TIPO_APRAZO")->SetAsInteger(aComAprazo);
        clntdtstComissao.FieldByName("DIAS_TOLERANCIA_APRAZO")->SetAsInteger(aCarencia);
        clntdtstComissao.Post();
    } catch (...) {
        // A refused date or a missing required field would otherwise leave the dataset in insert
        // state with a half-filled row.
        clntdtstComissao.Cancel();
        throw;
    }
    // Read before saving, so the returned code does not depend on where GravarDataset leaves the
    // dataset.
    const int codigo = clntdtstComissao.FieldByName("COD_COMISSAO")->AsInteger();
    GravarDataset(clntdtstComissao);
    return codigo;
}

void TdtmdlComissao::ExcluirComissao(int aCodComissao)
{
    QSqlQuery q = m_conexao.adcnctnConexao().Exec(sqlstComissao().SQL("SQL_EXCLUIR_COMISSAO"),
                                                  {{"COD_COMISSAO", aCodComissao}});
    // No row deleted has two possible causes, and the lookup tells them apart. A processed run
    // raises the error, while a code with no run returns quietly, so deleting the same run twice
    // is not an error.
    if (q.numRowsAffected() < 1) {
        const QString processado = m_conexao.getValueField("COMISSAO", "COD_COMISSAO", "PROCESSADO", aCodComissao);
        if (processado == "S")
            throw EVistroError("Uma comissão processada não pode ser excluída.");
    }
}

std::vector<RResumoComissao> TdtmdlComissao::Resumo() { return ResumoComissao(m_conexao.adcnctnConexao()); }

QString TdtmdlComissao::DocumentoTitulo(int aCodigo, const QDate& aDataFim)
{
    // The width of two is a minimum and longer codes are not cut: employee 123 with a period
    // ending on 31/03/2024 gives "CM1230324".
    return QString("CM%1%2").arg(aCodigo, 2, 10, QChar('0')).arg(aDataFim.toString("MMyy"));
}

bool TdtmdlComissao::ProcessarComissao(int aCodComissao)
{
    PesquisarComissao(aCodComissao);
    if (clntdtstComissao.IsEmpty())
        throw EVistroError("Comissão não encontrada.");
    // Both refusals come before the dialog, so the user is not asked for a due date that could not
    // be used.
    if (clntdtstComissao.FieldByName("PROCESSADO")->AsString() == "S")
        throw EVistroError("Esta comissão já foi processada.");
    // Today is the date first offered, and one due date serves every title of the run.
    QDate vencimento = QDate::currentDate();
    if (!Util::GetData("Informe o vencimento da comissão.", vencimento))
        return false;
    const QDate inicio = clntdtstComissao.FieldByName("DATA_INICIO")->AsDateTime().date();
    const QDate fim = clntdtstComissao.FieldByName("DATA_FIM")->AsDateTime().date();
    const std::vector<RResumoComissao> resumo = Resumo();
    const QString observacao = QString("Comissão do Periodo: %1 a %2").arg(inicio.toString("dd/MM/yy"), fim.toString("dd/MM/yy"));

    DbSession& s = m_conexao.adcnctnConexao();
    // Every title and the mark in one transaction: a failure writes nothing, so processing
    // again never pays an employee twice.
    TransactionGuard t(s);
    // The check above ran before the dialog, so the run may have changed while the user was
    // answering. Marking comes before the titles, and any count other than one stops here with no
    // title written.
    QSqlQuery marca = s.Exec(sqlstComissao().SQL("SQL_MARCAR_PROCESSADO"), {{"COD_COMISSAO", aCodComissao}});
    if (marca.numRowsAffected() != 1)
        throw EVistroError("Esta comissão já foi processada.");
    // A negative total is skipped in the same way as a zero one.
    for (const RResumoComissao& r : resumo) {
        // Nothing to pay makes no title (a payable title needs a value).
        if (r.TotalComissao <= Currency())
            continue;
        // The title gets this module's connection so that its writes belong to the transaction
        // opened above.
        TTitulo titulo(ttPagar, &m_conexao);
        titulo.SetDoc(DocumentoTitulo(r.Codigo, fim));
        titulo.SetCodEmpresa(codEmpresa());
        titulo.SetNatureza("COMISSÕES");
        titulo.SetEmissao(Util::FormatarDataPortugues(QDate::currentDate()));
        titulo.SetVencimento(Util::FormatarDataPortugues(vencimento));
        titulo.SetFormaPagamento("DINHEIRO");
        titulo.SetValorNominal(r.TotalComissao);
        titulo.SetCodPessoa(r.CodFuncionario);
        titulo.SetObservacao(observacao);
        titulo.Gravar(true);
    }
    // An exception before this point leaves the guard uncommitted, which undoes the mark together
    // with the titles already written.
    t.Commit();
    // The mark was written by a direct statement and not through the dataset, so the row is read
    // again to show it.
    PesquisarComissao(aCodComissao);
    return true;
}
