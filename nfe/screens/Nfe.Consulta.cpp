/*
 * Searches the engine's NF-e listing and starts batch or single-row operations on the rows chosen
 * in it. A search hands the criteria of the visible page to the controller; changes in the listing
 * come back through dtsrcConsulta, where the state rules enable actions and show or hide columns.
 * Batch actions share NFesEscolhidas, which prefers the collected list over the grid's selection
 * and that over the focused row, and filters by status. The controller forwards to the TNfe
 * singleton, except that invoicing goes to the host's TFaturamento. Actions, columns and data
 * source must be set up in that order before the state rules first run.
 */
#include "nfe/screens/Nfe.Consulta.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/forms/PaginaPeriodo.h"
#include "host/forms/Popup.h"
#include "host/forms/Repositorio.h"
#include "host/services/Faturamento.h"
#include "host/util/Dbutil.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/screens/Nfe.Controlador.h"
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>

// ---- the controller and the host's invoicing ----------------------------------------------

void INfeConsultaControlador::PesquisarNfe(int aTipo, int aCodEmpresa, const QVariantList& aValores)
{
    TNfe::getInstance()->PesquisarNfe(aTipo, aCodEmpresa, aValores);
}
void INfeConsultaControlador::ExibirCadastro(int aCodMovimento) { TNfe::getInstance()->ExibirCadastro(aCodMovimento); }
bool INfeConsultaControlador::ExcluirNFe(const std::vector<int>& aCodMovimento)
{
    return TNfe::getInstance()->ExcluirNFe(aCodMovimento);
}
void INfeConsultaControlador::AdicionarRequisicao(TStatusRequisicao aRequisicao, const std::vector<int>& aCodMovimento)
{
    TNfe::getInstance()->AdicionarRequisicao(aRequisicao, aCodMovimento, QString());
}
bool INfeConsultaControlador::ValidarNFeFaturamento(TClientDataSet& aDataSet)
{
    return TNfe::getInstance()->ValidarNFeFaturamento(aDataSet);
}
void INfeConsultaControlador::GerarMovimentoFinanceiro(TClientDataSet& aDataSet)
{
    TNfe::getInstance()->GerarMovimentoFinanceiro(aDataSet);
}
void INfeConsultaControlador::ExibirLog(int aCodMovimento) { TNfe::getInstance()->ExibirLog(aCodMovimento); }
void INfeConsultaControlador::ExibirCartaCorrecao(int aCodMovimento)
{
    TNfe::getInstance()->ExibirCartaCorrecao(aCodMovimento);
}
void INfeConsultaControlador::ExportarNfe(const QString& aCodNFes) { TNfe::getInstance()->ExportarNfe(aCodNFes); }
void INfeConsultaControlador::ImprimirNFe(const QString& aCodNFes) { TNfe::getInstance()->ImprimirNFe(aCodNFes); }
void INfeConsultaControlador::ImprimirCartaCorrecao(int aCodMovimento)
{
    TNfe::getInstance()->ImprimirCartaCorrecao(aCodMovimento);
}
void INfeConsultaControlador::AdicionarXmlNFe(int aCodMovimento, bool aCarregarNFe)
{
    TNfe::getInstance()->AdicionarXmlNFe(aCodMovimento, aCarregarNFe);
}
void INfeConsultaControlador::AdicionarCancelamento(int aCodMovimento)
{
    TNfe::getInstance()->AdicionarCancelamento(aCodMovimento);
}
void INfeConsultaControlador::Faturar(const std::vector<int>& aCodMovimentos)
{
    // Both invoicing calls mark the codes as tfNFe. Faturar takes the whole batch from the
    // collected list, while Finalizar takes the one focused NF-e; actnFaturarExecute chooses
    // between them.
    TFaturamento::GetInstance().Faturar(aCodMovimentos, false, tfNFe);
}
void INfeConsultaControlador::Finalizar(int aCodMovimento)
{
    TFaturamento::GetInstance().Finalizar(aCodMovimento, tfNFe, tofFaturar);
}

namespace {

// The number editor shows at least five digits, as NUMERO_DOC keeps them.
class TNumeroNota : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
protected:
    // Zeros are added on the left only: 42 shows as 00042 and 1234567 shows whole. value() stays
    // the plain integer, so the search receives 42.
    QString textFromValue(int v) const override { return QString("%1").arg(v, 5, 10, QChar('0')); }
};

// Queue states of the listing (the query maps the request codes to these).
const TItemRepositorio& EstadosEnvio()
{
    // Static because the grid column keeps only a pointer to it; a local object would leave that
    // pointer dangling. It is built on the first call and lives until the program ends.
    static const TItemRepositorio item("cxdtrpstryStatusEnvio",
                                       {{1, "Em Espera", 0}, {2, "Processando", 1}, {3, "Sucesso", 2},
                                        {4, "Erro", 3}, {5, "Aviso", 4}});
    return item;
}

// Builds one grid column with its band. The image repository is held by pointer and not copied, so
// whatever is passed must outlive the grid; null means the column has none.
TColunaGrade coluna(const QString& campo, const QString& banda, bool visivel = true, const QString& titulo = {},
                    const TItemRepositorio* imagens = nullptr)
{
    // The listing's hidden columns stay in the column chooser.
    TColunaGrade c = ColunaGrade(campo, titulo, visivel);
    c.Personalizavel = true;
    c.Banda = banda;
    c.Imagens = imagens;
    return c;
}

// Joins the codes with commas: {12, 15} becomes "12,15". An empty vector gives an empty string,
// which the export and print actions take as nothing chosen.
QString juntar(const std::vector<int>& aCodigos)
{
    QStringList r;
    for (int c : aCodigos)
        r << QString::number(c);
    return r.join(',');
}

// The value is trimmed first, so "N " still counts as not invoiced. Whatever else the field holds,
// blank included, counts as invoiced and stops the single-row invoicing.
bool naoFaturada(const TDataSet& ds) { return Dbutil::getString(ds, "PROCESSADO").trimmed() == "N"; }

// Compared with the configured ModoEnvioNFe; the Transmitir action and the queue state column are
// visible only in this mode.
constexpr int cModoServidor = 1;

} // namespace

// ---- screen -------------------------------------------------------------------------------

TfrmNfeConsulta::TfrmNfeConsulta(TdtmdlNFe& aMotor, std::shared_ptr<INfeConsultaControlador> aControlador,
                                 QWidget* parent)
    : TfrmConsultaPadrao(parent), m_motor(aMotor),
      m_controlador(aControlador ? std::move(aControlador) : std::make_shared<INfeConsultaControlador>())
{
    // A null controller was replaced in the initialiser list by the default one, so m_controlador
    // can be used without a test from here on.
    setObjectName("frmNfeConsulta");
    setWindowTitle("Consulta de NF-e");
    TituloListagem = "Consulta de NF-e";

    // "Período"
    const TPaginaPeriodo pagina = CriarPaginaPeriodo(pgcntrlPesquisa);
    // The page pointers are kept because actnPesquisarExecute compares them with the current tab
    // to decide which search to run.
    tbshtPeriodo = pagina.Pagina;
    cxdtdtInicio = pagina.Inicio;
    cxdtdtFim = pagina.Fim;
    QBoxLayout* periodo = pagina.Layout;
    auto* grupoData = new QGroupBox(tbshtPeriodo);
    grupoData->setObjectName("rdgrpData");
    auto* colunas = new QGridLayout(grupoData);
    rdgrpData = new QButtonGroup(this);
    const char* const opcoes[] = {"Emissão", "Lançamento"};
    for (int i = 0; i < 2; ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(opcoes[i]), grupoData);
        r->setObjectName(QString("rdbtnData%1").arg(i));
        // The index becomes the button's id, Emissão 0 and Lançamento 1. The period search reads
        // that id as its search type, so reordering the texts would swap the two searches.
        rdgrpData->addButton(r, i);
        colunas->addWidget(r, 0, i); // three columns, as the group was laid out
    }
    colunas->setColumnStretch(2, 1);
    periodo->addWidget(grupoData);

    // "Nº Nota"
    tbshtNumero = new QWidget(pgcntrlPesquisa);
    tbshtNumero->setObjectName("tbshtNumero");
    auto* numero = new QFormLayout(tbshtNumero);
    cxspndtNumero = new TNumeroNota(tbshtNumero);
    cxspndtNumero->setObjectName("cxspndtNumero");
    // The minimum of 1 keeps zero out of the number search, which therefore needs no check of its
    // own.
    cxspndtNumero->setRange(1, 999999999);
    cxspndtNumero->setButtonSymbols(QAbstractSpinBox::NoButtons);
    cxspndtNumero->setValue(1);
    numero->addRow("Nº Nota", cxspndtNumero);
    pgcntrlPesquisa->addTab(tbshtNumero, "Nº Nota");

    // "Destinatário"
    tbshtDestinatario = new QWidget(pgcntrlPesquisa);
    tbshtDestinatario->setObjectName("tbshtDestinatario");
    auto* destinatario = new QFormLayout(tbshtDestinatario);
    ppplstDestinatario = new TListaPopup(tbshtDestinatario);
    ppplstDestinatario->setObjectName("ppplstDestinatario");
    ppplstDestinatario->SetFonte(FontePopup(plPessoa, m_motor.adqryNFConsulta.Session()));
    // The first value of the chosen row is taken as the recipient's code. An empty list puts the
    // code back to 0, which the search refuses with a message.
    ppplstDestinatario->OnSetValues = [this](const QVariantList& v) {
        m_codDestinatario = v.isEmpty() ? 0 : v.first().toInt();
    };
    destinatario->addRow("Destin.", ppplstDestinatario);
    pgcntrlPesquisa->addTab(tbshtDestinatario, "Destinatário");
    pgcntrlPesquisa->setCurrentWidget(tbshtPeriodo);

    CarregarEmpresas(m_motor.adqryNFConsulta.Session(), true, TConfiguracao::GetInstance().CodEmpresa);

    // Actions; the permission ones start allowed, the host's permissions decide on show.
    auto acao = [this](const char* nome, const QString& texto, void (TfrmNfeConsulta::*fn)(), int tag,
                       const QKeySequence& atalho = {}) {
        // The member pointer is copied into the slot, since this lambda's parameters are gone by
        // the time the action fires. Tag 1 marks the actions governed by permissions; they are
        // allowed at once so that they work until the host's permissions are applied. Tag 0
        // actions get no such call.
        QAction* a = NovaAcao(nome, texto, [this, fn] { (this->*fn)(); }, atalho, tag, false);
        if (tag == 1)
            SetPermitido(a, true);
        return a;
    };
    actnExcluir = acao("actnExcluir", "Excluir", &TfrmNfeConsulta::actnExcluirExecute, 1);
    actnFaturar = acao("actnFaturar", "Faturar", &TfrmNfeConsulta::actnFaturarExecute, 1);
    actnValidar = acao("actnValidar", "Validar", &TfrmNfeConsulta::actnValidarExecute, 1);
    actnTransmitir = acao("actnTransmitir", "Transmitir", &TfrmNfeConsulta::actnTransmitirExecute, 1);
    actnEnviarEmail = acao("actnEnviarEmail", "Enviar Email", &TfrmNfeConsulta::actnEnviarEmailExecute, 1);
    actnLog = acao("actnLog", "Log", &TfrmNfeConsulta::actnLogExecute, 0);
    // Sends a fiscal event to SEFAZ, so it is a permission action like Transmitir.
    actnCartaCorrecao = acao("actnCartaCorrecao", "Carta Correção", &TfrmNfeConsulta::actnCartaCorrecaoExecute, 1);
    actnExportarNFes = acao("actnExportarNFes", "Exportar", &TfrmNfeConsulta::actnExportarNFesExecute, 1);
    // Shortcut only; the controller asks for the supervisor before any XML is attached.
    actnAdicionarNFe = acao("actnAdicionarNFe", "Adicionar NFe", &TfrmNfeConsulta::actnAdicionarNFeExecute, 0,
                            QKeySequence("Ctrl+Shift+A"));
    actnAdicionarXmlCancelamento = acao("actnAdicionarXmlCancelamento", QString(),
                                        &TfrmNfeConsulta::actnAdicionarXmlCancelamentoExecute, 0,
                                        QKeySequence("Ctrl+Shift+C"));

    // The bar is emptied first so that the actions inherited from the base can be placed among
    // this screen's own, in one order. The two XML attachment actions are left out and are reached
    // by their shortcuts.
    brConsulta->clear();
    // A null entry stands for a separator. The cast is needed because a braced list in a range
    // loop must deduce a single type, and a bare nullptr has a different one from QAction*.
    for (QAction* a : {actnPesquisar, (QAction*)nullptr, actnNovo, actnAlterar, actnExcluir, actnFaturar,
                       (QAction*)nullptr, actnValidar, actnTransmitir, actnEnviarEmail, actnLog, actnCartaCorrecao,
                       (QAction*)nullptr, actnExportarNFes, actnImprimir, (QAction*)nullptr, actnFechar}) {
        if (a)
            brConsulta->addAction(a);
        else
            brConsulta->addSeparator();
    }

    // Grid, in bands.
    const TdtmdlRepositorioPadrao& repositorio = TdtmdlRepositorioPadrao::GetInstance();
    TColunaGrade processado = coluna("PROCESSADO", "Nota", true, "Faturado", &repositorio.Item("cxdtrpstrySimNao"));
    dbtvConsulta->SetDataSet(&m_motor.clntdtstNFConsulta);
    dbtvConsulta->SetColunas({
        coluna("NUMERO_DOC", "Nota"),
        coluna("DES_NOME", "Nota"),
        coluna("STATUS", "Nota", true, {}, &repositorio.Item("cxdtrpstryStatusNFe")),
        coluna("STATUS_ENVIO_NFE", "Nota", true, {}, &EstadosEnvio()),
        processado,
        coluna("COD_PESSOA", "Nota", false),
        coluna("COD_MOVIMENTO", "Nota", false),
        coluna("ITEM_EM_LISTA", "Nota", false, " ", &repositorio.Item("cxdtrpstryItemLista")),
        coluna("SERIE", "Série"),
        coluna("DES_SERIE", "Série"),
        coluna("VAL_MOVIMENTO", "Valor"),
        coluna("DATA_EMISSAO", "Ocorrência"),
        coluna("DATA_LANCAMENTO", "Ocorrência"),
        coluna("DES_NATUREZA", "Complementar"),
        coluna("DES_PLANO_PARCELAMENTO", "Complementar"),
        coluna("DES_FUNCIONARIO", "Complementar"),
        coluna("DES_FANTASIA", "Complementar"),
    });
    // These bands start hidden; their columns are still defined, so the grid can show them later.
    dbtvConsulta->SetBandaVisivel("Série", false);
    dbtvConsulta->SetBandaVisivel("Complementar", false);
    dbtvConsulta->Rodape()->SetRodape("NUMERO_DOC", trContagem);
    dbtvConsulta->Rodape()->SetRodape("VAL_MOVIMENTO", trSoma);
    dbtvConsulta->SetBotaoColuna("DES_NOME", true);
    // After the columns: the state rules show and hide some of them.
    dtsrcConsulta->SetDataSet(&m_motor.clntdtstNFConsulta);

    // The double click knows its column here: the queue column opens the log.
    disconnect(dbtvConsulta, &TGrade::celulaDuploClique, this, nullptr);
    // The disconnect above removed every earlier connection of this signal to this window. Without
    // it, one double click could also run the base's handler and open something twice.
    connect(dbtvConsulta, &TGrade::celulaDuploClique, this,
            GuardedSlot([this](int, const QString& campo) { dbtvConsultaCellDblClick(campo); }));
    // The signal comes for any column with a button, so the field name is checked before the NF-e
    // is opened.
    connect(dbtvConsulta, &TGrade::botaoCelula, this, GuardedSlot([this](int, const QString& campo) {
                if (campo == "DES_NOME")
                    dbtvConsultaDES_NOMEPropertiesButtonClick();
            }));
    // ListaComItens depends on the list being open as well as on its rows, so both the data and
    // the state signals are followed.
    connect(dtsrcLista, &TDataSource::dataChanged, this, GuardedSlot([this] { dtsrcListaDataChange(); }));
    connect(dtsrcLista, &TDataSource::stateChanged, this, GuardedSlot([this] { dtsrcListaDataChange(); }));

    // Must stay last: it runs the state rules, which use the actions, the grid columns and the
    // data source created above.
    FormCreate();
}

TfrmNfeConsulta::~TfrmNfeConsulta()
{
    // The listing dataset belongs to the engine, not to this window. The source and the grid are
    // detached here so that the engine's dataset does not keep serving objects that are being
    // destroyed.
    dtsrcConsulta->SetDataSet(nullptr);
    dbtvConsulta->SetDataSet(nullptr);
}

TDataSet& TfrmNfeConsulta::Listagem() const { return m_motor.clntdtstNFConsulta; }

void TfrmNfeConsulta::FormCreate()
{
    // The screen opens with a one-day period, today to today, searched by Lançamento (button 1).
    cxdtdtInicio->setDate(QDate::currentDate());
    cxdtdtFim->setDate(QDate::currentDate());
    rdgrpData->button(1)->setChecked(true);
    // A null field asks for the whole state to be worked out, not the effect of one field's
    // change.
    dtsrcConsultaDataChange(nullptr);
}

void TfrmNfeConsulta::FormShow()
{
    // findData gives -1 when the configured company is not in the combo; the current choice is
    // then kept.
    const int i = lcmbbxEmpresa->findData(TConfiguracao::GetInstance().CodEmpresa);
    if (i >= 0)
        lcmbbxEmpresa->setCurrentIndex(i);
    // These are the fields the collected list carries, and they are registered before
    // IniciarLista. STATUS and PROCESSADO are needed even though they matter little to the reader:
    // NFesEscolhidas filters on the first, and the invoicing filter on both. Dropping either would
    // break the batch actions.
    AdicionarCampoLista("COD_MOVIMENTO", true, true);
    AdicionarCampoLista("NUMERO_DOC", false, true, trContagem);
    AdicionarCampoLista("DATA_EMISSAO", false, true);
    AdicionarCampoLista("VAL_MOVIMENTO", false, true, trSoma);
    AdicionarCampoLista("DES_NOME", false, true);
    AdicionarCampoLista("STATUS", false, false);
    AdicionarCampoLista("PROCESSADO", false, false);
    IniciarLista();
}

// A closed list counts as empty. This one test decides whether batch actions work on the collected
// list or on the grid.
bool TfrmNfeConsulta::ListaComItens() const { return clntdtstLista->Active() && !clntdtstLista->IsEmpty(); }

// Code of the focused row, or 0 when the listing is closed or empty. Callers that need a row test
// for a value above zero.
int TfrmNfeConsulta::CodMovimentoAtual() const
{
    const TDataSet& ds = Listagem();
    return ds.Active() && !ds.IsEmpty() ? Dbutil::getInt(ds, "COD_MOVIMENTO") : 0;
}

// ---- action state -------------------------------------------------------------------------

void TfrmNfeConsulta::dtsrcConsultaDataChange(TField* field)
{
    TfrmConsultaPadrao::dtsrcConsultaDataChange(field);
    // The rules below dereference the actions and the dataset, so they wait until the actions
    // exist and stop when the source has no dataset, as happens once the destructor detaches it.
    if (!actnExcluir || !dtsrcConsulta->DataSet())
        return;
    const TDataSet& ds = *dtsrcConsulta->DataSet();
    const bool linhas = ds.Active() && !ds.IsEmpty();
    // Two conditions are combined: the permission and at least one row in the listing. Setting the
    // enabled state from the rows alone would bring back an action the user is not allowed to run.
    for (QAction* a : {actnExcluir, actnExportarNFes, actnEnviarEmail, actnTransmitir, actnValidar})
        a->setEnabled(Permitido(a) && linhas);
    actnLog->setEnabled(Permitido(actnLog) && linhas);
    actnCartaCorrecao->setEnabled(Permitido(actnCartaCorrecao) && linhas);
    // Does not depend on the listing's rows, because a collected list can be invoiced while the
    // last search came back empty. actnFaturarExecute handles the case where there is nothing at
    // all.
    actnFaturar->setEnabled(Permitido(actnFaturar));
    const bool servidor = TConfiguracao::GetInstance().ModoEnvioNFe == cModoServidor;
    actnTransmitir->setVisible(servidor);
    dbtvConsulta->SetColunaVisivel("STATUS_ENVIO_NFE", servidor);
    // Outside server mode the column also leaves the column chooser; otherwise the user could
    // bring it back by hand.
    dbtvConsulta->SetColunaPersonalizavel("STATUS_ENVIO_NFE", servidor);
    // Column visibility for the collected list is applied again here, so that one call leaves the
    // whole screen consistent.
    dtsrcListaDataChange();
}

void TfrmNfeConsulta::dtsrcListaDataChange()
{
    dbtvConsulta->SetColunaVisivel("ITEM_EM_LISTA", ListaComItens());
}

// ---- search -------------------------------------------------------------------------------

void TfrmNfeConsulta::actnPesquisarExecute()
{
    TfrmConsultaPadrao::actnPesquisarExecute();
    {
        // The inner block limits the wait cursor's life to the search itself.
        TCursorEspera espera;
        QWidget* pagina = pgcntrlPesquisa->currentWidget();
        if (pagina == tbshtPeriodo) {
            // The first argument tells the controller how to read the values: 0 and 1 are a period
            // by Emissão or Lançamento with two dates, 2 is a number, 3 a recipient's code. With
            // Lançamento marked, the call carries type 1 and both dates.
            m_controlador->PesquisarNfe(rdgrpData->checkedId() == 0 ? 0 : 1, EmpresaSelecionada(),
                                        {cxdtdtInicio->date(), cxdtdtFim->date()});
        } else if (pagina == tbshtNumero) {
            m_controlador->PesquisarNfe(2, EmpresaSelecionada(), {cxspndtNumero->value()});
        } else if (pagina == tbshtDestinatario) {
            // Without a recipient there is nothing to look for.
            if (m_codDestinatario <= 0) {
                Util::MensagemDlg("Informe o destinatário a pesquisar.", Util::mtInformation, {Util::mbOK}, 0);
                return;
            }
            m_controlador->PesquisarNfe(3, EmpresaSelecionada(), {m_codDestinatario});
        }
    }
    AtualizarItensSelecionadosConsulta();
}

// ---- the chosen NF-e ----------------------------------------------------------------------

std::vector<int> TfrmNfeConsulta::NFesEscolhidas(const TFiltroStatus& aFiltro)
{
    // Takes the first source that has rows: the collected list, then the grid's selected rows,
    // then the focused row. The status filter is applied within that source and never moves on to
    // the next one. If the list holds only authorised NF-e, deleting finds nothing, even with
    // deletable rows selected in the grid.
    std::vector<int> codigos;
    if (ListaComItens()) {
        // The loop moves the list's own cursor, so its controls are suspended and the position is
        // put back afterwards. The bookmark is tested before use because it may no longer point to
        // a row.
        TControlsGuard suspensa(*clntdtstLista);
        const TBookmark posicao = clntdtstLista->GetBookmark();
        for (clntdtstLista->First(); !clntdtstLista->Eof(); clntdtstLista->Next())
            if (aFiltro(Dbutil::getInt(*clntdtstLista, "STATUS")))
                codigos.push_back(Dbutil::getInt(*clntdtstLista, "COD_MOVIMENTO"));
        if (clntdtstLista->BookmarkValid(posicao))
            clntdtstLista->GotoBookmark(posicao);
        return codigos;
    }
    const TDataSet& ds = Listagem();
    if (!ds.Active() || ds.IsEmpty())
        return codigos;
    // The rows are read from the grid, so the focused row and the cursor stay where they are.
    TAtualizacaoGrade suspensa(*dbtvConsulta);
    const QList<int> linhas = dbtvConsulta->LinhasSelecionadas();
    // With no row selected, the dataset's current record stands in for the selection, subject to
    // the same filter.
    if (linhas.isEmpty()) {
        if (aFiltro(Dbutil::getInt(ds, "STATUS")))
            codigos.push_back(Dbutil::getInt(ds, "COD_MOVIMENTO"));
        return codigos;
    }
    // Reads by row number through the model instead of moving the dataset, which would fire the
    // state rules for each row visited.
    const TDataSetModel& modelo = *dbtvConsulta->Model();
    for (int linha : linhas)
        if (aFiltro(modelo.Valor(linha, "STATUS").toInt()))
            codigos.push_back(modelo.Valor(linha, "COD_MOVIMENTO").toInt());
    return codigos;
}

QString TfrmNfeConsulta::RetornaNFesSelecionadas()
{
    // The status filter below applies only to the grid's rows; a collected list is passed on as
    // RetornaItensLista returns it.
    if (ListaComItens())
        return RetornaItensLista();
    return juntar(NFesEscolhidas([](int s) { return s == 2 || s == snfeAutorizada || s == snfeCancelada; }));
}

void TfrmNfeConsulta::Enfileirar(TStatusRequisicao aRequisicao, const TFiltroStatus& aFiltro)
{
    // Shared path of the queued operations. With no matching NF-e it ends silently, with neither
    // request nor search; otherwise one request carries all the codes and the search is repeated
    // so that the listing is read again after the queueing.
    const std::vector<int> codigos = NFesEscolhidas(aFiltro);
    if (codigos.empty())
        return;
    m_controlador->AdicionarRequisicao(aRequisicao, codigos);
    actnPesquisarExecute();
}

// ---- batch actions ------------------------------------------------------------------------

void TfrmNfeConsulta::actnValidarExecute()
{
    // Option 0 queues the NF-e still being typed for validation. The other option checks the
    // customers of the collected list directly, without the queue, and does not use the grid's
    // selection.
    if (!prptValidacao.Selecionar())
        return;
    if (prptValidacao.Valor() == 0) {
        Enfileirar(srValidar, [](int s) { return s == snfeEmDigitacao; });
        return;
    }
    // A check over nothing would read as a success.
    if (!ListaComItens()) {
        Util::MensagemDlg("Adicione à lista as NF-e cujos clientes devem ser validados.", Util::mtInformation,
                          {Util::mbOK}, 0);
        return;
    }
    m_controlador->ValidarNFeFaturamento(*clntdtstLista);
}

void TfrmNfeConsulta::actnTransmitirExecute()
{
    // An order comparison on the status codes, not a list of them: any code below snfeAutorizada
    // is queued. A new status numbered below it would be transmitted too.
    Enfileirar(srTransmitir, [](int s) { return s < snfeAutorizada; });
}

void TfrmNfeConsulta::actnEnviarEmailExecute()
{
    Enfileirar(srEnviarEmail, [](int s) { return s == snfeAutorizada; });
}

void TfrmNfeConsulta::actnExcluirExecute()
{
    // Authorised and cancelled NF-e are taken out before the question is asked, so the user
    // confirms only when something can be deleted. The status rule must match the text of the
    // confirmation.
    const std::vector<int> codigos =
        NFesEscolhidas([](int s) { return s != snfeAutorizada && s != snfeCancelada; });
    if (codigos.empty()) {
        Util::MensagemDlg("Não exitem NFes a serem excluídas.", Util::mtInformation, {Util::mbOK}, 0);
        return;
    }
    // No is the default button, so pressing Enter by reflex deletes nothing.
    if (Util::MensagemDlg("Deseja excluir a(s) NFe(s) selecionada(s)?\r\nAs NFes autorizadas ou canceladas não "
                          "serão excluídas.",
                          Util::mtConfirmation, {Util::mbYes, Util::mbNo}, 0, Util::mbNo) != Util::mrYes)
        return;
    // The listing is searched again only when the controller reports success; otherwise it stays
    // as it was.
    if (m_controlador->ExcluirNFe(codigos))
        actnPesquisarExecute();
}

void TfrmNfeConsulta::actnExportarNFesExecute()
{
    const QString codigos = RetornaNFesSelecionadas();
    if (!codigos.isEmpty())
        m_controlador->ExportarNfe(codigos);
}

void TfrmNfeConsulta::actnImprimirExecute()
{
    if (!prptnsTipoImpressao.Selecionar())
        return;
    // Option 0 prints the listing and option 1 the chosen NF-e. Any other option prints the
    // correction letter of the focused row alone, ignoring the collected list and the selection.
    switch (prptnsTipoImpressao.Valor()) {
    case 0:
        ImprimirListagem();
        break;
    case 1: {
        const QString codigos = RetornaNFesSelecionadas();
        if (!codigos.isEmpty())
            m_controlador->ImprimirNFe(codigos);
        break;
    }
    default:
        if (const int cod = CodMovimentoAtual(); cod > 0)
            m_controlador->ImprimirCartaCorrecao(cod);
        break;
    }
}

void TfrmNfeConsulta::actnFaturarExecute()
{
    TDataSet& listagem = Listagem();
    // Read before anything is invoiced, because the search at the end rebuilds the listing and
    // this code is what finds the row again.
    const int atual = CodMovimentoAtual();
    if (ListaComItens()) {
        // Instalments only for the NF-e that go on to be invoiced: not those already invoiced,
        // nor a cancelled one.
        TClientDataSet faturar("clntdtstFaturar");
        // The clone shares the list's records but has its own cursor and filter, so the collected
        // list keeps its position and stays unfiltered.
        faturar.CloneCursor(*clntdtstLista);
        // The explicit NULL test lets in an NF-e that has no status yet. PROCESSADO 'N' with no
        // status passes; 'N' with status 5 and 'S' with any status do not.
        faturar.SetFilter("PROCESSADO = 'N' AND (STATUS IS NULL OR STATUS <> 5)");
        faturar.SetFiltered(true);
        std::vector<int> codigos;
        for (faturar.First(); !faturar.Eof(); faturar.Next())
            codigos.push_back(Dbutil::getInt(faturar, "COD_MOVIMENTO"));
        if (codigos.empty()) {
            Util::MensagemDlg("Não é possível faturar NFes já faturadas.", Util::mtWarning, {Util::mbOK}, 0);
            return;
        }
        // The instalments are generated first, over the filtered clone, and the invoicing then
        // receives the codes collected from that same clone. Passing the whole list here would
        // create instalments for NF-e that are not going to be invoiced.
        m_controlador->GerarMovimentoFinanceiro(faturar);
        TControlsGuard suspensa(listagem);
        m_controlador->Faturar(codigos);
    } else {
        // Nothing listed and nothing collected: nothing to invoice.
        if (atual <= 0)
            return;
        // The same two exclusions as the list's filter, tested one by one so that each refusal has
        // its own message.
        if (!naoFaturada(listagem)) {
            Util::MensagemDlg("Não é possível faturar um NFe já faturada.", Util::mtWarning, {Util::mbOK}, 0);
            return;
        }
        if (Dbutil::getInt(listagem, "STATUS") == snfeCancelada) {
            Util::MensagemDlg("Não é possível faturar uma NF-e cancelada.", Util::mtWarning, {Util::mbOK}, 0);
            return;
        }
        // The listing's controls are suspended only while this branch runs, so they work again by
        // the time of the new search.
        TControlsGuard suspensa(listagem);
        m_controlador->Finalizar(atual);
    }
    // The collected rows are invoiced now; left in the list they would steer the next actions.
    LimparLista();
    actnPesquisarExecute();
    // Puts the focus back on the row the user was on. If the new search no longer returns it, the
    // cursor stays where the search left it.
    if (listagem.Active())
        listagem.Locate("COD_MOVIMENTO", atual, loCaseInsensitive);
}

// ---- single-row actions -------------------------------------------------------------------

void TfrmNfeConsulta::actnNovoExecute() { m_controlador->ExibirCadastro(0); }

// Opens the focused NF-e by its code. The zero test matters, because ExibirCadastro(0) is the call
// actnNovoExecute makes for a new one.
void TfrmNfeConsulta::actnAlterarExecute()
{
    if (const int cod = CodMovimentoAtual(); cod > 0)
        m_controlador->ExibirCadastro(cod);
}

void TfrmNfeConsulta::actnLogExecute()
{
    if (const int cod = CodMovimentoAtual(); cod > 0)
        m_controlador->ExibirLog(cod);
}

void TfrmNfeConsulta::actnCartaCorrecaoExecute()
{
    const int cod = CodMovimentoAtual();
    if (cod <= 0)
        return;
    // The action is enabled for any row, so the status is checked here and the user is told why
    // nothing opens. Only the focused row counts, not the selection or the collected list.
    if (Dbutil::getInt(Listagem(), "STATUS") == snfeAutorizada)
        m_controlador->ExibirCartaCorrecao(cod);
    else
        Util::MensagemDlg("A carta de correção só é habilitada para NF-es Autorizadas.", Util::mtInformation,
                          {Util::mbOK}, 0);
}

void TfrmNfeConsulta::actnAdicionarNFeExecute()
{
    if (const int cod = CodMovimentoAtual(); cod > 0)
        m_controlador->AdicionarXmlNFe(cod, false);
}

void TfrmNfeConsulta::actnAdicionarXmlCancelamentoExecute()
{
    // Unlike the actions above, this one passes the code on without a test, so the controller
    // receives 0 when the listing is closed or empty.
    m_controlador->AdicionarCancelamento(CodMovimentoAtual());
}

void TfrmNfeConsulta::dbtvConsultaCellDblClick(const QString& aCampo)
{
    // Goes through the action and not its method, so the log stays closed while the action is
    // disabled. The other columns take the base's double-click behaviour.
    if (aCampo == "STATUS_ENVIO_NFE")
        actnLog->trigger();
    else
        AcaoDuploClique();
}

// The name column's button does the same as Alterar, and through the action it follows that
// action's enabled state.
void TfrmNfeConsulta::dbtvConsultaDES_NOMEPropertiesButtonClick() { actnAlterar->trigger(); }
