/*
 * Builds the NF-e editing screen over the engine's datasets and passes most business operations on
 * to the controller. Bound editors, pop-up lists and the items grid share those datasets; a change
 * reported by the header's data source ends in AtualizarAcoes and atualizarEditores, which
 * recompute what is enabled and shown. SEFAZ commands choose between working here and queueing a
 * request through porModo. The construction order matters, since actions must exist before the
 * item buttons, and a non-null tvItens marks the screen as built. While the window lives it wraps
 * the quantity field's validation, and its destructor puts the former rule back.
 */
#include "nfe/screens/Nfe.Cadastro.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Currency.h"
#include "host/data/Exceptions.h"
#include "host/forms/FieldLink.h"
#include "host/forms/Grade.h"
#include "host/forms/Guard.h"
#include "host/forms/Navegador.h"
#include "host/forms/Popup.h"
#include "host/forms/Repositorio.h"
#include "host/services/Cadastros.h"
#include "host/services/Faturamento.h"
#include "host/services/Login.h"
#include "host/services/Selecionar.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/screens/Nfe.Controlador.h"
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int cPermissao = 1; // tag of a permission action

// A key search being typed (dsSetKey) counts as editing too, so commands that need a record at
// rest stay off during it.
bool editando(const TDataSet& ds)
{
    return ds.State() == dsEdit || ds.State() == dsInsert || ds.State() == dsSetKey;
}

bool bloqueado(const TDataSet& ds) { return ds.ReadOnly(); }

TNfe& controlador() { return *TNfe::getInstance(); }

using TItens = std::vector<std::pair<QString, QVariant>>;

// Each entry carries its value as item data, so code can find or read a choice without relying on
// its place. An empty list is allowed for combos that are filled afterwards, as the status and
// unit ones are.
QComboBox* novoCombo(QWidget* pai, const char* nome, const TItens& itens)
{
    auto* c = new QComboBox(pai);
    c->setObjectName(nome);
    for (const auto& [texto, valor] : itens)
        c->addItem(texto, valor);
    return c;
}

// A host list whose values the engine keeps as positions (0 for the first entry).
TItens porPosicao(const QString& aItem)
{
    // Numbers the entries from 0 in list order and drops their own values: a list valued 1, 2 and
    // 9 comes out as 0, 1 and 2. Reordering the host's list would therefore change the meaning of
    // positions already stored.
    TItens r;
    int i = 0;
    for (const auto& e : TdtmdlRepositorioPadrao::GetInstance().Item(aItem).Entradas())
        r.emplace_back(e.texto, i++);
    return r;
}

// Keeps each entry's own value, for fields that store the value of the list and not the position
// that porPosicao would give.
TItens daLista(const QString& aItem)
{
    TItens r;
    for (const auto& e : TdtmdlRepositorioPadrao::GetInstance().Item(aItem).Entradas())
        r.emplace_back(e.texto, e.valor);
    return r;
}

// The lower bound is a parameter because a conversion factor must stay above zero, while amounts
// may be 0. With the Brazilian locale and two decimals, 1234.5 is shown as 1.234,50.
QDoubleSpinBox* novoValor(QWidget* pai, const char* nome, int casas, double minimo = 0)
{
    auto* e = new QDoubleSpinBox(pai);
    e->setObjectName(nome);
    e->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    e->setDecimals(casas);
    e->setRange(minimo, 999999999.0);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setAlignment(Qt::AlignRight);
    e->setGroupSeparatorShown(true);
    return e;
}

// A label and not an editor, so a total bound to it can be read but not typed over.
QLabel* novoTotal(QWidget* pai, const char* nome)
{
    auto* l = new QLabel(pai);
    l->setObjectName(nome);
    l->setFrameShape(QFrame::StyledPanel);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(90);
    return l;
}

// The product list with the positions this screen reads: code, description, unit, product
// type, price, product code, bar code, package, purchase unit and the transfer price at 9.
TFonteLista fonteProdutos(DbSession& aSessao, int aCodEmpresa)
{
    TFonteLista base = FontePopup(plProduto, aSessao, aCodEmpresa);
    TFonteLista f;
    f.Titulos = {"Código", "Produto", "Unidade", "Tipo", "Preço", "Código interno", "Código de barras", "Embalagem",
                 "Unidade de compra", "Custo"};
    // The base search is copied into the closure because base is a local that ends with this
    // function. Each row is rearranged to match the titles: the price at source position 6 comes
    // out at 4, the product code moves from 4 to 5. cxdbplstProdutoEditValues reads by these new
    // positions, so titles, mapping and handler must change together. value() gives an empty
    // QVariant for a short row instead of failing.
    f.Buscar = [buscar = base.Buscar](const QString& filtro) {
        std::vector<QVariantList> r;
        for (const QVariantList& l : buscar(filtro))
            r.push_back({l.value(0), l.value(1), l.value(2), l.value(5), l.value(6), l.value(4), l.value(8), l.value(7),
                         l.value(3), l.value(9)});
        return r;
    };
    return f;
}

// Columns of the items grid.
std::vector<TColunaGrade> colunasItens()
{
    std::vector<TColunaGrade> r;
    auto col = [&r](const char* campo, const QString& titulo, bool visivel, bool personalizavel) {
        TColunaGrade c;
        c.Campo = campo;
        c.Titulo = titulo;
        c.Visivel = visivel;
        c.Personalizavel = personalizavel;
        r.push_back(c);
    };
    // The fixed band first.
    col("SEQUENCIA", "Seq.", true, true);
    col("CODIGO", "Código", true, true);
    col("COD_ALTERNATIVO", "Cód. Alternativo", true, true);
    col("DES_PRODUTO", "Produto", true, true);
    col("UNIDADE_COMPRA", "Unidade", true, true);
    col("CFOP", "CFOP", true, true);
    col("CST_ICMS", "CST ICMS", true, true);
    col("QUANTIDADE", "Qtde", true, true);
    col("VAL_UNITARIO", "Valor", true, true);
    col("VAL_BRUTO", "Valor Bruto", true, true);
    col("VAL_DESC_PARCIAL", "Desconto", true, true);
    col("VL_IPI", "Valor IPI", true, true);
    col("PER_ICMS", "% ICMS", true, true);
    col("VAL_TOTAL", "Total", true, true);
    for (const auto& [campo, titulo] : std::vector<std::pair<const char*, const char*>>{
             {"PER_IPI", "% IPI"}, {"VAL_ACRESCIMO", "Acréscimo"}, {"PER_REDUCAO", "% Redução"},
             {"VL_BC_ICMS", "BC ICMS"}, {"VL_ICMS", "Valor ICMS"}, {"VL_BC_ICMS_ST", "BC ICMS ST"},
             {"ALIQ_ST", "% ICMS ST"}, {"VL_ICMS_ST", "Valor ICMS ST"}, {"CST_IPI", "CST IPI"},
             {"VL_BC_IPI", "BC IPI"}, {"CST_PIS", "CST PIS"}, {"VL_BC_PIS", "BC PIS"}, {"ALIQ_PIS_PERC", "% PIS"},
             {"VL_PIS", "Valor PIS"}, {"CST_COFINS", "CST COFINS"}, {"VL_BC_COFINS", "BC COFINS"},
             {"ALIQ_COFINS_PERC", "% COFINS"}, {"VL_COFINS", "Valor COFINS"}, {"ORIGEM", "Origem"},
             {"pMVAST", "% MVA ST"}, {"PESO_BRUTO", "Peso Bruto"}, {"PESO_LIQUIDO", "Peso Líquido"}})
        col(campo, titulo, false, true);
    // Untitled, hidden and closed to customising: these carry data and not display, among them the
    // item key that itensSelecionados reads by name.
    for (const char* campo : {"COD_MOVIMENTO", "COD_PRODUTO_SERVICO", "PER_ISS", "VAL_CUSTO_COMPRA", "VAL_CUSTO_VENDA",
                              "VAL_TOTAL_LIQ", "COD_MOVIMENTO_ITEM"})
        col(campo, {}, false, false);
    TColunaGrade problemas;
    problemas.Campo = "PROBLEMAS";
    problemas.Titulo = " ";
    problemas.Visivel = false;
    problemas.Personalizavel = false;
    problemas.Imagens = &TdtmdlRepositorioPadrao::GetInstance().Item("cxdtrpstryProblemas");
    problemas.Largura = 24;
    // Put in front after the rest is built, so the problem mark comes before the fixed band. It
    // starts hidden and is switched by ExibirProblemas.
    r.insert(r.begin(), problemas);
    return r;
}

// The window open now: the engine belongs to the application object and ends after the
// windows' style is gone, so the grid lets go of the engine's rows before that.
QPointer<TfrmNfeCadastro>& telaAberta()
{
    // The QPointer becomes null when the window is destroyed, so soltarTelaAberta finds nothing to
    // do after a normal close. It holds one window only: the one constructed last.
    static QPointer<TfrmNfeCadastro> tela;
    return tela;
}

void soltarTelaAberta()
{
    if (TfrmNfeCadastro* t = telaAberta().data())
        t->SoltarDados();
}

} // namespace

// ============================================================================ creation

TfrmNfeCadastro::TfrmNfeCadastro(TdtmdlNFe& aEngine, QWidget* parent) : TfrmCadastroPadrao(parent), m_engine(aEngine)
{
    setObjectName("frmNfeCadastro");
    setWindowTitle("Cadastro de NF-e");
    // Must precede the widgets: the item buttons and the grid's context menu take these actions as
    // they are built, and would otherwise receive unset pointers.
    criarAcoes();

    // The sources are children of this window and are deleted with it, while the datasets they
    // point to stay with the engine.
    auto fonte = [this](const char* nome, TDataSet& ds) {
        auto* f = new TDataSource(&ds, this);
        f->setObjectName(nome);
        return f;
    };
    dtsrcItens = fonte("dtsrcItens", m_engine.clntdtstItens);
    dtsrcNfe = fonte("dtsrcNfe", m_engine.clntdtstNfe);
    dtsrcMovimentoFinanceiro = fonte("dtsrcMovimentoFinanceiro", m_engine.clntdtstMovFinanceiro);
    dtsrcNFeRef = fonte("dtsrcNFeRef", m_engine.clntdtstNfeRef);
    dtsrcNFeOrigem = fonte("dtsrcNFeOrigem", m_engine.clntdtstNFeOrigem);

    auto* divisor = new QSplitter(Qt::Vertical, this);
    divisor->setObjectName("spltrCadastro");
    auto* topo = new QWidget(divisor);
    auto* vTopo = new QVBoxLayout(topo);
    vTopo->setContentsMargins(0, 0, 0, 0);
    criarCabecalho(topo);
    criarTotais(topo);
    auto* baixo = new QWidget(divisor);
    new QVBoxLayout(baixo);
    baixo->layout()->setContentsMargins(0, 0, 0, 0);
    criarItens(baixo);
    divisor->addWidget(topo);
    divisor->addWidget(baixo);
    divisor->setStretchFactor(1, 1);
    Corpo()->addWidget(divisor);

    // By now the editors and the grid exist, so a change notice raised from here on finds tvItens
    // set and goes through the full refresh.
    dtsrcCadastro->SetDataSet(&m_engine.clntdtstCadastro);
    // The engine's rules ask for the focus of fields that pop-ups show.
    for (TDataSource* f : {dtsrcCadastro, dtsrcNfe, dtsrcItens})
        connect(f, &TDataSource::focusRequested, this, [this](TField* campo) {
            // Compares the dataset as well as the field name, because the pop-ups are spread over
            // the header, NF-e and item datasets. The name is matched without regard to case, and
            // a null field is ignored.
            for (const RPopup& p : m_popups)
                if (campo && p.dataSet == campo->DataSet()
                    && p.campo.compare(campo->FieldName(), Qt::CaseInsensitive) == 0)
                    p.popup->setFocus(Qt::OtherFocusReason);
        });
    for (TDataSource* f : {dtsrcItens, dtsrcNfe, dtsrcMovimentoFinanceiro, dtsrcNFeRef, dtsrcNFeOrigem})
        AdicionarDataSource(f);
    ExibirProblemas(false);
    ligarEstoqueNegativo();
    resize(1100, 720);
    // A null field asks for everything: pop-up texts, enabled states and actions are all brought
    // in line before the window is first shown.
    dtsrcCadastroDataChange(nullptr);
    // The static initialiser runs once per process, so the routine is registered a single time
    // however many windows are opened. Qt calls it while the application object is being
    // destroyed, and it acts on whichever window telaAberta holds at that moment.
    static const bool rotina = (qAddPostRoutine(soltarTelaAberta), true);
    Q_UNUSED(rotina);
    telaAberta() = this;
}

void TfrmNfeCadastro::SoltarDados()
{
    // The sources are silenced before anything is detached, so that removing the grid's dataset
    // cannot set off handlers that read the engine again. They stay silent afterwards, which makes
    // this a final step and not a pause.
    for (TDataSource* f : {dtsrcCadastro, dtsrcNfe, dtsrcItens, dtsrcMovimentoFinanceiro, dtsrcNFeRef, dtsrcNFeOrigem})
        f->blockSignals(true);
    // This block lasts only until the method returns, unlike those on the data sources and the
    // navigator, which are not lifted.
    const QSignalBlocker semAviso(tvItens->Model());
    tvItens->SetDataSet(nullptr);
    dxdbnvgdrItens->blockSignals(true);
}

TfrmNfeCadastro::~TfrmNfeCadastro()
{
    // The field belongs to the engine and outlives the window. Without putting the saved rule
    // back, each reopened screen would wrap the wrapper of the one before. The field is looked up
    // again in case it is no longer there.
    if (m_estoqueLigado)
        if (TField* q = m_engine.clntdtstItens.FindField("QUANTIDADE"))
            q->OnValidate = m_regraQuantidade;
}

void TfrmNfeCadastro::criarAcoes()
{
    // A null fn produces an action with no command, as used by the three that only carry a
    // permission. The tag cPermissao marks the actions whose flag is switched on by the loop
    // further down, so a new action tested with Permitido needs that tag or its own SetPermitido.
    auto acao = [this](const char* nome, const QString& texto, void (TfrmNfeCadastro::*fn)(), int tag = 0,
                       const QKeySequence& atalho = {}) {
        return NovaAcao(nome, texto, fn ? std::function<void()>([this, fn] { (this->*fn)(); }) : std::function<void()>(),
                        atalho, tag, false);
    };
    using F = TfrmNfeCadastro;
    actnValidar = acao("actnValidar", "&Validar", &F::actnValidarExecute, cPermissao);
    actnTransmitir = acao("actnTransmitir", "&Transmitir", &F::actnTransmitirExecute, cPermissao);
    actnFaturar = acao("actnFaturar", "Faturar", &F::actnFaturarExecute);
    // This action has no permission tag, so the loop below passes it over. AtualizarAcoes tests
    // its flag all the same, which is why the flag is set here.
    SetPermitido(actnFaturar, true);
    actnAcrescimo = acao("actnAcrescimo", "Acréscimo", &F::actnAcrescimoExecute);
    actnDetalhes = acao("actnDetalhes", "Detalhes", &F::actnDetalhesExecute);
    actnStatusNFe = acao("actnStatusNFe", "Status", &F::actnStatusNFeExecute);
    actnStatusNFe->setToolTip("Verifica o status do serviço NFe.");
    actnImprimirDanfe = acao("actnImprimirDanfe", "Imprimir", &F::actnImprimirDanfeExecute, cPermissao);
    actnEnviarEmail = acao("actnEnviarEmail", "Enviar Email", &F::actnEnviarEmailExecute, cPermissao);
    actnCancelarNfe = acao("actnCancelarNfe", "Cancelar", &F::actnCancelarNfeExecute, cPermissao);
    actnExportarNfe = acao("actnExportarNfe", "Exportar", &F::actnExportarNfeExecute, cPermissao);
    actnImportar = acao("actnImportar", "Importar", &F::actnImportarExecute, cPermissao);
    actnDevolucao = acao("actnDevolucao", "Devolução", &F::actnDevolucaoExecute, cPermissao);
    actnProcessarEstoque = acao("actnProcessarEstoque", "Processar Estoque", &F::actnProcessarEstoqueExecute, cPermissao);
    actnAdicionarNFe = acao("actnAdicionarNFe", "Adicionar NF-e", &F::actnAdicionarNFeExecute, cPermissao);
    actnImportarEspelho = acao("actnImportarEspelho", "Importar Espelho", &F::actnImportarEspelhoExecute, cPermissao);
    actnRecuperarNFe = acao("actnRecuperarNFe", "Recuperar NF-e", &F::actnRecuperarNFeExecute, cPermissao);
    actnRecuperarNFe->setToolTip("Efetua uma consulta no Sefaz para obter a NF-e atualizada. ");
    actnIncluirItem = acao("actnIncluirItem", "Incluir", &F::actnIncluirItemExecute);
    actnSalvarItem = acao("actnSalvarItem", "Salvar", &F::actnSalvarItemExecute);
    actnCancelarItem = acao("actnCancelarItem", "Cancelar", &F::actnCancelarItemExecute);
    actnRemoverItem = acao("actnRemoverItem", "Remover", &F::actnRemoverItemExecute);
    actnDetalheItem = acao("actnDetalheItem", "Detalhe", &F::actnDetalheItemExecute);
    actnAtualizarItem = acao("actnAtualizarItem", "Atualizar", &F::actnAtualizarItemExecute);
    actnAtualizarCFOP = acao("actnAtualizarCFOP", "Atualizar CFOP", &F::actnAtualizarCFOPExecute);
    actnAlterarCSTItens = acao("actnAlterarCSTItens", "Atualizar CST", &F::actnAlterarCSTItensExecute);
    actnDescontoPorcItem = acao("actnDescontoPorcItem", "Desconto por % ", &F::actnDescontoPorcItemExecute);
    // This and the next two actions have no text and are put neither on the bar nor in the options
    // menu, so their key sequence is the way to reach them.
    actnCorrigirErroXml = acao("actnCorrigirErroXml", QString(), &F::actnCorrigirErroXmlExecute, 0,
                               QKeySequence("Ctrl+Shift+E"));
    actnAlterarStatus = acao("actnAlterarStatus", QString(), &F::actnAlterarStatusExecute, 0,
                             QKeySequence("Ctrl+Shift+Alt+A"));
    actnAlterarNumero = acao("actnAlterarNumero", QString(), &F::actnAlterarNumeroExecute, 0,
                             QKeySequence("Ctrl+Shift+Alt+N"));
    // Permissions only: read by the screen, never run.
    actnAlteraValorUnitario = acao("actnAlteraValorUnitario", "Altera valor Unitário", nullptr, cPermissao);
    actnEfetuaDesconto = acao("actnEfetuaDesconto", "Efetua desconto", nullptr, cPermissao);
    actnEfetuaVendaEstoqueNegativo =
        acao("actnEfetuaVendaEstoqueNegativo", "Efetua venda com estoque negativo", nullptr, cPermissao);
    // Until the host sets them, the permission flags are those of the form definition: true.
    for (QAction* a : actions())
        if (TagAcao(a) == cPermissao)
            SetPermitido(a, true);

    // The bar: the base's buttons and "Detalhes"; invoicing; SEFAZ; printing and "Opções"; exit.
    QAction* separador = brCadastro->actions().isEmpty() ? nullptr : brCadastro->actions().last();
    // Where the bar ends in a separator, the details button goes in front of it and stays in the
    // base's group. On an empty bar, or one ending in something else, it is appended and gets a
    // separator of its own.
    if (separador && separador->isSeparator())
        brCadastro->insertAction(separador, actnDetalhes);
    else {
        brCadastro->addAction(actnDetalhes);
        brCadastro->addSeparator();
    }
    brCadastro->addAction(actnFaturar);
    brCadastro->addAction(actnAcrescimo);
    brCadastro->addSeparator();
    brCadastro->addAction(actnValidar);
    brCadastro->addAction(actnTransmitir);
    brCadastro->addSeparator();
    brCadastro->addAction(actnStatusNFe);
    brCadastro->addAction(actnImprimirDanfe);
    brCadastro->addAction(actnEnviarEmail);
    pmOpcoes = new QMenu(this);
    pmOpcoes->setObjectName("pmOpcoes");
    for (QAction* a : {actnCancelarNfe, actnExportarNfe, actnImportar, actnDevolucao, actnProcessarEstoque,
                       actnAdicionarNFe, actnImportarEspelho, actnRecuperarNFe})
        pmOpcoes->addAction(a);
    dxbrlrgbtnOpcoes = new QToolButton(brCadastro);
    dxbrlrgbtnOpcoes->setObjectName("dxbrlrgbtnOpcoes");
    dxbrlrgbtnOpcoes->setText("Opções");
    dxbrlrgbtnOpcoes->setMenu(pmOpcoes);
    // In this mode Qt opens the menu only from the arrow part. A press on the button itself just
    // emits clicked, so it is connected below to open the same menu.
    dxbrlrgbtnOpcoes->setPopupMode(QToolButton::MenuButtonPopup);
    connect(dxbrlrgbtnOpcoes, &QToolButton::clicked, this, GuardedSlot([this] { dxbrlrgbtnOpcoesClick(); }));
    brCadastro->addWidget(dxbrlrgbtnOpcoes);
    brCadastro->addSeparator();
    brCadastro->addAction(actnFechar);
}

void TfrmNfeCadastro::criarCabecalho(QWidget* pai)
{
    auto* grupo = new QGroupBox(pai);
    grupo->setObjectName("grpCabecalho");
    auto* g = new QGridLayout(grupo);
    int linha = 0, coluna = 0;
    // Places a caption and its editor side by side on a grid eight columns wide, starting a new
    // line when the pair does not fit. Number and operation take columns 0 to 3, the recipient
    // with width 3 takes 4 to 7 (4 + 1 + 3 = 8 still fits), and the issue date then moves to the
    // next line. The order of the calls is therefore the layout.
    auto par = [&](const QString& rotulo, QWidget* editor, int largura = 1) {
        if (coluna + 1 + largura > 8) {
            ++linha;
            coluna = 0;
        }
        auto* l = new QLabel(rotulo, grupo);
        l->setBuddy(editor);
        g->addWidget(l, linha, coluna);
        g->addWidget(editor, linha, coluna + 1, 1, largura);
        coluna += 1 + largura;
    };
    TClientDataSet& c = m_engine.clntdtstCadastro;
    TClientDataSet& n = m_engine.clntdtstNfe;
    DbSession& sessao = m_engine.Conexao().adcnctnConexao();
    const int empresa = TConfiguracao::GetInstance().CodEmpresa;

    cxdbtxtdtNumeroDoc = new QLineEdit(grupo);
    cxdbtxtdtNumeroDoc->setObjectName("cxdbtxtdtNumeroDoc");
    // Kept out of reach of mouse and keyboard: a change of number goes through
    // actnAlterarNumeroExecute, where the controller is involved.
    cxdbtxtdtNumeroDoc->setEnabled(false);
    cxdbtxtdtNumeroDoc->setAlignment(Qt::AlignCenter);
    cxdbtxtdtNumeroDoc->setFocusPolicy(Qt::NoFocus);
    Binder->Vincular(cxdbtxtdtNumeroDoc, c, "NUMERO_DOC");
    par("Nº Doc", cxdbtxtdtNumeroDoc);

    cxdbmgcmbxOperacao = novoCombo(grupo, "cxdbmgcmbxOperacao", {{"Entrada", 0}, {"Saída", 1}});
    Binder->Vincular(cxdbmgcmbxOperacao, n, "IND_OPER", true);
    par("Operação", cxdbmgcmbxOperacao);

    // These lists are not bound through Binder. The entry in m_popups tells atualizarEditores
    // which dataset and field supply the text, and fn writes a choice back to the fields. A list
    // left out of m_popups would neither follow the data nor be closed by the lock.
    auto popup = [&](const char* nome, TFonteLista fonte, TDataSet& ds, const char* campo,
                     void (TfrmNfeCadastro::*fn)(const QVariantList&)) {
        auto* p = new TListaPopup(grupo);
        p->setObjectName(nome);
        p->SetFonte(std::move(fonte));
        p->OnEditValues = [this, fn](const QVariantList& v) { (this->*fn)(v); };
        m_popups.push_back({p, &ds, campo});
        return p;
    };
    cxdbplstNome = popup("cxdbplstNome", FontePopup(plPessoa, sessao), c, "DES_NOME", &TfrmNfeCadastro::cxdbplstNomeEditValues);
    par("Cliente/Fornecedor", cxdbplstNome, 3);

    cxdbdtdtEmissao = new QDateEdit(grupo);
    cxdbdtdtEmissao->setObjectName("cxdbdtdtEmissao");
    cxdbdtdtEmissao->setCalendarPopup(true);
    cxdbdtdtEmissao->setDisplayFormat("dd/MM/yyyy");
    Binder->Vincular(cxdbdtdtEmissao, c, "DATA_EMISSAO");
    par("Emissão", cxdbdtdtEmissao);

    cxdbmgcmbxStatus = novoCombo(grupo, "cxdbmgcmbxStatus", {});
    TdtmdlRepositorioPadrao::GetInstance().Item("cxdtrpstryStatusNFe").Preencher(cxdbmgcmbxStatus);
    cxdbmgcmbxStatus->setEnabled(false);
    Binder->Vincular(cxdbmgcmbxStatus, c, "STATUS");
    par("Status NF-e", cxdbmgcmbxStatus);

    cxdbdtdtEntradaSaida = new QDateTimeEdit(grupo);
    cxdbdtdtEntradaSaida->setObjectName("cxdbdtdtEntradaSaida");
    cxdbdtdtEntradaSaida->setCalendarPopup(true);
    cxdbdtdtEntradaSaida->setDisplayFormat("dd/MM/yyyy HH:mm:ss");
    Binder->Vincular(cxdbdtdtEntradaSaida, n, "DT_E_S", true);
    par("Entrada/Saída", cxdbdtdtEntradaSaida);

    cxdbmgcmbxPagamento = novoCombo(grupo, "cxdbmgcmbxPagamento", {{"Avista", 0}, {"Aprazo", 1}});
    Binder->Vincular(cxdbmgcmbxPagamento, n, "IND_PGTO", true);
    par("Pagamento", cxdbmgcmbxPagamento);

    cxdbspndtSerie = new QSpinBox(grupo);
    cxdbspndtSerie->setObjectName("cxdbspndtSerie");
    cxdbspndtSerie->setRange(0, 999);
    Binder->Vincular(cxdbspndtSerie, n, "SERIE", true);
    par("Série", cxdbspndtSerie);

    cxdblkpcmbxNatureza = popup("cxdblkpcmbxNatureza", FontePopup(plNaturezaSaida, sessao), n, "DES_NATUREZA",
                                &TfrmNfeCadastro::cxdblkpcmbxNaturezaEditValues);
    // Remembers which of the two nature lists is loaded, so AtualizarAcoes can tell whether the
    // operation calls for the other one.
    cxdblkpcmbxNatureza->setProperty("lista", int(plNaturezaSaida));
    par("Natureza", cxdblkpcmbxNatureza, 3);

    cxdbplstVendedor = popup("cxdbplstVendedor", FontePopup(plFuncionario, sessao), c, "DES_FUNCIONARIO",
                             &TfrmNfeCadastro::cxdbplstVendedorEditValues);
    par("Vendedor", cxdbplstVendedor, 3);

    // The recipient's delivery addresses, as the engine lists them.
    TFonteLista enderecos;
    enderecos.Titulos = {"Código", "Endereço", "Bairro", "Cidade", "UF"};
    // The engine is asked again on every search with the recipient of that moment, so a change of
    // recipient needs no reset of this list. Filtering happens in the loop below, on the text and
    // without regard to case. The walk moves the current row of the address dataset.
    enderecos.Buscar = [this](const QString& filtro) {
        m_engine.PesquisarEndereco(Dbutil::getInt(m_engine.clntdtstCadastro, "COD_PESSOA"));
        std::vector<QVariantList> r;
        TClientDataSet& e = m_engine.clntdtstClienteEndereco;
        if (!e.Active())
            return r;
        for (e.First(); !e.Eof(); e.Next()) {
            // The complete address is preferred, and the plain one takes its place when the
            // complete one is empty or blank. The filter is applied to whichever of them is shown.
            QString texto = Dbutil::getString(e, "DES_END_COMPLETO");
            if (texto.trimmed().isEmpty())
                texto = Dbutil::getString(e, "DES_ENDERECO");
            if (!filtro.isEmpty() && !texto.contains(filtro, Qt::CaseInsensitive))
                continue;
            // cxdbplstEnderecoEditValues reads the code at 0, the text at 1 and the state at 4.
            // The code is passed as the raw field value so that a null reaches that handler as
            // null and does not turn into 0.
            r.push_back({e.FieldByName("COD_CLIENTE_ENDERECO")->Value(), texto, Dbutil::getString(e, "DES_BAIRRO"),
                         Dbutil::getString(e, "DES_CIDADE"), Dbutil::getString(e, "UF").trimmed()});
        }
        return r;
    };
    cxdbplstEndereco = popup("cxdbplstEndereco", enderecos, c, "DES_ENDERECO", &TfrmNfeCadastro::cxdbplstEnderecoEditValues);
    par("Endereço de Entrega", cxdbplstEndereco, 3);

    cxdbplstPlanoParcelamento = popup("cxdbplstPlanoParcelamento", FontePopup(plPlanoParcelamento, sessao), c,
                                      "DES_PLANO_PARCELAMENTO", &TfrmNfeCadastro::cxdbplstPlanoParcelamentoEditValues);
    cxdbplstPlanoParcelamento->OnExit = [this] { cxdbplstPlanoParcelamentoExit(); };
    par("Plano de Parcelamento", cxdbplstPlanoParcelamento, 3);

    cxdbmgcmbxFinalidade = novoCombo(grupo, "cxdbmgcmbxFinalidade",
                                     {{"Normal", 0}, {"Complementar", 1}, {"Ajuste", 2}, {"Devolução", 3}});
    Binder->Vincular(cxdbmgcmbxFinalidade, n, "FIN_NFE");
    par("Finalidade", cxdbmgcmbxFinalidade);
    cxdbmgcmbxDestino = novoCombo(grupo, "cxdbmgcmbxDestino", porPosicao("cxdtrpstryDestino"));
    Binder->Vincular(cxdbmgcmbxDestino, n, "ID_DEST");
    par("Destino", cxdbmgcmbxDestino);
    cxdbmgcmbxTipoIEDest = novoCombo(grupo, "cxdbmgcmbxTipoIEDest", porPosicao("cxdtrpstryIndIEDest"));
    Binder->Vincular(cxdbmgcmbxTipoIEDest, n, "IND_IE_DEST");
    par("Tipo IE Dest.", cxdbmgcmbxTipoIEDest);
    cxdbmgcmbxPresenca = novoCombo(grupo, "cxdbmgcmbxPresenca", porPosicao("cxdtrpstryPresenca"));
    Binder->Vincular(cxdbmgcmbxPresenca, n, "IND_PRESS");
    par("Presença", cxdbmgcmbxPresenca);
    cxdbmgcmbxConsumidorFinal = novoCombo(grupo, "cxdbmgcmbxConsumidorFinal", daLista("cxdtrpstrySimNao"));
    cxdbmgcmbxConsumidorFinal->setToolTip("Consumidor Final");
    Binder->Vincular(cxdbmgcmbxConsumidorFinal, n, "IND_FINAL");
    par("Cons Final", cxdbmgcmbxConsumidorFinal);
    Q_UNUSED(empresa);
    pai->layout()->addWidget(grupo);
}

void TfrmNfeCadastro::criarTotais(QWidget* pai)
{
    auto* grupo = new QGroupBox("CÁLCULO DO IMPOSTO", pai);
    grupo->setObjectName("grpTotais");
    auto* g = new QGridLayout(grupo);
    TClientDataSet& c = m_engine.clntdtstCadastro;
    int coluna = 0, linha = 0;
    // linha counts bands and not grid rows: each band uses one row for captions and one for
    // editors. Band 0 fills rows 0 and 1, band 1 fills rows 2 and 3. Both counters are captured by
    // reference, so setting them again further down is enough to start the second band.
    auto celula = [&](const QString& rotulo, QWidget* editor, const char* campo) {
        g->addWidget(new QLabel(rotulo, grupo), linha * 2, coluna);
        g->addWidget(editor, linha * 2 + 1, coluna);
        Binder->Vincular(editor, c, campo);
        ++coluna;
    };
    celula("BASE DE CÁLCULO DO ICMS", novoTotal(grupo, "cxdblblBaseIcms"), "VAL_BC_ICMS");
    celula("VALOR DO ICMS", novoTotal(grupo, "cxdblblIcms"), "VAL_ICMS");
    celula("BASE DE CÁLCULO DO ICMS ST", novoTotal(grupo, "cxdblblBaseIcmsSt"), "VAL_BC_ICMS_ST");
    celula("VALOR DO ICMS ST", novoTotal(grupo, "cxdblblIcmsSt"), "VAL_ICMS_ST");
    celula("BASE DE CÁLCULO IPI", novoTotal(grupo, "cxdblblBaseIpi"), "VAL_BC_IPI");
    celula("VALOR IPI", novoTotal(grupo, "cxdblblIpi"), "VAL_IPI");
    linha = 1;
    coluna = 0;
    cxdbcrncydtFrete = novoValor(grupo, "cxdbcrncydtFrete", 2);
    celula("VALOR FRETE", cxdbcrncydtFrete, "VAL_FRETE");
    cxdbcrncydtOutrasDespesas = novoValor(grupo, "cxdbcrncydtOutrasDespesas", 2);
    celula("OUTRAS DESPESAS", cxdbcrncydtOutrasDespesas, "VAL_OUT_DA");
    cxdbcrncydtSeguro = novoValor(grupo, "cxdbcrncydtSeguro", 2);
    celula("VALOR SEGURO", cxdbcrncydtSeguro, "VAL_SEGURO");
    // Four decimals, so a percentage turned into an amount is stored as computed.
    cxdbcrncydtDesconto = novoValor(grupo, "cxdbcrncydtDesconto", 4);
    // Lets eventFilter see a typed % before the spin box does. Without the filter the key would go
    // straight to the editor and no percentage would be computed.
    cxdbcrncydtDesconto->installEventFilter(this);
    celula("DESCONTO SUBTOTAL", cxdbcrncydtDesconto, "VAL_DESC_SUB_TOTAL");
    celula("TOTAL DESCONTO", novoTotal(grupo, "cxdblblTotalDesconto"), "VAL_DESCONTO");
    celula("TOTAL DOS PRODUTOS", novoTotal(grupo, "cxdblblTotalProdutos"), "VAL_PRODUTOS");
    celula("VALOR TOTAL DA NFE", novoTotal(grupo, "cxdblblTotalNfe"), "VAL_MOVIMENTO");
    pai->layout()->addWidget(grupo);
}

void TfrmNfeCadastro::criarItens(QWidget* pai)
{
    TClientDataSet& i = m_engine.clntdtstItens;
    auto* grupo = new QGroupBox("Itens", pai);
    grupo->setObjectName("grpItens");
    auto* g = new QGridLayout(grupo);
    int coluna = 0;
    auto campo = [&](const QString& rotulo, QWidget* editor, int largura = 1) {
        g->addWidget(new QLabel(rotulo, grupo), 0, coluna, 1, largura);
        g->addWidget(editor, 1, coluna, 1, largura);
        coluna += largura;
    };
    cxdbplstProduto = new TListaPopup(grupo);
    cxdbplstProduto->setObjectName("cxdbplstProduto");
    cxdbplstProduto->SetFonte(fonteProdutos(m_engine.Conexao().adcnctnConexao(), TConfiguracao::GetInstance().CodEmpresa));
    cxdbplstProduto->OnEditValues = [this](const QVariantList& v) { cxdbplstProdutoEditValues(v); };
    // Wired by hand, as the helper used for the header's lists is local to criarCabecalho. The
    // entry is needed here as well, for the text, the lock and the focus requests.
    m_popups.push_back({cxdbplstProduto, &i, "DES_PRODUTO"});
    campo("Produto", cxdbplstProduto, 3);
    auto valor = [&](const char* nome, const char* rotulo, const char* nomeCampo, int casas) {
        QDoubleSpinBox* e = novoValor(grupo, nome, casas);
        Binder->Vincular(e, i, nomeCampo);
        campo(rotulo, e);
        return e;
    };
    cxdbcrncydtQuantidade = valor("cxdbcrncydtQuantidade", "Qtde", "QUANTIDADE", 4);
    cxdbcrncydtValor = valor("cxdbcrncydtValor", "Valor", "VAL_UNITARIO", 4);
    cxdbcrncydtDescontoItem = valor("cxdbcrncydtDescontoItem", "Desconto", "VAL_DESC_PARCIAL", 2);
    cxdbcrncydtPerIPI = valor("cxdbcrncydtPerIPI", "% IPI", "PER_IPI", 2);
    cxdbcrncydtPerICMS = valor("cxdbcrncydtPerICMS", "% ICMS", "PER_ICMS", 2);
    cxdblkpcmbxUnidade = novoCombo(grupo, "cxdblkpcmbxUnidade", {});
    // The units are read once while the window is built, so a unit registered later appears in the
    // next window opened. The same code serves as text and as value.
    for (const QVariantList& u : FontePopup(plUnidade, m_engine.Conexao().adcnctnConexao()).Buscar(QString()))
        cxdblkpcmbxUnidade->addItem(u.value(0).toString(), u.value(0));
    Binder->Vincular(cxdblkpcmbxUnidade, i, "UNIDADE_COMPRA");
    campo("Unidade", cxdblkpcmbxUnidade);
    // Built without the valor helper because of its lower bound: 0.01 keeps a conversion factor of
    // zero from being typed.
    cxdbspndtConversor = novoValor(grupo, "cxdbspndtConversor", 2, 0.01);
    cxdbspndtConversor->setToolTip("Converte unidade de compra em Unidade de Vendas");
    Binder->Vincular(cxdbspndtConversor, i, "QTD_EMBALE_COMPRA");
    campo("Conversor", cxdbspndtConversor);

    auto* botoes = new QHBoxLayout();
    auto botao = [&](QAction* a, const char* nome) {
        auto* b = new QToolButton(grupo);
        b->setObjectName(nome);
        b->setDefaultAction(a);
        // Tool buttons take the focus by Tab only unless told otherwise. With StrongFocus a click
        // takes it too, which moves it out of the editor in use, and the return to the include
        // button after saving an item relies on a button that accepts focus.
        b->setFocusPolicy(Qt::StrongFocus);
        botoes->addWidget(b);
        return b;
    };
    btnIncluirItem = botao(actnIncluirItem, "btnIncluirItem");
    botao(actnSalvarItem, "btnSalvarItem");
    botao(actnCancelarItem, "btnCancelarItem");
    botao(actnRemoverItem, "btnRemoverItem");
    botao(actnDetalheItem, "btnDetalheItem");
    botao(actnAtualizarItem, "btnAtualizarItem");
    botoes->addStretch();
    // coluna now holds the number of columns used above, 3 for the product, 5 for the values and 1
    // each for unit and conversion, so the buttons span all 10.
    g->addLayout(botoes, 2, 0, 1, coluna);
    pai->layout()->addWidget(grupo);

    // From this line on tvItens is set, which AtualizarAcoes and dtsrcCadastroDataChange take as
    // the sign that the editors exist. Editors they touch should be created before it.
    tvItens = new TGrade(pai);
    tvItens->setObjectName("tvItens");
    tvItens->SetDataSet(&i);
    tvItens->SetColunas(colunasItens());
    tvItens->SetBotaoColuna("DES_PRODUTO", true);
    TRodapeGrade* r = tvItens->Rodape();
    for (const char* c : {"VAL_TOTAL", "VAL_TOTAL_LIQ", "VL_IPI", "VAL_DESC_PARCIAL", "VAL_BRUTO", "VL_BC_ICMS",
                          "VL_ICMS", "VL_BC_ICMS_ST", "VL_ICMS_ST", "VL_BC_IPI", "VL_BC_PIS", "VL_PIS", "VL_BC_COFINS",
                          "VL_COFINS"})
        r->SetRodape(c, trSoma, ",0.00");
    for (const char* c : {"VAL_ACRESCIMO", "PESO_BRUTO", "PESO_LIQUIDO"})
        r->SetRodape(c, trSoma);
    r->SetRodape("CODIGO", trContagem);
    tvItens->OnDica = [this](int linha, const QString& c) { return tvItensPROBLEMASGetCellHint(linha, c); };
    connect(tvItens, &TGrade::celulaDuploClique, this,
            GuardedSlot([this](int linha, const QString& c) { tvItensCellDblClick(linha, c); }));
    connect(tvItens, &TGrade::botaoCelula, this, GuardedSlot([this] { tvItensDES_PRODUTOPropertiesButtonClick(); }));
    // With this policy Qt builds the context menu from the view's own actions, so the three added
    // next need no menu object.
    tvItens->View()->setContextMenuPolicy(Qt::ActionsContextMenu);
    tvItens->View()->addActions({actnAtualizarCFOP, actnAlterarCSTItens, actnDescontoPorcItem});
    dxdbnvgdrItens = new TNavegador(pai, false);
    dxdbnvgdrItens->setObjectName("dxdbnvgdrItens");
    dxdbnvgdrItens->SetDataSet(&i);
    pai->layout()->addWidget(tvItens);
    pai->layout()->addWidget(dxdbnvgdrItens);
}

void TfrmNfeCadastro::ligarEstoqueNegativo()
{
    // The stock check runs in front of the quantity's own rule on an outgoing NF-e (an incoming
    // one adds stock).
    TField* q = m_engine.clntdtstItens.FindField("QUANTIDADE");
    if (!q)
        return;
    // Stored as a member for the destructor and copied into the closure below, so running the
    // former rule does not depend on the window.
    m_regraQuantidade = q->OnValidate;
    m_estoqueLigado = true;
    // Should the wrapper be called after the window is gone, this pointer is null and only the
    // stock check is left out.
    QPointer<TfrmNfeCadastro> tela(this);
    TDataSet* nfe = &m_engine.clntdtstNfe;
    q->OnValidate = [tela, nfe, regra = m_regraQuantidade](TField& f) {
        // Only operation 1, the "Saída" entry of the operation list, is checked. With no NF-e row
        // open there is no operation to read and the check is skipped as well.
        if (tela && nfe->Active() && !nfe->IsEmpty() && Dbutil::getInt(*nfe, "IND_OPER") == 1)
            tela->validarEstoqueNegativo(f);
        // Reached only when the stock check has not aborted, so a refused quantity never gets to
        // the field's former rule.
        if (regra)
            regra(f);
    };
}

// ============================================================================ show and state

void TfrmNfeCadastro::FormShow()
{
    TfrmCadastroPadrao::FormShow();
    // A second full refresh, because the host may have set permission flags since the constructor
    // ran its own.
    dtsrcCadastroDataChange(nullptr);
}

int TfrmNfeCadastro::codMovimento() const { return Dbutil::getInt(m_engine.clntdtstCadastro, "COD_MOVIMENTO"); }
int TfrmNfeCadastro::status() const { return Dbutil::getInt(m_engine.clntdtstCadastro, "STATUS"); }

void TfrmNfeCadastro::dtsrcCadastroDataChange(TField* field)
{
    // The base's handler recomputes the actions (AtualizarAcoes, below).
    TfrmCadastroPadrao::dtsrcCadastroDataChange(field);
    // Notices can arrive while the constructor is still working, before the editors that
    // atualizarEditores touches have been created.
    if (tvItens)
        atualizarEditores(field);
}

void TfrmNfeCadastro::AtualizarAcoes()
{
    // The base goes first so that the states set below have the last word, on the delete action
    // among others.
    TfrmCadastroPadrao::AtualizarAcoes();
    if (!tvItens)
        return; // still being built

    if (TDataSet* i = dtsrcItens->DataSet()) {
        // At rest and unlocked, include is on and save and cancel are off; during an edit it is
        // the other way round. On a locked dataset at rest none of the three is on. Removing also
        // needs a row to remove.
        const bool edit = editando(*i), locked = bloqueado(*i), vazio = !i->Active() || i->IsEmpty();
        actnIncluirItem->setEnabled(!edit && !locked);
        actnSalvarItem->setEnabled(edit);
        actnCancelarItem->setEnabled(edit);
        actnRemoverItem->setEnabled(!edit && !vazio && !locked);
        // A surcharge rewrites every unit price: it needs the price permission.
        actnAcrescimo->setEnabled(!vazio && Permitido(actnAlteraValorUnitario));
        // Reads the state just given to the save action, so it has to stay below that line.
        actnDetalheItem->setEnabled(!actnSalvarItem->isEnabled() && !vazio);
        actnAtualizarItem->setEnabled(!edit && !vazio);
    }
    if (TDataSet* c = dtsrcCadastro->DataSet()) {
        const bool edit = editando(*c);
        // At rest means an open header with a row and no edit pending. The status is read only
        // then. The -1 used otherwise decides nothing, because the tests on s below also ask for
        // repouso.
        const bool repouso = c->Active() && !c->IsEmpty() && !edit;
        const int s = repouso ? status() : -1;
        auto pode = [](QAction* a) { return Permitido(a); };
        actnExcluir->setEnabled(pode(actnExcluir) && repouso && s != snfeAutorizada && s != snfeCancelada);
        actnValidar->setEnabled(pode(actnValidar) && repouso && s == snfeEmDigitacao);
        actnFaturar->setEnabled(pode(actnFaturar) && repouso && s == snfeAssinada);
        actnTransmitir->setEnabled(pode(actnTransmitir) && repouso && s == snfeAssinada);
        // Not tied to a permission flag: the handler asks for a supervisor's login instead.
        actnCorrigirErroXml->setEnabled(repouso && s == snfeAutorizada);
        actnImprimirDanfe->setEnabled(pode(actnImprimirDanfe) && repouso
                                      && (s == snfeAssinada || s == snfeAutorizada || s == snfeCancelada));
        actnImportar->setEnabled(pode(actnImportar) && !edit);
        actnEnviarEmail->setEnabled(pode(actnEnviarEmail) && repouso && s == snfeAutorizada);
        actnCancelarNfe->setEnabled(pode(actnCancelarNfe) && repouso && (s == snfeAutorizada || s == snfeCancelada));
        actnExportarNfe->setEnabled(pode(actnExportarNfe) && repouso && s > 0);
        cxdbcrncydtValor->setEnabled(pode(actnAlteraValorUnitario));
        actnDevolucao->setEnabled(pode(actnDevolucao) && !edit);
        actnAdicionarNFe->setEnabled(pode(actnAdicionarNFe) && repouso);
        actnRecuperarNFe->setEnabled(pode(actnRecuperarNFe) && repouso);
        // Once the flag ESTOQUE_PROCESSADO is "S" the command goes off, so the stock of the same
        // NF-e is not processed a second time from this button.
        actnProcessarEstoque->setEnabled(pode(actnProcessarEstoque) && repouso && s == snfeAutorizada
                                         && Dbutil::getString(*c, "ESTOQUE_PROCESSADO").trimmed() != "S");
    }
    if (TDataSet* n = dtsrcNfe->DataSet()) {
        if (n->Active() && !n->IsEmpty()) {
            const int oper = Dbutil::getInt(*n, "IND_OPER");
            const int atual = cxdblkpcmbxNatureza->property("lista").toInt();
            // Operation 0 calls for the entry natures and 1 for the exit natures, while any other
            // value keeps the list in use. The comparison that follows spares a new source on
            // every change notice, and the property must be updated with the source or it would be
            // replaced again each time.
            const int lista = oper == 0 ? plNaturezaEntrada : oper == 1 ? plNaturezaSaida : atual;
            if (lista != atual) {
                cxdblkpcmbxNatureza->SetFonte(FontePopup(TTipoPopup(lista), m_engine.Conexao().adcnctnConexao()));
                cxdblkpcmbxNatureza->setProperty("lista", lista);
            }
        }
    }
}

void TfrmNfeCadastro::atualizarEditores(TField* field)
{
    // With a field given, only the pop-up that shows it is refreshed and the method ends at the
    // return below. With null every text is redone, followed by the enabled states. A caller that
    // has changed a lock or a permission must therefore pass null.
    for (const RPopup& p : m_popups) {
        if (field && (field->DataSet() != p.dataSet || field->FieldName().compare(p.campo, Qt::CaseInsensitive) != 0))
            continue;
        const TDataSet& ds = *p.dataSet;
        // A row being inserted may still leave the dataset counted as empty, so dsInsert is
        // accepted too. With no row the text is blanked and nothing of the previous NF-e stays
        // visible.
        const bool linha = ds.Active() && (!ds.IsEmpty() || ds.State() == dsInsert);
        p.popup->SetTexto(linha ? Dbutil::getString(ds, p.campo) : QString());
    }
    if (field)
        return;
    // The lock reaches every editor; those the binder leaves open are closed here.
    auto livre = [](const TDataSet& ds) { return ds.Active() && !ds.ReadOnly(); };
    const bool cabecalho = livre(m_engine.clntdtstCadastro), nfe = livre(m_engine.clntdtstNfe),
               itens = livre(m_engine.clntdtstItens);
    for (const RPopup& p : m_popups)
        p.popup->setEnabled(livre(*p.dataSet));
    // The nature is written into the header first: the header's lock decides.
    cxdblkpcmbxNatureza->setEnabled(cabecalho && nfe);
    for (QComboBox* cb : {cxdbmgcmbxOperacao, cxdbmgcmbxPagamento, cxdbmgcmbxFinalidade, cxdbmgcmbxDestino,
                          cxdbmgcmbxTipoIEDest, cxdbmgcmbxPresenca, cxdbmgcmbxConsumidorFinal})
        cb->setEnabled(nfe);
    cxdblkpcmbxUnidade->setEnabled(itens);
    // Discounts need their permission.
    const bool desconto = Permitido(actnEfetuaDesconto);
    cxdbcrncydtDesconto->setEnabled(desconto);
    cxdbcrncydtDescontoItem->setEnabled(desconto);
    Q_UNUSED(cabecalho);
}

void TfrmNfeCadastro::ExibirProblemas(bool aExibir) { tvItens->SetColunaVisivel("PROBLEMAS", aExibir); }
bool TfrmNfeCadastro::ProblemasVisiveis() const { return tvItens->ColunaVisivel("PROBLEMAS"); }

// ============================================================================ save, new, cancel, delete

void TfrmNfeCadastro::actnSalvarExecute()
{
    // An item being typed is committed first (its rules run on the post). An item at rest is
    // left alone: posting it again would re-run the roll-up, put the header into edit and send
    // a signed NF-e back to typing with nothing changed.
    TClientDataSet& i = m_engine.clntdtstItens;
    if (i.Active() && !i.ReadOnly() && editando(i))
        i.Post();
    Salvar();
    // Comes after the save on purpose: if posting the item or saving throws, this step is not
    // reached.
    controlador().ProcessarImportacao();
}

void TfrmNfeCadastro::actnNovoExecute()
{
    Novo();
    // Marks from an earlier validation say nothing about a new NF-e, so the column is hidden
    // again.
    ExibirProblemas(false);
}

void TfrmNfeCadastro::actnCancelarExecute()
{
    Cancelar();
    ExibirProblemas(false);
}

void TfrmNfeCadastro::actnExcluirExecute()
{
    if (!dtsrcCadastro->DataSet())
        return;
    // A request the queue server is carrying out must finish first: it may be authorised at
    // SEFAZ while its movement is gone.
    if (m_engine.clntdtstNfe.Active() && !m_engine.clntdtstNfe.IsEmpty()
        && Dbutil::getInt(m_engine.clntdtstNfe, "STATUS_ENVIO_NFE") == 6)
        throw EVistroError("A NF-e está sendo processada pelo servidor e não pode ser excluída.");
    if (!ConfirmarExclusao())
        return;
    // Deletion goes through the controller and not through the dataset's own Delete. The call
    // takes a list of movement codes, here with the open one alone.
    controlador().ExcluirNFe({codMovimento()});
}

// ============================================================================ SEFAZ

namespace {

// The local or the server road of the send mode; any other mode does nothing.
void porModo(const std::function<void()>& aLocal, const std::function<void()>& aServidor)
{
    // The mode is read at each command and not kept, so a changed setting applies from the next
    // click. Mode 0 runs the first function in this process and mode 1 runs the second.
    switch (TConfiguracao::GetInstance().ModoEnvioNFe) {
    case 0:
        aLocal();
        break;
    case 1:
        aServidor();
        break;
    default:
        break;
    }
}

} // namespace

void TfrmNfeCadastro::requisitar(TStatusRequisicao aRequisicao)
{
    // The request carries the movement code and not the data on the screen, so what is to be
    // processed has to be saved beforehand, as actnTransmitirExecute does.
    controlador().AdicionarRequisicao(aRequisicao, codMovimento(), QString());
}

void TfrmNfeCadastro::actnValidarExecute()
{
    porModo(
        [this] {
            // The number and the instalments come before the save so that what they write is
            // stored with the NF-e. Validation comes last and finds the saved state.
            controlador().ObterNumeroNF();
            controlador().GerarParcelasValidacao();
            actnSalvarExecute();
            controlador().ValidarNfe();
            // An NF-e still in typing after validation has not moved on, so the problem column
            // appears. If the status has changed, the column is hidden.
            ExibirProblemas(status() == snfeEmDigitacao);
        },
        [this] { requisitar(srValidar); });
}

void TfrmNfeCadastro::actnTransmitirExecute()
{
    // Saved before the road is chosen, so a local transmission and a queued request both start
    // from the stored NF-e. An exception while saving stops the command before anything is sent.
    actnSalvarExecute();
    porModo(
        [this] {
            controlador().TransmitirNfe(0, false);
            ExibirProblemas(status() == snfeEmDigitacao);
        },
        [this] { requisitar(srTransmitir); });
}

void TfrmNfeCadastro::actnCorrigirErroXmlExecute()
{
    // Also covers a direct call of this method: unless AtualizarAcoes has found an authorised NF-e
    // at rest, not even the login is asked for.
    if (!actnCorrigirErroXml->isEnabled())
        return;
    // A hidden shortcut that re-transmits: the supervisor authorises it.
    RUsuario usuario;
    RFuncionario funcionario;
    // The window's and the action's object names are passed to identify what is being authorised,
    // so renaming either changes the request. A login that is refused ends the command before
    // either road is taken.
    if (!TLogin::GetInstance().FazerLogin(objectName(), actnCorrigirErroXml->objectName(), usuario, funcionario, {}))
        Abort();
    porModo([] { controlador().TransmitirNfe(0, false); }, [this] { requisitar(srTransmitir); });
}

void TfrmNfeCadastro::actnStatusNFeExecute()
{
    porModo([] { controlador().StatusServico(); },
            [this] {
                // A queued request is tied to a movement, so with no NF-e open nothing is queued.
                // The local query passes no movement and has no such condition.
                if (codMovimento() > 0)
                    requisitar(srStatus);
            });
}

void TfrmNfeCadastro::actnRecuperarNFeExecute()
{
    porModo([] { controlador().RecuperarNFe(); }, [this] { requisitar(srRecuperacaoNFe); });
}

void TfrmNfeCadastro::actnCancelarNfeExecute() { controlador().CancelarNfe(codMovimento()); }

// ============================================================================ other actions

void TfrmNfeCadastro::actnFaturarExecute()
{
    TClientDataSet& c = m_engine.clntdtstCadastro;
    if (Dbutil::getString(c, "PROCESSADO").trimmed() == "S") {
        Util::MensagemDlg("Não é possível faturar um NFe já faturada.", Util::mtWarning, {Util::mbOK}, 0);
        return;
    }
    // Invoicing runs before the flag is written. If it throws, PROCESSADO keeps its value and the
    // command is not blocked by the test above when it is tried again.
    TFaturamento::GetInstance().Finalizar(codMovimento(), tfNFe, tofFaturar);
    // Invoicing changes nothing that was signed: the status stays as it is.
    THandlerDetach semReinicio(c.AfterEdit);
    // The handler stays detached until the guard leaves scope at the end of the method, so the
    // flag is also saved without the after-edit rule having run.
    c.Edit();
    c.FieldByName("PROCESSADO")->SetAsString("S");
    GravarDataset(*dtsrcCadastro);
}

void TfrmNfeCadastro::actnAcrescimoExecute()
{
    // Repeats the permission part of the test in AtualizarAcoes, so the rule holds even when the
    // method is called without going through the action.
    if (!Permitido(actnAlteraValorUnitario))
        return;
    controlador().EfetuarAcrescimoItens();
}

void TfrmNfeCadastro::actnDetalhesExecute()
{
    // The addresses of the current recipient are searched first, so the details open on them and
    // not on those of an earlier search.
    controlador().PesquisarEndereco(Dbutil::getInt(m_engine.clntdtstCadastro, "COD_PESSOA"));
    controlador().ExibirDetalhes();
}

void TfrmNfeCadastro::actnImprimirDanfeExecute() { controlador().ImprimirDANFE(); }
void TfrmNfeCadastro::actnExportarNfeExecute() { controlador().ExportarNfe(); }
void TfrmNfeCadastro::actnDevolucaoExecute() { controlador().ExibirDevolucao(); }
void TfrmNfeCadastro::actnImportarEspelhoExecute() { controlador().ImportarEspelho(); }
void TfrmNfeCadastro::actnProcessarEstoqueExecute() { controlador().ProcessarEstoque(codMovimento()); }

void TfrmNfeCadastro::actnEnviarEmailExecute()
{
    controlador().EnviarEmail(codMovimento(), Dbutil::getInt(m_engine.clntdtstCadastro, "COD_PESSOA"));
}

void TfrmNfeCadastro::actnImportarExecute()
{
    // The details open at once after an import, but only when IntegrarMovimento reports true.
    if (controlador().IntegrarMovimento())
        actnDetalhesExecute();
}

void TfrmNfeCadastro::actnAdicionarNFeExecute()
{
    if (codMovimento() > 0)
        controlador().AdicionarNFe(codMovimento());
}

void TfrmNfeCadastro::actnAlterarStatusExecute()
{
    // Four statuses are offered, with "Em Digitação" selected at first. Leaving the choice without
    // confirming changes nothing.
    Util::TPreOptions prptnsStatus("Selecione o Status",
                                   {{"Em Digitação", snfeEmDigitacao}, {"Assinada", snfeAssinada},
                                    {"Autorizada", snfeAutorizada}, {"Cancelada", snfeCancelada}},
                                   snfeEmDigitacao);
    if (prptnsStatus.Selecionar())
        controlador().AlterarStatus(TStatusNFe(prptnsStatus.Valor())); // the controller asks the supervisor
}

void TfrmNfeCadastro::actnAlterarNumeroExecute()
{
    if (codMovimento() > 0)
        controlador().AlterarNumeroNFe(codMovimento()); // the controller asks the supervisor
}

void TfrmNfeCadastro::dxbrlrgbtnOpcoesClick() { pmOpcoes->popup(QCursor::pos()); }

// ============================================================================ items

void TfrmNfeCadastro::actnIncluirItemExecute()
{
    TClientDataSet& i = m_engine.clntdtstItens;
    if (bloqueado(i))
        return;
    i.Append();
    // The product comes first because choosing it fills the description, unit, codes and unit
    // price of the new row.
    cxdbplstProduto->setFocus(Qt::OtherFocusReason);
}

void TfrmNfeCadastro::actnSalvarItemExecute()
{
    TClientDataSet& i = m_engine.clntdtstItens;
    if (bloqueado(i))
        return;
    {
        // Holds the controls still over both steps, so they do not follow the state between the
        // post and the new discount shares. The inner block ends the hold before the focus is
        // moved. If the post throws, the guard is released as well and the discounts are left as
        // they were.
        TControlsGuard suspenso(i);
        i.Post();
        controlador().AtualizarDescontoItens();
    }
    // The button follows its action, and Qt does not give the focus to a disabled widget. The
    // action may still be off from the edit just ended, so it is enabled by hand before setFocus.
    actnIncluirItem->setEnabled(true);
    btnIncluirItem->setFocus(Qt::OtherFocusReason);
}

void TfrmNfeCadastro::actnCancelarItemExecute()
{
    TClientDataSet& i = m_engine.clntdtstItens;
    if (bloqueado(i))
        return;
    i.Cancel();
}

void TfrmNfeCadastro::actnRemoverItemExecute()
{
    TClientDataSet& i = m_engine.clntdtstItens;
    if (bloqueado(i) || !i.Active() || i.IsEmpty())
        return;
    TControlsGuard suspenso(i);
    i.Delete();
    // Called once the row is gone, so that the discount is worked out over the items that remain.
    controlador().AtualizarDescontoItens();
}

void TfrmNfeCadastro::actnDetalheItemExecute()
{
    const TField* p = m_engine.clntdtstItens.FindField("COD_PRODUTO_SERVICO");
    if (p && m_engine.clntdtstItens.Active() && !m_engine.clntdtstItens.IsEmpty() && !p->IsNull())
        controlador().ExibirDetalhesItem(p->AsInteger());
}

void TfrmNfeCadastro::actnAtualizarItemExecute() { controlador().AtualizarConfiguracoesItens(); }

QStringList TfrmNfeCadastro::itensSelecionados() const
{
    QStringList r;
    // Marked rows take precedence. With none marked the current row stands for the selection, and
    // with no rows at all the result is empty, so callers need not treat a single item apart.
    if (tvItens->QuantidadeSelecionada() > 0) {
        for (int k = 0; k < tvItens->QuantidadeSelecionada(); ++k)
            r << tvItens->ValorSelecionado(k, "COD_MOVIMENTO_ITEM").toString();
    } else if (m_engine.clntdtstItens.Active() && !m_engine.clntdtstItens.IsEmpty()) {
        r << Dbutil::getString(m_engine.clntdtstItens, "COD_MOVIMENTO_ITEM");
    }
    // A null QString compares equal to an empty one, so this drops every row that has no item
    // code.
    r.removeAll(QString());
    return r;
}

void TfrmNfeCadastro::actnAtualizarCFOPExecute()
{
    TClientDataSet& i = m_engine.clntdtstItens;
    if (!i.Active() || i.IsEmpty() || bloqueado(i))
        return;
    controlador().AtualizarCFOP(itensSelecionados());
}

void TfrmNfeCadastro::actnDescontoPorcItemExecute()
{
    TClientDataSet& i = m_engine.clntdtstItens;
    if (!i.Active() || i.IsEmpty() || bloqueado(i))
        return;
    // AtualizarAcoes does not switch this action by permission, so the refusal has to come from
    // here, with a message that says why.
    if (!Permitido(actnEfetuaDesconto))
        throw EVistroError("Você não tem permissão para conceder descontos.");
    const QStringList lista = itensSelecionados();
    if (!lista.isEmpty())
        controlador().DescontoItemPorPorcentagem(lista);
}

void TfrmNfeCadastro::actnAlterarCSTItensExecute()
{
    TClientDataSet& i = m_engine.clntdtstItens;
    if (!i.Active() || i.IsEmpty() || bloqueado(i))
        return;
    // TipoTributacao 0 offers the CSOSN codes and any other value the ICMS CST codes. Whichever
    // list is used, the chosen code is written to the same field, CST_ICMS.
    const QString lista = TConfiguracao::GetInstance().TipoTributacao == 0 ? "cxdtrpstryCsosn" : "cxdtrpstryCstIcms";
    QVariant cst;
    TSelecionar().SelecionarImageCbx(TdtmdlRepositorioPadrao::GetInstance().Item(lista), "CST ICMS", cst);
    // cst stays null when nothing was chosen. Unlike itensSelecionados, this command does not fall
    // back on the current row: with nothing marked it changes nothing.
    if (cst.isNull() || tvItens->QuantidadeSelecionada() == 0)
        return;
    const QString codigo = cst.toString();
    const bool comST = codigo == "201" || codigo == "202" || codigo == "203" || codigo == "900";
    // Taken as a copy before the loop, because moving through the records and posting them could
    // alter the selection while it is being read.
    const QList<int> linhas = tvItens->LinhasSelecionadas();
    const int foco = i.RecNo();
    TAtualizacaoGrade suspensa(*tvItens);
    // Returns to the row that was current at the start, even when an edit or a post throws. It
    // does nothing if there was no such row, if the dataset was closed or has become shorter, or
    // if a record is still being edited. Declared after the grid's update guard, it is destroyed
    // first, so the move happens while the grid is still held.
    struct Volta {
        TClientDataSet& i;
        int recNo;
        ~Volta()
        {
            if (recNo > 0 && i.Active() && recNo <= i.RecordCount() && !editando(i))
                i.SetRecNo(recNo);
        }
    } volta{i, foco};
    for (int linha : linhas) {
        // Grid rows count from 0 and record numbers from 1, so row 4 is record 5.
        i.SetRecNo(linha + 1);
        i.Edit();
        i.FieldByName("CST_ICMS")->SetAsString(codigo);
        if (!comST)
            for (const char* c : {"pMVAST", "VL_BC_ICMS_ST", "ALIQ_ST", "VL_ICMS_ST"})
                i.FieldByName(c)->SetAsCurrency(Currency(0));
        i.Post();
    }
}

// ============================================================================ pop-ups

void TfrmNfeCadastro::cxdbplstNomeEditValues(const QVariantList& aValores)
{
    TClientDataSet& c = m_engine.clntdtstCadastro;
    if (c.ReadOnly())
        return;
    c.Edit();
    // A new recipient never keeps the previous one's delivery address.
    if (Dbutil::getInt(c, "COD_PESSOA") != aValores.value(0).toInt())
        for (const char* f : {"COD_CLIENTE_ENDERECO", "DES_ENDERECO", "UF_ENDERECO"})
            if (!c.FieldByName(f)->IsNull())
                c.FieldByName(f)->Clear();
    // Has to follow the comparison above. Written earlier, the codes would already match and the
    // previous recipient's delivery address would remain. Choosing the same recipient again keeps
    // the address.
    c.FieldByName("COD_PESSOA")->SetAsInteger(aValores.value(0).toInt());
    c.FieldByName("DES_NOME")->SetAsString(aValores.value(1).toString());
    c.FieldByName("UF")->SetAsString(aValores.value(2).toString());
}

void TfrmNfeCadastro::cxdblkpcmbxNaturezaEditValues(const QVariantList& aValores)
{
    TClientDataSet& c = m_engine.clntdtstCadastro;
    if (c.ReadOnly())
        return;
    c.Edit();
    c.FieldByName("COD_NATUREZA")->SetValue(aValores.value(0));
    TClientDataSet& n = m_engine.clntdtstNfe;
    // Code and description live in different datasets, so both are put into edit. Only the
    // header's lock is tested in this method; atualizarEditores enables the list only while the
    // NF-e dataset is open for changes too.
    n.Edit();
    n.FieldByName("DES_NATUREZA")->SetValue(aValores.value(1));
}

void TfrmNfeCadastro::cxdbplstVendedorEditValues(const QVariantList& aValores)
{
    TClientDataSet& c = m_engine.clntdtstCadastro;
    if (c.ReadOnly())
        return;
    c.Edit();
    c.FieldByName("COD_FUNCIONARIO")->SetAsInteger(aValores.value(0).toInt());
    c.FieldByName("DES_FUNCIONARIO")->SetAsString(aValores.value(1).toString());
}

void TfrmNfeCadastro::cxdbplstEnderecoEditValues(const QVariantList& aValores)
{
    TClientDataSet& c = m_engine.clntdtstCadastro;
    if (c.ReadOnly())
        return;
    c.Edit();
    // The recipient's own address has no code of its own: no separate delivery address.
    if (aValores.value(0).isNull())
        c.FieldByName("COD_CLIENTE_ENDERECO")->Clear();
    else
        c.FieldByName("COD_CLIENTE_ENDERECO")->SetAsInteger(aValores.value(0).toInt());
    c.FieldByName("DES_ENDERECO")->SetValue(aValores.value(1));
    c.FieldByName("UF_ENDERECO")->SetValue(aValores.value(4));
}

void TfrmNfeCadastro::cxdbplstPlanoParcelamentoEditValues(const QVariantList& aValores)
{
    TClientDataSet& c = m_engine.clntdtstCadastro;
    if (c.ReadOnly())
        return;
    c.Edit();
    c.FieldByName("COD_PLANO_PARCELAMENTO")->SetAsInteger(aValores.value(0).toInt());
    c.FieldByName("DES_PLANO_PARCELAMENTO")->SetAsString(aValores.value(1).toString());
}

void TfrmNfeCadastro::cxdbplstPlanoParcelamentoExit()
{
    const TDataSet& c = m_engine.clntdtstCadastro;
    // Once a nature is set, leaving the instalment plan jumps to the button that includes an item.
    // Without one the focus takes its normal course through the remaining header fields.
    if (c.Active() && !c.IsEmpty() && !c.FieldByName("COD_NATUREZA")->IsNull())
        btnIncluirItem->setFocus(Qt::OtherFocusReason);
}

void TfrmNfeCadastro::cxdbplstProdutoEditValues(const QVariantList& aValores)
{
    TClientDataSet& i = m_engine.clntdtstItens;
    if (i.ReadOnly())
        return;
    i.Edit();
    // The product code goes in before the CFOP is read below, since the rules it sets off may
    // change the CFOP, and the CFOP decides the price.
    i.FieldByName("COD_PRODUTO_SERVICO")->SetAsInteger(aValores.value(0).toInt());
    i.FieldByName("DES_PRODUTO")->SetValue(aValores.value(1));
    i.FieldByName("UNIDADE_COMPRA")->SetValue(aValores.value(2));
    i.FieldByName("CODIGO")->SetValue(aValores.value(5));
    i.FieldByName("TIPO_PRODUTO")->SetValue(aValores.value(3));
    // The CFOP as the item rules left it: transfers take the transfer price.
    const QString cfop = Dbutil::getString(i, "CFOP").trimmed();
    const bool transferencia = cfop == "5.152" || cfop == "6.152";
    // With CFOP 5.152 the price is taken from position 9, the transfer price, and with 5.102 from
    // position 4, the sale price. The positions are those set by fonteProdutos.
    i.FieldByName("VAL_UNITARIO")->SetValue(transferencia ? aValores.value(9) : aValores.value(4));
}

bool TfrmNfeCadastro::cxdbcrncydtDescontoKeyPress(const QString& aTexto)
{
    // The result tells eventFilter whether the key was used up: false passes it on to the editor,
    // true swallows it.
    if (aTexto != "%")
        return false;
    // Without the permission the % is swallowed and the typed value stays an amount.
    if (!Permitido(actnEfetuaDesconto))
        return true;
    TClientDataSet& c = m_engine.clntdtstCadastro;
    // Converted through text with four decimals, matching the editor's precision, so the binary
    // rounding of a double does not reach the exact arithmetic below.
    const Currency percentual = Currency::fromString(QString::number(cxdbcrncydtDesconto->value(), 'f', 4));
    if (percentual <= Currency(0) || c.ReadOnly())
        return true;
    const Currency produtos = Dbutil::getCurrency(c, "VAL_PRODUTOS");
    // Both raw values carry the scale, so the product carries it twice; dividing by the scale
    // times 100 removes one and applies the percent. Products of 200.00 at 7.5% give 15.00. The
    // 128-bit product leaves room for large totals that would overflow 64 bits before the
    // division.
    const Currency desconto =
        Currency::fromRaw(divRoundHalfEven(__int128(produtos.raw()) * percentual.raw(), __int128(Currency::Scale) * 100));
    // The editor takes the amount and writes it, so the typed percentage is not written after.
    cxdbcrncydtDesconto->setValue(desconto.toDouble());
    // Finds the link that binds this editor and writes the amount at once, so the header holds the
    // discount before the editor loses the focus.
    for (TFieldLink* l : Binder->Links())
        if (l->Editor() == cxdbcrncydtDesconto)
            l->Gravar();
    return true;
}

bool TfrmNfeCadastro::eventFilter(QObject* o, QEvent* e)
{
    if (o == cxdbcrncydtDesconto && e->type() == QEvent::KeyPress) {
        bool tratado = false;
        const QString texto = static_cast<QKeyEvent*>(e)->text();
        // Writing the discount can run field rules that throw, and Qt does not support exceptions
        // passing through its event handlers, so the call is wrapped.
        Guarded([&] { tratado = cxdbcrncydtDescontoKeyPress(texto); });
        if (tratado)
            return true;
    }
    return TfrmCadastroPadrao::eventFilter(o, e);
}

// ============================================================================ grid

void TfrmNfeCadastro::tvItensCellDblClick(int aLinha, const QString& aCampo)
{
    if (aCampo.compare("PROBLEMAS", Qt::CaseInsensitive) != 0)
        return;
    // Rows without the "S" mark have nothing to open. The item's sequence number limits the
    // findings shown to that item.
    if (tvItens->Model()->Valor(aLinha, "PROBLEMAS").toString() == "S")
        controlador().ExibirValidacao(Dbutil::getInt(m_engine.clntdtstItens, "SEQUENCIA"));
}

QString TfrmNfeCadastro::tvItensPROBLEMASGetCellHint(int, const QString& aCampo) const
{
    if (aCampo.compare("PROBLEMAS", Qt::CaseInsensitive) != 0)
        return {};
    return "Clique para visualizar as ocorrências encontradas";
}

void TfrmNfeCadastro::tvItensDES_PRODUTOPropertiesButtonClick()
{
    const TDataSet& i = m_engine.clntdtstItens;
    const TField* p = i.FindField("COD_PRODUTO_SERVICO");
    // The product register opens only for a row that already has a product, so the button does
    // nothing on a new, still empty item.
    if (p && i.Active() && !i.IsEmpty() && !p->IsNull())
        TProdutoServico().ExibirCadastro(p->AsInteger());
}

// ============================================================================ stock check

void TfrmNfeCadastro::validarEstoqueNegativo(TField& Sender)
{
    // When set, this hook runs before the stock is looked at, and an exception from it ends the
    // validation there.
    if (FValidaQuantidade)
        FValidaQuantidade(Sender);
    const TDataSet& i = m_engine.clntdtstItens;
    // Only items with product type 0 are checked against the stock. A user holding the permission
    // skips both the question and the login.
    if (Permitido(actnEfetuaVendaEstoqueNegativo) || Dbutil::getInt(i, "TIPO_PRODUTO") != 0)
        return;
    // Equal is enough: with 5 in stock a quantity of 5 passes, and 5.0001 leads to the question.
    if (!(Dbutil::getCurrency(i, "EST_ATUAL") < Sender.AsCurrency()))
        return;
    // No is the preselected answer, so a hurried Enter does not ask for an authorisation. Any
    // answer but yes aborts the validation.
    if (Util::MensagemDlg("Estoque insuficiente para essa quantidade.\rDeseja solicitar autorização?",
                          Util::mtConfirmation, {Util::mbYes, Util::mbNo}, 0, Util::mbNo)
        != Util::mrYes)
        Abort();
    RUsuario usuario;
    RFuncionario funcionario;
    // The object name of an action that has no command identifies the right being requested, which
    // is one reason that action exists. A failed login aborts just as a No does, while a
    // successful one lets the field's former rule run next.
    if (!TLogin::GetInstance().FazerLogin(objectName(), actnEfetuaVendaEstoqueNegativo->objectName(), usuario,
                                          funcionario, {}))
        Abort();
}
