// The settings window driven offscreen on a fresh database: pages and bindings, saving and
// publishing, cancelling, rule errors, company creation and switch, and the window's commands.
#include "host/config/Configuracao.h"
#include "host/data/Field.h"
#include "host/forms/FieldLink.h"
#include "host/forms/Navegador.h"
#include "host/util/Segredo.h"
#include "settings/Ajustes.Controlador.h"
#include "settings/Ajustes.Dialogos.h"
#include "settings/Ajustes.Janela.h"
#include "settings/Ajustes.Local.h"
#include "tests/common/TestPki.h"
#include "tests/settings/AjustesFixture.h"
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QTableWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

namespace {

// Drives the settings window as a user would, on top of the settings fixture. Tests call abrir for
// a window they control directly, or queue a script for the window that ExibirConfiguracao opens.
// The helpers find editors by dataset and column or by caption.
class Janela : public AjustesFixture {
protected:
    // The controller is a single instance shared by all tests, so its data module and the
    // OcultarPDV flag must be reset here, or a test would start with what the previous one left.
    void SetUp() override
    {
        AjustesFixture::SetUp();
        c = TAjustes::GetInstance();
        c->LiberarDataModulo();
        c->OcultarPDV = false;
    }
    // The window goes first because its editors are bound to datasets of the data module; the
    // module is released next, and the base fixture is torn down last.
    void TearDown() override
    {
        m_janela.reset();
        c->LiberarDataModulo();
        AjustesFixture::TearDown();
    }

    // Asks the controller each time instead of keeping a reference, because the data module can be
    // released and replaced.
    TdtmdlAjustes& s() { return *c->dtmdlAjustes(); }

    // The window on the current company, shown as ExibirConfiguracao shows it.
    TfrmAjustes& abrir()
    {
        // The datasets are loaded before the window is built on them. Reloading also drops edits
        // left by an earlier window.
        s().ListarInformacoes();
        m_janela = std::make_unique<TfrmAjustes>(*c);
        m_janela->show();
        return *m_janela;
    }

    template <class W>
    static W* editor(TfrmAjustes& j, const TDataSet& ds, const QString& campo)
    {
        // The cast gives null both for a missing editor and for one of another type. Throwing then
        // ends the test with the column's name instead of dereferencing null.
        auto* w = qobject_cast<W*>(j.Editor(ds, campo));
        if (!w)
            throw std::runtime_error(("no editor for " + campo).toStdString());
        return w;
    }
    // The editor captioned so on a page.
    template <class W>
    static W* porLegenda(TfrmAjustes& j, const QString& pagina, const QString& legenda)
    {
        // Goes from the caption to the editor through the label's buddy, so it checks what the
        // user reads and not merely which column is bound. Labels without a buddy of the requested
        // type are passed over.
        for (QLabel* l : j.Pagina(pagina)->findChildren<QLabel*>())
            if (l->text() == legenda && qobject_cast<W*>(l->buddy()))
                return qobject_cast<W*>(l->buddy());
        throw std::runtime_error(("no editor captioned " + legenda).toStdString());
    }
    // Sends real key events, which setText would not do. Everything is selected first so that the
    // new text replaces the old instead of being added to it.
    static void digitar(QLineEdit* e, const QString& texto)
    {
        e->selectAll();
        QTest::keyClicks(e, texto);
    }
    // Clicking a disabled button does nothing and raises no error here, so a test that cares about
    // the enabled state has to check it separately.
    static void clicar(TfrmAjustes& j, const QString& botao)
    {
        QPushButton* b = j.Botao(botao);
        if (!b)
            throw std::runtime_error(("no button " + botao).toStdString());
        b->click();
    }
    // Looks for the exact text among all messages recorded so far. To prove that a message appears
    // a second time, the records must be cleared in between.
    bool perguntou(const QString& texto) const
    {
        for (const auto& m : m_dialogos->messages())
            if (m.texto == texto)
                return true;
        return false;
    }

    // Not owned: this is the shared controller instance fetched in SetUp.
    TAjustes* c = nullptr;
    std::unique_ptr<TfrmAjustes> m_janela;
};

TEST_F(Janela, EveryPageIsReachedAndEveryEditorResolvesToAColumnOnItsPage)
{
    TfrmAjustes& j = abrir();
    EXPECT_EQ(j.windowTitle(), "Configurações");
    EXPECT_EQ(j.PaginaAtual(), "Geral");
    // The tabs are hidden, so pages are reached through the links exercised below.
    EXPECT_FALSE(j.Paginas()->tabBar()->isVisible());

    // Every editor edits an existing column and sits on its page.
    ASSERT_GT(j.Editores().size(), 150u);
    for (const TEditorPagina& e : j.Editores()) {
        // Names the page, caption and column in any failure, since the loop covers more than 150
        // editors.
        SCOPED_TRACE((e.pagina + " / " + e.legenda + " / " + e.campo).toStdString());
        ASSERT_TRUE(e.editor);
        EXPECT_NE(e.dataSet->FindField(e.campo), nullptr);
        ASSERT_NE(j.Pagina(e.pagina), nullptr);
        // Guards against an editor that is registered under one page but placed on another.
        EXPECT_TRUE(j.Pagina(e.pagina)->isAncestorOf(e.editor));
    }

    // Navigation: page, help context and the editor that receives the focus.
    struct Caso { const char* item; const char* pagina; int help; TDataSet* ds; const char* campo; };
    TdtmdlAjustes& a = s();
    // Link and page names are not the same in every row, for example Modelos de Etiquetas opens
    // Modelo de Etiqueta. A null dataset means that no editor is checked for that page.
    const Caso casos[] = {
        {"Geral", "Geral", 0, &a.clntdtstEmpresa, "DES_FANTASIA"},
        {"E-mail", "Email", 0, nullptr, nullptr},
        {"Faturamento", "Faturamento", 102000, &a.clntdtstConfiguracao, "TAXA_JUROS"},
        {"Formação de Preço", "Formação de Preço", 0, &a.clntdtstConfiguracao, "PER_DF"},
        {"PDV", "PDV", 0, &a.clntdtstPDV, "DES_MSG_PROMOCIONAL"},
        {"Contas a Receber", "Contas a Receber", 103000, &a.clntdtstConfiguracao, "PER_MULTA"},
        {"Estoque", "Estoque", 0, nullptr, nullptr},
        {"Comissão", "Comissão", 0, nullptr, nullptr},
        {"NF-e", "NF-e", 105000, &a.clntdtstEmpresa, "NFE_CERT_NUMERO"},
        {"Tributação", "Tributação", 104000, &a.clntdtstConfiguracao, "TIPO_TRIBUTACAO"},
        {"Sped", "Sped", 0, nullptr, nullptr},
        {"Modelos de Etiquetas", "Modelo de Etiqueta", 0, nullptr, nullptr},
        {"Modelos de Carnê", "Modelo de Carnê", 0, nullptr, nullptr},
        {"Farmácia", "Farmácia", 0, &a.clntdtstFarmacia, "DES_FARMAC_NOME"},
        {"Pós-Venda", "Pós-venda", 0, nullptr, nullptr},
        {"Crédito", "Crédito", 0, &a.clntdtstConfiguracao, "QTD_TITULO_ANALISE"},
        {"Impressoras", "Impressoras", 0, &a.clntdtstConfiguracaoLocal, "IMP_TERM_MARCA"},
        {"Pesquisa", "Pesquisa", 0, &a.clntdtstConfiguracao, "COD_PESQUISA_PRODUTO"},
    };
    QApplication::setActiveWindow(&j);
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.item);
        // The links are visited one after another in the same window, so each step also has to
        // replace the page and help context left by the one before.
        j.SelecionarLink(QString::fromUtf8(k.item));
        EXPECT_EQ(j.PaginaAtual(), QString::fromUtf8(k.pagina));
        EXPECT_EQ(j.HelpContext(), k.help);
        if (k.ds)
            EXPECT_TRUE(j.Editor(*k.ds, k.campo)->isVisible());
    }
    // "Pesquisa" is not remembered as the last link.
    EXPECT_EQ(j.FLink, "Impressoras");

    // Captions the shop reads: fixed expenses live in PER_DV, variable ones in PER_DF.
    EXPECT_EQ(porLegenda<QDoubleSpinBox>(j, "Formação de Preço", "Despesas Fixas"),
              j.Editor(a.clntdtstConfiguracao, "PER_DV"));
    EXPECT_EQ(porLegenda<QDoubleSpinBox>(j, "Formação de Preço", "Despesas Variáveis"),
              j.Editor(a.clntdtstConfiguracao, "PER_DF"));
    // Passwords are masked; UF cannot be typed.
    for (auto [ds, campo] : {std::pair<TDataSet*, const char*>{&a.clntdtstEmpresa, "NFE_CERT_SENHA"},
                             {&a.clntdtstEmpresa, "NFE_PROXY_SENHA"}, {&a.clntdtstEmail, "DES_SENHA"},
                             {&a.clntdtstConfiguracao, "SERAZA_SENHA"}, {&a.clntdtstFarmacia, "ConfirmaSenha"}})
        EXPECT_EQ(editor<QLineEdit>(j, *ds, campo)->echoMode(), QLineEdit::Password) << campo;
    // A QLabel in place of an input editor is what makes the state read-only; it is shown from the
    // data.
    EXPECT_NE(qobject_cast<QLabel*>(j.Editor(a.clntdtstEmpresa, "UF")), nullptr);
    EXPECT_NE(qobject_cast<QLabel*>(j.Editor(a.clntdtstContador, "UF")), nullptr);
}

// F5 saves what was typed (also in the editor still focused), publishes company and station;
// answered No it still closes with OK, publishes the stored company values and writes the station.
class JanelaSalvar : public Janela, public ::testing::WithParamInterface<bool> {};

TEST_P(JanelaSalvar, F5SavesAskingAndPublishes)
{
    const bool sim = GetParam();
    // A marker that is in neither the database nor the typed values, so its replacement proves
    // that publishing took place under either answer.
    TConfiguracao::GetInstance().NomeFantasia = "ANTES";
    m_dialogos->QueueMessageResult(sim ? Util::mrYes : Util::mrNo);
    // The script is only stored here. It runs when ExibirConfiguracao opens the window, and the
    // value it returns stands for the result of the modal window.
    m_dialogos->QueueWindow("frmAjustes", [this](QObject* w) {
        auto& j = *qobject_cast<TfrmAjustes*>(w);
        j.show();
        TdtmdlAjustes& a = s();
        porLegenda<QDoubleSpinBox>(j, "Formação de Preço", "Despesas Fixas")->setValue(12.5);
        auto* bloqueio = editor<TListaChecagem>(j, a.clntdtstConfiguracao, "COD_BLOQUEIO_PEDIDO");
        // Each checked item sets one bit: items 0 and 2 give 1 + 4 = 5, the value expected in
        // COD_BLOQUEIO_PEDIDO.
        bloqueio->Marcar(0, true);
        bloqueio->Marcar(2, true);
        // Buttons are counted from 0 while the stored values start at 1, so button 1 stores 2.
        editor<TGrupoOpcoes>(j, a.clntdtstEmpresa, "NFE_TIP_AMB")->Botao(1)->click();
        auto* marca = editor<QComboBox>(j, a.clntdtstConfiguracaoLocal, "IMP_TERM_MARCA");
        marca->setCurrentIndex(marca->findData(2));
        // Qt emits activated only for a choice made by the user. After setting the index in code
        // the signal has to be sent by hand for the binding to see the change.
        Q_EMIT marca->activated(marca->currentIndex());
        // Still in its editor when F5 is pressed: the text is saved too.
        digitar(editor<QLineEdit>(j, a.clntdtstEmpresa, "DES_FANTASIA"), "LOJA NOVA");
        j.actnSalvar->trigger();
        return j.result();
    });
    c->ExibirConfiguracao();
    // Problems met while the queued script ran are collected by the dialogs, so they are checked
    // here, before the results that depend on the script.
    EXPECT_TRUE(m_dialogos->failures().isEmpty()) << m_dialogos->failures().join("; ").toStdString();
    EXPECT_TRUE(perguntou("Deseja salvar as alterações aplicadas?"));

    // After No the stored name is expected both in the database and in the published
    // configuration; neither the typed text nor the marker may remain.
    const QString fantasia = sim ? "LOJA NOVA" : "LOJA UM";
    EXPECT_EQ(valor("SELECT DES_FANTASIA FROM EMPRESA WHERE COD_EMPRESA = 1").toString(), fantasia);
    EXPECT_EQ(valor("SELECT NFE_TIP_AMB FROM EMPRESA WHERE COD_EMPRESA = 1").toInt(), sim ? 2 : 0);
    EXPECT_EQ(valor("SELECT PER_DV FROM EMPRESA_CONFIGURACAO WHERE COD_EMPRESA = 1").toDouble(), sim ? 12.5 : 0);
    // Stays 0 under both answers: the value typed under the fixed expenses caption must reach
    // PER_DV and nothing else.
    EXPECT_EQ(valor("SELECT PER_DF FROM EMPRESA_CONFIGURACAO WHERE COD_EMPRESA = 1").toDouble(), 0);
    EXPECT_EQ(valor("SELECT COD_BLOQUEIO_PEDIDO FROM EMPRESA_CONFIGURACAO WHERE COD_EMPRESA = 1").toInt(), sim ? 5 : 0);
    const TConfiguracao& cfg = TConfiguracao::GetInstance();
    EXPECT_EQ(cfg.NomeFantasia, fantasia);
    EXPECT_EQ(cfg.PerDV, sim ? Currency::fromString("12.5") : Currency(0));
    // The station row is saved and published whatever the answer.
    EXPECT_EQ(int(cfg.MarcaTermica), 2);
    QFile f(AjusteLocal::GetAjusteLocal());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The station's settings go to a local file and not to a company table. The expected line
    // includes its CR LF ending.
    EXPECT_TRUE(f.readAll().contains("IMP_TERM_MARCA=2\r\n"));
}

// The generator yields false and true, and the suffix names the answer given to the save question.
INSTANTIATE_TEST_SUITE_P(Resposta, JanelaSalvar, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "Sim" : "Nao"; });

TEST_F(Janela, EscCancelsWithoutAskingSavingOrPublishingAndTheNextShowDiscardsTheEdits)
{
    TConfiguracao::GetInstance().NomeFantasia = "ANTES";
    m_dialogos->QueueWindow("frmAjustes", [this](QObject* w) {
        auto& j = *qobject_cast<TfrmAjustes*>(w);
        j.show();
        digitar(editor<QLineEdit>(j, s().clntdtstEmpresa, "DES_FANTASIA"), "DESCARTADA");
        // Moves the typed text into the dataset, so cancelling meets a real change and not just
        // text waiting in an editor.
        j.Binder().GravarPendentes();
        j.actnCancelar->trigger();
        return j.result();
    });
    c->ExibirConfiguracao();
    // No question at all may appear, not even the one about saving.
    EXPECT_TRUE(m_dialogos->messages().empty());
    EXPECT_EQ(TConfiguracao::GetInstance().NomeFantasia, "ANTES");
    EXPECT_EQ(valor("SELECT DES_FANTASIA FROM EMPRESA WHERE COD_EMPRESA = 1").toString(), "LOJA UM");

    // The second window reads the data again, which shows that the abandoned edit did not survive
    // in the shared datasets.
    TfrmAjustes& j = abrir();
    EXPECT_EQ(editor<QLineEdit>(j, s().clntdtstEmpresa, "DES_FANTASIA")->text(), "LOJA UM");
}

TEST_F(Janela, RefusedEmailIsShownFocusedAndKeepsTheWindowOpen)
{
    TfrmAjustes& j = abrir();
    QApplication::setActiveWindow(&j);
    // Focus is checked below, and Qt reports a focused widget only while a window of the
    // application is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&j));
    TClientDataSet& M = s().clntdtstEmail;
    j.SelecionarLink("E-mail");
    EXPECT_TRUE(j.Botao("btnEmailIncluir")->isEnabled());
    EXPECT_FALSE(j.Botao("btnEmailSalvar")->isEnabled());
    // Including puts the dataset in insert state, in which a second include and the test command
    // are both disabled.
    clicar(j, "btnEmailIncluir");
    EXPECT_EQ(M.State(), dsInsert);
    EXPECT_FALSE(j.Botao("btnEmailIncluir")->isEnabled());
    EXPECT_FALSE(j.Botao("btnEmailTestar")->isEnabled());
    digitar(editor<QLineEdit>(j, M, "DESCRICAO"), "Principal");
    // No at sign: this is the value the rule has to refuse.
    digitar(editor<QLineEdit>(j, M, "DES_EMAIL"), "loja-sem-arroba");
    digitar(editor<QLineEdit>(j, M, "DES_SMTP"), "smtp.loja.com.br");
    j.Binder().GravarPendentes();
    // Moves the focus off the editors first, so finding it on the address later proves that the
    // refusal put it there.
    j.Botao("btnEmailSalvar")->setFocus();

    clicar(j, "btnEmailSalvar");
    EXPECT_TRUE(perguntou("O e-mail informado é inválido."));
    // The refused row is still being inserted, so the user can correct it without typing the rest
    // again.
    EXPECT_EQ(M.State(), dsInsert);
    EXPECT_EQ(QApplication::focusWidget(), j.Editor(M, "DES_EMAIL"));

    // F5 meets the same rule: the message again, and the window stays open.
    m_dialogos->clearRecords();
    // Answers the save question with Yes, so that saving goes ahead and runs into the same refused
    // row.
    m_dialogos->QueueMessageResult(Util::mrYes);
    j.actnSalvar->trigger();
    EXPECT_TRUE(perguntou("O e-mail informado é inválido."));
    // The window may not close with OK while the row is refused, and the count below shows that
    // nothing was stored.
    EXPECT_NE(j.result(), Util::mrOk);
    EXPECT_TRUE(j.isVisible());
    EXPECT_EQ(valor("SELECT COUNT(*) FROM EMPRESA_EMAIL").toInt(), 0);
}

// "Adicionar Empresa": the data dialog refuses an invalid CNPJ, then creates and switches to
// the new company; cancelled, nothing changes.
class JanelaEmpresa : public Janela, public ::testing::WithParamInterface<bool> {};

TEST_P(JanelaEmpresa, AddCompanyThroughTheDataDialog)
{
    const bool confirmar = GetParam();
    TfrmAjustes& j = abrir();
    const int antes = valor("SELECT COUNT(*) FROM EMPRESA").toInt();
    // Captures locals by reference. That works because the script runs inside the click further
    // down, while those locals are still alive.
    m_dialogos->QueueWindow("frmNovaEmpresa", [&](QObject* w) {
        auto& d = *qobject_cast<TfrmNovaEmpresa*>(w);
        // The cancelled run returns at once with the dialog untouched.
        if (!confirmar)
            return int(Util::mrCancel);
        d.edtRazaoSocial->setText("LOJA DOIS LTDA");
        d.edtFantasia->setText("LOJA DOIS");
        d.edtCnpj->setText("11.222.333/0001-80");
        d.cxbtnOK->click();
        EXPECT_NE(d.result(), Util::mrOk);  // check digits refused
        // The same open dialog is corrected and confirmed again, so a refusal must keep the fields
        // already filled in.
        d.edtCnpj->setText("11.444.777/0001-61");
        d.plstCidade->Escolher({20, "RIO DE JANEIRO", "RJ"});
        d.cxbtnOK->click();
        return d.result();
    });
    clicar(j, "btnAdicionarEmpresa");
    EXPECT_TRUE(m_dialogos->failures().isEmpty()) << m_dialogos->failures().join("; ").toStdString();
    // After cancelling, the row count, the current company and the selector must all be as before.
    if (!confirmar) {
        EXPECT_EQ(valor("SELECT COUNT(*) FROM EMPRESA").toInt(), antes);
        EXPECT_EQ(s().CodEmpresaAtual(), 1);
        EXPECT_EQ(j.SeletorEmpresa()->currentText(), "LOJA UM");
        return;
    }
    EXPECT_TRUE(perguntou("CNPJ Inválido!"));
    const int nova = valor("SELECT COD_EMPRESA FROM EMPRESA WHERE DES_FANTASIA = 'LOJA DOIS'").toInt();
    // A missing row would read as 0, so this fails both when nothing was created and when the
    // first company was found instead.
    ASSERT_GT(nova, 1);
    EXPECT_EQ(valor("SELECT COD_CIDADE FROM EMPRESA WHERE COD_EMPRESA = :C", {{"C", nova}}).toInt(), 20);
    EXPECT_EQ(s().CodEmpresaAtual(), nova);
    EXPECT_EQ(j.SeletorEmpresa()->currentText(), "LOJA DOIS");
    // The open window now shows the new company's data: its editors follow the switch, not only
    // the selector.
    EXPECT_EQ(editor<QLineEdit>(j, s().clntdtstEmpresa, "DES_RAZAO")->text(), "LOJA DOIS LTDA");
}

// Runs the test once cancelled and once confirmed, with readable names for the two.
INSTANTIATE_TEST_SUITE_P(Dialogo, JanelaEmpresa, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "Confirmado" : "Cancelado"; });

TEST_F(Janela, CompanySwitchIgnoresCodesBelowOneAndOtherwiseAsksAndReopens)
{
    criarEmpresa(2, "LOJA DOIS");
    TfrmAjustes& j = abrir();
    ASSERT_EQ(j.SeletorEmpresa()->count(), 2);
    // Codes below 1 name no company. The call must return without a question and without changing
    // the company.
    j.TrocarEmpresa(0);
    EXPECT_TRUE(m_dialogos->messages().empty());
    EXPECT_EQ(s().CodEmpresaAtual(), 1);

    // Leaves an unsaved edit behind, so that answering No below has something to discard.
    digitar(editor<QLineEdit>(j, s().clntdtstEmpresa, "DES_FANTASIA"), "ALTERADA");
    m_dialogos->QueueMessageResult(Util::mrNo);
    j.TrocarEmpresa(2);
    EXPECT_TRUE(perguntou("Deseja salvar as alterações aplicadas?"));
    EXPECT_EQ(s().CodEmpresaAtual(), 2);
    EXPECT_EQ(j.SeletorEmpresa()->currentText(), "LOJA DOIS");
    // The name comes from company 2, so the edit made for company 1 was neither carried over nor,
    // as the next check shows, stored.
    EXPECT_EQ(editor<QLineEdit>(j, s().clntdtstEmpresa, "DES_FANTASIA")->text(), "LOJA DOIS");
    EXPECT_EQ(valor("SELECT DES_FANTASIA FROM EMPRESA WHERE COD_EMPRESA = 1").toString(), "LOJA UM");
}

TEST_F(Janela, DenyAllSetsEveryPermissionAndKeepsTheRow)
{
    TfrmAjustes& j = abrir();
    TClientDataSet& R = s().clntdtstPermissaoPDV;
    // The test stands on record 5, so there must be more rows than that; the ones after it would
    // reveal a loop that started at the current row.
    ASSERT_GT(R.RecordCount(), 5);
    R.SetRecNo(5);
    // Both the key and the position are compared later, since a re-sorted list could keep one and
    // change the other.
    const int codigo = R.FieldByName("COD_PERMISSAO_PDV")->AsInteger();
    // Deny runs first and permit second, so the second pass has to turn every N back into S.
    for (const auto& [botao, esperado] : {std::pair{"btnNegarTudo", "N"}, std::pair{"btnPermitirTudo", "S"}}) {
        clicar(j, botao);
        EXPECT_EQ(R.FieldByName("COD_PERMISSAO_PDV")->AsInteger(), codigo);
        EXPECT_EQ(R.RecNo(), 5);
        // A command that walks all rows with the controls disabled must enable them again, or the
        // grid would stop following the data.
        EXPECT_FALSE(R.ControlsDisabled());
        TDataSetModel linhas(&R);
        for (int i = 0; i < linhas.rowCount(); ++i)
            EXPECT_EQ(linhas.Valor(i, "PERMITIDO").toString(), esperado) << botao << i;
    }
    // The permission grid neither adds nor deletes rows.
    auto* nav = j.findChild<TNavegador*>("navPermissaoPDV");
    // Fatal, because the navigator is dereferenced in the lines that follow.
    ASSERT_NE(nav, nullptr);
    EXPECT_FALSE(nav->Acao(TNavegador::nbInserir)->isVisible());
    EXPECT_FALSE(nav->Acao(TNavegador::nbExcluir)->isVisible());
}

// A digit chooses and posts an option only in the NF-e option groups that have it.
TEST_F(Janela, DigitsChooseTheOptionsOfTheNfeGroups)
{
    TfrmAjustes& j = abrir();
    TClientDataSet& E = s().clntdtstEmpresa;
    struct Caso { const char* campo; char tecla; int esperado; };
    // The cases run in order and build on each other: after 2, the key 3 has no option in
    // NFE_TIP_AMB, so the value stays 2 until 1 is pressed. In the same way 9 leaves
    // NFE_TIP_FORMA_EMIS at 5.
    const Caso casos[] = {
        {"NFE_TIP_AMB", '2', 2}, {"NFE_TIP_AMB", '3', 2}, {"NFE_TIP_AMB", '1', 1},
        {"NFE_TIP_DANFE", '2', 2}, {"NFE_TIP_DANFE", '5', 2},
        {"NFE_TIP_FORMA_EMIS", '3', 3}, {"NFE_TIP_FORMA_EMIS", '5', 5}, {"NFE_TIP_FORMA_EMIS", '9', 5},
    };
    j.SelecionarLink("NF-e");
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.campo) + " " + k.tecla);
        auto* g = editor<TGrupoOpcoes>(j, E, k.campo);
        // The key goes to the first button whichever option is selected, so the digit alone
        // decides and not the button that receives it.
        QTest::keyClick(g->Botao(0), k.tecla);
        EXPECT_EQ(E.FieldByName(k.campo)->AsInteger(), k.esperado);
        // Browse state shows that the choice was posted at once, or that an ignored digit left no
        // edit open.
        EXPECT_EQ(E.State(), dsBrowse);
    }
    // Elsewhere a digit is ordinary input.
    auto* fantasia = editor<QLineEdit>(j, E, "DES_FANTASIA");
    // Emptied first, so the text afterwards consists of the typed digit alone.
    fantasia->clear();
    QTest::keyClick(fantasia, '3');
    EXPECT_EQ(fantasia->text(), "3");
}

TEST_F(Janela, SynchronisingPricesNeedsACompanyAndConfirmation)
{
    TfrmAjustes& j = abrir();
    TClientDataSet& E = s().clntdtstEmpresa;
    // A null message means that the question is the only dialog expected.
    struct Caso { QVariant empresa; int resposta; const char* mensagem; };
    // The question comes before the check for a company: with no company chosen and Yes answered,
    // the question and then the request to select one are recorded. After No, nothing follows.
    const Caso casos[] = {
        {QVariant(), Util::mrYes, "Selecione a empresa com a qual o preço será sincronizado."},
        {1, Util::mrNo, nullptr},
        {1, Util::mrYes, "Operação executada com sucesso!"},
    };
    for (const Caso& k : casos) {
        m_dialogos->clearRecords();
        // The field can be set only while the row is being edited; Post then ends the edit, so the
        // button finds the dataset in browse state.
        EditarLinha(E);
        E.FieldByName("COD_EMPRESA_SINC_PRECO")->SetValue(k.empresa);
        E.Post();
        m_dialogos->QueueMessageResult(k.resposta);
        clicar(j, "btnSincronizar");
        // Fatal, because front and back are read from the list below.
        ASSERT_GE(m_dialogos->messages().size(), 1u);
        EXPECT_EQ(m_dialogos->messages().front().texto, "Deseja sincrinizar o preço entre as lojas?");
        EXPECT_EQ(m_dialogos->messages().size(), k.mensagem ? 2u : 1u);
        if (k.mensagem)
            EXPECT_EQ(m_dialogos->messages().back().texto, k.mensagem);
    }
    // "X" clears the company even when the row is not being edited.
    clicar(j, "btnLimparSincPreco");
    // The last Post left the row in browse state, so the clearing command has to open the edit
    // itself.
    EXPECT_TRUE(E.FieldByName("COD_EMPRESA_SINC_PRECO")->IsNull());
}

TEST_F(Janela, CertificateChooserListsTheFolderAndSetsTheSerial)
{
    const testsupport::TestPki& pki = testsupport::testPki();
    TfrmAjustes& j = abrir();
    // Directs the chooser to the certificates generated for the tests instead of the folder it
    // would use otherwise.
    j.PastaCertificados = pki.certFolder;
    TClientDataSet& E = s().clntdtstEmpresa;
    EditarLinha(E);
    E.FieldByName("NFE_CERT_SENHA")->SetAsString(pki.clientPassword);
    // A recognisable old serial, which the cancelled chooser must leave alone and the confirmed
    // one must replace.
    E.FieldByName("NFE_CERT_NUMERO")->SetAsString("ANTIGO");
    E.Post();
    EXPECT_NE(E.FieldByName("NFE_CERT_SENHA")->AsString(), pki.clientPassword);  // kept encrypted

    int listados = 0;
    // Two scripts for the same window are used in the order queued: the first click cancels, the
    // second selects and confirms.
    m_dialogos->QueueWindow("frmCertificado", [&](QObject*) { return int(Util::mrCancel); });
    m_dialogos->QueueWindow("frmCertificado", [&](QObject* w) {
        auto& d = *qobject_cast<TfrmCertificado*>(w);
        listados = d.tblCertificados->rowCount();
        // The row is found by its serial in column 1, because the position in the folder list is
        // not fixed. If nothing matches, the serial check at the end fails.
        for (int i = 0; i < listados; ++i)
            if (d.tblCertificados->item(i, 1)->text() == pki.clientSerial)
                d.SelecionarLinha(i);
        d.cxbtnOK->click();
        return d.result();
    });
    clicar(j, "btnCertificado");
    EXPECT_EQ(E.FieldByName("NFE_CERT_NUMERO")->AsString(), "ANTIGO");
    clicar(j, "btnCertificado");
    EXPECT_TRUE(m_dialogos->failures().isEmpty()) << m_dialogos->failures().join("; ").toStdString();
    EXPECT_GE(listados, 1);
    EXPECT_EQ(E.FieldByName("NFE_CERT_NUMERO")->AsString(), pki.clientSerial);
    // The chosen serial is already posted, so the user has no edit left open.
    EXPECT_EQ(E.State(), dsBrowse);
}

TEST_F(Janela, PointOfSaleImageIsLoadedByNameAndRemoved)
{
    TfrmAjustes& j = abrir();
    TClientDataSet& P = s().clntdtstPDV;
    // Written to the fixture's data folder. The bytes are read back after saving, because the
    // comparison is with the encoded PNG file and not with the pixels.
    const QString arquivo = m_dados.filePath("descanso.png");
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(arquivo));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    // An empty name stands for a cancelled file dialog: the fields must stay null.
    m_dialogos->QueueFileName({});
    clicar(j, "btnImagem2Selecionar");
    EXPECT_TRUE(P.FieldByName("DES_IMAGEM_2")->IsNull());
    m_dialogos->QueueFileName(arquivo);
    clicar(j, "btnImagem2Selecionar");
    // Only the bare file name is kept, without its folder; the image content goes into a column of
    // its own.
    EXPECT_EQ(P.FieldByName("DES_IMAGEM_2")->AsString(), "descanso.png");
    EXPECT_EQ(P.FieldByName("IMAGEM_2")->AsBytes(), bytes);
    clicar(j, "btnImagem2Remover");
    EXPECT_TRUE(P.FieldByName("DES_IMAGEM_2")->IsNull());
    // Removing clears name and content together, so neither is left without the other.
    EXPECT_TRUE(P.FieldByName("IMAGEM_2")->IsNull());
}

TEST_F(Janela, PostalCodeFillsTheAddressAndAnUnknownOneChangesNothing)
{
    // The code is stored as eight digits, while the test types it with a hyphen, so the lookup has
    // to ignore the punctuation.
    exec("INSERT INTO CEP (CEP, DES_ENDERECO, DES_BAIRRO, DES_COMPLEMENTO, COD_CIDADE) "
         "VALUES ('20040002', 'AVENIDA RIO BRANCO', 'CENTRO', 'LADO PAR', 20)");
    TfrmAjustes& j = abrir();
    TClientDataSet& E = s().clntdtstEmpresa;
    digitar(editor<QLineEdit>(j, E, "DES_CEP"), "99999-999");
    clicar(j, "btnCepEmpresa");
    // The unknown code leaves the company in its original state, SP.
    EXPECT_EQ(E.FieldByName("UF")->AsString(), "SP");
    digitar(editor<QLineEdit>(j, E, "DES_CEP"), "20040-002");
    clicar(j, "btnCepEmpresa");
    EXPECT_EQ(E.FieldByName("DES_ENDERECO")->AsString(), "AVENIDA RIO BRANCO");
    EXPECT_EQ(E.FieldByName("DES_BAIRRO")->AsString(), "CENTRO");
    EXPECT_EQ(E.FieldByName("COD_CIDADE")->AsInteger(), 20);
    // The CEP row holds no state, only city 20; RJ has to follow from the city.
    EXPECT_EQ(E.FieldByName("UF")->AsString(), "RJ");
    // The label is compared as well, because it must refresh although no one edited it.
    EXPECT_EQ(qobject_cast<QLabel*>(j.Editor(E, "UF"))->text(), "RJ");
}

TEST_F(Janela, LabelLayoutIncludeFollowsThePrinterChooserAndCancelledImportDoesNotRelist)
{
    TfrmAjustes& j = abrir();
    j.SelecionarLink("Modelos de Etiquetas");
    EXPECT_FALSE(j.Botao("btnEtiquetaAlterar")->isEnabled());
    EXPECT_TRUE(j.Botao("btnEtiquetaIncluir")->isEnabled());

    // Closed by hand so that its Active state tells later whether a command listed the layouts
    // again. The empty file name below is a cancelled import, which must not.
    s().adqryLayoutConsulta.Close();
    m_dialogos->QueueFileName({});
    clicar(j, "btnEtiquetaImportar");
    EXPECT_FALSE(s().adqryLayoutConsulta.Active());

    struct Caso { std::optional<int> escolha; int tipo; };
    // The cancelled chooser comes first, while the list is still closed from above. Type 0 runs
    // before type 1 because the script reads the highest type in the table, and a remaining row of
    // type 1 would hide a new one of type 0.
    for (const Caso k : {Caso{std::nullopt, -1}, Caso{0, 0}, Caso{1, 1}}) {
        m_dialogos->QueueOption(k.escolha);
        int tipo = -1;
        if (k.escolha)
            m_dialogos->QueueWindow("frmLayoutEtiqueta", [&](QObject*) {
                // Reads the table while the layout window is open, so the new row must already be
                // stored with the chosen printer type at that point. Without a choice no window is
                // queued and the value stays -1.
                tipo = valor("SELECT MAX(TIPO_IMPRESSORA) FROM LAYOUT_ETIQUETA").toInt();
                return int(Util::mrCancel);
            });
        clicar(j, "btnEtiquetaIncluir");
        EXPECT_EQ(tipo, k.tipo);
        // Nothing left in the queue means that the chooser, and the window where one was expected,
        // were really opened.
        EXPECT_EQ(m_dialogos->pendingAnswers(), 0);
        EXPECT_EQ(s().adqryLayoutConsulta.Active(), k.escolha.has_value());
    }
}

TEST_F(Janela, ShowTimeRulesHidePointOfSaleAndFollowTheInvoiceKind)
{
    // Must be set before the window is opened, since the rule is applied when it is shown. SetUp
    // puts the flag back for the next test.
    c->OcultarPDV = true;
    TfrmAjustes& j = abrir();
    TClientDataSet& C = s().clntdtstConfiguracao;
    EXPECT_FALSE(j.Editor(s().clntdtstEmpresa, "UTILIZA_PDV")->isVisibleTo(&j));
    EXPECT_FALSE(j.Editor(s().clntdtstEmpresa, "UTILIZA_PDV")->isEnabled());
    QWidget* ultima = j.Editor(s().clntdtstEmpresa, "NUM_ULTIMA_NF");
    // Going 1, 0, 1 makes the rule switch in both directions: the last invoice number can be
    // edited only for kind 0, whatever the state at opening.
    for (int tipo : {1, 0, 1}) {
        auto* lista = editor<QComboBox>(j, C, "TIPO_NOTA");
        lista->setCurrentIndex(lista->findData(tipo));
        Q_EMIT lista->activated(lista->currentIndex());
        EXPECT_EQ(C.FieldByName("TIPO_NOTA")->AsInteger(), tipo);
        EXPECT_EQ(ultima->isEnabled(), tipo == 0);
    }
}

} // namespace
