/*
 * Exercises screen actions: error handling around their handlers, shortcuts and single creation of
 * MDI screens, permissions, and the navigator's buttons. SetMdiArea and SetPermissoes keep their
 * value beyond the call, so tests that use them reset it to null at the end. The dialog double dlg
 * and the dataset ds are inherited from the fixture.
 */
#include "host/forms/Guard.h"
#include "host/data/Exceptions.h"
#include "host/forms/Mdi.h"
#include "host/forms/Navegador.h"
#include "host/forms/Permissions.h"
#include "tests/forms/FormsFixture.h"
#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QVBoxLayout>

using FormsAcoes = FormsFixture;

TEST_F(FormsAcoes, GuardShowsErrorsSwallowsTheSilentAbortAndKeepsTheActionUsable)
{
    // mostra tells whether a message is expected. An exception of a foreign type, such as the int,
    // carries no text and gets the generic one.
    struct Caso { std::function<void()> fn; bool mostra; QString texto; };
    const Caso casos[] = {
        {[] { throw EVistroError("Erro ao arquivar NF-e: disco cheio"); }, true, "Erro ao arquivar NF-e: disco cheio"},
        {[] { throw std::runtime_error("falha"); }, true, "falha"},
        {[] { Abort(); }, false, {}},
        {[] { throw 42; }, true, "Erro inesperado."},
    };
    for (const Caso& c : casos) {
        // The messages are counted for each case, so earlier ones must go.
        dlg->clearRecords();
        QWidget tela;
        int vezes = 0;
        QAction* a = CriarAcao(&tela, "actnTeste", "Teste", [&] {
            ++vezes;
            c.fn();
        });
        a->trigger();
        // The second trigger shows that an exception doesn't leave the action unusable.
        a->trigger();
        EXPECT_EQ(vezes, 2);
        // One message for each trigger, or none after Abort. ASSERT stops here because the lines
        // below index the list.
        ASSERT_EQ(dlg->messages().size(), c.mostra ? 2u : 0u);
        if (c.mostra) {
            EXPECT_EQ(dlg->messages()[0].texto, c.texto);
            EXPECT_EQ(dlg->messages()[0].tipo, Util::mtError);
        }
    }
}

TEST_F(FormsAcoes, ShortcutFiresOnlyInTheActiveMdiChild)
{
    QMdiArea mdi;
    SetMdiArea(&mdi);
    int disparos[2] = {0, 0};
    QPointer<QWidget> telas[2];
    for (int i = 0; i < 2; ++i) {
        ExibirFormularioMDI<QWidget>(telas[i], [&, i] {
            auto* w = new QWidget();
            w->setObjectName(QStringLiteral("frmTela%1").arg(i));
            new QVBoxLayout(w);
            w->layout()->addWidget(new QLineEdit(w));
            // The handler outlives the loop iteration, so i is captured by value; disparos is
            // captured by reference and lives until the end of the test.
            CriarAcao(w, "actnAtalho", "Atalho", [&, i] { ++disparos[i]; }, QKeySequence("Ctrl+Shift+A"));
            return w;
        });
    }
    mdi.resize(800, 600);
    mdi.show();
    // Qt delivers shortcuts according to the active window, so sending keys earlier would make the
    // result random.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mdi));
    // Visiting 0, 1, 0 should give counts of 2 and 1; a shortcut that also fired in the inactive
    // screen would raise the other count.
    for (int alvo : {0, 1, 0}) {
        // The area wraps each screen in a sub-window, which is therefore the screen's parent.
        mdi.setActiveSubWindow(qobject_cast<QMdiSubWindow*>(telas[alvo]->parentWidget()));
        QWidget* campo = telas[alvo]->findChild<QLineEdit*>();
        campo->setFocus();
        QTest::keyClick(campo, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    }
    EXPECT_EQ(disparos[0], 2);
    EXPECT_EQ(disparos[1], 1);
    // The area is a local object, so the registered pointer must be dropped before it is
    // destroyed.
    SetMdiArea(nullptr);
}

TEST_F(FormsAcoes, MdiScreenIsNeverCreatedTwice)
{
    QMdiArea mdi;
    SetMdiArea(&mdi);
    QPointer<QWidget> campo;
    int criadas = 0;
    // Counts its calls, which shows whether the second request reused the screen or built another.
    auto criar = [&] {
        ++criadas;
        auto* w = new QWidget();
        w->setObjectName("frmUnica");
        return w;
    };
    QWidget* primeira = ExibirFormularioMDI<QWidget>(campo, criar);
    QWidget* segunda = ExibirFormularioMDI<QWidget>(campo, criar);
    EXPECT_EQ(primeira, segunda);
    EXPECT_EQ(criadas, 1);
    EXPECT_EQ(mdi.subWindowList().size(), 1);
    // Closed, the field clears and the next call builds it again.
    mdi.subWindowList().first()->close();
    // Deferred deletion needs an event loop, and none runs here, so the pending deletes are
    // delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(campo.isNull());
    ExibirFormularioMDI<QWidget>(campo, criar);
    EXPECT_EQ(criadas, 2);
    SetMdiArea(nullptr);
}

TEST_F(FormsAcoes, PermissionsPerFormAndAction)
{
    DbSession& db = Banco().adcnctnConexao();
    // User 1 is a supervisor without permission rows; user 2 has one granted and one denied row
    // below.
    db.Exec("INSERT INTO USUARIO (COD_USUARIO, LOGIN, SUPERVISOR) VALUES (1, 'chefe', 'S'), (2, 'caixa', 'N')");
    db.Exec("INSERT INTO USUARIO_PERMISSAO (COD_USUARIO, FORMULARIO, ACAO, PERMITIDO) VALUES "
            "(2, 'frmNfeCadastro', 'actnAlteraValorUnitario', 'S'), (2, 'frmNfeCadastro', 'actnEfetuaDesconto', 'N')");
    const auto chefe = TPermissoesUsuario::Carregar(db, 1);
    const auto caixa = TPermissoesUsuario::Carregar(db, 2);
    struct Caso { const IPermissoes* p; const char* acao; bool esperado; };
    // The supervisor is allowed without any row. For the other user the row decides, and an action
    // without a row is denied.
    for (const Caso& c : {Caso{chefe.get(), "actnEfetuaDesconto", true}, Caso{caixa.get(), "actnAlteraValorUnitario", true},
                          Caso{caixa.get(), "actnEfetuaDesconto", false}, Caso{caixa.get(), "actnNaoCadastrada", false}})
        EXPECT_EQ(c.p->Permitido("frmNfeCadastro", c.acao), c.esperado) << c.acao;

    // A screen's tag-1 actions take the flag; the others are always allowed.
    SetPermissoes(std::shared_ptr<IPermissoes>(TPermissoesUsuario::Carregar(db, 2)));
    QWidget tela;
    // The object name is what links the screen to the FORMULARIO column.
    tela.setObjectName("frmNfeCadastro");
    QAction* valor = CriarAcao(&tela, "actnAlteraValorUnitario", "Valor", {}, {}, 1);
    QAction* desconto = CriarAcao(&tela, "actnEfetuaDesconto", "Desconto", {}, {}, 1);
    QAction* livre = CriarAcao(&tela, "actnLog", "Log", {});
    AplicarPermissoes(&tela);
    EXPECT_TRUE(Permitido(valor));
    EXPECT_FALSE(Permitido(desconto));
    EXPECT_TRUE(Permitido(livre));
    // Applying permissions must not turn the action into a checkable one.
    EXPECT_FALSE(valor->isCheckable());
    SetPermissoes(nullptr);
}

TEST_F(FormsAcoes, NavigatorFollowsStateAndLock)
{
    TNavegador nav;
    nav.SetDataSet(&ds);
    // Reads the button afresh at each call, so it reflects the state after the preceding step.
    auto on = [&](TNavegador::Botao b) { return nav.Acao(b)->isEnabled(); };
    // The cursor starts on the first record, so there is nothing before it.
    EXPECT_FALSE(on(TNavegador::nbAnterior));
    EXPECT_TRUE(on(TNavegador::nbProximo));
    EXPECT_FALSE(on(TNavegador::nbGravar));
    nav.Acao(TNavegador::nbUltimo)->trigger();
    EXPECT_EQ(ds.RecNo(), 5);
    EXPECT_TRUE(on(TNavegador::nbAnterior));
    ds.Edit();
    EXPECT_TRUE(on(TNavegador::nbGravar));
    EXPECT_FALSE(on(TNavegador::nbInserir));
    // Cancelling returns to browse state, which the read-only checks below start from.
    nav.Acao(TNavegador::nbCancelar)->trigger();
    EXPECT_EQ(ds.State(), dsBrowse);
    ds.SetReadOnly(true);
    EXPECT_FALSE(on(TNavegador::nbInserir));
    EXPECT_FALSE(on(TNavegador::nbExcluir));
    // Moving stays possible under the lock. nbUltimo is off because the cursor has been on the
    // last record, 5, since the earlier jump.
    EXPECT_TRUE(on(TNavegador::nbPrimeiro));
    EXPECT_FALSE(on(TNavegador::nbUltimo));
}
