/*
 * Tests the dialog in which the user picks the sale to be returned, without the real engine behind
 * it. The fixture gives the dialog a client dataset and a search handler that records its
 * arguments and refills that dataset with movements 100 and 110. The tests then press the dialog's
 * own buttons and compare the recorded searches, the messages and the final choice. Because the
 * dialog and the fixture share the dataset, moving its cursor amounts to choosing a row.
 */
#include "host/data/ClientDataSet.h"
#include "host/forms/Grade.h"
#include "host/forms/Popup.h"
#include "host/util/ScriptedDialogs.h"
#include "nfe/events/Nfe.Devolucao.h"
#include "tests/common/TestDatabase.h"
#include <QAction>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// The arguments of one search as the dialog passed them, kept so that a test can check both their
// values and how many searches ran.
struct Pesquisa {
    int pessoa;
    QDateTime inicio, fim;
    int tipo;
};

// The source dialog over a stand-in for the engine's source list, filled by the search.
class OrigemDialogoTeste : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogos->SetAnswerOkMessages(true);
        // The fields must be defined before CreateDataSet, which runs later, inside the search
        // handler. Until the first search the list therefore has no rows to choose from.
        for (auto [nome, tipo] : {std::pair{"CODIGO", ftInteger}, {"DOCUMENTO", ftString},
                                  {"DATA_EMISSAO", ftDateTime}, {"VAL_TOTAL", ftCurrency}}) {
            TFieldDef d;
            d.Name = nome;
            d.DataType = tipo;
            origens.AddField(d);
        }
        dlg = std::make_unique<TfrmNfeDevolucao>(origens, banco.session());
        dlg->Tipo = 0;
        dlg->OnPesquisar = [this](int p, const QDateTime& i, const QDateTime& f, int t) {
            pesquisas.push_back({p, i, f, t});
            origens.CreateDataSet();
            // Emptying first keeps a repeated search at two rows; without it the rows of the
            // earlier search could pile up.
            origens.EmptyDataSet();
            for (int cod : {100, 110}) {
                origens.Append();
                origens.FieldByName("CODIGO")->SetAsInteger(cod);
                origens.FieldByName("DOCUMENTO")->SetAsString(QString::number(cod));
                origens.Post();
            }
            // Leaves 100 as the current row after each search, so a test that wants 110 has to
            // move there itself.
            origens.First();
        };
        dlg->show();
    }

    std::shared_ptr<Util::ScriptedDialogs> dialogos = std::make_shared<Util::ScriptedDialogs>();
    Util::ScopedDialogs escopo{dialogos};
    testsupport::TestDatabase banco;
    TClientDataSet origens{"clntdtstImportador"};
    std::vector<Pesquisa> pesquisas;
    // Declared last so that it is destroyed first, before the dataset and the database session it
    // was built on.
    std::unique_ptr<TfrmNfeDevolucao> dlg;
};

QStringList textos(const Util::ScriptedDialogs& d)
{
    QStringList l;
    for (const auto& m : d.messages())
        l << m.texto;
    return l;
}

} // namespace

TEST_F(OrigemDialogoTeste, PesquisaNoPeriodoDoMesAtual)
{
    EXPECT_EQ(dlg->windowTitle(), "Tipo do Movimento");
    EXPECT_EQ(dlg->lblTituloPadrao->text(), "Informe os itens a serem importados");
    const QDate hoje = QDate::currentDate();
    EXPECT_EQ(dlg->cxdtdtInicio->date(), QDate(hoje.year(), hoje.month(), 1));
    // The default period runs from the first to the last day of the current month, for example 1
    // to 29 in February 2024.
    EXPECT_EQ(dlg->cxdtdtFim->date(), QDate(hoje.year(), hoje.month(), hoje.daysInMonth()));

    // No person chosen: the search asks for nobody.
    dlg->cxbtnPesquisar->click();
    ASSERT_EQ(pesquisas.size(), 1u);
    EXPECT_EQ(pesquisas[0].pessoa, 0);

    dlg->cxplstCliente->Escolher({10, "Maria", "SP"});
    dlg->cxdtdtInicio->setDate(QDate(2024, 5, 1));
    dlg->cxdtdtFim->setDate(QDate(2024, 5, 31));
    dlg->cxbtnPesquisar->click();
    ASSERT_EQ(pesquisas.size(), 2u);
    EXPECT_EQ(pesquisas[1].pessoa, 10);
    // The start is checked down to midnight, but for the end only the day is compared.
    EXPECT_EQ(pesquisas[1].inicio, QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
    EXPECT_EQ(pesquisas[1].fim.date(), QDate(2024, 5, 31));
    EXPECT_EQ(pesquisas[1].tipo, 0);
    EXPECT_EQ(dlg->cxgrdTitulos->Model()->rowCount(), 2);
    EXPECT_EQ(dlg->cxgrdTitulos->Rodape()->Texto("DOCUMENTO"), "2");

    // An empty end date: nothing happens.
    dlg->cxdtdtFim->setDate(dlg->cxdtdtFim->minimumDate());
    dlg->cxbtnPesquisar->click();
    EXPECT_EQ(pesquisas.size(), 2u);
}

TEST_F(OrigemDialogoTeste, OkPedeUmaOrigemEUmaNatureza)
{
    dlg->cxbtnOK->click();
    EXPECT_EQ(textos(*dialogos), QStringList{"Porfavor, selecione o item antes de prosseguir."});
    EXPECT_TRUE(dlg->isVisible());

    // The search leaves row 100 current, so the nature is now the one thing still lacking and its
    // message must be the one shown.
    dlg->cxbtnPesquisar->click();
    dialogos->clearRecords();
    dlg->cxbtnOK->click();
    EXPECT_EQ(textos(*dialogos), QStringList{"Por favor, selecione a natureza."});
    EXPECT_TRUE(dlg->isVisible());

    dlg->cxdblkpcmbxNatureza->Escolher({7, "DEVOLUÇÃO DE COMPRA", 5202, 6202});
    // Moves off the first row, so that a result of 110 proves the dialog took the current row and
    // not simply the first.
    origens.Locate("CODIGO", 110);
    dialogos->clearRecords();
    dlg->cxbtnOK->click();
    EXPECT_TRUE(dialogos->messages().empty());
    EXPECT_EQ(dlg->result(), Util::mrOk);
    EXPECT_EQ(dlg->CodMovimento, 110);
    EXPECT_EQ(dlg->CodNatureza(), 7);
    EXPECT_EQ(dlg->DesNatureza(), "DEVOLUÇÃO DE COMPRA");
    EXPECT_EQ(origens.FieldByName("CODIGO")->AsInteger(), 110) << "the chosen row stays current";
}
