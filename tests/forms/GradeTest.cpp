/*
 * Checks that a grid and its dataset stay in step in both directions: moving the focus moves the
 * cursor, and edits, appends and cursor moves show up in the rows, focus and footers. GradeTest
 * binds one grid to the five rows of FormsFixture; the grouped view is built separately on the
 * same dataset. Grid rows count from 0 and record numbers from 1, so row 3 is record 4.
 */
#include "host/forms/Grade.h"
#include "host/data/Exceptions.h"
#include "host/forms/Repositorio.h"
#include "tests/forms/FormsFixture.h"
#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QTest>

namespace {

class GradeTest : public FormsFixture {
protected:
    void SetUp() override
    {
        FormsFixture::SetUp();
        grade.SetDataSet(&ds);
        // The order passed to SetColunas fixes the column numbers used below: NOME 0, VALOR 1,
        // GRUPO 2.
        TColunaGrade nome, valor, grupo;
        nome.Campo = "NOME";
        valor.Campo = "VALOR";
        grupo.Campo = "GRUPO";
        // A value found among the Sim/Não items gets that item's image; the fixture's 'A' and 'B'
        // match none.
        grupo.Imagens = &TdtmdlRepositorioPadrao::GetInstance().Item("cxdtrpstrySimNao");
        grade.SetColunas({nome, valor, grupo});
    }

    // Adds a whole row to the selection and keeps the earlier ones, like a Ctrl+click.
    void selecionar(int linha)
    {
        auto* sm = grade.View()->selectionModel();
        sm->select(grade.Model()->index(linha, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    TGrade grade;
};

} // namespace

TEST_F(GradeTest, ModelIsConsistent)
{
    // The tester listens to the model's signals, so it has to exist before the edit and the append
    // below.
    QAbstractItemModelTester tester(grade.Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(grade.Model()->rowCount(), 5);
    ds.Edit();
    ds.FieldByName("NOME")->SetAsString("Novo");
    ds.Post();
    ds.Append();
    ds.FieldByName("CODIGO")->SetAsInteger(6);
    ds.Post();
    EXPECT_EQ(grade.Model()->rowCount(), 6);
    // SetUp left the cursor on the first record, so the edit shows in row 0.
    EXPECT_EQ(grade.Model()->data(grade.Model()->index(0, 0), Qt::DisplayRole).toString(), "Novo");
}

TEST_F(GradeTest, FocusedRowAndCursorFollowEachOther)
{
    grade.View()->setCurrentIndex(grade.Model()->index(3, 0));
    EXPECT_EQ(ds.RecNo(), 4);
    EXPECT_EQ(ds.FieldByName("CODIGO")->AsInteger(), 4);
    ds.First();
    EXPECT_EQ(grade.LinhaFocada(), 0);
    // The other direction again: the cursor goes to code 5 and the focus follows to row 4.
    ASSERT_TRUE(ds.Locate("CODIGO", 5));
    EXPECT_EQ(grade.LinhaFocada(), 4);
}

TEST_F(GradeTest, ReadingRowsFiresNoScrollEvents)
{
    int rolagens = 0;
    ds.AfterScroll = [&](TDataSet&) { ++rolagens; };
    // Reloading reads all five rows, yet the cursor has to stay on record 1 and handlers of
    // AfterScroll must not run for it.
    grade.Model()->Recarregar();
    EXPECT_EQ(rolagens, 0);
    EXPECT_EQ(ds.RecNo(), 1);
}

TEST_F(GradeTest, FocusingAnotherRowPostsAndARefusedPostKeepsTheRow)
{
    ds.Edit();
    ds.FieldByName("NOME")->SetAsString("Editado");
    // Leaving the row posts the open edit first and then moves, so the dataset is back in browse
    // state on record 3.
    grade.View()->setCurrentIndex(grade.Model()->index(2, 0));
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(grade.Model()->data(grade.Model()->index(0, 0), Qt::DisplayRole).toString(), "Editado");

    // An exception in BeforePost refuses the post, as a validation on a real form would.
    ds.BeforePost = [](TDataSet&) { throw EVistroError("Informe o nome."); };
    ds.Edit();
    ds.FieldByName("NOME")->SetAsString("");
    grade.View()->setCurrentIndex(grade.Model()->index(0, 0));
    // The refused post also takes the focus back: record 3 stays in edit mode and row 2 stays
    // focused, so what was typed can be corrected.
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(grade.LinhaFocada(), 2);
    ASSERT_EQ(dlg->messages().size(), 1u);
    EXPECT_EQ(dlg->messages()[0].texto, "Informe o nome.");
}

TEST_F(GradeTest, SelectionKeepsTheOrderItWasMadeIn)
{
    // A click on 3, then Ctrl+clicks on 0 and 4.
    grade.View()->selectionModel()->select(grade.Model()->index(3, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selecionar(0);
    selecionar(4);
    EXPECT_EQ(grade.LinhasSelecionadas(), (QList<int>{3, 0, 4}));
    // The index is the position in the selection, not a grid row: the second row picked was row 0,
    // which holds "Item 1".
    EXPECT_EQ(grade.ValorSelecionado(1, "NOME").toString(), "Item 1");
    grade.View()->selectionModel()->select(grade.Model()->index(0, 0),
                                           QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    // Removing a row from the middle leaves the order of the others as it was.
    EXPECT_EQ(grade.LinhasSelecionadas(), (QList<int>{3, 4}));
    // Moving the cursor with several rows picked keeps them.
    ds.First();
    EXPECT_EQ(grade.LinhasSelecionadas(), (QList<int>{3, 4}));
    // A range joins in view order.
    grade.View()->selectionModel()->select(
        QItemSelection(grade.Model()->index(0, 0), grade.Model()->index(2, 0)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Rows 3 and 4 keep their places, and the range 0 to 2 goes after them.
    EXPECT_EQ(grade.LinhasSelecionadas(), (QList<int>{3, 4, 0, 1, 2}));
}

TEST_F(GradeTest, FootersFollowTheData)
{
    grade.Rodape()->SetRodape("VALOR", trSoma, " ,0.00");
    grade.Rodape()->SetRodape("NOME", trContagem);
    // 10 + 20 + 30 + 40 + 50 = 150. The format starts with a space, hence trimmed().
    EXPECT_EQ(grade.Rodape()->Texto("VALOR").trimmed(), "150,00");
    EXPECT_EQ(grade.Rodape()->Texto("NOME"), "5");
    ds.Edit();
    ds.FieldByName("VALOR")->SetAsCurrency(Currency::fromString("1000.5"));
    ds.Post();
    // The first row goes from 10 to 1000.5, so the sum is 150 - 10 + 1000.5 = 1140.5, recalculated
    // by the post alone.
    EXPECT_EQ(grade.Rodape()->Texto("VALOR").trimmed(), "1.140,50");
}

TEST_F(GradeTest, ImageColumnsAndColumnVisibility)
{
    ds.Edit();
    // Replaces 'A' in the first row with a value that the Sim/Não items know; the second row keeps
    // 'B' and so has no icon.
    ds.FieldByName("GRUPO")->SetAsString("S");
    ds.Post();
    const QModelIndex sim = grade.Model()->index(0, 2), outro = grade.Model()->index(1, 2);
    EXPECT_FALSE(grade.Model()->data(sim, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(grade.Model()->data(outro, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(grade.Model()->data(sim, Qt::ToolTipRole).toString(), "Sim");

    grade.SetColunaVisivel("VALOR", false);
    EXPECT_FALSE(grade.ColunaVisivel("VALOR"));
    // An unknown column name is an error, not silently ignored.
    EXPECT_THROW(grade.SetColunaVisivel("NAO_EXISTE", true), EVistroError);
    const QString html = HtmlListagem(grade, "Listagem");
    EXPECT_TRUE(html.contains("Item 5"));
    // The hidden column is left out of the listing too: 50,00 is the value of row 5, whose name
    // does appear.
    EXPECT_FALSE(html.contains("50,00"));
}

TEST_F(GradeTest, GroupedViewWithPreviewLines)
{
    TGradeAgrupada agrupada;
    TColunaGrade nome;
    nome.Campo = "NOME";
    nome.Titulo = "Nome";
    agrupada.Configurar(&ds, {nome}, "GRUPO", "OBS");
    QStandardItemModel* m = agrupada.Modelo();
    ASSERT_EQ(m->rowCount(), 2);  // A, B
    // Group A holds items 1, 3 and 5, group B items 2 and 4.
    EXPECT_EQ(m->item(0)->rowCount(), 3);
    EXPECT_EQ(m->item(1)->rowCount(), 2);
    QStandardItem* item2 = m->item(1)->child(0);
    EXPECT_EQ(item2->text(), "Item 2");
    // Item 2 is the row with a memo; its text becomes a single child row that spans the columns.
    ASSERT_EQ(item2->rowCount(), 1);
    EXPECT_TRUE(agrupada.isFirstColumnSpanned(0, item2->index()));
    // At most three preview lines go into the HTML, so the memo's fourth line is cut.
    const QString html = agrupada.Html("Validação", 3);
    EXPECT_TRUE(html.contains("linha 3"));
    EXPECT_FALSE(html.contains("linha 4"));
    // Picking a row moves the cursor.
    agrupada.setCurrentIndex(m->item(1)->child(1)->index());
    // The second child of group B is Item 4; group headers do not count as records.
    EXPECT_EQ(ds.FieldByName("CODIGO")->AsInteger(), 4);
}

TEST_F(GradeTest, EllipsisButtonActsOnItsRow)
{
    grade.SetBotaoColuna("NOME", true);
    grade.resize(500, 300);
    grade.show();
    // The cell's rectangle is only reliable once the window is laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grade));
    QList<std::pair<int, QString>> cliques;
    QObject::connect(&grade, &TGrade::botaoCelula, [&](int l, const QString& c) { cliques.append({l, c}); });
    const QRect celula = grade.View()->visualRect(grade.Model()->index(2, 0));
    // The button sits at the right end of the cell, so a point 4 pixels inside that edge hits it.
    // visualRect and the click both use viewport coordinates.
    QTest::mouseClick(grade.View()->viewport(), Qt::LeftButton, {}, QPoint(celula.right() - 4, celula.center().y()));
    ASSERT_EQ(cliques.size(), 1);
    EXPECT_EQ(cliques[0], std::make_pair(2, QString("NOME")));
    // The click moves the cursor as well, so a handler finds the dataset on the row of the button.
    EXPECT_EQ(ds.RecNo(), 3);
    // A click on the text is no button click.
    QTest::mouseClick(grade.View()->viewport(), Qt::LeftButton, {}, QPoint(celula.left() + 4, celula.center().y()));
    EXPECT_EQ(cliques.size(), 1);
}
