/*
 * Tests the dialog in which the user marks the products to give back and types how many units. It
 * runs over the real data module and the rows of DevolucaoTeste, so a mark made in the grid is
 * checked again in the dataset underneath. Grid, model and dataset cursor must move together, and
 * most cases act on one of them and then look at another. Keyboard cases need an active window
 * with the focus in the grid, which SetUp arranges.
 */
#include "DevolucaoFixture.h"
#include "nfe/events/Nfe.Devolucao.Produtos.h"
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

class ProdutosDialogoTeste : public DevolucaoTeste {
protected:
    void SetUp() override
    {
        // The list is loaded before the dialog is created on top of it.
        dados->ListarPodutos(100);
        dlg = std::make_unique<TfrmNfeProdutosDevolucao>(*dados);
        dlg->show();
        dlg->activateWindow();
        // Focus and key handling depend on an active window, and activation may arrive later
        // through the event loop. If it never comes, the failed assertion in SetUp keeps the test
        // body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        dlg->tvProdutos->setFocus();
        dialogos->clearRecords();
    }
    // The dialog holds on to the data module, so it goes before the base fixture's destructor
    // releases that module.
    void TearDown() override { dlg.reset(); }

    // Reads the row of the dataset cursor, not that of the grid, so comparing the two shows
    // whether they stay in step.
    int codProdutoAtual() { return dados->clntdtstProdutos.FieldByName("COD_PRODUTO_SERVICO")->AsInteger(); }
    // Finds the column by its field name, so the tests do not depend on the order of the columns.
    QModelIndex celula(int linha, const char* campo)
    {
        return dlg->modelo->index(linha, dlg->modelo->ColunaDoCampo(campo));
    }
    QStringList mensagens()
    {
        QStringList l;
        for (const auto& m : dialogos->messages())
            l << m.texto;
        return l;
    }

    std::unique_ptr<TfrmNfeProdutosDevolucao> dlg;
};

} // namespace

TEST_F(ProdutosDialogoTeste, MostraALista)
{
    EXPECT_EQ(dlg->windowTitle(), "Vistro Tresko");
    EXPECT_EQ(dlg->lblTituloPadrao->text(), "Selecione os produtos a serem devolvidos");
    EXPECT_EQ(dlg->lblLegenda->text(), "Pressione + para selecionar e - para remover a seleção.");
    EXPECT_EQ(dlg->actnTodos->text(), "F3 -Todos");
    EXPECT_EQ(dlg->actnNenhum->text(), "F4 - Nenhum");
    EXPECT_EQ(dlg->modelo->rowCount(), 3);
    EXPECT_EQ(dlg->modelo->data(celula(0, "DES_PRODUTO"), Qt::DisplayRole).toString(), "CAMISETA");
    // Row 1 is product 2: 4 sold less 1 already returned leaves 3, shown with a decimal comma.
    EXPECT_EQ(dlg->modelo->data(celula(1, "QTDE_DEVOLUCAO"), Qt::DisplayRole).toString(), "3,00");
    EXPECT_EQ(dlg->modelo->data(celula(0, "SELECAO"), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Only the mark and the quantity to return can be changed.
    EXPECT_TRUE(dlg->modelo->flags(celula(0, "SELECAO")) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(dlg->modelo->flags(celula(0, "QTDE_DEVOLUCAO")) & Qt::ItemIsEditable);
    for (const char* campo : {"SEQUENCIA", "DES_PRODUTO", "QUANTIDADE", "VAL_UNITARIO", "VAL_TOTAL"})
        EXPECT_FALSE(dlg->modelo->flags(celula(0, campo)) & Qt::ItemIsEditable) << campo;
}

TEST_F(ProdutosDialogoTeste, MaisEMenosMarcamSoComOFocoNaGrade)
{
    ASSERT_TRUE(dlg->tvProdutos->hasFocus());
    dlg->tvProdutos->setCurrentIndex(celula(1, "DES_PRODUTO"));
    EXPECT_EQ(codProdutoAtual(), 2);
    QTest::keyClick(dlg->tvProdutos, Qt::Key_Plus);
    EXPECT_EQ(dados->clntdtstProdutos.FieldByName("SELECAO")->AsString(), "S");
    // Browse state means the mark has already been posted and no edit is left pending.
    EXPECT_EQ(dados->clntdtstProdutos.State(), dsBrowse);
    QTest::keyClick(dlg->tvProdutos, Qt::Key_Minus);
    EXPECT_EQ(dados->QtdeSelecionados(), 0);

    // With the focus on a button the same key must neither mark a row nor close the dialog.
    dlg->cxbtnCancelar->setFocus();
    QTest::keyClick(dlg->cxbtnCancelar, Qt::Key_Plus);
    EXPECT_EQ(dados->QtdeSelecionados(), 0);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ProdutosDialogoTeste, TodosENenhumMantemALinha)
{
    dlg->tvProdutos->setCurrentIndex(celula(2, "DES_PRODUTO"));
    QTest::keyClick(dlg->tvProdutos, Qt::Key_F3);
    EXPECT_EQ(dados->QtdeSelecionados(), 3);
    QTest::keyClick(dlg->tvProdutos, Qt::Key_F4);
    EXPECT_EQ(dados->QtdeSelecionados(), 0);
    // Marking and unmarking walk over the whole list, yet both the dataset cursor and the grid
    // must end on the third row, where they began.
    EXPECT_EQ(codProdutoAtual(), 4);
    EXPECT_EQ(dlg->tvProdutos->currentIndex().row(), 2);
}

TEST_F(ProdutosDialogoTeste, CaixaDeMarcaGravaNaHora)
{
    // The grid was never moved to this row, so setData itself has to bring the dataset cursor to
    // product 2 before it writes the mark.
    EXPECT_TRUE(dlg->modelo->setData(celula(1, "SELECAO"), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(codProdutoAtual(), 2);
    EXPECT_EQ(dados->clntdtstProdutos.State(), dsBrowse);
    EXPECT_EQ(dados->QtdeSelecionados(), 1);
    EXPECT_EQ(dlg->modelo->data(celula(1, "SELECAO"), Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(ProdutosDialogoTeste, OkPedeUmProdutoMarcado)
{
    dlg->cxbtnOK->click();
    EXPECT_EQ(mensagens(), QStringList{"Por favor, selecione os produtos a serem devolvidos."});
    EXPECT_TRUE(dlg->isVisible());
    // After the refusal the focus is back in the grid, so the user can mark a row with + at once.
    EXPECT_TRUE(dlg->tvProdutos->hasFocus());

    dlg->modelo->setData(celula(0, "SELECAO"), Qt::Checked, Qt::CheckStateRole);
    dlg->cxbtnOK->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), Util::mrOk);
}

TEST_F(ProdutosDialogoTeste, QuantidadeDigitadaAcimaDoVendidoSeguraOOk)
{
    dlg->modelo->setData(celula(0, "SELECAO"), Qt::Checked, Qt::CheckStateRole);
    // Product 1 was sold 3 + 2 = 5 units over two lines, so 6 is one too many. The model accepts
    // the text, and the limit is checked when the row is posted.
    EXPECT_TRUE(dlg->modelo->setData(celula(0, "QTDE_DEVOLUCAO"), "6", Qt::EditRole));
    EXPECT_EQ(dados->clntdtstProdutos.State(), dsEdit) << "the typed quantity waits for the post";
    dlg->cxbtnOK->click();
    EXPECT_EQ(mensagens(), QStringList{"A quantidade a ser devolvida não pode ser maior que a quantidade vendida."});
    EXPECT_TRUE(dlg->isVisible());
    // The refused value stays in the field, so the user can correct it instead of typing it again.
    EXPECT_EQ(dados->clntdtstProdutos.FieldByName("QTDE_DEVOLUCAO")->AsCurrency(), Currency(6));

    // Moving to another row is refused as well: the grid stays on the row being corrected.
    dialogos->clearRecords();
    dlg->tvProdutos->setCurrentIndex(celula(2, "DES_PRODUTO"));
    EXPECT_EQ(codProdutoAtual(), 1);
    EXPECT_EQ(dlg->tvProdutos->currentIndex().row(), 0);
    EXPECT_EQ(mensagens().size(), 1);

    // The comma is the decimal separator here, so the text becomes 2.5, which is below the 5 sold.
    // OK then goes through although the row was still being edited.
    EXPECT_TRUE(dlg->modelo->setData(celula(0, "QTDE_DEVOLUCAO"), "2,5", Qt::EditRole));
    dlg->cxbtnOK->click();
    EXPECT_EQ(dlg->result(), Util::mrOk);
    EXPECT_EQ(dados->clntdtstProdutos.FieldByName("QTDE_DEVOLUCAO")->AsCurrency(), Currency::fromString("2.5"));
}

TEST_F(ProdutosDialogoTeste, TextoQueNaoEQuantidadeERecusado)
{
    // Unlike a quantity that is too high, text that is no number is refused at once by setData,
    // and the field keeps its 3.
    EXPECT_FALSE(dlg->modelo->setData(celula(1, "QTDE_DEVOLUCAO"), "dois", Qt::EditRole));
    EXPECT_EQ(mensagens(), QStringList{"'dois' não é uma quantidade válida."});
    EXPECT_EQ(dados->clntdtstProdutos.FieldByName("QTDE_DEVOLUCAO")->AsCurrency(), Currency(3));
}

TEST_F(ProdutosDialogoTeste, LinhasMarcadasSeDestacam)
{
    dlg->modelo->setData(celula(1, "SELECAO"), Qt::Checked, Qt::CheckStateRole);
    // Puts the selection on row 0, so that rows 1 and 2 differ in their mark alone.
    dlg->tvProdutos->setCurrentIndex(celula(0, "DES_PRODUTO"));
    const auto pontos = [&](int linha) {
        return dlg->modelo->data(celula(linha, "DES_PRODUTO"), Qt::FontRole).value<QFont>().pointSize();
    };
    EXPECT_EQ(pontos(1), 12); // marked
    EXPECT_EQ(pontos(2), 11); // not marked
    EXPECT_FALSE(dlg->modelo->data(celula(0, "DES_PRODUTO"), Qt::FontRole).isValid())
        << "the focused grid's selected row keeps the grid's style";

    dlg->tvProdutos->setCurrentIndex(celula(1, "DES_PRODUTO"));
    // Taking the focus out of the grid changes the rule for the selected row: its marked font,
    // left to the grid while focused, now comes from the model.
    dlg->cxbtnOK->setFocus();
    EXPECT_EQ(pontos(1), 12) << "a marked selected row while the grid has no focus";
    EXPECT_EQ(dlg->modelo->headerData(dlg->modelo->ColunaDoCampo("QTDE_DEVOLUCAO"), Qt::Horizontal, Qt::FontRole)
                  .value<QFont>()
                  .bold(),
              true);
}
