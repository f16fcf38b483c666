/*
 * Finds gaps in the numbering of issued notes, voids numbers at SEFAZ and stores the answers in
 * the document archive with one record per number. ProcessarSequencia fills the gap list,
 * SelecionarItensInutilizacao marks it, and the InutilizarNumeracao without arguments voids the
 * marked rows; a typed range, a generated answer and imported files start from their own methods.
 * All these roads end in GravarFaixa, run in the same transaction as the archiving. They share the
 * open issuer row, which AbrirEmitente must load before ConfigurarComponente or any check reads
 * it, and the result list that AdicionarRetorno fills for the screen. Listing and export work on
 * what was stored.
 */
#include "nfe/events/Nfe.Inutiliza.Data.h"

#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "fiscal/SchemaValidator.h"
#include "fiscal/TextoSefaz.h"
#include "fiscal/XmlSafe.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/DbSession.h"
#include "host/data/Exceptions.h"
#include "host/services/Documento.h"
#include "host/services/Inutilizacao.h"
#include "host/util/Arquivos.h"
#include "host/util/Conversions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Folders.h"
#include "host/util/Segredo.h"
#include "host/util/SevenZip.h"
#include "host/util/Validators.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>

// Stands outside every namespace because Q_INIT_RESOURCE may not be used inside one. The call
// makes sure the embedded SQL file is registered even when this code is linked from a static
// library.
static void initResources()
{
    Q_INIT_RESOURCE(Nfe_Inutiliza_Data);
}

namespace {

// UTF-8 bytes, so every use has to go through QString::fromUtf8. This is the justification a gap
// row starts with; the user may replace it before voiding.
const char* const kJustificativaPadrao = "Falha de técnica de sistema";
// Shown in the result list in place of SEFAZ's own wording for each accepted number.
const char* const kRetornoHomologado = "Inutilização de número homologado";

// Pads on the left but never cuts: zeros(7, 3) gives "007", while zeros(1234, 3) stays "1234".
// Fixed-width names therefore depend on the values having been checked first.
QString zeros(qint64 n, int largura)
{
    return QString("%1").arg(n, largura, 10, QChar('0'));
}

// What SEFAZ's text type accepts: no line breaks or tabs (each becomes one blank), no blanks
// at either end. Runs of blanks stay as typed.
QString justificativaValida(const QString& texto)
{
    // Cleaned before it is measured, so blanks at the ends do not help to reach the minimum. The
    // callers must use the returned text, not the one they passed in.
    const QString t = ::TextoSefaz(texto);
    // Exactly 15 characters pass and 14 are refused; at the other end 255 pass and 256 are
    // refused.
    if (t.size() < 15)
        throw EVistroError("Informe a justificativa de inutilização com pelo menos 15 caracteres.");
    if (t.size() > 255)
        throw EVistroError("A justificativa de inutilização pode ter no máximo 255 caracteres.");
    return t;
}

// The limits are the widths used in the identifier: nine digits for a number and three for the
// series. Number 0 is refused but series 0 is allowed, and a range of one number has both ends
// equal. The upper limit of 999999999 also fits an int, which the later conversions from qint64
// rely on.
void validarFaixa(qint64 aNumeroInicial, qint64 aNumeroFinal, int aSerie)
{
    if (aNumeroInicial <= 0 || aNumeroFinal < aNumeroInicial || aNumeroFinal > 999999999)
        throw EVistroError(QString("Faixa de numeração inválida: %1 a %2.").arg(aNumeroInicial).arg(aNumeroFinal));
    if (aSerie < 0 || aSerie > 999)
        throw EVistroError(QString("Série inválida: %1.").arg(aSerie));
}

// The hourglass while gap detection runs; the normal cursor comes back on every road.
class TCursorEspera {
public:
    // Qt keeps override cursors on a stack, so each one set must be restored exactly once; m_ativo
    // remembers whether this object set one.
    TCursorEspera()
    {
        // Without a GUI application, as in a console program, there is no cursor to change; the
        // cast then gives null and both constructor and destructor do nothing.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            m_ativo = true;
        }
    }
    ~TCursorEspera()
    {
        if (m_ativo)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_ativo = false;
};

} // namespace

// ---------------------------------------------------------------------------- creation

TdtmdlNfeInutiliza::TdtmdlNfeInutiliza(QObject* aOwner, TdtmdlConexao* aConexao)
    : QObject(aOwner),
      m_conexao(aConexao ? *aConexao : dtmdlConexao()),
      sqlstNfe(SqlInutiliza()),
      adqryEmitente(m_conexao.adcnctnConexao(), "adqryEmitente"),
      adqryConsulta(m_conexao.adcnctnConexao(), "adqryConsulta"),
      adqryInutilizacao(m_conexao.adcnctnConexao(), "adqryInutilizacao"),
      dtstprvdrInutilizacao(&adqryInutilizacao, "dtstprvdrInutilizacao"),
      clntdtstInutilizacao("clntdtstInutilizacao"),
      adqryInutilizacaoLista(m_conexao.adcnctnConexao(), "adqryInutilizacaoLista"),
      adqrySeriesInu(m_conexao.adcnctnConexao(), "adqrySeriesInu"),
      clntdtstRetorno("clntdtstRetorno")
{
    setObjectName("dtmdlNfeInutiliza");
    // Station settings go in first; DataModuleCreate, called at the end, then sets the folders and
    // the layout version over them.
    AplicarConfiguracaoEstacao(acbrnfNfe.configuracoes());
    adqryEmitente.SQL()->SetText(sqlstNfe.SQL("SQL_EMITENTE"));
    adqrySeriesInu.SQL()->SetText(sqlstNfe.SQL("SQL_SERIES"));
    adqryInutilizacao.SQL()->SetText(sqlstNfe.SQL("SQL_PADRAO"));
    dtstprvdrInutilizacao.SetTableName("NFE_INUTILIZACAO");
    // Updates find their row by the key alone, so a change made meanwhile to another column does
    // not count as a conflict.
    dtstprvdrInutilizacao.SetUpdateMode(upWhereKeyOnly);
    clntdtstInutilizacao.SetProvider(&dtstprvdrInutilizacao);

    // The gap list: the table's columns plus the mark, which is never a column to write.
    TFieldDef selecionado = TFieldDef::Of("SELECIONADO", ftInteger);
    // With no provider flags the mark stays in memory and takes no part in the SQL that the
    // provider builds.
    selecionado.ProviderFlags = 0;
    clntdtstInutilizacao.AddField(selecionado);
    TFieldDef chave = TFieldDef::Of("COD_NFE_INUTILIZACAO", ftInteger);
    chave.Key = true;
    clntdtstInutilizacao.AddField(chave);
    clntdtstInutilizacao.AddField(TFieldDef::Of("COD_EMPRESA", ftInteger));
    TFieldDef numero = TFieldDef::Of("NUMERO", ftInteger);
    // Affects the display only: 42 is shown as 00042 while the field still holds 42.
    numero.DisplayFormat = "00000";
    numero.DisplayLabel = "Nº";
    clntdtstInutilizacao.AddField(numero);
    TFieldDef serie = TFieldDef::Of("SERIE", ftInteger);
    serie.DefaultValue = 1;
    serie.DisplayLabel = "Série";
    clntdtstInutilizacao.AddField(serie);
    TFieldDef tipoDoc = TFieldDef::Of("TIPO_DOC", ftInteger);
    tipoDoc.DefaultValue = 55;
    clntdtstInutilizacao.AddField(tipoDoc);
    TFieldDef observacao = TFieldDef::Of("DES_OBSERVACAO", ftString, 255);
    // The default fills each new row, so gap voiding has a justification of valid length even when
    // the user types nothing.
    observacao.DefaultValue = QString::fromUtf8(kJustificativaPadrao);
    observacao.DisplayLabel = "Justificativa";
    clntdtstInutilizacao.AddField(observacao);
    clntdtstInutilizacao.AddField(TFieldDef::Of("DATA", ftDateTime));
    TFieldDef status = TFieldDef::Of("STATUS", ftInteger);
    status.DefaultValue = 0;
    clntdtstInutilizacao.AddField(status);
    clntdtstInutilizacao.AddField(TFieldDef::Of("COD_GPR_DOCUMENTO", ftInteger));
    // Both handlers capture this; the dataset is a member of the same object, so the pointer holds
    // for as long as the dataset can call them.
    clntdtstInutilizacao.OnNewRecord = [this](TDataSet& ds) { clntdtstInutilizacaoNewRecord(ds); };
    clntdtstInutilizacao.OnReconcileError = [this](TClientDataSet& ds, const EDatabaseError& e, TUpdateKind k) {
        clntdtstInutilizacaoReconcileError(ds, e, k);
    };

    // The result list gets no provider: it lives in memory and is rebuilt for each run. The text
    // sizes below are the same limits that AdicionarRetorno cuts to, so a change here must be made
    // there too.
    TFieldDef retNumero = TFieldDef::Of("NUMERO", ftInteger);
    retNumero.DisplayFormat = "00000";
    TFieldDef retData = TFieldDef::Of("DATA_HORA", ftDateTime);
    retData.DisplayFormat = "dd/mm/yyyy hh:nn";
    clntdtstRetorno.AddField(TFieldDef::Of("STATUS", ftInteger));
    clntdtstRetorno.AddField(retNumero);
    clntdtstRetorno.AddField(retData);
    clntdtstRetorno.AddField(TFieldDef::Of("OBSERVACAO", ftString, 300));
    clntdtstRetorno.AddField(TFieldDef::Of("RETORNO", ftString, 300));
    clntdtstRetorno.AddField(TFieldDef::Of("ARQUIVO", ftString, 200));

    opndlgXml.filtro = QString::fromUtf8("Arquivo de inutilização|*.xml");
    opndlgXml.extensaoPadrao = "xml";

    DataModuleCreate();
}

TdtmdlNfeInutiliza::~TdtmdlNfeInutiliza() = default;

// Built on the first call and shared by every instance afterwards. The resource has to be
// registered before TSQLList opens its path, which is why both steps sit in the one initialiser.
const TSQLList& TdtmdlNfeInutiliza::SqlInutiliza()
{
    static const TSQLList lista = [] {
        initResources();
        return TSQLList(QStringLiteral(":/nfe/events/Nfe.Inutiliza.Data.sql"));
    }();
    return lista;
}

// Runs at the end of the constructor, once the station settings are in place.
void TdtmdlNfeInutiliza::DataModuleCreate()
{
    NFeComponentSettings& c = acbrnfNfe.configuracoes();
    c.pastaXml = Util::RetornaPastaDadosAplicativos() + Util::RetornaNomeAplicativo() + "/NFe";
    c.pastaInutilizacao = c.pastaXml + "/Inutilizacao/";
    c.versaoLayout = kNFeVersao;
    // Creates missing parent folders as well and does no harm when the folder already exists.
    QDir().mkpath(c.pastaInutilizacao);
}

// The moment the row is created becomes its date, and gap voiding later takes the year of the
// request from that date.
void TdtmdlNfeInutiliza::clntdtstInutilizacaoNewRecord(TDataSet& DataSet)
{
    DataSet.FieldByName("DATA")->SetAsDateTime(QDateTime::currentDateTime());
}

// Only tells the user; the rejected change is neither retried nor altered here.
void TdtmdlNfeInutiliza::clntdtstInutilizacaoReconcileError(TClientDataSet&, const EDatabaseError& E, TUpdateKind)
{
    Util::MensagemDlg(E.message(), Util::mtError, {Util::mbOK}, 0);
}

QString TdtmdlNfeInutiliza::TextoSefaz(const QString& aTexto)
{
    // The leading :: selects the free function. Without it the member would find its own name and
    // call itself without end.
    return ::TextoSefaz(aTexto);
}

// State, two-digit year, CNPJ, model, series and both numbers are joined without separators. With
// state 35, year 2024, series 1 and numbers 10 to 12 it gives "35", "24", the 14 CNPJ digits,
// "55", "001", "000000010", "000000012": 41 characters. Because of the % 100, years 2024 and 24
// give the same text, so callers may pass either form. The result names the answer files, so
// changing the layout would make existing files impossible to find.
QString TdtmdlNfeInutiliza::IdentificadorInutilizacao(int aCodigoUF, int aAno, const QString& aCnpj, int aSerie,
                                                      qint64 aNumeroInicial, qint64 aNumeroFinal)
{
    return zeros(aCodigoUF, 2) + zeros(aAno % 100, 2) + SomenteDigitos(aCnpj) + "55" + zeros(aSerie, 3)
        + zeros(aNumeroInicial, 9) + zeros(aNumeroFinal, 9);
}

// ---------------------------------------------------------------------------- issuer settings

void TdtmdlNfeInutiliza::AbrirEmitente(int aCodEmpresa)
{
    // The query is closed first so that it runs again with the new company. An unknown company
    // gives an open but empty dataset, not an error, so callers test IsEmpty.
    adqryEmitente.Close();
    adqryEmitente.Params()->ParamByName("COD_EMPRESA")->SetAsInteger(aCodEmpresa);
    adqryEmitente.Open();
    // Set only after a successful opening, so the code always belongs to a row set that was really
    // loaded.
    m_codEmpresaEmitente = aCodEmpresa;
}

// Copies the issuer row into the component's settings. AbrirEmitente has to run first, and again
// after a change of company, or the request would go out with another company's certificate and
// state.
void TdtmdlNfeInutiliza::ConfigurarComponente()
{
    if (!adqryEmitente.Active() || adqryEmitente.IsEmpty())
        throw EVistroError("A empresa não tem cidade e estado cadastrados: não é possível configurar o acesso à SEFAZ.");
    auto texto = [this](const char* nome) { return adqryEmitente.FieldByName(nome)->AsString(); };
    auto inteiro = [this](const char* nome) { return adqryEmitente.FieldByName(nome)->AsInteger(); };

    NFeComponentSettings& c = acbrnfNfe.configuracoes();
    // The certificate and proxy passwords are stored encrypted and are decrypted only on their way
    // into the settings.
    c.senhaCertificado = Segredo::Decifrar(texto("NFE_CERT_SENHA"));
    c.numeroSerieCertificado = texto("NFE_CERT_NUMERO");
    // A missing, zero or negative form of issue becomes 1; any positive value is passed on as
    // stored.
    c.tpEmis = inteiro("NFE_TIP_FORMA_EMIS") > 0 ? inteiro("NFE_TIP_FORMA_EMIS") : 1;
    c.tpAmb = NFeComponent::StrToTpAmb(QString::number(inteiro("NFE_TIP_AMB")));
    c.uf = texto("UF");
    c.proxyHost = texto("NFE_PROXY_HOST");
    c.proxyPorta = inteiro("NFE_PROXY_PORTA");
    c.proxyUsuario = texto("NFE_PROXY_USUARIO");
    c.proxySenha = Segredo::Decifrar(texto("NFE_PROXY_SENHA"));
    c.versaoLayout = kNFeVersao;
}

// ---------------------------------------------------------------------------- gap detection

bool TdtmdlNfeInutiliza::ProcessarSequencia(const QDateTime& aDataInicio, const QDateTime& aDataFim)
{
    TCursorEspera espera;
    const int empresa = TConfiguracao::GetInstance().CodEmpresa;
    // Whole days: the end day is included whatever time DATA_EMISSAO carries.
    const QDateTime inicio = aDataInicio.date().startOfDay();
    // The end is the first instant of the following day: a period from 1 to 3 May becomes 1 May
    // 00:00 to 4 May 00:00. A plain date as the end would lose everything issued during 3 May.
    const QDateTime fim = aDataFim.date().addDays(1).startOfDay();

    // The gap list is closed and reopened before anything is added, so the provider's query runs
    // afresh instead of new rows being put on top of the last run's.
    clntdtstInutilizacao.Close();
    adqryInutilizacao.SQL()->SetText(sqlstNfe.SQL("SQL_PADRAO"));
    clntdtstInutilizacao.Open();
    adqrySeriesInu.Close();
    adqrySeriesInu.Open();
    AbrirEmitente(empresa);

    TControlsGuard controles(clntdtstInutilizacao);
    // Each series is numbered independently, so the bounds and the used numbers are worked out
    // again for every one.
    for (adqrySeriesInu.First(); !adqrySeriesInu.Eof(); adqrySeriesInu.Next()) {
        const int serie = adqrySeriesInu.FieldByName("SERIE")->AsInteger();
        const auto faixa = m_conexao.ExecutarConsulta(sqlstNfe.SQLFormat("SQL_INI_FIM", {empresa, inicio, fim, serie}));
        const qint64 ini = faixa->FieldByName("INI")->AsLargeInt();
        const qint64 ult = faixa->FieldByName("FIM")->AsLargeInt();
        // A series with no note in the period has no first number; the empty field reads as 0 and
        // the series is skipped.
        if (ini <= 0)
            continue;

        // One set collects the numbers of both queries below, so a number found by both counts
        // once and the gap loop needs only one lookup per number.
        QSet<qint64> excluidos;
        const TSQLFormatado onde = sqlstNfe.SQLFormat("WHERE_NUMERO", {empresa, ini, ult, serie});
        const auto registrados = m_conexao.ExecutarConsulta(
            sqlstNfe.SQLFormat("SQL_CONSULTA", {TrustedSql(onde.Sql + sqlstNfe.SQL("WHERE_ARQUIVADA"))}));
        for (registrados->First(); !registrados->Eof(); registrados->Next())
            excluidos.insert(registrados->FieldByName("NUMERO")->AsLargeInt());
        const auto emitidos = m_conexao.ExecutarConsulta(sqlstNfe.SQLFormat("SQL_NUMERO", {empresa, inicio, fim, serie}));
        for (emitidos->First(); !emitidos->Eof(); emitidos->Next())
            excluidos.insert(emitidos->FieldByName("NUMERO")->AsLargeInt());

        // Whatever lies between the bounds and is not in the set is a gap. With ini 10, ult 14 and
        // 10, 12 and 14 in the set, rows are added for 11 and 13. Numbers before the first or
        // after the last note of the period are never considered.
        for (qint64 n = ini; n <= ult; ++n) {
            if (excluidos.contains(n))
                continue;
            clntdtstInutilizacao.Append();
            // Gaps start out marked, so voiding them all needs no further step and the user only
            // has to unmark exceptions.
            clntdtstInutilizacao.FieldByName("SELECIONADO")->SetAsInteger(1);
            clntdtstInutilizacao.FieldByName("COD_EMPRESA")->SetAsInteger(empresa);
            clntdtstInutilizacao.FieldByName("NUMERO")->SetAsInteger(n);
            clntdtstInutilizacao.FieldByName("SERIE")->SetAsInteger(serie);
            // Provisional key: the number (rows of several series may share it).
            clntdtstInutilizacao.FieldByName("COD_NFE_INUTILIZACAO")->SetAsInteger(n);
            clntdtstInutilizacao.FieldByName("TIPO_DOC")->SetAsInteger(55);
            clntdtstInutilizacao.Post();
        }
    }
    clntdtstInutilizacao.First();
    // False means no gap was found in any series; the list is then open but empty.
    return clntdtstInutilizacao.RecordCount() > 0;
}

// Sets or clears the mark on every row and returns to the row the user was on. A list that was
// never opened is left alone.
void TdtmdlNfeInutiliza::SelecionarItensInutilizacao(bool aSelecionar)
{
    if (!clntdtstInutilizacao.Active())
        return;
    // Settles an edit in progress before the bookmark is taken and the loop moves away from the
    // row.
    clntdtstInutilizacao.CheckBrowseMode();
    // A bookmark, not the key: keys repeat across series.
    const TBookmark atual = clntdtstInutilizacao.GetBookmark();
    {
        TControlsGuard controles(clntdtstInutilizacao);
        for (clntdtstInutilizacao.First(); !clntdtstInutilizacao.Eof(); clntdtstInutilizacao.Next()) {
            clntdtstInutilizacao.Edit();
            clntdtstInutilizacao.FieldByName("SELECIONADO")->SetAsInteger(aSelecionar ? 1 : 0);
            clntdtstInutilizacao.Post();
        }
        // Still inside the guard's block, so the screen is released only after the cursor is back.
        // The test covers a list with no row to return to.
        if (clntdtstInutilizacao.BookmarkValid(atual))
            clntdtstInutilizacao.GotoBookmark(atual);
    }
}

// ---------------------------------------------------------------------------- answers

QString TdtmdlNfeInutiliza::RetornarInutilizacao(const QString& aUF, const QString& aCnpj, int aSerie,
                                                 int aNumeroInicial, int aNumeroFinal)
{
    // The file name is rebuilt from the same parts that named the answer, with the current year.
    // An empty result means that no accepted answer is on disk and a request must be sent;
    // otherwise the path is returned.
    const QString id = IdentificadorInutilizacao(Util::RetornaCodigoUF(aUF), QDate::currentDate().year(), aCnpj,
                                                 aSerie, aNumeroInicial, aNumeroFinal);
    const QString caminho = QDir(PastaInutilizacao()).filePath(id + "-inu.xml");
    if (!QFileInfo::exists(caminho))
        return {};
    try {
        // Only an accepted answer is reused. A refusal left on disk must not block a new attempt,
        // since its cause may have been removed.
        if (ReadRetInutNFe(RetornaTextoArquivo(caminho)).homologada())
            return caminho;
    } catch (const std::exception&) {
        // An unreadable earlier answer is not reused: the request is sent.
    }
    return {};
}

// Brings an answer from disk into the same form as a fresh one from SolicitarInutilizacao, so the
// callers need not know which they hold.
TdtmdlNfeInutiliza::Resposta TdtmdlNfeInutiliza::LerRespostaArquivo(const QString& aArquivo)
{
    Resposta r;
    r.xml = RetornaTextoArquivo(aArquivo);
    r.nome = QFileInfo(aArquivo).fileName();
    // Takes the last eight characters off without looking at them, so the name must end in
    // "-inu.xml". The suffix comes back when ArquivarInutilizacao builds the stored name.
    r.nome.chop(QStringLiteral("-inu.xml").size());
    const NFeRetInut ret = ReadRetInutNFe(r.xml);
    r.cStat = ret.cStat;
    r.xMotivo = ret.xMotivo;
    r.dhRecbto = ret.dhRecbto;
    return r;
}

// Every check, including the one on the justification inside the argument list, happens before the
// component is called, so invalid input never reaches SEFAZ. The result carries SEFAZ's status and
// reason as received; judging them is left to the caller.
TdtmdlNfeInutiliza::Resposta TdtmdlNfeInutiliza::SolicitarInutilizacao(const QString& aCnpj, const QString& aJustificativa,
                                                                      int aAno, int aModelo, int aSerie,
                                                                      int aNumeroInicial, int aNumeroFinal)
{
    validarFaixa(aNumeroInicial, aNumeroFinal, aSerie);
    if (aModelo != 55 && aModelo != 65)
        throw EVistroError(QString("Modelo de documento inválido: %1.").arg(aModelo));
    const RetornoInutilizacao ret = acbrnfNfe.Inutiliza(aCnpj, justificativaValida(aJustificativa), aAno, aModelo,
                                                        aSerie, aNumeroInicial, aNumeroFinal);
    Resposta r;
    r.xml = ret.xmlRetorno;
    // The identifier comes without a suffix, just as LerRespostaArquivo leaves it.
    r.nome = ret.identificador;
    r.cStat = ret.retorno.cStat;
    r.xMotivo = ret.retorno.xMotivo;
    r.dhRecbto = ret.retorno.dhRecbto;
    return r;
}

// Adds one line to the result list, opening the list when the caller has not. aStatus is SEFAZ's
// code, or 0 for a failure that has no such code.
void TdtmdlNfeInutiliza::AdicionarRetorno(int aNumero, int aStatus, const QString& aRetorno, const QDateTime& aDataHora,
                                          const QString& aObservacao, const QString& aArquivo)
{
    if (!clntdtstRetorno.Active())
        IniciarDataSet(clntdtstRetorno);
    // Code 102 is SEFAZ's "number voided". It is reduced to STATUS 1, and every other code to 0,
    // so the original code is not kept in the list.
    const bool homologada = aStatus == 102;
    // An accepted number without an observation shows SEFAZ's reason instead, as import does by
    // passing an empty text. A refused one keeps its blank, because the reason already appears
    // under RETORNO.
    const QString observacao = homologada && aObservacao.trimmed().isEmpty() ? aRetorno : aObservacao;
    clntdtstRetorno.Append();
    clntdtstRetorno.FieldByName("NUMERO")->SetAsInteger(aNumero);
    // Without a valid time the field stays empty, which is what a number that failed before any
    // answer shows.
    if (aDataHora.isValid())
        clntdtstRetorno.FieldByName("DATA_HORA")->SetAsDateTime(aDataHora);
    clntdtstRetorno.FieldByName("OBSERVACAO")->SetAsString(observacao.left(300));
    clntdtstRetorno.FieldByName("STATUS")->SetAsInteger(homologada ? 1 : 0);
    clntdtstRetorno.FieldByName("RETORNO")->SetAsString(
        (homologada ? QString::fromUtf8(kRetornoHomologado) : aRetorno).left(300));
    clntdtstRetorno.FieldByName("ARQUIVO")->SetAsString(QFileInfo(aArquivo).fileName().left(200));
    clntdtstRetorno.Post();
}

QByteArray TdtmdlNfeInutiliza::RetornaTextoArquivo(const QString& aArquivo)
{
    return Util::LerArquivo(aArquivo);
}

// A single fixed name: each answer overwrites the one before, so the file must be archived before
// the next is written. The file name is appended directly, so the folder text has to end in a
// separator.
QString TdtmdlNfeInutiliza::GetInutXML() const
{
    return Util::RetornaPastaTemporaria() + "Inut.xml";
}

// ---------------------------------------------------------------------------- archive and records

int TdtmdlNfeInutiliza::ArquivarDocumento(const QString& aArquivo, const QString& aNome)
{
    return TDDocumento(&m_conexao).ArquivarDocumento(aArquivo, aNome);
}

// The archive takes a file, not bytes, so the answer passes through the temporary file. The
// document group returned is what links the number records to this answer.
int TdtmdlNfeInutiliza::ArquivarInutilizacao(const QByteArray& aXml, const QString& aNome)
{
    // Stored as it came (UTF-8, as the document declares).
    const QString arquivo = GetInutXML();
    Util::GravarArquivo(arquivo, aXml);
    return ArquivarDocumento(arquivo, aNome + "-inu.xml");
}

bool TdtmdlNfeInutiliza::InutilizacaoJaExiste(int aCodEmpresa, int aNumeroInicial, int aNumeroFinal, int aSerie)
{
    const TSQLFormatado onde = sqlstNfe.SQLFormat("WHERE_NUMERO", {aCodEmpresa, aNumeroInicial, aNumeroFinal, aSerie});
    const auto q = m_conexao.ExecutarConsulta(
        sqlstNfe.SQLFormat("SQL_CONSULTA", {TrustedSql(onde.Sql + sqlstNfe.SQL("WHERE_ARQUIVADA"))}));
    return !q->IsEmpty();
}

// Brings the records of a whole range up to date: missing numbers are inserted and existing ones
// are only pointed at the new document group. With 5 to 8 requested and 6 already recorded, 5, 7
// and 8 are inserted and 6 keeps its status, date and text. Running it twice therefore adds no
// duplicates.
void TdtmdlNfeInutiliza::GravarFaixa(int aCodEmpresa, int aSerie, int aNumeroInicial, int aNumeroFinal, int aStatus,
                                     int aModelo, const QDateTime& aData, const QString& aObservacao,
                                     int aCodGrpDocumento)
{
    DbSession& sessao = m_conexao.adcnctnConexao();
    // An exception anywhere below leaves the method before Commit, so a range is not confirmed
    // half written.
    TransactionGuard transacao(sessao);
    QSet<qint64> registrados;
    const auto q = m_conexao.ExecutarConsulta(
        sqlstNfe.SQLFormat("SQL_INU_FAIXA", {aCodEmpresa, aSerie, aNumeroInicial, aNumeroFinal}));
    for (q->First(); !q->Eof(); q->Next())
        registrados.insert(q->FieldByName("NUMERO")->AsLargeInt());
    // A number recorded before keeps its row; only its document group changes.
    if (!registrados.isEmpty() && aCodGrpDocumento > 0)
        m_conexao.ExecutarComando(sqlstNfe.SQLFormat(
            "SQL_ATUALIZA_GRUPO", {aCodGrpDocumento, aCodEmpresa, aSerie, aNumeroInicial, aNumeroFinal}));
    // Worked out once, before the loop, so all new rows of a range carry the same time. An invalid
    // date becomes the current moment.
    const QString data = (aData.isValid() ? aData : QDateTime::currentDateTime()).toString("dd/MM/yyyy HH:mm:ss");
    for (qint64 n = aNumeroInicial; n <= aNumeroFinal; ++n) {
        if (registrados.contains(n))
            continue;
        // A new object for each number, so nothing from the previous insert, such as its key, is
        // carried over.
        TDInutilizacao linha(&m_conexao);
        linha.CodEmpresa = aCodEmpresa;
        linha.CodGprDocumento = aCodGrpDocumento;
        linha.Numero = int(n);
        linha.Status = aStatus;
        linha.Modelo = aModelo;
        linha.SetObservacao(aObservacao);
        linha.SetDataSaida(data);
        linha.SetSerie(aSerie);
        linha.Inserir();
    }
    transacao.Commit();
}

// A single number is a range whose two ends are equal, so the rule about existing rows applies
// here too.
void TdtmdlNfeInutiliza::GravarInutilizacao(int aCodEmpresa, int aNumero, int aSerie, int aStatus, int aModelo,
                                            const QDateTime& aData, const QString& aObservacao, int aCodGrpDocumento)
{
    GravarFaixa(aCodEmpresa, aSerie, aNumero, aNumero, aStatus, aModelo, aData, aObservacao, aCodGrpDocumento);
}

int TdtmdlNfeInutiliza::ArquivarEGravar(const Resposta& aResposta, int aCodEmpresa, int aSerie, int aNumeroInicial,
                                        int aNumeroFinal, int aStatus, int aModelo, const QDateTime& aData,
                                        const QString& aObservacao)
{
    // The answer and its numbers are kept together or not at all; the answer file stays in
    // the voiding folder, so a failed recording is redone without a new request.
    TransactionGuard transacao(m_conexao.adcnctnConexao());
    // Archiving comes first because the number records need the group it returns.
    const int grupo = ArquivarInutilizacao(aResposta.xml, aResposta.nome);
    GravarFaixa(aCodEmpresa, aSerie, aNumeroInicial, aNumeroFinal, aStatus, aModelo, aData, aObservacao, grupo);
    transacao.Commit();
    return grupo;
}

// ---------------------------------------------------------------------------- voiding

void TdtmdlNfeInutiliza::InutilizarNumeracao()
{
    // Voids the marked gaps one at a time, each with its own request and its own transaction, and
    // leaves one result line per marked number.
    const int empresa = TConfiguracao::GetInstance().CodEmpresa;
    // The issuer row gap detection left open, when it is the current company's.
    if (!adqryEmitente.Active() || m_codEmpresaEmitente != empresa)
        AbrirEmitente(empresa);
    auto progresso = Util::CriarProgresso();
    progresso->Iniciar();
    ConfigurarComponente();
    // Emptied even when there turns out to be nothing to void, so the screen does not show the
    // previous run's results.
    IniciarDataSet(clntdtstRetorno);
    if (!clntdtstInutilizacao.Active()) {
        progresso->Finalizar();
        return;
    }
    // Settles the row being edited, so a mark or justification just typed counts in this run.
    clntdtstInutilizacao.CheckBrowseMode();

    const QString uf = adqryEmitente.FieldByName("UF")->AsString();
    const QString cnpj = Util::RemoverCaracterSpeciais(adqryEmitente.FieldByName("DES_CNPJ")->AsString());
    const int total = clntdtstInutilizacao.RecordCount();
    int posicao = 0;
    TControlsGuard controles(clntdtstInutilizacao);
    for (clntdtstInutilizacao.First(); !clntdtstInutilizacao.Eof(); clntdtstInutilizacao.Next()) {
        // Counts unmarked rows too, because the total does; otherwise the bar would not reach its
        // end.
        ++posicao;
        auto f = [this](const char* nome) { return clntdtstInutilizacao.FieldByName(nome); };
        const int n = f("NUMERO")->AsInteger();
        progresso->SetOperacao("Inutilizando NFe");
        progresso->SetTempo(zeros(n, 6) + "...");
        progresso->Atualizar(posicao, total);
        if (f("SELECIONADO")->AsInteger() != 1)
            continue;

        const int serie = f("SERIE")->AsInteger();
        const QString observacao = f("DES_OBSERVACAO")->AsString();
        // The date supplies the year of the request as well as the date of the record, so a row
        // without one takes the current moment.
        const QDateTime data = f("DATA")->AsDateTime().isValid() ? f("DATA")->AsDateTime() : QDateTime::currentDateTime();
        QString texto;
        int status = 0;
        QDateTime recebimento;
        // One number's failure, at SEFAZ or in the archive, does not stop the others.
        try {
            // An accepted answer already on disk is used instead of asking SEFAZ again for a
            // number it has voided. This is how a run that failed while recording is completed by
            // the next one.
            const QString anterior = RetornarInutilizacao(uf, cnpj, serie, n, n);
            const Resposta r = anterior.isEmpty()
                ? SolicitarInutilizacao(cnpj, observacao, data.date().year(), 55, serie, n, n)
                : LerRespostaArquivo(anterior);
            ArquivarEGravar(r, f("COD_EMPRESA")->AsInteger(), serie, n, n, f("STATUS")->AsInteger(),
                            f("TIPO_DOC")->AsInteger(), data, ::TextoSefaz(observacao));
            // Taken over only after the recording has succeeded. If that fails, the line shows the
            // error text and no time of receipt, even though SEFAZ may have answered.
            texto = r.xMotivo;
            status = r.cStat;
            recebimento = r.dhRecbto;
        } catch (const ESilentAbort&) {
            // An abort ends the whole run instead of becoming a result line. Numbers handled
            // before it stay recorded, since each was committed separately.
            throw;
        } catch (const std::exception& e) {
            texto = MensagemDe(e);
            status = 0;
        }
        AdicionarRetorno(n, status, texto, recebimento, observacao, QString());
    }
    progresso->Finalizar();
}

// Voids a typed range with a single request and one answer document for all its numbers. Outcomes
// are reported in message boxes, and the result list is not touched.
void TdtmdlNfeInutiliza::InutilizarNumeracao(int aNumeroInicial, int aNumeroFinal, int aSerie, int aModelo,
                                             const QString& aJustificativa)
{
    const int empresa = TConfiguracao::GetInstance().CodEmpresa;
    // Outside the try block: a missing issuer or setting reaches the caller as an exception, while
    // failures further down are shown in the message at the end.
    AbrirEmitente(empresa);
    ConfigurarComponente();
    auto progresso = Util::CriarProgresso();
    progresso->Iniciar();
    progresso->SetOperacao("Inutilizando NFe");
    progresso->SetTempo(QString::fromUtf8("De %1 à %2...").arg(zeros(aNumeroInicial, 6), zeros(aNumeroFinal, 6)));
    const QString cnpj = Util::RemoverCaracterSpeciais(adqryEmitente.FieldByName("DES_CNPJ")->AsString());
    try {
        if (InutilizacaoJaExiste(empresa, aNumeroInicial, aNumeroFinal, aSerie)) {
            progresso->Finalizar();
            Util::MensagemDlg(QString::fromUtf8("Faixa de numeração já foi inutilizada anteriormente."),
                              Util::mtInformation, {Util::mbOK}, 0);
            return;
        }
        // Checked even when a stored answer will be used, because the cleaned text is also written
        // to the number records.
        const QString justificativa = justificativaValida(aJustificativa);
        const QString anterior = RetornarInutilizacao(adqryEmitente.FieldByName("UF")->AsString(), cnpj, aSerie,
                                                      aNumeroInicial, aNumeroFinal);
        const Resposta r = anterior.isEmpty()
            ? SolicitarInutilizacao(cnpj, justificativa, QDate::currentDate().year(), aModelo, aSerie, aNumeroInicial,
                                    aNumeroFinal)
            : LerRespostaArquivo(anterior);
        ArquivarEGravar(r, empresa, aSerie, aNumeroInicial, aNumeroFinal, r.cStat, aModelo,
                        QDate::currentDate().startOfDay(), justificativa);
        // The progress window is closed before each message, so it does not stay open behind the
        // dialog.
        progresso->Finalizar();
        Util::MensagemDlg(QString::fromUtf8("Numeração inutilizada com sucesso."), Util::mtInformation, {Util::mbOK}, 0);
    } catch (const ESilentAbort&) {
        throw;
    } catch (const std::exception& e) {
        progresso->Finalizar();
        Util::MensagemDlg(QString::fromUtf8("Não foi possível inutilizar a numeração %1 à %2.\r\n%3")
                              .arg(zeros(aNumeroInicial, 5), zeros(aNumeroFinal, 5), MensagemDe(e)),
                          Util::mtError, {Util::mbOK}, 0);
    }
}

// ---------------------------------------------------------------------------- generated answer

void TdtmdlNfeInutiliza::GerarXmlInutilizada(int aSerie, int aNumeroInicial, int aNumeroFinal,
                                             const QDateTime& adhRecebimento, const QString& aProtocolo)
{
    // Builds an answer document from typed data for a range whose processed file is in the voiding
    // folder, then archives and records it as the other roads do. Everything typed is checked
    // before any file is read.
    const int empresa = TConfiguracao::GetInstance().CodEmpresa;
    AbrirEmitente(empresa);
    if (adqryEmitente.IsEmpty())
        throw EVistroError("A empresa não tem cidade e estado cadastrados.");
    validarFaixa(aNumeroInicial, aNumeroFinal, aSerie);
    if (!adhRecebimento.isValid())
        throw EVistroError("Informe a data e a hora de recebimento da inutilização.");
    const QString protocolo = aProtocolo.trimmed();
    // Static, so the pattern is compiled once. The anchors demand the whole text: 14 or 16 digits,
    // or a blank in the middle, are refused.
    static const QRegularExpression quinzeDigitos("^[0-9]{15}$");
    if (!quinzeDigitos.match(protocolo).hasMatch())
        throw EVistroError("Informe o número do protocolo da inutilização (15 dígitos).");

    const QString uf = adqryEmitente.FieldByName("UF")->AsString();
    const QString cnpj = SomenteDigitos(adqryEmitente.FieldByName("DES_CNPJ")->AsString());
    const int cUF = Util::RetornaCodigoUF(uf);
    // The year of the answer names it, as SEFAZ's year of the request did.
    const int ano = adhRecebimento.date().year() % 100;
    const QString id = IdentificadorInutilizacao(cUF, ano, cnpj, aSerie, aNumeroInicial, aNumeroFinal);
    const QString processado = QDir(PastaInutilizacao()).filePath(id + "-procInutNFe.xml");
    if (!QFileInfo::exists(processado)) {
        Util::MensagemDlg(QString::fromUtf8("Não foi encontrado o arquivo processado da inutilização desta faixa "
                                            "(%1-procInutNFe.xml).").arg(id),
                          Util::mtInformation, {Util::mbOK}, 0);
        // Nothing has been archived or recorded at this point, so the user can supply the file and
        // start again.
        return;
    }
    QString verAplic;
    try {
        // Only the application version is taken from the processed file; the other values come
        // from the issuer row and the arguments.
        verAplic = ReadRetInutNFe(RetornaTextoArquivo(processado)).verAplic;
    } catch (const std::exception&) {
        // No answer inside: the schema check below refuses the empty application version.
    }
    // Only 1 counts as production; a missing or unknown setting yields 2, the test environment.
    const int tpAmb = adqryEmitente.FieldByName("NFE_TIP_AMB")->AsInteger() == 1 ? 1 : 2;
    // The date and time typed are taken as local time of the issuer's state, not of this computer,
    // so the offset written in the document is that state's.
    const QDateTime recebimento(adhRecebimento.date(), adhRecebimento.time(), FusoHorarioUF(uf));

    // Every value is escaped where it enters the document; nothing is decoded afterwards.
    const QString xml = sqlstNfe.SQL("XML_INUTILIZACAO")
                            .arg(QString(kNFeVersao), QString(kNFeNamespace), QString::number(tpAmb),
                                 verAplic.toHtmlEscaped(), QString::number(cUF), zeros(ano, 2), cnpj,
                                 QString::number(aSerie), QString::number(aNumeroInicial),
                                 QString::number(aNumeroFinal), FormatNFeDateTime(recebimento), protocolo);
    const QByteArray documento = xml.toUtf8();
    const QString schemas = acbrnfNfe.configuracoes().pastaSchemas;
    // The schema check runs only when a schema folder is configured. It comes before archiving, so
    // a document it refuses is never stored.
    if (!schemas.trimmed().isEmpty())
        SchemaValidator(schemas).Validate(documento, "retInutNFe_v3.10.xsd");

    Resposta r;
    r.xml = documento;
    r.nome = id;
    // Recorded with status 102 and model 55, under the typed time of receipt.
    ArquivarEGravar(r, empresa, aSerie, aNumeroInicial, aNumeroFinal, 102, 55, adhRecebimento,
                    "Falha de tecnica de sistema");
}

// ---------------------------------------------------------------------------- import

QString TdtmdlNfeInutiliza::VerificarRespostaImportada(const NFeRetInut& aRetorno, const QByteArray& aXml)
{
    // Returns an empty text when the file may be imported, otherwise the reason for refusing it.
    // It compares against the issuer row, so AbrirEmitente must have run for the current company.
    if (adqryEmitente.IsEmpty())
        return "A empresa não tem cidade e estado cadastrados.";
    const QString cnpj = SomenteDigitos(adqryEmitente.FieldByName("DES_CNPJ")->AsString());
    // Both sides are reduced to digits, so punctuation in the registered CNPJ makes no difference.
    if (SomenteDigitos(aRetorno.CNPJ) != cnpj)
        return QString("O arquivo é de outra empresa (CNPJ %1).").arg(aRetorno.CNPJ);
    const int cUF = Util::RetornaCodigoUF(adqryEmitente.FieldByName("UF")->AsString());
    if (aRetorno.cUF != cUF)
        return QString("O arquivo é de outro estado (código %1).").arg(aRetorno.cUF);
    const int tpAmb = adqryEmitente.FieldByName("NFE_TIP_AMB")->AsInteger();
    // Compared only when the company has a definite environment, 1 or 2; with any other setting,
    // files of both are accepted.
    if ((tpAmb == 1 || tpAmb == 2) && aRetorno.tpAmb != tpAmb)
        return QString("O arquivo é de outro ambiente da SEFAZ (%1).")
            .arg(aRetorno.tpAmb == 1 ? QString::fromUtf8("produção") : QString::fromUtf8("homologação"));
    if (aRetorno.mod != 55 && aRetorno.mod != 65)
        return QString("Modelo de documento inválido no arquivo: %1.").arg(aRetorno.mod);
    try {
        // The shared check reports by exception, and here that becomes a text so one bad file does
        // not stop the others. Passing it also guarantees that the numbers fit an int when the
        // importer converts them.
        validarFaixa(aRetorno.nNFIni, aRetorno.nNFFin, aRetorno.serie);
    } catch (const EVistroError& e) {
        return e.message();
    }
    // A processed document must pair the answer with its own request.
    XmlDoc doc = ParseXmlSafe(aXml);
    // A bare answer carries no request, so there is nothing to compare and it passes at this
    // point.
    if (XmlName(doc.root()) == "procInutNFe") {
        const NFeInut pedido = ReadProcInutNFe(aXml).inutNFe;
        if (SomenteDigitos(pedido.CNPJ) != cnpj || pedido.mod != aRetorno.mod || pedido.serie != aRetorno.serie
            || pedido.nNFIni != aRetorno.nNFIni || pedido.nNFFin != aRetorno.nNFFin)
            return "O pedido do arquivo não confere com a resposta da SEFAZ.";
    }
    return {};
}

bool TdtmdlNfeInutiliza::ImportarInutilizacao()
{
    // False means only that no file was chosen. Once files are chosen the result is true even if
    // every one is refused; the details are in the result list.
    const QStringList arquivos = Util::AbrirArquivos(opndlgXml);
    if (arquivos.isEmpty())
        return false;
    IniciarDataSet(clntdtstRetorno);
    auto progresso = Util::CriarProgresso();
    progresso->Iniciar();
    const int empresa = TConfiguracao::GetInstance().CodEmpresa;
    AbrirEmitente(empresa);

    for (int k = 0; k < arquivos.size(); ++k) {
        const QString& arquivo = arquivos.at(k);
        progresso->SetOperacao(QString("Exportando %1/%2").arg(k + 1).arg(arquivos.size()));
        const QByteArray xml = RetornaTextoArquivo(arquivo);
        const NFeRetInut ret = ReadRetInutNFe(xml);
        // An answer that SEFAZ did not accept voids nothing: it gets one line with its code and
        // reason, under the first number of its range, and is not archived.
        if (!ret.homologada()) {
            AdicionarRetorno(int(ret.nNFIni), ret.cStat, ret.xMotivo, ret.dhRecbto, QString(), arquivo);
            continue;
        }
        // Checked before anything changes: a refused file stores nothing.
        const QString recusa = VerificarRespostaImportada(ret, xml);
        if (!recusa.isEmpty()) {
            // Status 0 marks the line as not accepted although SEFAZ's answer was positive, since
            // the refusal was made here.
            AdicionarRetorno(int(ret.nNFIni), 0, recusa, ret.dhRecbto, QString(), arquivo);
            continue;
        }
        // The archive name is built from the checked fields, never taken from the file.
        const QString nome = IdentificadorInutilizacao(ret.cUF, ret.ano, ret.CNPJ, ret.serie, ret.nNFIni, ret.nNFFin);
        {
            // One transaction per file: the document and its number records are stored together,
            // and a later file's failure does not undo them.
            TransactionGuard transacao(m_conexao.adcnctnConexao());
            const int grupo = ArquivarDocumento(arquivo, nome + "-inu.xml");
            GravarFaixa(empresa, ret.serie, int(ret.nNFIni), int(ret.nNFFin), 0, ret.mod, QDateTime::currentDateTime(),
                        ret.xMotivo, grupo);
            transacao.Commit();
        }
        // Both ends belong to the range, hence the + 1: numbers 10 to 12 are three.
        const qint64 quantidade = ret.nNFFin - ret.nNFIni + 1;
        for (qint64 n = ret.nNFIni; n <= ret.nNFFin; ++n) {
            progresso->Atualizar(int(n - ret.nNFIni + 1), int(quantidade));
            // The empty observation makes AdicionarRetorno show SEFAZ's reason there.
            AdicionarRetorno(int(n), 102, ret.xMotivo, ret.dhRecbto, QString(), arquivo);
        }
    }
    progresso->Finalizar();
    return true;
}

// ---------------------------------------------------------------------------- export and list

void TdtmdlNfeInutiliza::ExportarInutilizacao(const QStringList& aListaGruposDocumento, int aTipo)
{
    // Type 0 copies the files one by one and type 1 packs them into a single archive. Any other
    // value is refused before the user is asked for a folder.
    if (aTipo != 0 && aTipo != 1)
        throw EVistroError(QString("Tipo de exportação inválido: %1.").arg(aTipo));
    QString pasta = Util::SelecionarPasta("Seleciona a pasta de destino");
    if (pasta.isEmpty())
        return;
    pasta = QDir(pasta).absolutePath() + '/';

    auto progresso = Util::CriarProgresso();
    progresso->Iniciar();
    progresso->SetOperacao("Exportando");
    QStringList arquivos;
    TDDocumento documentos(&m_conexao);
    for (int i = 0; i < aListaGruposDocumento.size(); ++i) {
        progresso->Atualizar(i + 1, aListaGruposDocumento.size());
        bool ok = false;
        const int grupo = aListaGruposDocumento.at(i).trimmed().toInt(&ok);
        // Entries that are not positive whole numbers are passed over without a message.
        if (!ok || grupo <= 0)
            continue;
        // Each group in a folder of its own, so equal stored names never overwrite each other.
        QString caminho = Util::RetornaPastaTemporaria() + QString("inut-exportacao/%1/").arg(grupo);
        // caminho goes in as a folder and is used afterwards as the path of the file, so the call
        // has to complete it. A group whose document cannot be fetched is left out.
        if (documentos.ObterDocumento(caminho, grupo, 0))
            arquivos << caminho;
    }
    progresso->SetOperacao(QString::fromUtf8("Concluindo exportação..."));
    // When nothing could be fetched the method ends without writing a file and without the success
    // message.
    if (arquivos.isEmpty()) {
        progresso->Finalizar();
        return;
    }
    if (aTipo == 0) {
        for (const QString& arquivo : arquivos)
            Util::GravarArquivo(pasta + QFileInfo(arquivo).fileName(), RetornaTextoArquivo(arquivo));
    } else {
        // The name holds only the day, such as "Inut 05-03-24.7z", so two exports on one day to
        // the same folder use the same file name.
        Util::Compactar7z(arquivos, pasta + "Inut " + QDate::currentDate().toString("dd-MM-yy") + ".7z");
    }
    progresso->Finalizar();
    Util::MensagemDlg("Os arquivos foram exportados com sucesso.", Util::mtInformation, {Util::mbOK}, 0);
}

// Both list searches end here and differ only in their condition. The open dataset is the result,
// and the screen reads it from there.
void TdtmdlNfeInutiliza::ReabrirLista(const TSQLFormatado& aCondicao)
{
    TSQLFormatado sql = sqlstNfe.SQLFormat("SQL_CONSULTA", {TrustedSql(aCondicao.Sql)});
    // Only the text of the condition goes into the statement, so its parameters are added
    // separately; without this line its placeholders would have no values.
    sql.Parametros.insert(aCondicao.Parametros);
    // Closed before the new statement is applied, since the text of an open query cannot be
    // changed without closing it.
    adqryInutilizacaoLista.Close();
    sql.Aplicar(adqryInutilizacaoLista);
    adqryInutilizacaoLista.Open();
}

void TdtmdlNfeInutiliza::ListarInutilizacao(int aCodEmpresa, const QDateTime& aDataInicio, const QDateTime& aDataFim)
{
    // DATA carries the time of recording: the end day is included whole.
    ReabrirLista(sqlstNfe.SQLFormat("WHERE_DATA", {aCodEmpresa, aDataInicio.date().startOfDay(),
                                                   aDataFim.date().addDays(1).startOfDay()}));
}

void TdtmdlNfeInutiliza::ListarInutilizacao(int aCodEmpresa, int aNumeroInicio, int NumeroFim)
{
    // Every series: the list screen asks for numbers only.
    ReabrirLista(sqlstNfe.SQLFormat("WHERE_NUMERO_LISTA", {aCodEmpresa, aNumeroInicio, NumeroFim}));
}
