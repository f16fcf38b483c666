/*
 * Builds the settings window and turns its controls into edits of the settings store. Each page
 * method creates a tab page and ties editors, grids and buttons to the store's datasets; the
 * editors collect in FEditores and the buttons in FBotoes, where navigation and button states look
 * them up. The tree on the left picks the page and the focused editor. Typed values pass from the
 * field links to the datasets, and the controller saves them on F5 or when another company is
 * chosen. Pages must exist before the navigation is built, since it resolves pages and editors by
 * name.
 */
#include "settings/Ajustes.Janela.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "host/data/Field.h"
#include "host/forms/FieldLink.h"
#include "host/forms/Guard.h"
#include "host/forms/Navegador.h"
#include "host/forms/Repositorio.h"
#include "host/services/Backup.h"
#include "host/services/Cep.h"
#include "host/services/Email.h"
#include "host/services/Layout.h"
#include "host/util/Conversions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dialogs.h"
#include "host/util/Folders.h"
#include "host/util/Segredo.h"
#include "settings/Ajustes.Controlador.h"
#include "settings/Ajustes.Data.h"
#include "settings/Ajustes.Dialogos.h"
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The host's shared lists whose values the window shows.
const TEscolhas& tiposNota()
{
    // Code 0 matters beyond the caption: paginaFaturamento enables the last invoice number just
    // while TIPO_NOTA is 0.
    static const TEscolhas l{{0, "Nota Fiscal (Modelo 1/1A)"}, {1, "Nota Fiscal Eletrônica (NF-e)"}};
    return l;
}
const TEscolhas& tiposTributacao()
{
    static const TEscolhas l{{0, "Simples Nacional"}, {1, "Lucro Presumido"}, {2, "Lucro Real"}};
    return l;
}
const TEscolhas& tiposLiberacao()
{
    static const TEscolhas l{{0, "Login do Supervisor"}, {1, "Senha de Liberação"}};
    return l;
}
const TEscolhas& tiposValorBalanca()
{
    static const TEscolhas l{{0, "Preço"}, {1, "Peso"}};
    return l;
}

// The window's own lists.
const TEscolhas cRamoAtividade{{0, "Varejista em Geral"}, {1, "Supermercado"}, {2, "Materiais p/ Construção"},
                               {3, "Confecções/Calçados"}, {4, "Móveis"}, {5, "Oficina Mecânica"},
                               {6, "Informática/Eletrônicos"}, {7, "Farmácia"}, {8, "Agropecuária"},
                               {9, "Distribuidora"}, {10, "Prestadora de Serviço em Geral"}, {11, "Vidraçaria"}};
const TEscolhas cEstorno{{0, "Inverter Transações Financeiras"}, {1, "Excluir Transações Financeiras"}};
const TEscolhas cLocal{{0, "Balcão"}, {1, "PDV"}};
const TEscolhas cRetirada{{0, "Caixa"}, {1, "Pacote"}, {2, "Depósito"}, {3, "Selecionar"}};
const TEscolhas cDocPrazo{{0, "Nenhum"}, {1, "Carnê pré-Impresso"}, {2, "Carnê Gráfico"}};
const TEscolhas cModPedido{{0, "Padrao"}, {1, "Sem Cabeçalho"}};
const TEscolhas cTipoDesconto{{0, "Global"}, {1, "Por Produto"}};
const TEscolhas cRemarcacao{{0, "Sem Conferência"}, {1, "Com Conferência"}};
const TEscolhas cMargem{{0, "Margem Bruta"}, {1, "Margem Liquida"}};
const TEscolhas cRemarcacaoComposto{{0, "Manual"}, {1, "Automática"}};
const TEscolhas cNomeSacado{{0, "Fantasia"}, {1, "Razão Social"}};
const TEscolhas cComissPor{{0, "Funcionário"}, {1, "Produto/Serviço"}};
// The caption of code 2 ends with a colon because the number of days follows in its own editor,
// COMISS_APRAZO_TOLERA, placed right below this list on the commission page.
const TEscolhas cComissAprazo{{0, "Considerar todas as vendas do período"}, {1, "Considerar o período de recebimento"},
                              {2, "Não considerar recebimento com atrazo superior a:"}};
// Here production is 1 and homologation 2, while cWebservice uses 0 for homologation and 1 for
// production. The two lists are not interchangeable: swapping them would store the wrong
// environment.
const TEscolhas cAmbiente{{1, "1 - Produção"}, {2, "2 - Homologação"}};
const TEscolhas cDanfe{{1, "1 - Retrato"}, {2, "2 - Paisagem"}};
const TEscolhas cFormaEmissao{{1, "1 - Normal"}, {2, "2 - Contingência"}, {3, "3 - CAN"}, {4, "4 - DPEC"}, {5, "5 - FSDA"}};
const TEscolhas cCodigoProduto{{0, "Código"}, {1, "Alternativo"}};
const TEscolhas cNumeroDav{{0, "Número"}, {1, "Alternativo"}};
// The number in the caption is one above the stored code: choosing "2 - Servidor" stores 1.
// cImportacaoDesconto follows the same pattern, unlike cDanfe, whose captions show the code
// itself.
const TEscolhas cProcessamento{{0, "1 - Local"}, {1, "2 - Servidor"}};
const TEscolhas cImportacaoDesconto{{0, "1 - Informar o desconto na NF-e"}, {1, "2 - Atributir ao valor unitário"}};
const TEscolhas cRespostaPV{{0, "Notas de 0 a 10"}, {1, "Notas de 5 a 10"}, {2, "Sim/Não"}};
const TEscolhas cWebservice{{0, "Homologação"}, {1, "Produção"}};
// E-mail account codes.
const TEscolhas cAutenticacao{{0, "Nenhuma"}, {1, "Padrão"}, {2, "SSL"}, {3, "TLS"}};
const TEscolhas cVersaoSsl{{0, "SSL 2.0"}, {1, "SSL 2.3"}, {2, "SSL 3.0"}, {3, "TLS 1.0"}};
const TEscolhas cUsoTls{{0, "No Support"}, {1, "Implicit"}, {2, "Require"}, {3, "Explicit"}};
const TEscolhas cModoSsl{{0, "Unassigned"}, {1, "Cliente"}, {2, "Servidor"}, {3, "Ambos"}};
// The station's printers.
const TEscolhas cMarcaTermica{{0, "Bematech"}, {1, "Daruma"}, {2, "Elgin"}};
// The code is the speed itself, so the stored value needs no translation.
const TEscolhas cVelocidade{{9600, "9600"}, {19200, "19200"}, {38400, "38400"}, {57600, "57600"}, {115200, "115200"}};
const TEscolhas cModeloEtiqueta{{1, "Ppla"}, {2, "Pplb"}, {3, "ZPLII"}, {4, "Epl2"}};
const TEscolhas cDpi{{0, "203"}, {1, "300"}, {2, "600"}};

// Shared by the thermal and the label printer; the label printer adds "USB" to its own copy.
const QStringList cPortasTermica{"LPT1", "LPT2", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};

// Caption and pattern alternate, split by a bar, and patterns within one entry are split by
// semicolons. The first entry joins the patterns of the others, so a new image type has to be
// added both there and as its own entry.
const char* const cFiltroImagem = "Todos (*.png;*.gif;*.jpg;*.jpeg;*.bmp)|*.png;*.gif;*.jpg;*.jpeg;*.bmp|Bitmaps (*.bmp)|*.bmp|"
                                  "JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG (*.png)|*.png|GIF (*.gif)|*.gif";

// Search-key state counts as editing too, so the buttons that depend on this treat it like an open
// edit or insert.
bool editando(const TDataSet& ds)
{
    return ds.State() == dsEdit || ds.State() == dsInsert || ds.State() == dsSetKey;
}

// The closed case is tested first, so IsEmpty is asked just of an open dataset and a dataset not
// yet opened counts as empty.
bool vazio(const TDataSet& ds) { return !ds.Active() || ds.IsEmpty(); }

// An editable combo of port names: the station may use a port the list does not offer.
QComboBox* portas(QComboBox* c, QStringList nomes)
{
    // An empty list of names is allowed and just makes the combo editable; the installed printers
    // use that and are filled in by FormShow.
    c->setEditable(true);
    for (const QString& n : nomes)
        c->addItem(n);
    return c;
}

} // namespace

// The order inside matters: the binder and the page builder come first because every page uses
// them, the pages come before the navigation, and the Enter filter goes in last because it reaches
// only widgets that already exist.
TfrmAjustes::TfrmAjustes(TAjustes& aControlador, QWidget* parent)
    : QDialog(parent), FControlador(aControlador), FStore(*aControlador.dtmdlAjustes())
{
    setObjectName("frmAjustes");
    setWindowTitle("Configurações");
    setModal(true);
    setWindowState(Qt::WindowMaximized);
    FBinder = new TBinder(this);
    FC = new TConstrutorPagina(*FBinder, FEditores, this);
    PastaCertificados = Util::RetornaPastaAplicativo("NF-e/Certificados/");

    auto* raiz = new QVBoxLayout(this);
    auto* divisor = new QSplitter(this);
    divisor->setObjectName("spltrAjustes");
    divisor->setChildrenCollapsible(false);
    auto* esquerda = new QWidget(divisor);
    auto* le = new QVBoxLayout(esquerda);
    le->setContentsMargins(0, 0, 0, 0);
    cxlkpcmbbxEmpresa = new QComboBox(esquerda);
    cxlkpcmbbxEmpresa->setObjectName("cxlkpcmbbxEmpresa");
    // The model is a child of the combo, so it lives as long as the combo whose handler below
    // reads the company code from it.
    auto* modeloEmpresa = new TDataSetModel(&FStore.clntdtstEmpresa, cxlkpcmbbxEmpresa);
    cxlkpcmbbxEmpresa->setModel(modeloEmpresa);
    nvbrAjustes = new QTreeWidget(esquerda);
    nvbrAjustes->setObjectName("nvbrAjustes");
    nvbrAjustes->setHeaderHidden(true);
    le->addWidget(cxlkpcmbbxEmpresa);
    le->addWidget(nvbrAjustes, 1);
    pgcntrlAjustes = new QTabWidget(divisor);
    pgcntrlAjustes->setObjectName("pgcntrlAjustes");
    divisor->addWidget(esquerda);
    divisor->addWidget(pgcntrlAjustes);
    divisor->setStretchFactor(1, 1);
    raiz->addWidget(divisor, 1);

    // The footer buttons trigger these same actions, so a click and the shortcut take one path and
    // a change to either command is made here alone.
    actnSalvar = CriarAcao(this, "actnSalvar", "F5 - Salvar", [this] { Salvar(); }, QKeySequence(Qt::Key_F5));
    actnCancelar = CriarAcao(this, "actnCancelar", "Esc - Cancelar", [this] { reject(); },
                             QKeySequence(Qt::Key_Escape));
    auto* rodape = new QHBoxLayout;
    rodape->addStretch(1);
    for (QAction* a : {actnSalvar, actnCancelar}) {
        auto* b = new QPushButton(a->text(), this);
        b->setObjectName(a == actnSalvar ? "btnSalvar" : "btnCancelar");
        // In a QDialog a push button is an auto-default button unless told otherwise and would
        // answer to Enter, which this window uses to move to the next control.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        rodape->addWidget(b);
    }
    raiz->addLayout(rodape);

    criarPaginas();
    criarNavegacao();

    // QComboBox emits activated just for a choice made by the user. Placing the selector from
    // code, as posicionarSeletor does, therefore does not start another company switch.
    connect(cxlkpcmbbxEmpresa, &QComboBox::activated, this, GuardedSlot([this, modeloEmpresa](int i) {
        TrocarEmpresa(Util::VarToInt(modeloEmpresa->Valor(i, "COD_EMPRESA")));
    }));
    // The selector shows the store's company whatever reopened it.
    SeguirDataSet(cxlkpcmbbxEmpresa, FStore.clntdtstEmpresa, [this] { posicionarSeletor(FStore.CodEmpresaAtual()); });
    // The help context follows the outer page and comes from a property of its scroll area; no
    // page gives 0.
    connect(pgcntrlAjustes, &QTabWidget::currentChanged, this, [this](int i) {
        QWidget* w = pgcntrlAjustes->widget(i);
        FHelpContext = w ? w->property("helpContext").toInt() : 0;
    });
    instalarFiltro(this);
}

// The page builder is the one object deleted by hand; the binder and the widgets were given the
// window or one of its widgets as parent.
TfrmAjustes::~TfrmAjustes() { delete FC; }

// findChildren searches all levels but sees just the widgets present at this moment. A control
// created after this call needs the filter installed on its own, or Enter will not move on from
// it.
void TfrmAjustes::instalarFiltro(QWidget* w)
{
    for (QWidget* filho : w->findChildren<QWidget*>())
        filho->installEventFilter(this);
}

// ---- layout helpers -----------------------------------------------------------------------

QWidget* TfrmAjustes::novaPagina(const QString& aCaption, int aHelpContext)
{
    auto* rolagem = new QScrollArea(pgcntrlAjustes);
    // The object name is the caption without spaces, so "Modelo de Etiqueta" becomes
    // "tbshtModelodeEtiqueta". Changing a caption changes this name as well.
    rolagem->setObjectName("tbsht" + QString(aCaption).remove(' '));
    rolagem->setWidgetResizable(true);
    rolagem->setProperty("helpContext", aHelpContext);
    rolagem->setProperty("caption", aCaption);
    auto* conteudo = new QWidget(rolagem);
    // The layout is needed by the helpers: abas, grade and navegador add to it, and form and barra
    // cast it to a box layout.
    new QVBoxLayout(conteudo);
    rolagem->setWidget(conteudo);
    pgcntrlAjustes->addTab(rolagem, aCaption);
    // Pages are found again by this exact caption, accents and case included. The page column of
    // the navigation table must match it, otherwise the link finds no page to show.
    FPaginas.insert(aCaption, rolagem);
    FC->Pagina(aCaption);
    // The builder drops the form of the previous page. A page therefore has to call form() or
    // Grupo() before adding rows, or it would have no form of its own to add them to.
    FC->Form(nullptr);
    return conteudo;
}

QTabWidget* TfrmAjustes::abas(QWidget* aPagina)
{
    auto* t = new QTabWidget(aPagina);
    aPagina->layout()->addWidget(t);
    return t;
}

QWidget* TfrmAjustes::aba(QTabWidget* aAbas, const QString& aCaption)
{
    auto* w = new QWidget(aAbas);
    new QVBoxLayout(w);
    aAbas->addTab(w, aCaption);
    return w;
}

void TfrmAjustes::form(QWidget* aContainer)
{
    // A call adds one more form at the bottom of the container, which is how fields are placed
    // under a grid. The cast relies on the container having a box layout, as those from novaPagina
    // and aba do.
    auto* f = new QFormLayout;
    static_cast<QBoxLayout*>(aContainer->layout())->addLayout(f);
    FC->Form(f);
}

QPushButton* TfrmAjustes::botao(QWidget* aPai, const QString& aNome, const QString& aTexto, std::function<void()> fn)
{
    auto* b = new QPushButton(aTexto, aPai);
    b->setObjectName(aNome);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, GuardedSlot(std::move(fn)));
    // The name is the key by which atualizarEstados enables and disables buttons. It has to be
    // unique in the window: a second button of the same name would replace the first here, and the
    // first would no longer be updated.
    FBotoes.insert(aNome, b);
    return b;
}

TGrade* TfrmAjustes::grade(QWidget* aPai, TDataSet& aDataSet, const std::vector<TColunaGrade>& aColunas)
{
    auto* g = new TGrade(aPai);
    // The name drops the first eight characters, the length of "clntdtst": clntdtstEmail gives
    // "grdEmail". A dataset with another prefix needs its name set by the caller, as paginaLayouts
    // does.
    g->setObjectName("grd" + aDataSet.Name().mid(QString("clntdtst").size()));
    g->SetDataSet(&aDataSet);
    g->SetColunas(aColunas);
    g->setMinimumHeight(140);
    if (aPai->layout())
        aPai->layout()->addWidget(g);
    return g;
}

// A row of buttons in the container's layout.
static QHBoxLayout* barra(QWidget* aContainer, std::initializer_list<QPushButton*> aBotoes)
{
    auto* h = new QHBoxLayout;
    for (QPushButton* b : aBotoes)
        h->addWidget(b);
    h->addStretch(1);
    static_cast<QBoxLayout*>(aContainer->layout())->addLayout(h);
    return h;
}

static TNavegador* navegador(QWidget* aContainer, TDataSet& aDataSet, bool aInserir, bool aExcluir)
{
    auto* n = new TNavegador(aContainer);
    n->setObjectName("nav" + aDataSet.Name().mid(QString("clntdtst").size()));
    n->SetDataSet(&aDataSet);
    // Just the insert and delete buttons are switched here; the other actions keep the navigator's
    // own setting.
    n->Acao(TNavegador::nbInserir)->setVisible(aInserir);
    n->Acao(TNavegador::nbExcluir)->setVisible(aExcluir);
    aContainer->layout()->addWidget(n);
    return n;
}

// ---- pages --------------------------------------------------------------------------------

void TfrmAjustes::criarPaginas()
{
    // The calls set the order of the tabs, but the user reaches pages by caption through the tree,
    // so the order here can differ from the order of the links.
    paginaGeral();
    paginaEmail();
    paginaFaturamento();
    paginaPreco();
    paginaPDV();
    paginaFinanceiro();
    paginaNFe();
    paginaSped();
    // One method builds both layout pages: true gives the labels, false the payment booklets.
    paginaLayouts(true);
    paginaLayouts(false);
    paginaFarmacia();
    paginaPosVendaCredito();
    paginaImpressoras();
}

void TfrmAjustes::paginaGeral()
{
    TdtmdlAjustes& s = FStore;
    TClientDataSet& E = s.clntdtstEmpresa;
    TClientDataSet& C = s.clntdtstConfiguracao;
    DbSession& db = s.Conexao().adcnctnConexao();
    QWidget* p = novaPagina("Geral");
    QWidget* empresa = aba(abas(p), "Empresa");
    empresa->setProperty("helpContext", 101000);

    FC->Grupo(empresa, "Dados Básicos");
    FC->Texto("Razão Social", E, "DES_RAZAO");
    FC->Texto("CNPJ", E, "DES_CNPJ", "00.000.000/0000-00");
    FC->Texto("Fantasia", E, "DES_FANTASIA");
    FC->Texto("Inscrição Estadual", E, "IE");
    FC->Texto("Inscrição Municipal", E, "IM");
    FC->Texto("Fone", E, "DES_FONE", "(00) 0000-0000");
    FC->Texto("Fax", E, "DES_FAX", "(00) 0000-0000");
    auto* logo = new QWidget(this);
    auto* hl = new QHBoxLayout(logo);
    hl->setContentsMargins(0, 0, 0, 0);
    auto* imagem = new QLabel(logo);
    imagem->setObjectName("Logo_LOGO");
    imagem->setFixedSize(160, 80);
    imagem->setFrameShape(QFrame::Box);
    imagem->setAlignment(Qt::AlignCenter);
    TClientDataSet& L = s.clntdtstLogo;
    // The picture is redrawn from the field and not from the chosen file, so selecting, removing
    // and changing company all lead to the same drawing. A null field or bytes that are no
    // readable image leave the pixmap null, and the label is then cleared.
    SeguirDataSet(imagem, L, [imagem, &L] {
        QPixmap px;
        const TField* f = L.FindField("LOGO");
        if (f && L.Active() && !L.IsEmpty() && !f->IsNull())
            px.loadFromData(f->AsBytes());
        imagem->setPixmap(px.isNull() ? QPixmap() : px.scaled(imagem->size(), Qt::KeepAspectRatio));
    });
    hl->addWidget(imagem);
    // The empty name tells SelecionarImagem and RemoverImagem that this dataset gets no file name,
    // just the picture.
    hl->addWidget(botao(logo, "btnLogoSelecionar", "Selecionar Imagem", [this, &L] { SelecionarImagem(L, {}, "LOGO"); }));
    hl->addWidget(botao(logo, "btnLogoRemover", "Remover Imagem", [this, &L] { RemoverImagem(L, {}, "LOGO"); }));
    hl->addStretch(1);
    FC->Linha("Logotipo", logo, &L, "LOGO");
    FC->SimNao("Ativo", E, "ATIVO");
    FC->SimNao("Matriz", E, "MATRIZ");
    FC->Linha({}, botao(this, "btnAdicionarEmpresa", "Adicionar Empresa", [this] { AdicionarEmpresa(); }));

    FC->Grupo(empresa, "Endereço");
    FC->Texto("Endereço", E, "DES_ENDERECO");
    FC->Texto("Número", E, "DES_NUMERO");
    FC->Texto("Bairro", E, "DES_BAIRRO");
    const TFonteLista cidades = FonteConsulta({"Código", "Cidade", "UF"}, TdtmdlAjustes::SqlAjustes().SQL("SQL_POPUP_CIDADE"), db);
    // The third column of the city query is the state. Copying it with the choice keeps the UF
    // label in step with the city, since the user cannot type into that label.
    auto uf = [](TDataSet& d, const QVariantList& v) { d.FieldByName("UF")->SetValue(v.value(2)); };
    FC->Popup("Cidade", E, "COD_CIDADE", "DES_CIDADE", cidades, uf);
    FC->Rotulo("UF", E, "UF");
    FC->Texto("CEP", E, "DES_CEP", "00000-000");
    QPushButton* bcep = botao(this, "btnCepEmpresa", "...", [this, &E] { ConsultarCep(E, false); });
    bcep->setToolTip("Obter Endereço por CEP");
    FC->Linha({}, bcep);

    FC->Grupo(empresa, "Configuração");
    FC->Lista("Tipo de Nota Fiscal", C, "TIPO_NOTA", tiposNota());
    FC->Lista("Ramo de Atividade", E, "RAMO_ATIVIDADE", cRamoAtividade);
    FC->Inteiro("TimeOut Login", E, "TIMEOUT_LOGIN");
    FC->Popup("Caixa Padrão", C, "COD_CONTA_CAIXA_PADRAO", "DES_CAIXA",
              FonteConsulta({"Código", "Conta"}, TdtmdlAjustes::SqlAjustes().SQL("SQL_POPUP_CONTA_CAIXA"), db));
    FC->Popup("Conta Bancária Padrão", C, "COD_CONTA_BANCO_PADRAO", "DES_BANCO",
              FonteConsulta({"Código", "Conta", "Banco", "Agência", "Conta Corrente"},
                            TdtmdlAjustes::SqlAjustes().SQL("SQL_POPUP_CONTA_BANCO"), db),
              {}, [](const QVariantList& v) {
                  // Columns 2 to 4 are bank, agency and account: "Banco A", "1234" and "56789"
                  // show as "Banco A AG: 1234 CC: 56789". Passing the three texts in one arg call
                  // keeps a percent sign inside a value from being taken for a placeholder.
                  return QString("%1 AG: %2 CC: %3").arg(v.value(2).toString(), v.value(3).toString(), v.value(4).toString());
              });
    FC->Lista("Ação Efetuada no Estorno", C, "TIPO_ESTORNO_FINANCEIRO", cEstorno);
    FC->SimNao("Compart. Cliente", E, "COMP_CLIENTE");
    // Left empty on purpose of the call below: the list starts without items and gets them from
    // the query each time it is followed.
    TEscolhas locais;
    auto* local = FC->Lista("Local de Estoque", C, "COD_LOCAL_ESTOQUE", locais);
    // The stock places of the window's company, refilled whenever the list is reopened.
    SeguirDataSet(local, s.adqryLocalEstoque, [local, &s] {
        // Clearing and refilling would emit index changes; blocked, they are not mistaken for a
        // choice of the user. The current code is kept in atual, because clear() drops the
        // selection.
        const QSignalBlocker b(local);
        const QVariant atual = local->currentData();
        local->clear();
        TDataSetModel m(&s.adqryLocalEstoque);
        for (int i = 0; i < m.rowCount(); ++i)
            local->addItem(m.Valor(i, "DES_LOCAL_ESTOQUE").toString(), m.Valor(i, "COD_LOCAL_ESTOQUE"));
        // The earlier choice is found again by its code, not its position. If the new list lacks
        // it, findData gives -1 and nothing is selected. The field link is refreshed after that,
        // when the items it needs are there.
        local->setCurrentIndex(local->findData(atual));
        if (TFieldLink* l = local->findChild<TFieldLink*>(QString(), Qt::FindDirectChildrenOnly))
            l->Atualizar();
    });
    FC->Lista("Controle de Permissão", E, "TIPO_LIBERACAO_PERMISSAO", tiposLiberacao());
}

void TfrmAjustes::paginaEmail()
{
    TClientDataSet& M = FStore.clntdtstEmail;
    QWidget* p = novaPagina("Email");
    grade(p, M, {{"DESCRICAO", "Descrição"}});
    form(p);
    FC->Texto("Descrição", M, "DESCRICAO");
    FC->Texto("E-mail", M, "DES_EMAIL");
    FC->Texto("SMTP", M, "DES_SMTP");
    FC->Senha("Senha", M, "DES_SENHA");
    FC->Inteiro("Porta", M, "PORTA");
    FC->Lista("Autenticação", M, "AUTENTICACAO", cAutenticacao);
    FC->Lista("Versão", M, "VERSAO_SSL", cVersaoSsl);
    FC->Lista("Uso TLS", M, "USE_TLS", cUsoTls);
    FC->Lista("Modo SSL", M, "MODO_SSL", cModoSsl);
    barra(p, {botao(p, "btnEmailIncluir", "Incluir", [&M] { M.Append(); }),
              botao(p, "btnEmailExcluir", "Excluir", [&M] {
                  if (!vazio(M))
                      M.Delete();
              }),
              botao(p, "btnEmailSalvar", "Salvar", [this, &M] {
                  // The new-record button is enabled before it gets the focus, because a disabled
                  // widget does not take it.
                  M.Post();
                  FBotoes["btnEmailIncluir"]->setEnabled(true);
                  FBotoes["btnEmailIncluir"]->setFocus();
              }),
              botao(p, "btnEmailTestar", "Testar", [this, &M] {
                  // An empty list or a row without a code ends the test without a message, as the
                  // tester identifies the account by that code.
                  if (vazio(M) || M.FieldByName("COD_EMPRESA_EMAIL")->IsNull())
                      return;
                  const int cod = M.FieldByName("COD_EMPRESA_EMAIL")->AsInteger();
                  // The tester receives the account's code and none of the values on screen, so
                  // the edits must be written first; otherwise it could not know about them.
                  GravarDataset(M);
                  TEmail(&FStore.Conexao()).TestarConfiguracao(cod);
              })});
    SeguirDataSet(p, M, [this] { atualizarEstados(); });
}

void TfrmAjustes::paginaFaturamento()
{
    TClientDataSet& E = FStore.clntdtstEmpresa;
    TClientDataSet& C = FStore.clntdtstConfiguracao;
    DbSession& db = FStore.Conexao().adcnctnConexao();
    // One source of outgoing operations feeds the sale, return, bonus, card fee and Android
    // pop-ups, so they offer the same choices.
    const TFonteLista saidas = FontePopup(plNaturezaSaida, db);
    QTabWidget* t = abas(novaPagina("Faturamento", 102000));

    QWidget* venda = aba(t, "Venda");
    form(venda);
    FC->Inteiro("Número Máximo de Parcelas", C, "NUM_MAX_PARCELAS");
    FC->Decimal("Taxa de Juros", C, "TAXA_JUROS");
    FC->Inteiro("Dias para o Vencimento da Primeira Parcela", C, "QTD_DIAS_VENC_PP");
    FC->Lista("Local de Faturamento", C, "LOCAL_FATURAMENTO", cLocal);
    FC->Lista("Local de Negociação", C, "LOCAL_NEGOCIACAO", cLocal);
    FC->Lista("Local de Retirada Mercadoria", C, "LOCAL_RET_MERC", cRetirada);
    FC->Lista("Documento para venda Aprazo", C, "TP_IMP_DOC_PRAZO", cDocPrazo);
    FC->SimNao("Realiza o Serviço de Entrega?", C, "REALIZA_ENTREGA");
    FC->SimNao("Exibir inicialização Orçamento", C, "EXIBIR_INICIALIZACAO_ORC");
    FC->Popup("Natureza Venda", C, "COD_NATUREZA_VENDA", "DES_NATUREZA_VENDA", saidas);
    FC->Popup("Natureza Devolução de Venda", C, "COD_NATUREZA_DEVOL_VENDA", "DES_NATUREZA_DEV", saidas);
    FC->Popup("Natureza Bonificação de Venda", C, "COD_NATUREZA_VENDA_BON", "DES_NATUREZA_BON", saidas);
    FC->Decimal("% Desconto Maximo", C, "PER_DESC_MAX");
    FC->Lista("Tipo desconto", C, "TIPO_PER_DESC_MAX", cTipoDesconto);
    FC->Popup("Natureza Taxa Cartão", C, "COD_NATUREZA_TAXA_CARTAO", "DES_NATUREZA_TX_CARTAO", saidas);
    FC->Inteiro("Carência para bloqueio de clientes com contas em atraso", C, "QTD_DIAS_CARENCIA_BLOQ");
    FC->Lista("Modelo de Impressão do Pedido", E, "MOD_PEDIDO", cModPedido);
    FC->Inteiro("Número da última OS emitida", E, "NUM_ULTIMA_OS");
    FC->Inteiro("Número da último Orçamento emitida", E, "NUM_ULTIMO_ORC");
    FC->SimNao("PDV", E, "UTILIZA_PDV");
    FUltimaNF = FC->Inteiro("Número da Última Nota Fiscal", E, "NUM_ULTIMA_NF");
    // The number is a field of the company, yet its enabling depends on the note type in the
    // configuration, so the editor follows that second dataset. Type 0 with an open, non-empty
    // dataset enables it; type 1, no row or a missing field disables it.
    SeguirDataSet(FUltimaNF, C, [this, &C] {
        const TField* f = C.FindField("TIPO_NOTA");
        FUltimaNF->setEnabled(f && C.Active() && !C.IsEmpty() && f->AsInteger() == 0);
    });

    QWidget* validacoes = aba(t, "&Validações");
    form(validacoes);
    FC->Checagem("Opção de bloqueio de venda para:", C, "COD_BLOQUEIO_PEDIDO",
                 {"Cliente inativo", "Cliente sem permissão de comprar a prazo", "Cliente sem limite disponível",
                  "Cliente negativado", "Cliente com contas em atraso"});
    FC->SimNao("Ratear Desconto Entre os Itens?", C, "ORC_RATEAR_DESC");

    QWidget* android = aba(t, "&Android");
    form(android);
    FC->Popup("Natureza Nota Fiscal", C, "COD_NATUREZA_ANDROID_VENDA", "DES_NATUREZA_AND", saidas);
    FC->SimNao("Gerar Corte Pedidos", C, "ANDROID_GERA_CORTE");

    QWidget* compra = aba(t, "Compra");
    form(compra);
    FC->Popup("Natureza Compra para Revenda", C, "COD_NATUREZA_COMPRA_REVENDA", "DES_NATUREZA_REVENDA",
              FontePopup(plNaturezaEntrada, db));

    QWidget* sms = aba(t, "SMS");
    form(sms);
    FC->Texto("Usuário", C, "SMS_LOGIN");
    FC->Senha("Senha", C, "SMS_SENHA");
    FC->Texto("Mensagem Os Concluida", C, "SMS_OS_CONCLUIDA");

    QWidget* loja = aba(t, "Loja Online");
    form(loja);
    FC->Texto("Login", C, "LOJA_WEB_LOGIN");
    FC->Senha("Senha", C, "LOJA_WEB_SENHA");
    FC->Texto("Loja", C, "LOJA_WEB_CODIGO");
}

void TfrmAjustes::paginaPreco()
{
    TdtmdlAjustes& s = FStore;
    TClientDataSet& E = s.clntdtstEmpresa;
    TClientDataSet& C = s.clntdtstConfiguracao;
    TClientDataSet& T = s.clntdtstTabelaPreco;
    const TItemRepositorio* simNao = &TdtmdlRepositorioPadrao::GetInstance().Item("cxdtrpstrySimNao");
    QWidget* p = novaPagina("Formação de Preço");

    FC->Grupo(p, "Tabelas de Preço Utilizadas");
    // The parent widget of the form that Grupo has just made is the group's own container. Taking
    // it puts the grid and the navigator inside the group instead of at the end of the page.
    QWidget* tabelas = FC->FormAtual()->parentWidget();
    grade(tabelas, T, {{"COD_TABELA_PRECO", "Tabela de Preço"}, {"EXIBIR_ORC", "Exibir no Orçamento", true, true, {}, simNao, false},
                       {"ATIVA", "Ativa", true, true, {}, simNao, false}});
    // Built without items: preencherTabelasPreco fills this list and the default table's list
    // together, because both come from the same query.
    FTabelaGrade = FC->Lista("Tabela de Preço", T, "COD_TABELA_PRECO", {});
    FC->SimNao("Exibir no Orçamento", T, "EXIBIR_ORC");
    FC->SimNao("Ativa", T, "ATIVA");
    navegador(tabelas, T, true, true);
    // The default table is one of the company's active tables: it follows the grid.
    SeguirDataSet(FTabelaGrade, T, [this] { preencherTabelasPreco(); });

    FC->Grupo(p, "Configurações");
    FC->Lista("Remarcação:", C, "TIPO_REM_PRECO", cRemarcacao);
    FC->Lista("Margem:", C, "TIP_MARGEM_LUCRO", cMargem);
    FC->Texto("Formato do Preço:", E, "PRECO_FORMATO");

    FC->Grupo(p, "Tabela de Preço Padrão");
    FTabelaPadrao = FC->Lista("Tabela de Preço Padrão", C, "COD_TABELA_PRECO", {});

    FC->Grupo(p, "Despesas");
    // Fixed expenses live in the "DV" column and variable ones in "DF", as the stored data has them.
    FC->Decimal("Despesas Fixas", C, "PER_DV");
    FC->Decimal("Despesas Variáveis", C, "PER_DF");

    FC->Grupo(p, "Manter Preço Sincronizado com:");
    // The first entry has a null value and no text, so the list can show a company that
    // synchronises with no other. The remaining entries are read once, while the window is being
    // built.
    TEscolhas empresas{{QVariant(), ""}};
    for (const QVariantList& l : FontePopup(plEmpresa, s.Conexao().adcnctnConexao()).Buscar({}))
        empresas.push_back({l.value(0), l.value(1).toString()});
    FC->Lista("Empresa", E, "COD_EMPRESA_SINC_PRECO", empresas);
    auto* sinc = new QWidget(this);
    auto* hs = new QHBoxLayout(sinc);
    hs->setContentsMargins(0, 0, 0, 0);
    // The row is put into edit state before the field is cleared. The choice becomes null, which
    // Sincronizar reads as 0 and answers with a warning.
    hs->addWidget(botao(sinc, "btnLimparSincPreco", "X", [&E] {
        EditarLinha(E);
        E.FieldByName("COD_EMPRESA_SINC_PRECO")->Clear();
    }));
    hs->addWidget(botao(sinc, "btnSincronizar", "Sincronizar", [this] { Sincronizar(); }));
    hs->addStretch(1);
    FC->Linha({}, sinc);

    FC->Grupo(p, "Remarcação de Produto Composto");
    FC->Lista("Remarcação de Produto Composto", E, "TIPO_REMARCACAO_PROD_COMP", cRemarcacaoComposto);
}

void TfrmAjustes::paginaPDV()
{
    TdtmdlAjustes& s = FStore;
    TClientDataSet& P = s.clntdtstPDV;
    TClientDataSet& R = s.clntdtstPermissaoPDV;
    DbSession& db = s.Conexao().adcnctnConexao();
    QTabWidget* t = abas(novaPagina("PDV"));
    QWidget* config = aba(t, "Configurações");

    // A pop-up with its clear button: both columns emptied, the focus back on the pop-up.
    auto comLimpar = [this, &P](const QString& legenda, const char* nomeBotao, const QString& codigo,
                                const QString& texto, TFonteLista fonte) {
        TListaPopup* popup = FC->Popup(legenda, P, codigo, texto, std::move(fonte));
        // The field names and the pop-up are captured by value, because the click comes long after
        // this helper's parameters are gone; P is a reference to a dataset of the store, which
        // outlives the window's handlers.
        FC->Linha({}, botao(this, nomeBotao, "X", [&P, popup, codigo, texto] {
            EditarLinha(P);
            P.FieldByName(codigo)->Clear();
            P.FieldByName(texto)->Clear();
            popup->setFocus();
        }));
    };

    FC->Grupo(config, "Geral");
    FC->Texto("Mensagem Promocional", P, "DES_MSG_PROMOCIONAL");
    FC->SimNao("Recebimento de Contas por Seleção", P, "BAIXA_POR_SELECAO");
    comLimpar("Forma de Pagamento do Cartão Fidelidade", "btnLimparCartaoFidelidade", "COD_CARTAO_FIDELIDADE_FP",
              "DES_CARTAO_FIDELIDADE_FP", FontePopup(plFormaPagamento, db));

    FC->Grupo(config, "Boleto");
    auto* carteira = FC->Lista("Conta Carteira Padrão", P, "COD_CONTA_CARTEIRA", {});
    SeguirDataSet(carteira, s.adqryContaCarteira, [carteira, &s] {
        // As with the stock places, the refill must not look like a choice. No earlier selection
        // is kept here: the field link is refreshed once the items are in, and the list then
        // follows the field.
        const QSignalBlocker b(carteira);
        carteira->clear();
        TDataSetModel m(&s.adqryContaCarteira);
        for (int i = 0; i < m.rowCount(); ++i)
            carteira->addItem(m.Valor(i, "DES_CONTA_CARTEIRA").toString(), m.Valor(i, "COD_CONTA_CARTEIRA"));
        if (TFieldLink* l = carteira->findChild<TFieldLink*>(QString(), Qt::FindDirectChildrenOnly))
            l->Atualizar();
    });
    FC->Inteiro("Dias em atraso para envio para protesto", P, "DIAS_PROTESTO");
    FC->Decimal("Porcentagem de multa por atraso", P, "PER_MULTA_ATRAZO");

    FC->Grupo(config, "Balança");
    FC->Lista("Tipo do valor de retorno da balança", P, "BALANCA_TIPO_VALOR", tiposValorBalanca());
    const QString dica = "Informe a quantidade conforme o manual do fabricante da balança.";
    FC->Inteiro("Quantidade de dígitos referente ao código do produto", P, "BALANCA_DIGITOS_CODIGO")->setToolTip(dica);
    FC->Inteiro("Quantidade de dígitos referente ao valor de retorno", P, "BALANCA_DIGITOS_VALOR")->setToolTip(dica);

    FC->Grupo(config, "Imagens");
    // Each row ties a caption to its name field, its picture field and the middle part of the
    // button names: "Imagem1" gives "btnImagem1Selecionar" and "btnImagem1Remover".
    const struct { const char* legenda; const char* nome; const char* imagem; const char* botao; bool visivel; } imagens[] = {
        {"1º Descanso Tela", "DES_IMAGEM_1", "IMAGEM_1", "Imagem1", true},
        {"2º Descanso Tela", "DES_IMAGEM_2", "IMAGEM_2", "Imagem2", true},
        {"3º Descanso Tela", "DES_IMAGEM_3", "IMAGEM_3", "Imagem3", true},
        {"Fundo de Tela", "DES_BACKGROUND", "BACKGROUND", "Background", false},
    };
    for (const auto& i : imagens) {
        QLineEdit* nome = FC->Texto(QString::fromUtf8(i.legenda), P, i.nome);
        // The name is set by SelecionarImagem together with the picture. Typing here would let the
        // two drift apart, so the editor is for display.
        nome->setReadOnly(true);
        auto* bar = new QWidget(this);
        auto* h = new QHBoxLayout(bar);
        h->setContentsMargins(0, 0, 0, 0);
        // Copied into strings that the handlers capture by value, since the loop variable and the
        // table no longer exist when a button is pressed.
        const QString n = i.nome, img = i.imagem;
        h->addWidget(botao(bar, QString("btn%1Selecionar").arg(i.botao), "Selecionar Imagem",
                           [this, &P, n, img] { SelecionarImagem(P, n, img); }));
        h->addWidget(botao(bar, QString("btn%1Remover").arg(i.botao), "Remover Imagem",
                           [this, &P, n, img] { RemoverImagem(P, n, img); }));
        h->addStretch(1);
        FC->Linha({}, bar);
        // The rows are built first and hidden after, so the background still has an editor bound
        // to its field although the user does not see it.
        if (!i.visivel) {
            FC->FormAtual()->setRowVisible(nome, false);
            FC->FormAtual()->setRowVisible(bar, false);
        }
    }

    FC->Grupo(config, "Consultar produtos por");
    FC->Checagem("Consultar produtos por", P, "CONSULTA_PRODUTO", {"Código de Barras", "Código", "Código Alternativo"});

    FC->Grupo(config, "Transferência de Saldo (Fechamento do Dia)");
    comLimpar("Natureza de Operação", "btnLimparNatureza", "COD_NATUREZA", "DES_NATUREZA", FontePopup(plNaturezaEntrada, db));
    comLimpar("Conta Caixa", "btnLimparContaFinanceira", "COD_CONTA_FINANCEIRA", "DES_CONTA_FINANCEIRA",
              FonteConsulta({"Código", "Conta"}, TdtmdlAjustes::SqlAjustes().SQL("SQL_POPUP_CONTA_CAIXA"), db));

    QWidget* permissoes = aba(t, "Permissões");
    permissoes->setProperty("helpContext", 106000);
    const TItemRepositorio* simNao = &TdtmdlRepositorioPadrao::GetInstance().Item("cxdtrpstrySimNao");
    grade(permissoes, R, {{"DESCRICAO", "Ação"}, {"PERMITIDO", "Permitido?", true, true, {}, simNao, false}});
    form(permissoes);
    // The values "S" and "N" are the same ones that MarcarPermissoes writes for the whole list; a
    // new value would have to be added in both places.
    FC->Opcoes("Permitido?", R, "PERMITIDO", {{"S", "Sim"}, {"N", "Não"}});
    // Insert and delete are hidden: on this page the user changes the answer of an existing
    // permission but adds and removes none.
    navegador(permissoes, R, false, false);
    barra(permissoes, {botao(permissoes, "btnPermitirTudo", "Permitir Tudo", [this] { MarcarPermissoes(true); }),
                       botao(permissoes, "btnNegarTudo", "Negar Tudo", [this] { MarcarPermissoes(false); })});
}

void TfrmAjustes::paginaFinanceiro()
{
    TClientDataSet& C = FStore.clntdtstConfiguracao;
    TClientDataSet& E = FStore.clntdtstEmpresa;
    TClientDataSet& B = FStore.clntdtstComissaoCobranca;

    QWidget* p = novaPagina("Contas a Receber", 103000);
    FC->Grupo(p, "Configurações");
    FC->Decimal("Porcentagem de Multa", C, "PER_MULTA");
    FC->Decimal("Porcentagem de Juros", C, "PER_JURO");
    FC->Inteiro("Quantidade de Dias de Carência para Juros e Multa ", C, "QTD_DIAS_CARENCIA_MJ");
    FC->Decimal("Porcentagem Máxima de Desconto", C, "PER_DESC_MAX_TITULO");
    FC->SimNao("Exibir Detalhes da Baixa", C, "EXIBE_DETALHE_BAIXA");
    FC->Grupo(p, "Boleto");
    FC->Inteiro("Quantidade de Dias de Carência", C, "QTD_DIA_PRAZO");
    FC->Texto("Instrução de Caixa", C, "DES_INSTRUCAO_BOLETO");
    FC->Lista("Tipo do Nome do Sacado", C, "BOL_TP_NOME_SACADO", cNomeSacado);

    p = novaPagina("Estoque");
    form(p);
    FC->SimNao("Controla Validade", C, "EST_CONTROLA_VALIDADE");
    FC->SimNao("Gerar lote automaticamente na entrada em Transação de Estoque.", C, "EST_GERAR_LOTE_ENTRADA");

    p = novaPagina("Comissão");
    form(p);
    FC->Lista("Comissionar por:", E, "COMISS_POR", cComissPor);
    FC->Lista("Comissão sobre venda aprazo", E, "COMISS_APRAZO", cComissAprazo);
    // Used with the third choice of the list above, the tolerance in days for late receipts.
    FC->Inteiro("Dias", E, "COMISS_APRAZO_TOLERA", 1);
    FC->Grupo(p, "Comissão Cobrança");
    grade(FC->FormAtual()->parentWidget(), B,
          {{"DIA_INICIO", "De", true, true, "Dias de Atraso"}, {"DIA_FIM", "A", true, true, "Dias de Atraso"},
           {"VAL_NOMINAL", "Nominal", true, true, "% Comissão"}, {"VAL_JUROS", "Juros", true, true, "% Comissão"}});
    FC->Inteiro("De", B, "DIA_INICIO");
    FC->Inteiro("A", B, "DIA_FIM");
    FC->Decimal("Nominal", B, "VAL_NOMINAL");
    FC->Decimal("Juros", B, "VAL_JUROS");
    auto* bar = new QWidget(this);
    auto* hb = new QHBoxLayout(bar);
    hb->setContentsMargins(0, 0, 0, 0);
    hb->addWidget(botao(bar, "btnComissaoIncluir", "Incluir", [&B] { B.Append(); }));
    hb->addWidget(botao(bar, "btnComissaoSalvar", "Salvar", [this, &B] {
        // A read-only dataset is left alone before Post. The guard has a block of its own so that
        // it ends before the buttons are enabled and focused.
        if (B.ReadOnly())
            return;
        {
            TControlsGuard g(B);
            B.Post();
        }
        FBotoes["btnComissaoIncluir"]->setEnabled(true);
        FBotoes["btnComissaoIncluir"]->setFocus();
    }));
    hb->addWidget(botao(bar, "btnComissaoCancelar", "Cancelar", [&B] { B.Cancel(); }));
    hb->addWidget(botao(bar, "btnComissaoExcluir", "Excluir", [&B] {
        if (!vazio(B))
            B.Delete();
    }));
    hb->addStretch(1);
    FC->Linha({}, bar);
    // The row of buttons follows the commission dataset, so entering or leaving an edit in the
    // grid or in the editors updates which buttons are on.
    SeguirDataSet(bar, B, [this] { atualizarEstados(); });
}

void TfrmAjustes::paginaNFe()
{
    TClientDataSet& E = FStore.clntdtstEmpresa;
    TClientDataSet& C = FStore.clntdtstConfiguracao;
    TClientDataSet& S = FStore.clntdtstSerieNfe;
    QWidget* p = novaPagina("NF-e", 105000);

    FC->Grupo(p, "Configurações de Proxy");
    FC->Texto("Host", E, "NFE_PROXY_HOST");
    // The bounds 0 and 65535 are the range of a TCP port number.
    FC->Inteiro("Porta", E, "NFE_PROXY_PORTA", 0, 65535);
    FC->Texto("Usuário", E, "NFE_PROXY_USUARIO");
    FC->Senha("Senha", E, "NFE_PROXY_SENHA");
    auto* opcoes = new QWidget(p);
    auto* ho = new QHBoxLayout(opcoes);
    ho->setContentsMargins(0, 0, 0, 0);
    p->layout()->addWidget(opcoes);
    // The option groups sit side by side, outside any form.
    FC->Form(nullptr);
    ho->addWidget(FC->Opcoes("Selecione o ambiente de destino", E, "NFE_TIP_AMB", cAmbiente));
    ho->addWidget(FC->Opcoes("Orientação do DANFE", E, "NFE_TIP_DANFE", cDanfe));
    ho->addWidget(FC->Opcoes("Forma de Emissão", E, "NFE_TIP_FORMA_EMIS", cFormaEmissao));
    ho->addStretch(1);

    FC->Grupo(p, "Certificado Digital");
    FC->Texto("Nº de Série", E, "NFE_CERT_NUMERO");
    // The serial can be typed in the field above or taken from a certificate with this button,
    // which needs the password below to be filled in already.
    FC->Linha({}, botao(this, "btnCertificado", "Selecionar Certificado", [this] { SelecionarCertificado(); }));
    FC->Senha("Senha", E, "NFE_CERT_SENHA");

    FC->Grupo(p, "Ajustes");
    FC->Inteiro("Nº da última NF-e emitida", E, "NUM_ULTIMA_NFE");
    FC->SimNao("Enviar e-mail após a transmissão", E, "NFE_ENVIAR_EMAIL");
    FC->Lista("Tipo de Código", E, "NFE_TIP_COD_PROD", cCodigoProduto);
    FC->SimNao("Processar estoque após a transmissão", E, "NFE_PROCESSAR_ESTOQUE");
    FC->Decimal("% Crédito Simples Nacional", E, "NFE_CRED_SN", 4);
    FC->Lista("Nº Dav a ser informado na NFe", E, "NFE_DAV_TIPO_NUMERO", cNumeroDav);
    FC->SimNao("Exibir total dos tributos nos itens", E, "NFE_EXIBIR_TTL_TRIB_ITEM");
    FC->Lista("Processamento", E, "NFE_TIP_PROCESSAMENTO", cProcessamento);
    FC->Memo("NF-e Observação ", E, "NFE_DES_OBS_PADRAO");
    FC->Lista("Importação de desconto", C, "TIPO_IMPORTACAO_DESCONTO", cImportacaoDesconto);

    FC->Grupo(p, "Série NF-e");
    QWidget* series = FC->FormAtual()->parentWidget();
    grade(series, S, {{"SERIE", "Série"}, {"DES_SERIE", "Descrição"}, {"NUMERO_NF", "Número"}});
    FC->Inteiro("Série", S, "SERIE");
    FC->Texto("Descrição", S, "DES_SERIE");
    FC->Inteiro("Número", S, "NUMERO_NF");
    auto* nav = new TNavegador(series);
    nav->setObjectName("navSerieNfe");
    nav->SetDataSet(&S);
    // A series can be added and changed here, but the navigator offers no deletion.
    nav->Acao(TNavegador::nbExcluir)->setVisible(false);
    FC->Linha({}, nav);

    // The tax page is built in this method too. From here on the builder works on a new page, so
    // rows for the NF-e page have to come before this point.
    QWidget* trib = novaPagina("Tributação", 104000);
    form(trib);
    FC->Lista("Tipo de Tributação", C, "TIPO_TRIBUTACAO", tiposTributacao());
    FC->Grupo(trib, "Porcentagens");
    FC->Decimal("Contribuição Social", C, "PER_CONT_SOCIAL");
    FC->Decimal("Simples Nacional", C, "PER_SIMPLES");
    FC->Decimal("PIS", C, "PER_PIS");
    FC->Decimal("COFINS", C, "PER_COFINS");
    FC->Decimal("IRPJ", C, "PER_IRPJ");
}

void TfrmAjustes::paginaSped()
{
    TClientDataSet& K = FStore.clntdtstContador;
    DbSession& db = FStore.Conexao().adcnctnConexao();
    QWidget* p = novaPagina("Sped");
    FC->Grupo(p, "Contador");
    FC->Texto("Nome", K, "DES_NOME");
    FC->Texto("CPF", K, "DES_CPF", "000.000.000-00");
    FC->Texto("CRC", K, "DES_CRC");
    FC->Texto("CNPJ", K, "DES_CNPJ", "00.000.000/0000-00");
    FC->Texto("Cep", K, "DES_CEP", "00000-000");
    // The second argument asks for the complement as well, because the accountant has a DES_COMPL
    // field to receive it; the company page passes false.
    QPushButton* b = botao(this, "btnCepContador", "...", [this, &K] { ConsultarCep(K, true); });
    b->setToolTip("Obter Endereço por CEP");
    FC->Linha({}, b);
    FC->Texto("Endereço", K, "DES_ENDERECO");
    FC->Texto("Número", K, "DES_NUM");
    FC->Texto("Complemento", K, "DES_COMPL");
    FC->Texto("Bairro", K, "DES_BAIRRO");
    FC->Texto("Fone", K, "DES_FONE", "(00) 0000-0000");
    FC->Texto("Fax", K, "DES_FAX", "(00) 0000-0000");
    FC->Texto("Email", K, "DES_EMAIL");
    FC->Popup("Cidade", K, "COD_CIDADE", "DES_CIDADE",
              FonteConsulta({"Código", "Cidade", "UF"}, TdtmdlAjustes::SqlAjustes().SQL("SQL_POPUP_CIDADE"), db),
              [](TDataSet& d, const QVariantList& v) { d.FieldByName("UF")->SetValue(v.value(2)); });
    FC->Rotulo("UF", K, "UF");
}

void TfrmAjustes::paginaLayouts(bool aEtiqueta)
{
    // Everything that differs between labels and booklets hangs on this flag: the query, the
    // button prefix, the extra columns and the command target.
    TADOQuery& q = aEtiqueta ? FStore.adqryLayoutConsulta : FStore.adqryModeloCarne;
    const QString prefixo = aEtiqueta ? "btnEtiqueta" : "btnCarne";
    QWidget* p = novaPagina(aEtiqueta ? "Modelo de Etiqueta" : "Modelo de Carnê");
    std::vector<TColunaGrade> colunas{{"DES_NOME", "Nome"}, {"PAPEL_LARGURA", "Largura (mm)"},
                                      {"PAPEL_COMPRIMENTO", "Comprimento (mm)"}};
    if (aEtiqueta) {
        colunas.push_back({"NUM_ETIQUETAS", "Qtde de Colunas"});
        colunas.push_back({"ESPACO_ENTRE_ETIQUETAS", "Espaço Entre Colunas"});
        colunas.push_back({"COD_LAYOUT_ETIQUETA", {}, false, false});
        colunas.push_back({"TIPO_IMPRESSORA", {}, false, false});
    } else {
        colunas.push_back({"COD_LAYOUT_RELATORIO", {}, false, false});
        colunas.push_back({"COD_EMPRESA", {}, false, false});
    }
    TGrade* g = grade(p, q, colunas);
    // The name that grade derives cuts eight characters, which suits client datasets but would
    // turn adqryLayoutConsulta into "grdoutConsulta". The name is therefore set again here.
    g->setObjectName(aEtiqueta ? "grdLayoutEtiqueta" : "grdModeloCarne");
    // The button in the name cell sends the command "Nome", which ComandoLayout turns into opening
    // the layout for editing.
    g->SetBotaoColuna("DES_NOME", true);
    connect(g, &TGrade::botaoCelula, this, GuardedSlot([this, aEtiqueta] { ComandoLayout(aEtiqueta, "Nome"); }));
    (aEtiqueta ? FGradeEtiqueta : FGradeCarne) = g;
    auto* h = new QHBoxLayout;
    // Each word serves three times: as the button caption, as the command that ComandoLayout
    // compares and as the end of the button name. atualizarEstados builds the same names, for
    // example "btnEtiqueta" plus "Duplicar", so renaming one here breaks the other two uses.
    for (const char* c : {"Importar", "Exportar", "Duplicar", "Incluir", "Alterar", "Excluir"}) {
        const QString comando = QString::fromLatin1(c);
        h->addWidget(botao(p, prefixo + comando, comando, [this, aEtiqueta, comando] { ComandoLayout(aEtiqueta, comando); }));
    }
    h->addStretch(1);
    static_cast<QBoxLayout*>(p->layout())->addLayout(h);
    SeguirDataSet(p, q, [this] { atualizarEstados(); });
}

void TfrmAjustes::paginaFarmacia()
{
    TClientDataSet& F = FStore.clntdtstFarmacia;
    TClientDataSet& C = FStore.clntdtstConfiguracao;
    QWidget* p = novaPagina("Pesquisa");
    FC->Grupo(p, "Produto");
    FC->Checagem("Selecione a opção de filtro:", C, "COD_PESQUISA_PRODUTO",
                 {"Código", "Código de Barras", "Código Alternativo", "Descrição"});

    QTabWidget* t = abas(novaPagina("Farmácia"));
    form(aba(t, "SPGNC"));
    FC->Texto("Nome", F, "DES_FARMAC_NOME");
    FC->Texto("CRF", F, "DES_FARMAC_CRF");
    FC->Texto("CPF", F, "DES_FARMAC_CPF", "000.000.000-00");
    FC->Texto("E-mail", F, "DES_FARMAC_EMAIL");
    FC->Senha("Senha", F, "DES_FARMAC_SENHA");
    FC->Senha("Confirma Senha", F, "ConfirmaSenha");
    FC->Lista("Webservice", F, "TIPO_WS", cWebservice);
    FC->SimNao("Cadastra Receita na Hora da Venda", F, "EXIBE_RECEITA_NAVENDA");
    form(aba(t, "&Farmacia Popular"));
    FC->SimNao("Farmacia Popular", F, "FARMACIA_POPULAR");
    FC->Popup("Forma de Pagamento MS", F, "COD_FORM_PGTO_FARMA_POP", "DES_FORMA_PAGAMENTO",
              FontePopup(plFormaPagamento, FStore.Conexao().adcnctnConexao()));
}

void TfrmAjustes::paginaPosVendaCredito()
{
    TClientDataSet& E = FStore.clntdtstEmpresa;
    TClientDataSet& C = FStore.clntdtstConfiguracao;
    TClientDataSet& V = FStore.clntdtstPosVenda;
    QWidget* p = novaPagina("Pós-venda");
    form(p);
    FC->Lista("Selecione a pontuação para o Pós-venda:", E, "TIPO_RESPOSTA_PV", cRespostaPV);
    grade(p, V, {{"SEQUENCIA", "Sequência"}, {"DES_QUESTAO", "Questão"}});
    // This second form goes below the grid, because form() appends to the page's layout; the first
    // one holds the scoring list above it.
    form(p);
    FC->Inteiro("Sequência", V, "SEQUENCIA");
    FC->Texto("Questão", V, "DES_QUESTAO");
    navegador(p, V, true, true);

    p = novaPagina("Crédito");
    // The two datasets share their column names, so one loop builds both groups. IDADE_MIMIMA
    // changes meaning: it is a person's minimum age in the first group and the years since opening
    // in the second, which has no maximum age.
    for (bool juridica : {false, true}) {
        TClientDataSet& D = juridica ? FStore.clntdtstParamPessJuridica : FStore.clntdtstParamPessFisica;
        FC->Grupo(p, juridica ? "Parâmetros de Classificação - Pessoa Jurídica" : "Parâmetros de Classificação - Pessoa Física");
        std::vector<TColunaGrade> colunas{
            {"CLASSE", "Classe", true, true, "Classificação"}, {"PER_COPROMETE", "% Compromete", true, true, "Classificação"},
            {"MED_MAX_ATRAZO", "Média Máx. Atraso", true, true, "Análise do Contas a Receber"},
            {"QTDE_MIN_COMPRA", "Qtde Mín. Compra", true, true, "Análise de Venda"}};
        if (juridica) {
            colunas.push_back({"IDADE_MIMIMA", "Abertura(Ano)", true, true, "Tempo"});
        } else {
            colunas.push_back({"IDADE_MIMIMA", "Idade Mínima", true, true, "Idade"});
            colunas.push_back({"IDADE_MAXIMA", "Idade Máxima", true, true, "Idade"});
        }
        colunas.push_back({"TEMPO_CADASTRO", "Tempo de Cadastro", true, true, "Tempo"});
        colunas.push_back({"TEMPO_SERVICO", "Tempo de Serviço", true, true, "Tempo"});
        grade(FC->FormAtual()->parentWidget(), D, colunas);
        FC->Rotulo("Classe", D, "CLASSE");
        FC->Decimal("% Compromete", D, "PER_COPROMETE");
        FC->Inteiro("Média Máx. Atraso", D, "MED_MAX_ATRAZO");
        FC->Inteiro("Qtde Mín. Compra", D, "QTDE_MIN_COMPRA");
        FC->Inteiro(juridica ? "Abertura(Ano)" : "Idade Mínima", D, "IDADE_MIMIMA");
        if (!juridica)
            FC->Inteiro("Idade Máxima", D, "IDADE_MAXIMA");
        FC->Inteiro("Tempo de Cadastro", D, "TEMPO_CADASTRO");
        FC->Inteiro("Tempo de Serviço", D, "TEMPO_SERVICO");
    }
    FC->Grupo(p, "Serasa");
    FC->Texto("Email", C, "SERAZA_EMAIL");
    FC->Senha("Senha", C, "SERAZA_SENHA");
    // The target "#" is a dummy. QLabel does not open links unless told to, so the click just
    // emits linkActivated and the handler opens the real address.
    auto* link = new QLabel("<a href=\"#\">Clique aqui para se cadastrar</a>", this);
    link->setObjectName("lblCadastroSerasa");
    connect(link, &QLabel::linkActivated, this, GuardedSlot([this] { Util::ExibirSite(EnderecoCadastroSerasa); }));
    FC->Linha({}, link);
    form(p);
    FC->Decimal("Quantidade de Títulos a serem Analisados", C, "QTD_TITULO_ANALISE", 0);
}

void TfrmAjustes::paginaImpressoras()
{
    TClientDataSet& L = FStore.clntdtstConfiguracaoLocal;
    QWidget* p = novaPagina("Impressoras");
    FC->Grupo(p, "Impressora Térmica");
    FC->Lista("Marca", L, "IMP_TERM_MARCA", cMarcaTermica);
    portas(FC->Lista("Porta", L, "IMP_TERM_PORTA", {}), cPortasTermica);
    FC->Lista("Velocidade", L, "IMP_TERM_VELOCIDADE", cVelocidade);
    FC->Inteiro("Colunas", L, "IMP_TERM_QTDE_COLUNAS");
    FC->Grupo(p, "Impressora de Etiqueta");
    portas(FC->Lista("Porta", L, "IMP_ETI_PORTA", {}), cPortasTermica + QStringList{"USB"});
    FC->Lista("Modelo", L, "IMP_ETI_MODELO", cModeloEtiqueta);
    FC->Lista("DPI", L, "IMP_ETI_DPI", cDpi);
    FC->Texto("Compartilhamento", L, "IMP_ETI_IMPRESSORA");
    // Starts without names, since the installed printers are read when the window is first shown.
    FImpressoras = portas(FC->Lista("Impressora", L, "IMP_ETI_NOME_IMPRESSORA", {}), {});
}

// ---- navigation ---------------------------------------------------------------------------

void TfrmAjustes::criarNavegacao()
{
    TdtmdlAjustes& s = FStore;
    // Each row gives the text in the tree, the caption of the page, its help context and the field
    // to focus. Rows without a dataset just show their page. The backup plan has no page, because
    // SelecionarLink opens a dialog for it.
    const struct { const char* item; const char* pagina; int help; TDataSet* ds; const char* campo; } itens[] = {
        {"Geral", "Geral", 0, &s.clntdtstEmpresa, "DES_FANTASIA"},
        {"E-mail", "Email", 0, &s.clntdtstEmail, "DESCRICAO"},
        {"Faturamento", "Faturamento", 102000, &s.clntdtstConfiguracao, "TAXA_JUROS"},
        {"Formação de Preço", "Formação de Preço", 0, &s.clntdtstConfiguracao, "PER_DF"},
        {"PDV", "PDV", 0, &s.clntdtstPDV, "DES_MSG_PROMOCIONAL"},
        {"Contas a Receber", "Contas a Receber", 103000, &s.clntdtstConfiguracao, "PER_MULTA"},
        {"Estoque", "Estoque", 0, nullptr, nullptr},
        {"Comissão", "Comissão", 0, nullptr, nullptr},
        {"NF-e", "NF-e", 105000, &s.clntdtstEmpresa, "NFE_CERT_NUMERO"},
        {"Tributação", "Tributação", 104000, &s.clntdtstConfiguracao, "TIPO_TRIBUTACAO"},
        {"Sped", "Sped", 0, nullptr, nullptr},
        {"Modelos de Etiquetas", "Modelo de Etiqueta", 0, nullptr, nullptr},
        {"Modelos de Carnê", "Modelo de Carnê", 0, nullptr, nullptr},
        {"Pesquisa", "Pesquisa", 0, &s.clntdtstConfiguracao, "COD_PESQUISA_PRODUTO"},
        {"Farmácia", "Farmácia", 0, &s.clntdtstFarmacia, "DES_FARMAC_NOME"},
        {"Pós-Venda", "Pós-venda", 0, nullptr, nullptr},
        {"Crédito", "Crédito", 0, &s.clntdtstConfiguracao, "QTD_TITULO_ANALISE"},
        {"Plano de Backup", "", 0, nullptr, nullptr},
        {"Impressoras", "Impressoras", 0, &s.clntdtstConfiguracaoLocal, "IMP_TERM_MARCA"},
    };
    auto* empresa = new QTreeWidgetItem(nvbrAjustes, {"Empresa"});
    auto* local = new QTreeWidgetItem(nvbrAjustes, {"Local"});
    for (QTreeWidgetItem* g : {empresa, local})
        g->setFlags(Qt::ItemIsEnabled);
    for (const auto& i : itens) {
        const QString item = QString::fromUtf8(i.item);
        // The printers are the one entry under "Local", as their fields belong to the station's
        // dataset and not to the company's.
        new QTreeWidgetItem(item == "Impressoras" ? local : empresa, {item});
        // The editor is looked up now, so the pages have to be built already. A field without an
        // editor gives a null pointer, and the link then shows its page without moving the focus.
        RLink l{item, QString::fromUtf8(i.pagina), i.help, i.ds ? Editor(*i.ds, i.campo) : nullptr};
        FLinks.insert(item, l);
        // This overwrites the help context given to novaPagina with the one in the table. A value
        // changed in one place must be changed in the other, or the table wins.
        if (QWidget* pg = FPaginas.value(l.pagina))
            pg->setProperty("helpContext", i.help);
    }
    nvbrAjustes->expandAll();
    // Just the entries below a heading have a parent, so a click on "Empresa" or "Local" does
    // nothing.
    connect(nvbrAjustes, &QTreeWidget::itemClicked, this, GuardedSlot([this](QTreeWidgetItem* it, int) {
        if (it && it->parent())
            SelecionarLink(it->text(0));
    }));
}

void TfrmAjustes::mostrarPagina(const QString& aPagina)
{
    // An unknown or empty caption leaves the current page in front.
    if (QWidget* w = FPaginas.value(aPagina))
        pgcntrlAjustes->setCurrentWidget(w);
}

QString TfrmAjustes::PaginaAtual() const
{
    QWidget* w = pgcntrlAjustes->currentWidget();
    return w ? w->property("caption").toString() : QString();
}

QWidget* TfrmAjustes::Pagina(const QString& aCaption) const { return FPaginas.value(aCaption); }

// Compares the dataset by address and the field name without regard to case. When a field has
// several editors, the one registered first is returned; none gives a null pointer.
QWidget* TfrmAjustes::Editor(const TDataSet& aDataSet, const QString& aCampo) const
{
    for (const TEditorPagina& e : FEditores)
        if (e.dataSet == &aDataSet && e.campo.compare(aCampo, Qt::CaseInsensitive) == 0)
            return e.editor;
    return nullptr;
}

void TfrmAjustes::SelecionarLink(const QString& aItem)
{
    // The search is recursive because the links sit below the group headings; a flat search would
    // see just the headings.
    const QList<QTreeWidgetItem*> achados = nvbrAjustes->findItems(aItem, Qt::MatchExactly | Qt::MatchRecursive);
    if (aItem == "Plano de Backup") {
        // The backup plan is a dialog, not a page: the remembered link stays selected.
        nvbrAjustes->setSelectionMode(QAbstractItemView::NoSelection);
        // The destructor restores the selection mode and the remembered link on leaving the block,
        // also when the dialog ends with an exception. Without it the tree would stay
        // unselectable.
        struct Religar {
            TfrmAjustes* j;
            ~Religar()
            {
                j->nvbrAjustes->setSelectionMode(QAbstractItemView::SingleSelection);
                const auto l = j->nvbrAjustes->findItems(j->FLink, Qt::MatchExactly | Qt::MatchRecursive);
                if (!l.isEmpty())
                    j->nvbrAjustes->setCurrentItem(l.first());
            }
        } religar{this};
        TBackup(&FStore.Conexao()).ExibirConfiguracao();
        return;
    }
    if (!FLinks.contains(aItem))
        throw EVistroError(QString("Item de navegação desconhecido: %1").arg(aItem));
    // The check above comes first because indexing a map with an unknown key would insert an empty
    // link instead of reporting it.
    const RLink& l = FLinks[aItem];
    if (!achados.isEmpty())
        nvbrAjustes->setCurrentItem(achados.first());
    // "Pesquisa" is shown but not remembered: after it, closing the backup dialog puts the
    // selection back on the link chosen before it.
    if (aItem != "Pesquisa")
        FLink = aItem;
    mostrarPagina(l.pagina);
    // The booklet list is read again on each visit to its page, through the controller.
    if (aItem == "Modelos de Carnê")
        FControlador.ListarCarne();
    // A QTabWidget holds its pages in an inner stack, so the tab widget is the grandparent of a
    // page. The walk climbs from the editor and, where such a grandparent really contains the
    // current widget, switches it to that page. The outer tabs are left out, as mostrarPagina has
    // just set them.
    if (l.foco) {
        // Bring the inner page of the editor forward, then focus it.
        for (QWidget* w = l.foco; w && w != this; w = w->parentWidget())
            if (auto* t = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
                if (t != pgcntrlAjustes && t->indexOf(w) >= 0)
                    t->setCurrentWidget(w);
        l.foco->setFocus(Qt::OtherFocusReason);
    }
}

// ---- showing ------------------------------------------------------------------------------

void TfrmAjustes::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A window can be shown more than once, for instance after being hidden. The flag is set
    // before FormShow runs, so the preparation happens once even if it fails or causes another
    // show event.
    if (!FMostrada) {
        FMostrada = true;
        Guarded([this] { FormShow(); });
    }
}

void TfrmAjustes::FormShow()
{
    // The tab bar is hidden and the tree takes over the choice of the page.
    pgcntrlAjustes->tabBar()->hide();
    // The selector starts at the company of the global configuration.
    posicionarSeletor(TConfiguracao::GetInstance().CodEmpresa);
    // The switch is hidden and disabled, so it can be neither clicked nor reached by the keyboard.
    // Its label is found by a naming rule, "lbl" plus the editor's object name; an editor renamed
    // without its label would leave the label visible.
    if (FControlador.OcultarPDV) {
        if (QWidget* pdv = Editor(FStore.clntdtstEmpresa, "UTILIZA_PDV")) {
            pdv->setVisible(false);
            pdv->setEnabled(false);
            if (QWidget* rotulo = findChild<QWidget*>("lbl" + pdv->objectName()))
                rotulo->setVisible(false);
        }
    }
    if (FImpressoras) {
        const QSignalBlocker b(FImpressoras);
        // The text is kept before clearing. A saved printer that is not installed on this station
        // is added back to the list, so opening the window does not lose the name.
        const QString atual = FImpressoras->currentText();
        FImpressoras->clear();
        FImpressoras->addItems(QPrinterInfo::availablePrinterNames());
        if (FImpressoras->findText(atual) < 0 && !atual.isEmpty())
            FImpressoras->addItem(atual);
        if (TFieldLink* l = FImpressoras->findChild<TFieldLink*>(QString(), Qt::FindDirectChildrenOnly))
            l->Atualizar();
    }
    // The first page is chosen after the selector and the printers are set, and the price lists
    // are filled once more at the end.
    SelecionarLink("Geral");
    preencherTabelasPreco();
}

// Finds the row by company code and stops at the first match; an unknown code gives -1 and an
// empty selector. Signals are blocked meanwhile, so placing the selector never counts as a choice.
void TfrmAjustes::posicionarSeletor(int aCodEmpresa)
{
    const QSignalBlocker b(cxlkpcmbbxEmpresa);
    auto* m = static_cast<TDataSetModel*>(cxlkpcmbbxEmpresa->model());
    // The column is looked up on each call, because it may be missing until the dataset has its
    // fields; the combo then keeps the column it had.
    const int coluna = m->ColunaDoCampo("DES_FANTASIA");
    if (coluna >= 0)
        cxlkpcmbbxEmpresa->setModelColumn(coluna);
    int linha = -1;
    for (int i = 0; i < m->rowCount() && linha < 0; ++i)
        if (Util::VarToInt(m->Valor(i, "COD_EMPRESA")) == aCodEmpresa)
            linha = i;
    cxlkpcmbbxEmpresa->setCurrentIndex(linha);
}

// The price tables of the host, and the company's active ones for the default table.
void TfrmAjustes::preencherTabelasPreco()
{
    // paginaPreco ties this method to the price dataset before the default list is created, so a
    // call can arrive while one of the lists is still missing.
    if (!FTabelaGrade || !FTabelaPadrao)
        return;
    const std::vector<QVariantList> tabelas = FontePopup(plTabelaPreco, FStore.Conexao().adcnctnConexao()).Buscar({});
    TDataSetModel ativas(&FStore.clntdtstTabelaPreco);
    // Codes are compared as text, so a number from one query matches the same number as a string
    // from the other. The first row with the code decides, and a table the company does not have
    // counts as inactive.
    auto ativa = [&](const QVariant& cod) {
        for (int i = 0; i < ativas.rowCount(); ++i)
            if (ativas.Valor(i, "COD_TABELA_PRECO").toString() == cod.toString())
                return ativas.Valor(i, "ATIVA").toString() == "S";
        return false;
    };
    // The grid's list offers every table and the default list just the active ones. With tables 1,
    // 2 and 3 in the host and the company having 1 as "S" and 2 as "N", the first offers 1, 2 and
    // 3, the second just 1.
    for (QComboBox* c : {FTabelaGrade, FTabelaPadrao}) {
        const QSignalBlocker b(c);
        c->clear();
        for (const QVariantList& t : tabelas)
            if (c == FTabelaGrade || ativa(t.value(0)))
                c->addItem(t.value(1).toString(), t.value(0));
        if (TFieldLink* l = c->findChild<TFieldLink*>(QString(), Qt::FindDirectChildrenOnly))
            l->Atualizar();
    }
}

void TfrmAjustes::atualizarEstados()
{
    // A name without a button is passed over. That is needed while the pages are being built: the
    // e-mail page already follows its dataset when the commission and layout buttons do not exist
    // yet.
    auto ligar = [this](const char* nome, bool on) {
        if (QPushButton* b = FBotoes.value(nome))
            b->setEnabled(on);
    };
    for (bool etiqueta : {true, false}) {
        // The casts bring the two queries to their common base, which vazio expects. Import and
        // new are not in the list below, since they work without a row.
        const bool temLinhas = !vazio(etiqueta ? static_cast<TDataSet&>(FStore.adqryLayoutConsulta)
                                               : static_cast<TDataSet&>(FStore.adqryModeloCarne));
        const QString prefixo = etiqueta ? "btnEtiqueta" : "btnCarne";
        for (const char* c : {"Alterar", "Excluir", "Duplicar", "Exportar"})
            ligar((prefixo + c).toLatin1().constData(), temLinhas);
    }
    const TDataSet& M = FStore.clntdtstEmail;
    // Browsing one account leaves new, delete and test enabled and save disabled; starting an edit
    // turns save on and new and test off.
    ligar("btnEmailSalvar", editando(M));
    ligar("btnEmailIncluir", !editando(M));
    ligar("btnEmailExcluir", !vazio(M));
    ligar("btnEmailTestar", !editando(M));
    // The commission buttons also obey the read-only state, which turns off new and delete even
    // while rows are shown.
    const TDataSet& B = FStore.clntdtstComissaoCobranca;
    ligar("btnComissaoIncluir", !editando(B) && !B.ReadOnly());
    ligar("btnComissaoSalvar", editando(B));
    ligar("btnComissaoCancelar", editando(B));
    ligar("btnComissaoExcluir", !editando(B) && !vazio(B) && !B.ReadOnly());
}

bool TfrmAjustes::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Return and the keypad's Enter have different key codes in Qt, so both are named.
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (enter && k->modifiers() == Qt::NoModifier) {
            // Enter moves on to the next control, in every page.
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// ---- commands -----------------------------------------------------------------------------

void TfrmAjustes::TrocarEmpresa(int aCodEmpresa)
{
    // While a switch is running a second one is ignored, because saving and reopening the datasets
    // can bring the selector's handlers back here. The small struct turns the selector on again on
    // every way out, exceptions included.
    if (!FSeletorLigado)
        return;
    FSeletorLigado = false;
    struct Religar {
        bool& ligado;
        ~Religar() { ligado = true; }
    } religar{FSeletorLigado};
    // No valid company was chosen, so the selector goes back to the company the store has open;
    // nothing is saved or reopened.
    if (aCodEmpresa <= 0) {
        posicionarSeletor(FStore.CodEmpresaAtual());
        return;
    }
    // The order protects the edits: first what is still in the editors goes to the datasets, then
    // the controller saves them, and just then the other company is opened in the same datasets.
    // Opening first would replace the rows that hold the edits.
    FBinder->GravarPendentes();
    FControlador.SalvarAlteracoes();
    FControlador.ListarInformacoesEmpresa(aCodEmpresa);
    // The lists that depend on the company are brought up to date last, when its datasets are
    // open.
    posicionarSeletor(aCodEmpresa);
    preencherTabelasPreco();
}

void TfrmAjustes::AdicionarEmpresa()
{
    const int codigo = FControlador.InicializarEmpresa();
    // -1 means that no company was created, for example because its data was not given; the window
    // stays as it is.
    if (codigo == -1)
        return;
    // The new company is opened by the same path as one picked in the selector, so pending edits
    // of the former company are handled first.
    posicionarSeletor(codigo);
    TrocarEmpresa(codigo);
}

void TfrmAjustes::Salvar()
{
    // A shortcut leaves the focus where it is: what is being typed goes into its field first.
    for (TFieldLink* l : FBinder->Links())
        if (l->Pendente() && !l->Gravar())
            Abort();
    // This point is reached when each pending editor has accepted its text; a refused value aborts
    // above. If the save itself ends with an exception, accept() is not reached and the window
    // stays open with the edits.
    FControlador.SalvarAlteracoes();
    accept();
}

// The postal code is taken from the editor, because what was just typed may not have reached the
// field yet; without such an editor the field's value is used. An unknown code returns before the
// row is touched.
void TfrmAjustes::ConsultarCep(TDataSet& aDataSet, bool aComComplemento)
{
    auto* editor = qobject_cast<QLineEdit*>(Editor(aDataSet, "DES_CEP"));
    const QString cep = editor ? editor->text() : aDataSet.FieldByName("DES_CEP")->AsString();
    const std::optional<RCep> r = TCep(&FStore.Conexao()).ConsultarPorCep(cep);
    if (!r)
        return;
    EditarLinha(aDataSet);
    aDataSet.FieldByName("DES_ENDERECO")->SetAsString(r->Endereco);
    aDataSet.FieldByName("DES_BAIRRO")->SetAsString(r->Bairro);
    aDataSet.FieldByName("DES_CIDADE")->SetAsString(r->Cidade);
    if (aComComplemento)
        aDataSet.FieldByName("DES_COMPL")->SetAsString(r->Complemento);
    // State, city name and city code are written together, so that the shown city and the stored
    // code agree. The house number is left as it was.
    aDataSet.FieldByName("UF")->SetAsString(r->UF);
    aDataSet.FieldByName("COD_CIDADE")->SetAsInteger(r->CodCidade);
}

void TfrmAjustes::MarcarPermissoes(bool aPermitir)
{
    TClientDataSet& R = FStore.clntdtstPermissaoPDV;
    if (vazio(R))
        return;
    // An edit still open is ended first, as the loop below moves through the rows and puts each
    // one into edit state itself.
    R.CheckBrowseMode();
    // The position is remembered by permission code. Objects are destroyed in reverse order, so
    // voltar goes back to that row while the controls are still held and the guard releases them
    // after it; the user sees no jump through the list.
    const QVariant codigo = R.FieldByName("COD_PERMISSAO_PDV")->Value();
    TControlsGuard controles(R);
    struct Voltar {
        TClientDataSet& ds;
        QVariant cod;
        ~Voltar() { ds.Locate("COD_PERMISSAO_PDV", cod); }
    } voltar{R, codigo};
    // Each row is edited and posted on its own, and rows already holding the wanted value are
    // written as well.
    for (R.First(); !R.Eof(); R.Next()) {
        R.Edit();
        R.FieldByName("PERMITIDO")->SetAsString(aPermitir ? "S" : "N");
        R.Post();
    }
}

// The question has No as its default button, and an answer other than Yes ends here before
// anything is read.
void TfrmAjustes::Sincronizar()
{
    if (Util::MensagemDlg("Deseja sincrinizar o preço entre as lojas?", Util::mtConfirmation, {Util::mbYes, Util::mbNo}, 0,
                          Util::mbNo) != Util::mrYes)
        return;
    // A cleared choice is null and becomes 0, so the one test below covers both a missing and an
    // invalid company. The code comes from the field, not from the list on screen.
    const int codigo = Util::VarToInt(FStore.clntdtstEmpresa.FieldByName("COD_EMPRESA_SINC_PRECO")->Value());
    if (codigo <= 0) {
        // Nothing to synchronise with: no success is claimed.
        Util::MensagemDlg("Selecione a empresa com a qual o preço será sincronizado.", Util::mtWarning, {Util::mbOK}, 0);
        return;
    }
    // The success message follows the call directly, so an exception in the synchronisation skips
    // it.
    FControlador.SincronizarPrecoLoja(codigo);
    Util::MensagemDlg("Operação executada com sucesso!", Util::mtInformation, {Util::mbOK}, 0);
}

void TfrmAjustes::SelecionarCertificado()
{
    TClientDataSet& E = FStore.clntdtstEmpresa;
    // The field holds the password in encrypted form, so it is decrypted before the folder is
    // searched. The password has to be entered beforehand: it decides which certificates are
    // offered, and with none the user gets the folder's name in the message.
    const QString senha = Segredo::Decifrar(E.FieldByName("NFE_CERT_SENHA")->AsString());
    const QList<CertificateInfo> certificados = CertificateStore(PastaCertificados).List(senha);
    if (certificados.isEmpty()) {
        Util::MensagemDlg(QString("Nenhum certificado digital da pasta \"%1\" abre com a senha informada.")
                              .arg(PastaCertificados),
                          Util::mtWarning, {Util::mbOK}, 0);
        return;
    }
    TfrmCertificado dlg(certificados, this);
    if (Util::ExibirModal(dlg) != Util::mrOk || dlg.Serial().isEmpty())
        return;  // cancelled: the serial stays as it was
    // Just a confirmed serial reaches the row. Post closes the edit at once, so the serial is in
    // the dataset when the settings are saved.
    EditarLinha(E);
    E.FieldByName("NFE_CERT_NUMERO")->SetAsString(dlg.Serial());
    E.Post();
}

void TfrmAjustes::SelecionarImagem(TDataSet& aDataSet, const QString& aCampoNome, const QString& aCampoImagem)
{
    Util::TArquivoDialogo d;
    d.filtro = QString::fromUtf8(cFiltroImagem);
    const QString arquivo = Util::AbrirArquivo(d);
    if (arquivo.isEmpty())
        return;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EVistroError(QString("Não foi possível ler a imagem \"%1\": %2").arg(arquivo, f.errorString()));
    // The whole file is read before the row goes into edit state. A cancelled choice or a file
    // that does not open therefore leaves both the name and the picture untouched.
    const QByteArray bytes = f.readAll();
    EditarLinha(aDataSet);
    // Just the file name is kept, without its folder: "C:/fotos/tela1.png" is stored as
    // "tela1.png". An empty field name skips this step, as for the logo.
    if (!aCampoNome.isEmpty())
        aDataSet.FieldByName(aCampoNome)->SetAsString(QFileInfo(arquivo).fileName());
    aDataSet.FieldByName(aCampoImagem)->SetValue(bytes);
}

// The counterpart of SelecionarImagem: name and picture are cleared together, so no name stays
// behind for a picture that is gone.
void TfrmAjustes::RemoverImagem(TDataSet& aDataSet, const QString& aCampoNome, const QString& aCampoImagem)
{
    EditarLinha(aDataSet);
    if (!aCampoNome.isEmpty())
        aDataSet.FieldByName(aCampoNome)->Clear();
    aDataSet.FieldByName(aCampoImagem)->Clear();
}

void TfrmAjustes::ComandoLayout(bool aEtiqueta, const QString& aComando)
{
    TDataSet& q = aEtiqueta ? static_cast<TDataSet&>(FStore.adqryLayoutConsulta) : FStore.adqryModeloCarne;
    TLayoutEtiqueta etiqueta(&FStore.Conexao());
    TLayoutCarne carne(&FStore.Conexao());
    auto relistar = [&] { aEtiqueta ? FControlador.ListarEtiquetas() : FControlador.ListarCarne(); };

    // Import and new come before the key check because they need no current row and have to work
    // on an empty list.
    if (aComando == "Importar") {
        Util::TArquivoDialogo d;
        d.filtro = "Arquivo de Exportacao|*.xml";
        d.extensaoPadrao = "xml";
        const QString arquivo = Util::AbrirArquivo(d);
        if (arquivo.isEmpty())
            return;
        aEtiqueta ? etiqueta.ImportarEtiqueta(arquivo) : carne.Importar(arquivo);
        relistar();
        return;
    }
    if (aComando == "Incluir") {
        if (aEtiqueta) {
            // "Argox" has value 0 and goes to CriarNovaEtiqueta; "Zebra" has value 1 and goes to
            // ExibirNovoCadastro with -1 in place of a layout code, as there is no layout yet.
            // Cancelling returns before the list is read again.
            Util::TPreOptions prptnsEtiqueta("Selecione a Impressora", {{"Argox", 0}, {"Zebra", 1}}, 0);
            if (!prptnsEtiqueta.Selecionar())
                return;
            if (prptnsEtiqueta.Valor() != 0)
                etiqueta.ExibirNovoCadastro(-1, prptnsEtiqueta.Valor());
            else
                etiqueta.CriarNovaEtiqueta();
        } else {
            carne.CriarNovoCarne();
        }
        relistar();
        return;
    }
    const QString chave = aEtiqueta ? "COD_LAYOUT_ETIQUETA" : "COD_LAYOUT_RELATORIO";
    // The remaining commands act on the current row, so without a row or a key they end quietly.
    // The buttons are normally disabled then, but the grid's cell button also comes this way.
    if (vazio(q) || q.FieldByName(chave)->IsNull())
        return;
    // The code is copied out of the query before the command runs, since the query is listed again
    // at the end.
    const int codigo = q.FieldByName(chave)->AsInteger();
    if (aComando == "Nome") {
        if (aEtiqueta) {
            // For labels the cell button repeats the edit command, which picks the editor by
            // printer type and lists again. For booklets it opens the editor directly and returns
            // without listing again.
            ComandoLayout(true, "Alterar");
        } else {
            carne.ExibirCadastro(codigo);
        }
        return;
    }
    if (aComando == "Alterar") {
        // The printer type picks the editor as it does for a new label: 0 opens ExibirCadastro,
        // another value ExibirNovoCadastro with the layout's code and type. Booklets have no such
        // column, so the query is not asked for it.
        const int tipo = aEtiqueta ? q.FieldByName("TIPO_IMPRESSORA")->AsInteger() : 0;
        if (!aEtiqueta)
            carne.ExibirCadastro(codigo);
        else if (tipo != 0)
            etiqueta.ExibirNovoCadastro(codigo, tipo);
        else
            etiqueta.ExibirCadastro(codigo);
    } else if (aComando == "Duplicar") {
        aEtiqueta ? etiqueta.DuplicarEtiqueta(codigo) : carne.Duplicar(codigo);
    } else if (aComando == "Excluir") {
        aEtiqueta ? etiqueta.ExcluirLayout(codigo) : carne.ExcluirLayout(codigo);
    } else if (aComando == "Exportar") {
        aEtiqueta ? etiqueta.ExportarEtiqueta(codigo) : carne.Exportar(codigo);
    }
    // The grid shows a query and not the layout objects, so the result of the command appears once
    // the list is read again.
    relistar();
}
