/*
 * Shows and edits the tax data of the current item of the NF-e. The constructor creates one editor
 * per column through adicionar, which links it to the item dataset and records its form row by
 * column name. Each change of the item then runs dtsrcItensDataChange, which reads the tax codes
 * and shows only the rows and groups that apply to them. FormShow picks the code lists by tax
 * regime and by incoming or outgoing operation before the user sees them. OK flushes pending
 * typing and checks the CFOP before closing, while Cancel drops an edit only when it was opened
 * with the dialog on screen.
 */
#include "nfe/screens/Nfe.DetalheItem.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/DataSource.h"
#include "host/forms/FieldLink.h"
#include "host/forms/Guard.h"
#include "host/forms/Navegador.h"
#include "host/forms/Popup.h"
#include "host/forms/Repositorio.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/screens/Nfe.Controlador.h"
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <utility>
#include <vector>

namespace {

using TLista = std::vector<std::pair<const char*, const char*>>;

// Each pair is the stored code and its label. The codes are text because leading zeros count in
// the lists below: "01" and "1" would be different values.
const TLista cOrigem = {
    {"0", "0 - Nacional"}, {"1", "1 - Estrangeira, importação direta"}, {"2", "2 - Estrangeira, mercado interno"},
    {"3", "3 - Nacional, importação acima de 40%"}, {"4", "4 - Nacional, processos básicos"},
    {"5", "5 - Nacional, importação até 40%"}, {"6", "6 - Estrangeira direta, sem similar"},
    {"7", "7 - Estrangeira interna, sem similar"}, {"8", "8 - Nacional, importação acima de 70%"}};
// Outgoing IPI codes mirror the incoming ones plus 50: 00 to 05 become 50 to 55, and 49 becomes
// 99. An item saved under one operation therefore does not find its code in the other list.
const TLista cIpiSaida = {{"50", "50 - Saída tributada"}, {"51", "51 - Saída tributada com alíquota zero"},
                          {"52", "52 - Saída isenta"}, {"53", "53 - Saída não tributada"},
                          {"54", "54 - Saída imune"}, {"55", "55 - Saída com suspensão"},
                          {"99", "99 - Outras saídas"}};
const TLista cIpiEntrada = {{"00", "00 - Entrada com recuperação de crédito"}, {"01", "01 - Entrada tributada com alíquota zero"},
                            {"02", "02 - Entrada isenta"}, {"03", "03 - Entrada não tributada"},
                            {"04", "04 - Entrada imune"}, {"05", "05 - Entrada com suspensão"},
                            {"49", "49 - Outras entradas"}};
// Used for outgoing operations, for both PIS and COFINS. Code 99 is in the incoming list as well,
// while the other codes belong to one list.
const TLista cPisCofinsSaida = {
    {"01", "01 - Tributável, alíquota básica"}, {"02", "02 - Tributável, alíquota diferenciada"},
    {"03", "03 - Tributável por quantidade"}, {"04", "04 - Monofásica, revenda a alíquota zero"},
    {"05", "05 - Substituição tributária"}, {"06", "06 - Alíquota zero"}, {"07", "07 - Isenta"},
    {"08", "08 - Sem incidência"}, {"09", "09 - Com suspensão"}, {"49", "49 - Outras operações de saída"},
    {"99", "99 - Outras operações"}};
const TLista cPisCofinsEntrada = {
    {"50", "50 - Crédito, receita tributada no mercado interno"}, {"51", "51 - Crédito, receita não tributada"},
    {"52", "52 - Crédito, receita de exportação"}, {"53", "53 - Crédito, receitas tributadas e não tributadas"},
    {"54", "54 - Crédito, receitas tributadas e de exportação"}, {"55", "55 - Crédito, receitas não tributadas e de exportação"},
    {"56", "56 - Crédito, todas as receitas"}, {"60", "60 - Crédito presumido"}, {"70", "70 - Sem direito a crédito"},
    {"71", "71 - Isenção"}, {"72", "72 - Suspensão"}, {"73", "73 - Alíquota zero"}, {"74", "74 - Sem incidência"},
    {"75", "75 - Substituição tributária"}, {"98", "98 - Outras operações de entrada"}, {"99", "99 - Outras operações"}};

// Replaces the whole list, which also loses the selection; linked combos have to be refreshed
// afterwards, as preencherListas does. Labels are decoded as UTF-8 for their accents, while the
// codes are plain digits.
void preencher(QComboBox* c, const TLista& lista)
{
    c->clear();
    for (const auto& [valor, texto] : lista)
        c->addItem(QString::fromUtf8(texto), QString::fromLatin1(valor));
}

// Same replacement, with the items taken from the shared repository. Clearing first matters
// because the constructor has already filled these combos once.
void preencher(QComboBox* c, const QString& aItemRepositorio)
{
    c->clear();
    TdtmdlRepositorioPadrao::GetInstance().Item(aItemRepositorio).Preencher(c);
}

QComboBox* combo(const char* nome)
{
    auto* c = new QComboBox();
    c->setObjectName(nome);
    return c;
}

// These lists name the rows that appear and vanish together. The names must match the ones given
// to adicionar, since mostrarCampos passes over an unknown name silently. The CST columns are left
// out so that the code stays reachable when its amounts are hidden.
const QStringList cCamposIcmsAliquota = {"PER_ICMS", "PER_REDUCAO", "VL_BC_ICMS", "VL_ICMS"};
const QStringList cCamposCreditoSN = {"CR_SN_ALQ", "CR_SN_VL"};
const QStringList cCamposIpi = {"VL_BC_IPI", "VL_IPI", "PER_IPI"};
const QStringList cCamposPis = {"ALIQ_PIS_PERC", "VL_PIS", "VL_BC_PIS"};
const QStringList cCamposCofins = {"VL_BC_COFINS", "ALIQ_COFINS_PERC", "VL_COFINS"};

// Painting held for a scope, resumed also when an exception unwinds.
class TLayoutSuspenso {
public:
    // Remembers whether painting was on before, so a nested use does not switch it on too early.
    // The widget must outlive this object.
    explicit TLayoutSuspenso(QWidget* w) : m_w(w), m_antes(w->updatesEnabled()) { m_w->setUpdatesEnabled(false); }
    ~TLayoutSuspenso() { m_w->setUpdatesEnabled(m_antes); }
    // A copy would restore the painting state a second time, possibly while another scope still
    // holds it.
    TLayoutSuspenso(const TLayoutSuspenso&) = delete;
    TLayoutSuspenso& operator=(const TLayoutSuspenso&) = delete;
private:
    QWidget* m_w;
    bool m_antes;
};

} // namespace

// Creates the groups and their editors, then the navigator and the buttons, and calls FormCreate
// last, because the first refresh there touches nearly every group made here. The engine is kept
// by reference and must outlive the dialog.
TfrmDetalhesItem::TfrmDetalhesItem(TdtmdlNFe& aMotor, QWidget* parent)
    : TfrmDialogPadrao(parent), m_motor(aMotor), m_binder(new TBinder(this))
{
    setObjectName("frmDetalhesItem");
    SetTitulo("Detalhes do Item");
    setWindowTitle("Detalhes do Item");

    auto grupo = [this](const char* nome, const QString& titulo, QWidget* pai) {
        auto* g = new QGroupBox(titulo, pai);
        g->setObjectName(nome);
        new QFormLayout(g);
        return g;
    };
    // Valid only for groups made by the lambda above, which gives each one a QFormLayout. The
    // outer ICMS and PIS/COFINS boxes use a grid and must not be passed here.
    auto form = [](QGroupBox* g) { return static_cast<QFormLayout*>(g->layout()); };

    auto* icms = new QGroupBox("ICMS", cxgrpbxDialogPadrao);
    icms->setObjectName("grpICMS");
    auto* icmsLayout = new QGridLayout(icms);
    grpICMSNormal = grupo("grpICMSNormal", "NORMAL", icms);
    grpICMSST = grupo("grpICMSST", "ST", icms);
    grpICMSInterestadual = grupo("grpICMSInterestadual", "INTERESTADUAL", icms);
    icmsLayout->addWidget(grpICMSNormal, 0, 0);
    icmsLayout->addWidget(grpICMSST, 0, 1);
    icmsLayout->addWidget(grpICMSInterestadual, 0, 2);

    cxdblkpcmbxOrigem = combo("cxdblkpcmbxOrigem");
    cxdblkpcmbxCstIcms = combo("cxdblkpcmbxCstIcms");
    cxdblkpcmbxCstIpi = combo("cxdblkpcmbxCstIpi");
    cxdblkpcmbxCstPis = combo("cxdblkpcmbxCstPis");
    cxdblkpcmbxCstCofins = combo("cxdblkpcmbxCstCofins");
    // Origins do not depend on regime or operation, so this list is filled here and
    // preencherListas leaves it alone.
    preencher(cxdblkpcmbxOrigem, cOrigem);
    // The form's own lists until the show picks them by regime and operation.
    preencher(cxdblkpcmbxCstIcms, "cxdtrpstryCstIcms");
    // The outgoing lists serve as a starting point and remain in use if the NF-e has no known
    // operation when the dialog is shown.
    preencher(cxdblkpcmbxCstIpi, cIpiSaida);
    preencher(cxdblkpcmbxCstPis, cPisCofinsSaida);
    preencher(cxdblkpcmbxCstCofins, cPisCofinsSaida);

    QFormLayout* n = form(grpICMSNormal);
    // Calls with a fourth argument bring their own editor; the others get a right-aligned line
    // edit from adicionar.
    adicionar(n, "ORIGEM", "ORIGEM", cxdblkpcmbxOrigem);
    adicionar(n, "CST", "CST_ICMS", cxdblkpcmbxCstIcms);
    adicionar(n, "R$ BC", "VL_BC_ICMS");
    adicionar(n, "% ALIQ", "PER_ICMS");
    adicionar(n, "% REDUCAO", "PER_REDUCAO");
    adicionar(n, "R$ VALOR", "VL_ICMS");
    adicionar(n, "% CREDITO SN", "CR_SN_ALQ");
    adicionar(n, "R$ CREDITO SN", "CR_SN_VL");
    QFormLayout* st = form(grpICMSST);
    adicionar(st, "% MVA", "pMVAST");
    adicionar(st, "R$ BC", "VL_BC_ICMS_ST");
    adicionar(st, "% ALIQ", "ALIQ_ST");
    adicionar(st, "R$ VALOR", "VL_ICMS_ST");
    QFormLayout* inter = form(grpICMSInterestadual);
    adicionar(inter, "R$ BC", "TRIB_ICMS_UFDest_BC");
    adicionar(inter, "% Aliq", "TRIB_ICMS_UFDest_AL");
    adicionar(inter, "R$ VALOR", "TRIB_ICMS_UFDest_VL");
    adicionar(inter, "% FCP", "TRIB_ICMS_UFDest_AL_FCP");
    adicionar(inter, "R$ FCP", "TRIB_ICMS_UFDest_VL_FCP");
    adicionar(inter, "% ALIQ INT. PART.", "TRIB_ICMS_UFDest_AL_InterPart");
    adicionar(inter, "% ALIQ INT.", "TRIB_ICMS_UFDest_AL_Inter");
    adicionar(inter, "R$ REMETENTE", "TRIB_ICMS_UFDest_VL_Remet");
    // Starts hidden, because the first refresh returns early when the item source has no dataset
    // and would leave the group on screen.
    grpICMSInterestadual->hide();

    grpIPI = grupo("grpIPI", "IPI", cxgrpbxDialogPadrao);
    adicionar(form(grpIPI), "CST", "CST_IPI", cxdblkpcmbxCstIpi);
    adicionar(form(grpIPI), "R$ BC", "VL_BC_IPI");
    adicionar(form(grpIPI), "% ALIQ", "PER_IPI");
    adicionar(form(grpIPI), "R$ VALOR", "VL_IPI");

    auto* pisCofins = new QGroupBox("PIS/COFINS", cxgrpbxDialogPadrao);
    pisCofins->setObjectName("grpPISCOFINS");
    auto* pcLayout = new QGridLayout(pisCofins);
    grpPIS = grupo("grpPIS", "PIS", pisCofins);
    grpCOFINS = grupo("grpCOFINS", "COFINS", pisCofins);
    pcLayout->addWidget(grpPIS, 0, 0);
    pcLayout->addWidget(grpCOFINS, 0, 1);
    adicionar(form(grpPIS), "CST", "CST_PIS", cxdblkpcmbxCstPis);
    adicionar(form(grpPIS), "R$ BC", "VL_BC_PIS");
    adicionar(form(grpPIS), "% ALIQ", "ALIQ_PIS_PERC");
    adicionar(form(grpPIS), "R$ VALOR", "VL_PIS");
    adicionar(form(grpCOFINS), "CST", "CST_COFINS", cxdblkpcmbxCstCofins);
    adicionar(form(grpCOFINS), "R$ BC", "VL_BC_COFINS");
    adicionar(form(grpCOFINS), "% ALIQ", "ALIQ_COFINS_PERC");
    adicionar(form(grpCOFINS), "R$ VALOR", "VL_COFINS");

    grpImportacao = grupo("grpImportacao", "IMPORTACAO", cxgrpbxDialogPadrao);
    adicionar(form(grpImportacao), "R$ BC", "II_vBC");
    adicionar(form(grpImportacao), "R$ VALOR", "II_vII");
    adicionar(form(grpImportacao), "R$ IOF", "II_vIOF");
    adicionar(form(grpImportacao), "R$ DESP. ADUANEIRA", "II_vDespAdu");

    grpOutros = grupo("grpOutros", "OUTROS", cxgrpbxDialogPadrao);
    QFormLayout* o = form(grpOutros);
    cxdbtxtdtCFOP = new QLineEdit();
    cxdbtxtdtCFOP->setObjectName("cxdbtxtdtCFOP");
    // Four digits with a fixed dot and "_" for blanks. The dot is part of text(), so the check on
    // OK receives "5.102" and not "5102", and an empty field reads as ".".
    cxdbtxtdtCFOP->setInputMask("9.999;_");
    adicionar(o, "CFOP", "CFOP", cxdbtxtdtCFOP);
    // Not linked through adicionar because one choice fills both code and description. Its source
    // depends on the operation, so preencherListas sets it when the dialog is shown.
    cxdblkpcmbxNatureza = new TListaPopup();
    cxdblkpcmbxNatureza->setObjectName("cxdblkpcmbxNatureza");
    o->addRow("NATUREZA", cxdblkpcmbxNatureza);
    cxdblkpcmbxNatureza->OnEditValues = [this](const QVariantList& v) { Guarded([&] { cxdblkpcmbxNaturezaEditValues(v); }); };
    adicionar(o, QString::fromUtf8("Nº PEDIDO"), "PED_NUMERO");
    adicionar(o, QString::fromUtf8("Nº LINHA PEDIDO"), "PED_ITEM");
    auto* info = new QPlainTextEdit();
    info->setObjectName("cxdbmmInfoAdicional");
    info->setMaximumHeight(60);
    adicionar(o, "INFO ADICIONAL", "INFO_ADICIONAL", info);

    auto* grade = new QGridLayout();
    // ICMS spans both columns, as it holds up to three groups side by side.
    grade->addWidget(icms, 0, 0, 1, 2);
    grade->addWidget(grpIPI, 1, 0);
    grade->addWidget(pisCofins, 1, 1);
    grade->addWidget(grpImportacao, 2, 0);
    grade->addWidget(grpOutros, 2, 1);
    Corpo()->addLayout(grade);

    auto* rodape = new QHBoxLayout();
    dbnvgItens = new TNavegador(cxgrpbxDialogPadrao, false);
    dbnvgItens->setObjectName("dbnvgItens");
    // The navigator moves the engine's own item cursor. Every step raises a data change, which
    // refreshes the title and the visible rows for the new item.
    dbnvgItens->SetDataSet(&m_motor.clntdtstItens);
    rodape->addWidget(dbnvgItens);
    rodape->addStretch();
    cxbtnDefault = new QPushButton(QString::fromUtf8("Padrão"), cxgrpbxDialogPadrao);
    cxbtnDefault->setObjectName("cxbtnDefault");
    cxbtnDefault->setToolTip(QString::fromUtf8("Retorna as configurações padrões do produto."));
    connect(cxbtnDefault, &QPushButton::clicked, this, GuardedSlot([this] { cxbtnDefaultClick(); }));
    rodape->addWidget(cxbtnDefault);
    Corpo()->addLayout(rodape);

    FormCreate();
}

// Adds a labelled row, links its editor to the item column and returns the editor. Without an
// editor it makes a line edit named after the column, for example "cxdbspndtVL_ICMS". A missing
// column leaves the editor disabled but still registered, so it can be shown and hidden with the
// others.
QWidget* TfrmDetalhesItem::adicionar(QFormLayout* aGrupo, const QString& aRotulo, const QString& aCampo, QWidget* aEditor)
{
    TDataSet& itens = m_motor.clntdtstItens;
    if (!aEditor) {
        auto* e = new QLineEdit();
        e->setObjectName("cxdbspndt" + aCampo);
        e->setAlignment(Qt::AlignRight);
        aEditor = e;
    }
    aGrupo->addRow(aRotulo, aEditor);
    // Keys are in upper case so that "pMVAST" and "PMVAST" reach the same entry. Adding a column
    // twice would replace the first entry, and that row could no longer be hidden.
    m_editores.insert(aCampo.toUpper(), aEditor);
    m_grupoDoCampo.insert(aCampo.toUpper(), aGrupo);
    // A column the item side does not carry stays unbound rather than failing the dialog.
    if (itens.FindField(aCampo))
        m_binder->Vincular(aEditor, itens, aCampo);
    else
        aEditor->setEnabled(false);
    return aEditor;
}

// Sets up the code lists and the connections, then refreshes once by hand, since no signal has
// come for the current item yet. The lists must be filled before that refresh reads them.
void TfrmDetalhesItem::FormCreate()
{
    // Two-digit CST codes and three-digit CSOSN codes share the lists, so one lookup serves both
    // tax regimes. Whole codes are compared, so "90" and "900" do not clash. For example, "101"
    // shows only the credit rows, "10" shows rate and ST, and "900" shows all three.
    V_ICMS_ICMS_ALQ = {"00", "10", "20", "70", "90", "900"};
    V_ICMS_ST = {"201", "202", "203", "900", "10", "60", "90", "70", "60"};
    V_ICMS_PCREDSN = {"101", "201", "900"};
    V_IPI_ALQ = {"00", "49", "50", "99"};
    V_PIS_COFINS_ALQ = {"01", "02", "49"};
    connect(&m_motor.dtsrcItens, &TDataSource::dataChanged, this, GuardedSlot([this] { dtsrcItensDataChange(); }));
    // Tracks whether the item went into edit or insert while this dialog was listening. Posting or
    // cancelling returns the state to browse and clears the flag, and FormShow clears it as well.
    // cxbtnCancelarClick relies on it.
    connect(&m_motor.dtsrcItens, &TDataSource::stateChanged, this, [this] {
        const TDataSetState s = m_motor.clntdtstItens.State();
        if (s == dsEdit || s == dsInsert)
            m_edicaoNoDialogo = true;
        else
            m_edicaoNoDialogo = false;
    });
    dtsrcItensDataChange();
}

// Hides or shows whole form rows, label included. Hiding just the editor would leave its label
// behind.
void TfrmDetalhesItem::mostrarCampos(const QStringList& aCampos, bool aVisivel)
{
    for (const QString& c : aCampos)
        if (QFormLayout* f = m_grupoDoCampo.value(c.toUpper()))
            f->setRowVisible(m_editores.value(c.toUpper()), aVisivel);
}

void TfrmDetalhesItem::atualizarTitulo()
{
    const TDataSet& i = m_motor.clntdtstItens;
    if (!i.Active() || i.IsEmpty()) {
        lblTituloPadrao->clear();
        return;
    }
    // The code column is optional: without it the title begins with the separator. The description
    // is read from the dataset directly.
    TField* codigo = i.FindField("CODIGO");
    lblTituloPadrao->setText((codigo ? codigo->DisplayText() : QString()) + " - " + Dbutil::getString(i, "DES_PRODUTO"));
}

// Recomputes what is visible from the codes of the current item. It starts from the data each time
// and keeps no memory of the previous row, so it can be called at any moment after the constructor
// has made the groups.
void TfrmDetalhesItem::dtsrcItensDataChange()
{
    if (!m_motor.dtsrcItens.DataSet())
        return;
    atualizarTitulo();
    // Many rows may change in one pass. Holding the painting until the method ends avoids drawing
    // the steps in between.
    TLayoutSuspenso suspenso(this);
    const TDataSet& i = m_motor.clntdtstItens;
    const bool linha = i.Active() && !i.IsEmpty();
    // Trimming is needed because a padded value such as "10 " would match no list. Without a
    // current item every code is empty, which hides all the rows that depend on one.
    auto cst = [&](const char* campo) { return linha ? Dbutil::getString(i, campo).trimmed() : QString(); };
    const QString icms = cst("CST_ICMS");
    mostrarCampos(cCamposIcmsAliquota, V_ICMS_ICMS_ALQ.contains(icms));
    grpICMSST->setVisible(V_ICMS_ST.contains(icms));
    mostrarCampos(cCamposCreditoSN, V_ICMS_PCREDSN.contains(icms));
    mostrarCampos(cCamposIpi, V_IPI_ALQ.contains(cst("CST_IPI")));
    mostrarCampos(cCamposPis, V_PIS_COFINS_ALQ.contains(cst("CST_PIS")));
    mostrarCampos(cCamposCofins, V_PIS_COFINS_ALQ.contains(cst("CST_COFINS")));
    const TDataSet& nfe = m_motor.clntdtstNfe;
    const bool comNfe = nfe.Active() && !nfe.IsEmpty();
    // This group depends on two fields of the NF-e row and not on the item, and both conditions
    // must hold. Without an NF-e row it stays hidden.
    grpICMSInterestadual->setVisible(comNfe && Dbutil::getInt(nfe, "ID_DEST") == 1
                                     && Dbutil::getInt(nfe, "IND_IE_DEST") == 2);
}

// Chooses the lists by tax regime and operation. Replacing a list drops the selection of its
// combo, so the linked combos are read again from the dataset at the end.
void TfrmDetalhesItem::preencherListas()
{
    preencher(cxdblkpcmbxCstIcms,
              TConfiguracao::GetInstance().TipoTributacao == 0 ? "cxdtrpstryCsosn" : "cxdtrpstryCstIcms");
    DbSession& db = m_motor.Conexao().adcnctnConexao();
    const TDataSet& nfe = m_motor.clntdtstNfe;
    // -1 stands for no NF-e row. It must differ from 0, which means an incoming operation here.
    const int operacao = nfe.Active() && !nfe.IsEmpty() ? Dbutil::getInt(nfe, "IND_OPER") : -1;
    if (operacao == 0 || operacao == 1) {
        const bool entrada = operacao == 0;
        preencher(cxdblkpcmbxCstIpi, entrada ? cIpiEntrada : cIpiSaida);
        preencher(cxdblkpcmbxCstPis, entrada ? cPisCofinsEntrada : cPisCofinsSaida);
        preencher(cxdblkpcmbxCstCofins, entrada ? cPisCofinsEntrada : cPisCofinsSaida);
        cxdblkpcmbxNatureza->SetFonte(FontePopup(entrada ? plNaturezaEntrada : plNaturezaSaida, db));
    } else {
        // With the operation unknown, natures of both kinds are offered. The query returns the
        // code first and the description second, the order cxdblkpcmbxNaturezaEditValues expects.
        cxdblkpcmbxNatureza->SetFonte(FonteConsulta(
            {QString::fromUtf8("Código"), "Natureza"},
            "SELECT COD_NATUREZA, DES_NATUREZA FROM NATUREZA_LANCAMENTO"
            " WHERE UPPER(DES_NATUREZA) LIKE UPPER(:FILTRO) OR COD_NATUREZA = :CODIGO ORDER BY DES_NATUREZA",
            db));
    }
    // The combos show the stored codes again from their new lists.
    for (TFieldLink* l : m_binder->Links())
        if (qobject_cast<QComboBox*>(l->Editor()))
            l->Atualizar();
}

// Prepares the dialog for the item and NF-e that are open at this moment. The edit flag is cleared
// at the very end, so state changes before that point do not count as edits made in the dialog.
void TfrmDetalhesItem::FormShow()
{
    TfrmDialogPadrao::FormShow();
    atualizarTitulo();
    preencherListas();
    const TDataSet& i = m_motor.clntdtstItens;
    // The pop-up has no link to the dataset, so its stored description has to be put there by
    // hand.
    cxdblkpcmbxNatureza->SetTexto(i.Active() && !i.IsEmpty() ? Dbutil::getString(i, "DES_NATUREZA") : QString());
    // An edit already open when the dialog came up is the editing screen's, not ours to drop.
    m_edicaoNoDialogo = false;
}

bool TfrmDetalhesItem::FormKeyPress(QKeyEvent* e)
{
    // Both Enter keys move to the next field, as Tab does. Returning true reports the key as
    // handled, and the base class does not see it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        focusNextChild();
        return true;
    }
    return TfrmDialogPadrao::FormKeyPress(e);
}

// Closes the dialog only with an accepted CFOP. Posting the item is not done in this method.
void TfrmDetalhesItem::cxbtnOKClick()
{
    // What was typed last goes to the item before the check.
    m_binder->GravarPendentes();
    const QString cfop = cxdbtxtdtCFOP->text();
    // A handler in OnValidarCFOP replaces the engine's check altogether; the two are not combined.
    const bool valido = OnValidarCFOP ? OnValidarCFOP(cfop) : TNfe::getInstance()->ValidarCFOP(cfop);
    if (!valido) {
        // Returning before the base call keeps the dialog open, with the focus on the field to
        // correct.
        cxdbtxtdtCFOP->setFocus(Qt::OtherFocusReason);
        return;
    }
    TfrmDialogPadrao::cxbtnOKClick();
}

void TfrmDetalhesItem::cxbtnCancelarClick()
{
    TDataSet& i = m_motor.clntdtstItens;
    // Both tests are needed. An item that was already being edited when the dialog opened stays in
    // edit, with its values, because that edit belongs to the screen behind. An edit begun here is
    // undone.
    if (m_edicaoNoDialogo && (i.State() == dsEdit || i.State() == dsInsert))
        i.Cancel();
    TfrmDialogPadrao::cxbtnCancelarClick();
}

void TfrmDetalhesItem::cxbtnDefaultClick()
{
    // No is the preselected button, so pressing Enter by reflex does not overwrite the item's
    // values.
    if (Util::MensagemDlg(QString::fromUtf8("Essa operação implicará na perca das informações atuais.\r\nDeseja continuar?"),
                          Util::mtConfirmation, {Util::mbYes, Util::mbNo}, 0, Util::mbNo)
        != Util::mrYes)
        return;
    TDataSet& i = m_motor.clntdtstItens;
    const int produto = Dbutil::getInt(i, "COD_PRODUTO_SERVICO");
    // As with the CFOP, a handler that is set takes the place of the engine's own lookup. The
    // product code is read from the current item before anything is changed.
    const RProdutoConfig cfg = OnGetConfigProduto ? OnGetConfigProduto(produto) : TNfe::getInstance()->GetConfigProduto(produto);
    // The values are written but not posted. If this call is what opens the edit, the state signal
    // sets the flag and Cancel can still bring back the previous values.
    i.Edit();
    i.FieldByName("ORIGEM")->SetAsString(cfg.OrigemICMS);
    i.FieldByName("CST_ICMS")->SetAsString(cfg.CstICMS);
    i.FieldByName("CST_IPI")->SetAsString(cfg.CstIPI);
    i.FieldByName("CST_PIS")->SetAsString(cfg.CstPIS);
    i.FieldByName("CST_COFINS")->SetAsString(cfg.CstCOFINS);
    // The weights have no editor in this dialog, so this change is not visible here.
    i.FieldByName("PESO_BRUTO")->SetValue(QVariant::fromValue(cfg.PesoBruto));
    i.FieldByName("PESO_LIQUIDO")->SetValue(QVariant::fromValue(cfg.PesoLiquido));
}

// Expects code and description in that order and ignores shorter rows, as at() must not go past
// the end. The item is left in edit state, so OK or Cancel still decides what follows.
void TfrmDetalhesItem::cxdblkpcmbxNaturezaEditValues(const QVariantList& aValores)
{
    TDataSet& i = m_motor.clntdtstItens;
    if (i.ReadOnly() || aValores.size() < 2)
        return;
    i.Edit();
    i.FieldByName("COD_NATUREZA")->SetValue(aValores.at(0));
    i.FieldByName("DES_NATUREZA")->SetValue(aValores.at(1));
}
