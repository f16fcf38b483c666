/*
 * Drives the registration form, the search list, the dialog and wizard bases and the image chooser
 * as a user would, then checks the database, the datasets and the messages recorded by the
 * scripted dialogs. CadastroTest binds two datasets to one form, so a single Save or Cancel has to
 * cover both. The other tests work on FormsFixture directly, with its five in-memory rows or just
 * its dialog service. Answers have to be queued before the action that asks for them.
 */
#include "host/forms/CadastroPadrao.h"
#include "host/data/Exceptions.h"
#include "host/forms/CadastroPadrao.Data.h"
#include "host/forms/ConsultaPadrao.h"
#include "host/forms/DialogoPadrao.h"
#include "host/forms/Repositorio.h"
#include "host/forms/WizardPadrao.h"
#include "host/util/DataSetUtil.h"
#include "tests/forms/FormsFixture.h"
#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Units as the header, price tables as a further data source, on a fresh database.
class CadastroTest : public FormsFixture {
protected:
    void SetUp() override
    {
        // The base goes first: it prepares the dialog service that the save and delete tests read
        // their messages from.
        FormsFixture::SetUp();
        db = &Banco().adcnctnConexao();
        // Code 1 is taken from here on; the save test relies on it to make its own insert collide.
        db->Exec("INSERT INTO TABELA_PRECO (COD_TABELA_PRECO, DES_TABELA_PRECO) VALUES (1, 'Varejo')");
        dm = std::make_unique<TdtmdlCadastroPadrao>(nullptr, db);
        // UNIDADE holds no rows at this point, so the form starts on an empty dataset. That is why
        // Delete is disabled at the start of the first test.
        dm->adqryCadastro->SQL()->SetText("SELECT UNIDADE, DES_UNIDADE FROM UNIDADE");
        tabelaQuery = std::make_unique<TADOQuery>(*db, "adqryTabela");
        tabelaQuery->SQL()->SetText("SELECT COD_TABELA_PRECO, DES_TABELA_PRECO FROM TABELA_PRECO");
        tabelaProvider = std::make_unique<TDataSetProvider>(tabelaQuery.get(), "dtstprvdrTabela");
        tabela.SetProvider(tabelaProvider.get());
        dm->VincularEventosPadrao(tabela);
        dm->clntdtstCadastro->Open();
        tabela.Open();
        tela.dtsrcCadastro->SetDataSet(dm->clntdtstCadastro);
        fonteTabela.SetDataSet(&tabela);
        // From here Save and Cancel on the form answer for the price table as well as for
        // dtsrcCadastro.
        tela.AdicionarDataSource(&fonteTabela);
    }
    void TearDown() override
    {
        // Both sources let go of their datasets while all of them still exist; the members are
        // only destroyed after TearDown.
        fonteTabela.SetDataSet(nullptr);
        tela.dtsrcCadastro->SetDataSet(nullptr);
    }

    // Counts in the database itself, so changes still waiting in a client dataset do not show up
    // here.
    int contar(const QString& sql) { return db->Scalar(sql).toInt(); }

    DbSession* db = nullptr;
    // Declaration order matters: the provider holds the query and the dataset holds the provider,
    // and destruction runs in reverse, so each user goes before what it points to.
    std::unique_ptr<TdtmdlCadastroPadrao> dm;
    std::unique_ptr<TADOQuery> tabelaQuery;
    std::unique_ptr<TDataSetProvider> tabelaProvider;
    // The save test expects this name inside the error text, so renaming the dataset breaks it.
    TClientDataSet tabela{"clntdtstTabela"};
    TDataSource fonteTabela;
    TfrmCadastroPadrao tela;
};

} // namespace

// Takes one form through insert, save, edit and cancel, and checks after each step which actions
// are enabled.
TEST_F(CadastroTest, ActionsFollowEveryDataChange)
{
    EXPECT_TRUE(tela.actnNovo->isEnabled());
    EXPECT_FALSE(tela.actnSalvar->isEnabled());
    EXPECT_FALSE(tela.actnExcluir->isEnabled());
    tela.actnNovo->trigger();
    EXPECT_TRUE(tela.actnSalvar->isEnabled());
    EXPECT_TRUE(tela.actnCancelar->isEnabled());
    dm->clntdtstCadastro->FieldByName("UNIDADE")->SetAsString("CX");
    // The new row has not been posted by the test, so Save has to post it before applying it;
    // otherwise the count below would stay 0.
    tela.actnSalvar->trigger();
    EXPECT_TRUE(dlg->messages().empty());
    EXPECT_EQ(contar("SELECT COUNT(*) FROM UNIDADE WHERE UNIDADE = 'CX'"), 1);
    EXPECT_FALSE(tela.actnSalvar->isEnabled());
    EXPECT_TRUE(tela.actnExcluir->isEnabled());
    // A change in a further data source enables Save as well.
    tabela.Edit();
    // The edit is not posted either: Save has to become available on the field change, not just
    // after Post.
    tabela.FieldByName("DES_TABELA_PRECO")->SetAsString("Atacado");
    EXPECT_TRUE(tela.actnSalvar->isEnabled());
    // Cancel is triggered on the form, yet it has to reach the second dataset: 'Atacado' goes back
    // to 'Varejo'.
    tela.actnCancelar->trigger();
    EXPECT_FALSE(tela.actnSalvar->isEnabled());
    EXPECT_EQ(tabela.FieldByName("DES_TABELA_PRECO")->AsString(), "Varejo");
}

// One dataset holds a valid insert and the other a duplicate key, to show that both are saved in
// one transaction.
TEST_F(CadastroTest, SaveIsAllOrNothingAndTheErrorIsShownOnce)
{
    dm->clntdtstCadastro->Append();
    dm->clntdtstCadastro->FieldByName("UNIDADE")->SetAsString("CX");
    dm->clntdtstCadastro->Post();
    tabela.Append();
    tabela.FieldByName("COD_TABELA_PRECO")->SetAsInteger(1);  // already in the table
    tabela.FieldByName("DES_TABELA_PRECO")->SetAsString("Duplicada");
    tabela.Post();
    // The unit alone would be accepted, but the price row repeats code 1. Neither may stay:
    // UNIDADE remains at 0 rows and TABELA_PRECO at its 1 from SetUp.
    tela.actnSalvar->trigger();
    EXPECT_EQ(contar("SELECT COUNT(*) FROM UNIDADE"), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM TABELA_PRECO"), 1);
    ASSERT_EQ(dlg->messages().size(), 1u);
    EXPECT_TRUE(dlg->messages()[0].texto.startsWith("Não foi possível incluir o registro (clntdtstTabela)"));
    // The rolled-back unit is still in the change log, so the input is not lost and the next Save
    // can send it again.
    EXPECT_EQ(dm->clntdtstCadastro->ChangeCount(), 1);
    EXPECT_TRUE(tela.actnSalvar->isEnabled());
    // Fixed, the same save goes through with both.
    tabela.Edit();
    // The cursor is still on the refused row, so this turns the pending code 1 into 2. The second
    // save then leaves 1 unit and 2 price tables.
    tabela.FieldByName("COD_TABELA_PRECO")->SetAsInteger(2);
    tabela.Post();
    tela.actnSalvar->trigger();
    EXPECT_EQ(contar("SELECT COUNT(*) FROM UNIDADE"), 1);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM TABELA_PRECO"), 2);
}

TEST_F(CadastroTest, DeleteAsksFirst)
{
    db->Exec("INSERT INTO UNIDADE (UNIDADE, DES_UNIDADE) VALUES ('UN', 'Unidade')");
    // The row was inserted behind the client dataset's back, so it has to be read again before
    // there is anything to delete.
    dm->clntdtstCadastro->Refresh();
    // No comes first because the row has to survive for the Yes round: the count is 1 after the
    // first pass and 0 after the second.
    for (int resposta : {Util::mrNo, Util::mrYes}) {
        dlg->QueueMessageResult(resposta);
        tela.actnExcluir->trigger();
        EXPECT_EQ(dlg->messages().back().texto, TdtmdlRepositorioPadrao::EXCLUIR_REGISTRO_SELECIONADO);
        // With No as the default button, simply confirming the question does not delete.
        EXPECT_EQ(dlg->messages().back().botaoPadrao, Util::mbNo);
        EXPECT_EQ(contar("SELECT COUNT(*) FROM UNIDADE"), resposta == Util::mrYes ? 0 : 1);
    }
}

TEST_F(FormsFixture, SideListCollectsPickedRowsAcrossSearches)
{
    TfrmConsultaPadrao tela;
    tela.dtsrcConsulta->SetDataSet(&ds);
    tela.dbtvConsulta->SetDataSet(&ds);
    // CODIGO supplies the values that RetornaItensLista joins and the count in the footer; GRUPO
    // appears in neither.
    tela.AdicionarCampoLista("CODIGO", true, true, trContagem);
    tela.AdicionarCampoLista("GRUPO", false, false);
    tela.IniciarLista();
    auto* sm = tela.dbtvConsulta->View()->selectionModel();
    // Starts from no selection, so that nothing but the rows picked below reaches the list.
    sm->clearSelection();
    // Adds a row to the selection. Rows count from 0 and codes from 1, so row 2 is CODIGO 3.
    auto pick = [&](int linha) {
        sm->select(tela.dbtvConsulta->Model()->index(linha, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    pick(2);
    pick(0);
    tela.actnAdicionarLista->trigger();
    // The codes come in the order of picking, 2 then 0, not in the order of the dataset.
    EXPECT_EQ(tela.RetornaItensLista(), "3,1");
    sm->clearSelection();
    pick(0);
    pick(4);
    tela.actnAdicionarLista->trigger();  // 1 is already there
    EXPECT_EQ(tela.RetornaItensLista(), "3,1,5");
    EXPECT_EQ(tela.grdLista->Rodape()->Texto("CODIGO"), "3");
    QStringList marcas;
    // The marks live in the searched dataset itself. Codes 1, 3 and 5 are in the list, which gives
    // S, N, S, N, S.
    for (ds.First(); !ds.Eof(); ds.Next())
        marcas << ds.FieldByName("ITEM_EM_LISTA")->AsString();
    EXPECT_EQ(marcas, (QStringList{"S", "N", "S", "N", "S"}));
    EXPECT_FALSE(DataSetModifeied(ds));  // a mark, not a change to save
    tela.actnLimparLista->trigger();
    EXPECT_EQ(tela.RetornaItensLista(), "");
    ds.First();
    EXPECT_EQ(ds.FieldByName("ITEM_EM_LISTA")->AsString(), "N");
    // The form is local and goes before ds, a member of the fixture, so the source is detached
    // while both exist.
    tela.dtsrcConsulta->SetDataSet(nullptr);
}

namespace {
// A dialog that takes the key T as OK before its edit field sees it.
class DialogoTeclas : public TfrmDialogPadrao {
public:
    QLineEdit* campo = new QLineEdit(this);
    DialogoTeclas() { Corpo()->addWidget(campo); }
    // Returning true consumes the key; returning false lets it go on to the focused field.
    bool FormKeyPress(QKeyEvent* e) override
    {
        if (e->text() != "t")
            return false;
        cxbtnOKClick();
        return true;
    }
};

// A wizard whose first page can be held back by the test through liberado.
class Assistente : public TfrmWizardPadrao {
public:
    bool liberado = false;
    bool finalizado = false;
    // Refuses by throwing: the message reaches the user and the page stays. Page 1 is never held
    // back.
    void PodeAvancar(int pagina) override
    {
        if (pagina == 0 && !liberado)
            throw EVistroError("Escolha o tipo.");
    }
    void Finalizar() override { finalizado = true; }
};
} // namespace

TEST_F(FormsFixture, DialogKeyPreviewAndResults)
{
    DialogoTeclas d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QTest::keyClick(d.campo, Qt::Key_X);
    EXPECT_EQ(d.campo->text(), "x");
    QTest::keyClick(d.campo, Qt::Key_T);
    // The field still reads "x" because the T was consumed by FormKeyPress, which closed the
    // dialog with mrOk instead.
    EXPECT_EQ(d.campo->text(), "x");
    EXPECT_EQ(d.result(), Util::mrOk);
    DialogoTeclas c;
    c.show();
    c.cxbtnCancelar->click();
    EXPECT_EQ(c.result(), Util::mrCancel);
}

TEST_F(FormsFixture, WizardRefusesToLeaveAPageUntilAllowed)
{
    Assistente w;
    w.AdicionarPagina(new QWidget(), "Tipo");
    w.AdicionarPagina(new QWidget(), "Itens");
    // Finish is not available on page 0 of 2; it becomes so on the last page.
    EXPECT_FALSE(w.cxbtnFinalizar->isEnabled());
    w.cxbtnAvancar->click();
    EXPECT_EQ(w.PaginaAtual(), 0);
    ASSERT_EQ(dlg->messages().size(), 1u);
    EXPECT_EQ(dlg->messages()[0].texto, "Escolha o tipo.");
    w.liberado = true;
    w.cxbtnAvancar->click();
    EXPECT_EQ(w.PaginaAtual(), 1);
    EXPECT_TRUE(w.cxbtnFinalizar->isEnabled());
    w.cxbtnFinalizar->click();
    EXPECT_TRUE(w.finalizado);
    EXPECT_EQ(w.result(), Util::mrOk);
}

TEST_F(FormsFixture, ImageListChoiceAndCancel)
{
    const TItemRepositorio& cst = TdtmdlRepositorioPadrao::GetInstance().Item("cxdtrpstryCstIcms");
    QVariant valor = "20";
    // The option is a position counted from 0, not a code: position 4 of the list is "40".
    dlg->QueueOption(4);
    EXPECT_TRUE(SelecionarImageCbx(cst, "CST ICMS", valor));
    EXPECT_EQ(valor.toString(), "40");
    dlg->QueueOption(std::nullopt);
    EXPECT_FALSE(SelecionarImageCbx(cst, "CST ICMS", valor));
    // Cancelling clears the value instead of keeping "40", so a caller that wants the old one has
    // to save it first.
    EXPECT_TRUE(valor.isNull());
    EXPECT_FALSE(TdtmdlRepositorioPadrao::GetInstance().Imagem(39).isNull());
}
