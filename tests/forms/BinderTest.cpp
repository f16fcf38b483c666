/*
 * Tests the binding between editors and dataset fields in both directions: typed text goes through
 * the field's rule into the dataset, and field changes, cursor moves and refusals come back to the
 * editors. Focus requests from a field are covered as well.
 */
#include "host/forms/FieldLink.h"
#include "host/data/Exceptions.h"
#include "tests/forms/FormsFixture.h"
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Binds two editors to record 1 (QTD 1, NOME "Item 1") and gives QTD a rule with a side effect on
// NOME, so one assignment can be accepted, refused with a message or dropped silently.
class BinderTest : public FormsFixture {
protected:
    void SetUp() override
    {
        FormsFixture::SetUp();
        // QTD's rule: 0 is refused, 99 aborts silently, anything else sets NOME.
        ds.FieldByName("QTD")->OnValidate = [this](TField& f) {
            if (f.AsInteger() == 0)
                throw EVistroError("Quantidade inválida.");
            if (f.AsInteger() == 99)
                Abort();
            ds.FieldByName("NOME")->SetAsString(QStringLiteral("Qtd %1").arg(f.AsInteger()));
        };
        qtd = new QLineEdit(&janela);
        nome = new QLineEdit(&janela);
        binder.Vincular(qtd, ds, "QTD");
        binder.Vincular(nome, ds, "NOME");
    }

    // What leaving the editor after typing does.
    void digitar(QLineEdit* e, const QString& texto)
    {
        // With everything selected, the typed keys replace the old text instead of adding to it.
        e->selectAll();
        QTest::keyClicks(e, texto);
        // Focus never really leaves the editor here, so the signal that triggers the store is
        // emitted by hand.
        emit e->editingFinished();
    }

    QWidget janela;
    QLineEdit* qtd = nullptr;
    QLineEdit* nome = nullptr;
    // Declared last and so destroyed first, while janela and its child editors still exist.
    TBinder binder;
};

} // namespace

TEST_F(BinderTest, TypingRunsTheRuleAndItsCascadeReachesTheOtherEditor)
{
    digitar(qtd, "7");
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(ds.FieldByName("QTD")->AsInteger(), 7);
    EXPECT_EQ(ds.FieldByName("NOME")->AsString(), "Qtd 7");
    EXPECT_EQ(nome->text(), "Qtd 7");
    EXPECT_TRUE(dlg->messages().empty());
}

TEST_F(BinderTest, RefusedAssignmentIsShownAndTheEditorGoesBack)
{
    struct Caso { QString texto; size_t mensagens; };
    // The rule refuses 0 with a message and drops 99 silently; abc isn't an integer, so it fails
    // at conversion. Each time field and editor must both return to 1.
    for (const Caso& c : {Caso{"0", 1}, Caso{"99", 0}, Caso{"abc", 1}}) {
        dlg->clearRecords();
        digitar(qtd, c.texto);
        EXPECT_EQ(ds.FieldByName("QTD")->AsInteger(), 1) << c.texto.toStdString();
        EXPECT_EQ(ds.FieldByName("NOME")->AsString(), "Item 1");
        EXPECT_EQ(qtd->text(), "1");
        EXPECT_EQ(dlg->messages().size(), c.mensagens) << c.texto.toStdString();
    }
    // Records are cleared on each turn, so this message comes from the abc case. The empty test
    // avoids calling back() on an empty list.
    EXPECT_EQ(dlg->messages().empty() ? QString() : dlg->messages().back().texto,
              QString("'abc' não é um valor inteiro válido."));
}

TEST_F(BinderTest, ReadOnlyDatasetRefusesEveryWrite)
{
    ds.SetReadOnly(true);
    EXPECT_TRUE(qtd->isReadOnly());
    qtd->setText("5");
    // setText doesn't emit textEdited, so the signal is sent by hand to imitate an edit despite
    // the lock.
    emit qtd->textEdited("5");
    // QTD was bound first in SetUp, so its link is at the front.
    TFieldLink* link = binder.Links().front();
    EXPECT_FALSE(link->Gravar());
    EXPECT_EQ(ds.FieldByName("QTD")->AsInteger(), 1);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(qtd->text(), "1");
    ds.SetReadOnly(false);
    EXPECT_FALSE(qtd->isReadOnly());
}

TEST_F(BinderTest, EditorsFollowTheCursor)
{
    ds.Last();
    EXPECT_EQ(qtd->text(), "5");
    EXPECT_EQ(nome->text(), "Item 5");
}

TEST_F(BinderTest, PostsAtOnceComboStoresAndPosts)
{
    auto* combo = new QComboBox(&janela);
    combo->addItem("A", "A");
    combo->addItem("B", "B");
    // The last argument makes a choice post at once, so the dataset is back in browse state with
    // one recorded change.
    binder.Vincular(combo, ds, "GRUPO", true);
    EXPECT_EQ(combo->currentText(), "A");
    combo->setCurrentIndex(1);
    // Qt emits activated only for a user's choice, not for setCurrentIndex.
    emit combo->activated(1);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("GRUPO")->AsString(), "B");
    EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST_F(BinderTest, FocusRequestReachesTheEditorOnAHiddenPage)
{
    QWidget tela;
    auto* l = new QVBoxLayout(&tela);
    auto* abas = new QTabWidget(&tela);
    l->addWidget(abas);
    auto* p1 = new QWidget();
    auto* p2 = new QWidget();
    auto* outro = new QLineEdit(p1);
    auto* alvo = new QLineEdit(p2);
    abas->addTab(p1, "Um");
    abas->addTab(p2, "Dois");
    binder.Vincular(alvo, ds, "OBS");
    binder.Vincular(outro, ds, "GRUPO");
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tela));
    tela.activateWindow();
    // Focus starts elsewhere, so finding it on alvo later is due to the request.
    outro->setFocus();
    // The lookup ignores the case of the field name.
    EXPECT_EQ(binder.Editor(ds, "obs"), alvo);
    ds.FieldByName("OBS")->FocusControl();
    // A widget on a hidden page can't hold focus, so the tab has to change first.
    EXPECT_EQ(abas->currentIndex(), 1);
    // Focus may arrive through the event loop, hence the wait of up to one second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alvo->hasFocus(); }, 1000));
}
