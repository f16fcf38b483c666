// The invoicing wizard driven through its widgets from the controller, on one database.
#include "NfeFixture.h"
#include "host/config/Configuracao.h"
#include "host/forms/Grade.h"
#include "host/forms/Permissions.h"
#include "host/forms/Popup.h"
#include "nfe/screens/Nfe.Controlador.h"
#include "nfe/screens/Nfe.Faturamento.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

// Codes of two FORMA_PAGAMENTO rows inserted in SetUpTestSuite. Cash has TIPO_FORMA_PAGAMENTO 0
// and the other 1, and it is the type 1 form that makes the wizard question the customer's credit.
constexpr int cDinheiro = 1, cCrediario = 5;

// The tests share one database, so rows written by one are still there for the next. Each test
// works on NF-e of its own, and a limit or overdue title changed on customer 10 has to be put back
// before the test ends.
class FaturamentoTeste : public ::testing::Test {
protected:
    // Static because the framework builds a new fixture object for each test, while the database
    // has to outlive them all.
    static NfeBanco* banco;
    static void SetUpTestSuite()
    {
        banco = new NfeBanco();
        for (const char* sql : {
                 "INSERT INTO FORMA_PAGAMENTO (COD_FORMA_PAGAMENTO, DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO) VALUES"
                 " (1, 'DINHEIRO', 0), (5, 'CREDIÁRIO', 1), (-2, 'CHEQUE', 0), (-3, 'CHEQUE PRÉ', 1), (-4, 'BOLETO', 1)",
                 "INSERT INTO BANCO (COD_BANCO, DES_BANCO) VALUES (341, 'ITAÚ')",
                 "INSERT INTO CONTA_BANCO (COD_CONTA_BANCO, COD_BANCO, DES_NUMERO_CC) VALUES (7, 341, '1234-5')",
                 "INSERT INTO CONTA_CARTEIRA (COD_CONTA_CARTEIRA, COD_CONTA_BANCO, DES_CARTEIRA) VALUES (70, 7, '109')",
                 "UPDATE CLIENTE SET STATUS = 0, LIMITE_CREDITO = 1000 WHERE COD_CLIENTE = 10",
             })
            banco->exec(sql);
        banco->criarSupervisor();
        SetPermissoes(std::make_shared<TPermissoesFixas>(false));
    }
    static void TearDownTestSuite()
    {
        // The permissions are global state set for this suite, so they are withdrawn here together
        // with the database.
        SetPermissoes(nullptr);
        delete banco;
        banco = nullptr;
    }
    // mostrou() searches the recorded messages, so the record starts empty for each test. Tests
    // that run several cases clear it again between them.
    void SetUp() override { banco->dialogos->clearRecords(); }

    // An NF-e of 400.00 for person 10 with the instalments (payment form, value).
    int nfe(const std::vector<std::pair<int, const char*>>& parcelas, int pessoa = 10)
    {
        const int cod = banco->novaNfe(0);
        // The total is 400 whatever instalments are passed. They must add up to 400 for the wizard
        // to leave the instalments page, as 100 + 100 + 150 + 50 does.
        banco->exec("UPDATE MOVIMENTO SET VAL_MOVIMENTO = 400, COD_PESSOA = :P WHERE COD_MOVIMENTO = :C",
                    {{"P", pessoa}, {"C", cod}});
        int seq = 0;
        for (const auto& [forma, valor] : parcelas) {
            ++seq;
            // The key is built from the NF-e code and the sequence: instalment 2 of NF-e 12 gets
            // 1202, unique while an NF-e has fewer than 100 instalments. The sequence is also the
            // day in January 2030, so a list longer than 31 would give an invalid date.
            banco->exec("INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO, SEQUENCIA,"
                        " COD_FORMA_PAGAMENTO, DATA_PREVISAO, VALOR) VALUES (:I, :C, :S, :F, :D, :V)",
                        {{"I", cod * 100 + seq}, {"C", cod}, {"S", seq}, {"F", forma},
                         {"D", QDateTime(QDate(2030, 1, seq), QTime(0, 0))}, {"V", QString(valor)}});
        }
        return cod;
    }
    // Types into the editor as a user does, then leaves it.
    static void digitar(QLineEdit* e, const char* texto)
    {
        QTest::keyClicks(e, texto);
        // The simulated keys neither press Enter nor move the focus, so the signal that ends the
        // editing is raised by hand.
        Q_EMIT e->editingFinished();
    }
    // Finds the button by object name, which must exist in the window. click() does nothing on a
    // disabled button, so tests read the page afterwards to learn whether the wizard moved.
    static void clicar(QObject* w, const char* nome) { w->findChild<QPushButton*>(nome)->click(); }
    static TfrmNfeWizard& wiz(QObject* w) { return *static_cast<TfrmNfeWizard*>(w); }
    // Runs the wizard for the NF-e with a driver; returns what the controller reported.
    // With aSupervisor a supervisor's login follows the wizard's window.
    bool faturar(int cod, std::function<void(TfrmNfeWizard&)> driver, bool aSupervisor = false)
    {
        // The window handler is queued first because ExibirFaturamento opens the wizard and the
        // driver runs inside that call. Drivers may therefore capture the test's locals by
        // reference. The mrCancel returned here does not decide the outcome: a driver that
        // completed the invoicing still gets true from faturar().
        banco->dialogos->QueueWindow("frmNfeWizard", [driver](QObject* w) {
            driver(wiz(w));
            return Util::mrCancel;
        });
        // Queued after the wizard because the login opens later, while the driver is still
        // clicking inside the wizard.
        if (aSupervisor)
            banco->dialogos->QueueWindow("frmLogin", [](QObject* j) {
                j->findChild<QLineEdit*>("edtUsuario")->setText("sup");
                j->findChild<QLineEdit*>("edtSenha")->setText("segredo");
                return Util::mrOk;
            });
        return TNfe::getInstance()->ExibirFaturamento(cod);
    }
    // Binds cod to :C, so the query passed in has to name the NF-e by that parameter.
    int valor(const QString& sql, int cod) { return banco->valor(sql, {{"C", cod}}).toInt(); }
    bool mostrou(const QString& trecho)
    {
        for (const auto& m : banco->dialogos->messages())
            if (m.texto.contains(trecho))
                return true;
        return false;
    }
};
NfeBanco* FaturamentoTeste::banco = nullptr;

// Credit checks before leaving the instalments: which NF-e are checked, and what each answer does.
TEST_F(FaturamentoTeste, CreditoDoClienteAntesDeSairDoParcelamento)
{
    // With a limit of 300, an NF-e of 400 exceeds it in all three cases. What separates them is
    // the payment form and the answers given.
    banco->exec("UPDATE CLIENTE SET LIMITE_CREDITO = 300 WHERE COD_CLIENTE = 10");
    const struct {
        const char* caso;
        std::vector<std::pair<int, const char*>> parcelas;
        std::vector<int> respostas;  // message answers in order
        bool senha;                  // a supervisor logs in
        int passo;                   // where the wizard stands afterwards
        const char* mensagem;
    } casos[] = {
        {"à vista não é verificada", {{cDinheiro, "400"}}, {}, false, TfrmNfeWizard::pProcessamento, nullptr},
        {"a prazo acima do limite, sem liberação", {{cCrediario, "200"}, {cCrediario, "200"}}, {Util::mrNo}, false,
         TfrmNfeWizard::pParcelamento, "limite de crédito"},
        {"a prazo acima do limite, liberada", {{cCrediario, "400"}}, {Util::mrYes}, true, TfrmNfeWizard::pProcessamento,
         "limite de crédito"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        banco->dialogos->clearRecords();
        // The answers must be waiting before the wizard opens, since the questions come up during
        // the click on the advance button.
        for (int r : c.respostas)
            banco->dialogos->QueueMessageResult(r);
        // Stays -1 if the wizard's window does not open and the driver is not run.
        int passo = -1;
        faturar(nfe(c.parcelas), [&](TfrmNfeWizard& w) {
            clicar(&w, "cxbtnAvancar");
            passo = w.PaginaAtual();
        }, c.senha);
        EXPECT_EQ(passo, c.passo);
        EXPECT_EQ(c.mensagem != nullptr, c.mensagem && mostrou(c.mensagem));
        // An answer left in the queue would mean that an expected question was not asked.
        EXPECT_EQ(banco->dialogos->pendingAnswers(), 0);
    }
    // Restores the limit so that later tests can sell 400 on credit to customer 10 without a
    // question.
    banco->exec("UPDATE CLIENTE SET LIMITE_CREDITO = 1000 WHERE COD_CLIENTE = 10");
}

TEST_F(FaturamentoTeste, ClienteSemCadastroEhInativoETitulosEmAtrasoPedemLiberacao)
{
    // Person 11 has its CLIENTE row removed: it counts as inactive.
    banco->exec("DELETE FROM CLIENTE WHERE COD_CLIENTE = 11");
    int passo = -1;
    banco->dialogos->QueueMessageResult(Util::mrNo);
    faturar(nfe({{cCrediario, "400"}}, 11), [&](TfrmNfeWizard& w) {
        clicar(&w, "cxbtnAvancar");
        passo = w.PaginaAtual();
    });
    EXPECT_EQ(passo, TfrmNfeWizard::pParcelamento);
    EXPECT_TRUE(mostrou("O cliente selecionado está inativo. Deseja continuar?"));

    // Drops the inactive customer message, so the check at the end sees just what the second run
    // showed.
    banco->dialogos->clearRecords();
    // An open title of customer 10 due in 2001. The limit is 1000 here, so the sale of 400 is
    // stopped by the delay and not by the amount.
    banco->exec("INSERT INTO TITULO (COD_TITULO, COD_EMPRESA, TIPO, COD_PESSOA, DATA_VENCIMENTO, VALOR_NOMINAL, STATUS)"
                " VALUES (900, 1, 0, 10, '2001-01-01 00:00:00', 50, 0)");
    banco->dialogos->QueueMessageResult(Util::mrNo);
    faturar(nfe({{cCrediario, "400"}}), [&](TfrmNfeWizard& w) {
        clicar(&w, "cxbtnAvancar");
        passo = w.PaginaAtual();
    });
    // Removed before the checks, because an overdue title would raise the same question in other
    // tests that sell on credit to customer 10.
    banco->exec("DELETE FROM TITULO WHERE COD_TITULO = 900");
    EXPECT_EQ(passo, TfrmNfeWizard::pParcelamento);
    EXPECT_TRUE(mostrou("título(s) em atraso"));
}

// The sum must match to the cent in both directions: 200 + 199.99 = 399.99 is too little and 200 +
// 200.01 = 400.01 too much for a total of 400. Cash is used so that no credit question interferes.
TEST_F(FaturamentoTeste, ParcelasTemQueSomarOTotal)
{
    const struct {
        const char* segunda;
        const char* mensagem;
    } casos[] = {{"199.99", "não pode ser menor que o valor total"}, {"200.01", "Valor Total das Parcelas: 400,01"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.segunda);
        banco->dialogos->clearRecords();
        int passo = -1;
        const int cod = nfe({{cDinheiro, "200"}, {cDinheiro, "200"}});
        banco->exec("UPDATE MOVIMENTO_FINANCEIRO SET VALOR = :V WHERE COD_MOVIMENTO = :C AND SEQUENCIA = 2",
                    {{"V", QString(c.segunda)}, {"C", cod}});
        EXPECT_FALSE(faturar(cod, [&](TfrmNfeWizard& w) {
            clicar(&w, "cxbtnAvancar");
            passo = w.PaginaAtual();
        }));
        EXPECT_EQ(passo, TfrmNfeWizard::pParcelamento);
        EXPECT_TRUE(mostrou(c.mensagem));
        EXPECT_EQ(valor("SELECT PROCESSADO FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", cod), 0);
    }
}

// Cheque and boleto instalments: both steps, two cheques required, then one transaction.
TEST_F(FaturamentoTeste, ChequesEBoletoAteOFaturamento)
{
    // Forms -2 and -3 both call for a cheque although one is of type 0 and the other of type 1,
    // hence two cheques. Even the whole 400 is below the limit of 1000, so no credit question
    // appears.
    const int cod = nfe({{-2, "100"}, {-3, "100"}, {-4, "150"}, {cDinheiro, "50"}});
    const bool faturada = faturar(cod, [&](TfrmNfeWizard& w) {
        TdtmdlNFe& d = *TNfe::getInstance()->DataModulo();
        clicar(&w, "cxbtnAvancar");
        // A failed ASSERT inside the lambda leaves the driver but not the test, so the checks
        // after faturar() still run.
        ASSERT_EQ(w.PaginaAtual(), TfrmNfeWizard::pCheque);
        EXPECT_EQ(w.QuantidadeCheque(), 2);
        EXPECT_TRUE(w.PassoHabilitado(TfrmNfeWizard::pBoleto));

        // Enters one cheque through the widgets. While it is being edited, saving is enabled and
        // including another is not. No value is typed, because the cheque takes it from its
        // instalment.
        auto lancar = [&](int numero) {
            w.actnIncluirCheque->trigger();
            EXPECT_TRUE(w.actnSalvarCheque->isEnabled());
            EXPECT_FALSE(w.actnIncluirCheque->isEnabled());
            w.cxdbplstBanco->Escolher(w.cxdbplstBanco->Pesquisar("ita").at(0));
            digitar(w.edtAgencia, "0001");
            digitar(w.edtConta, "9988-1");
            w.edtNumeroCheque->setValue(numero);
            // setValue() does not emit editingFinished, so the signal is raised by hand, as for
            // the protest days further down.
            Q_EMIT w.edtNumeroCheque->editingFinished();
            w.actnSalvarCheque->trigger();
        };
        lancar(501);
        // One of two cheques is entered, so advancing must be refused with a message and leave the
        // page as it is.
        clicar(&w, "cxbtnAvancar");
        EXPECT_EQ(w.PaginaAtual(), TfrmNfeWizard::pCheque);
        EXPECT_TRUE(mostrou("Todos os cheques devem ser lançados."));
        lancar(502);
        // Both required cheques exist now, so a third cannot be started.
        EXPECT_FALSE(w.actnIncluirCheque->isEnabled());
        clicar(&w, "cxbtnAvancar");
        ASSERT_EQ(w.PaginaAtual(), TfrmNfeWizard::pBoleto);
        w.cbxContaCarteira->setCurrentIndex(w.cbxContaCarteira->findData(70));
        // Changing the index from code does not emit activated, the signal of a choice made by the
        // user.
        Q_EMIT w.cbxContaCarteira->activated(w.cbxContaCarteira->currentIndex());
        w.edtDiasProtesto->setValue(5);
        Q_EMIT w.edtDiasProtesto->editingFinished();
        clicar(&w, "cxbtnAvancar");
        ASSERT_EQ(w.PaginaAtual(), TfrmNfeWizard::pProcessamento);
        EXPECT_EQ(d.clntdtstCheque.RecordCount(), 2);
        // This second kind of advance, from the processing page, is the one that writes to the
        // database. Until then the cheques are held in the client dataset.
        clicar(&w, "cxbtnAvancar");
        EXPECT_EQ(w.PaginaAtual(), TfrmNfeWizard::pConclusao);
        EXPECT_FALSE(w.cxbtnCancelar->isEnabled());
    });
    EXPECT_TRUE(faturada);
    EXPECT_EQ(banco->valor("SELECT PROCESSADO FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toString(), "S");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM MOVIMENTO_FINANCEIRO WHERE COD_MOVIMENTO = :C", cod), 4);
    // One title for each instalment, cash included.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM TITULO_MOVIMENTO WHERE COD_MOVIMENTO = :C", cod), 4);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM MOVIMENTO_CHEQUE WHERE COD_MOVIMENTO = :C AND COD_BANCO = 341"
                    " AND COD_PESSOA = 10 AND NUMERO IN (501, 502)", cod), 2);
    // 100 + 100 from the two cheque instalments.
    EXPECT_EQ(valor("SELECT SUM(VALOR) FROM MOVIMENTO_CHEQUE WHERE COD_MOVIMENTO = :C", cod), 200);
    EXPECT_EQ(valor("SELECT DIAS_PROTESTO FROM MOVIMENTO_BOLETO WHERE COD_MOVIMENTO = :C AND COD_CONTA_CARTEIRA = 70",
                    cod), 5);
    // The chosen wallet must reach the instalment row as well as MOVIMENTO_BOLETO.
    EXPECT_EQ(valor("SELECT COD_CONTA_CARTEIRA FROM MOVIMENTO_FINANCEIRO WHERE COD_MOVIMENTO = :C"
                    " AND COD_FORMA_PAGAMENTO = -4", cod), 70);
}

TEST_F(FaturamentoTeste, FalhaDoFaturamentoDesfazTudoEMantemOPasso)
{
    const int cod = nfe({{cDinheiro, "400"}});
    // A title already linked makes the host's invoicing refuse.
    banco->exec("INSERT INTO TITULO (COD_TITULO, COD_EMPRESA, TIPO, COD_PESSOA, VALOR_NOMINAL, STATUS) VALUES (901, 1, 0, 10, 1, 0)");
    banco->exec("INSERT INTO TITULO_MOVIMENTO (COD_TITULO, COD_MOVIMENTO) VALUES (901, :C)", {{"C", cod}});
    int passo = -1;
    const bool faturada = faturar(cod, [&](TfrmNfeWizard& w) {
        TdtmdlNFe& d = *TNfe::getInstance()->DataModulo();
        // Moves the due date from 2030-01-01 to 2031-05-05 so that the processing has a change to
        // write. Without it, a rollback could not be told from nothing having been written.
        d.clntdtstParcelamento.First();
        d.clntdtstParcelamento.Edit();
        d.clntdtstParcelamento.FieldByName("DATA_VENCIMENTO")->SetAsDateTime(QDateTime(QDate(2031, 5, 5), QTime(0, 0)));
        d.clntdtstParcelamento.Post();
        clicar(&w, "cxbtnAvancar");
        // The first click reaches the processing page and this one attempts the invoicing, which
        // is refused and leaves the wizard there.
        clicar(&w, "cxbtnAvancar");
        passo = w.PaginaAtual();
    });
    banco->exec("DELETE FROM TITULO_MOVIMENTO WHERE COD_TITULO = 901");
    EXPECT_FALSE(faturada);
    EXPECT_EQ(passo, TfrmNfeWizard::pProcessamento);
    EXPECT_TRUE(mostrou("já foi faturado"));
    // The instalment written before the refusal was rolled back with it.
    EXPECT_EQ(banco->valor("SELECT DATA_PREVISAO FROM MOVIMENTO_FINANCEIRO WHERE COD_MOVIMENTO = :C", {{"C", cod}})
                  .toDateTime().date(), QDate(2030, 1, 1));
    EXPECT_EQ(valor("SELECT COUNT(*) FROM MOVIMENTO_FINANCEIRO WHERE COD_MOVIMENTO = :C", cod), 1);
}

// After one instalment is edited, what is left of the 400 is split evenly among the others, cut to
// cents. With 100.01 fixed, 299.99 / 3 gives 99.99 each and 0.02 over. The last instalment takes
// it and becomes 100.01. When the last is the edited one, the remainder goes to the one before it,
// the third.
TEST_F(FaturamentoTeste, ReajusteDasParcelasPoeORestoNaUltimaOuNaPenultima)
{
    const struct {
        int editada;
        std::vector<const char*> esperado;
    } casos[] = {{2, {"99.99", "100.01", "99.99", "100.01"}}, {4, {"99.99", "99.99", "100.01", "100.01"}}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.editada);
        std::vector<Currency> valores;
        faturar(nfe({{cCrediario, "100"}, {cCrediario, "100"}, {cCrediario, "100"}, {cCrediario, "100"}}),
                [&](TfrmNfeWizard& w) {
                    TClientDataSet& p = TNfe::getInstance()->DataModulo()->clntdtstParcelamento;
                    // Turns on the recalculation of the other instalments, which must be active
                    // before the value is edited.
                    w.cxchckbxCalcularParcelas->setChecked(true);
                    p.SetRecNo(c.editada);
                    w.edtValorParcela->setValue(100.01);
                    Q_EMIT w.edtValorParcela->editingFinished();
                    // The recalculation touches the other rows, yet the cursor must come back to
                    // the row the user was editing.
                    EXPECT_EQ(p.RecNo(), c.editada);
                    for (p.First(); !p.Eof(); p.Next())
                        valores.push_back(p.FieldByName("VALOR")->AsCurrency());
                });
        // Stops here on a wrong count, since the loop below indexes four elements.
        ASSERT_EQ(valores.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(valores[i], Currency::fromString(c.esperado[i])) << i;
    }
}

TEST_F(FaturamentoTeste, VoltarDosChequesPerguntaEDescartaOsCheques)
{
    faturar(nfe({{-3, "400"}}), [&](TfrmNfeWizard& w) {
        TClientDataSet& cheques = TNfe::getInstance()->DataModulo()->clntdtstCheque;
        clicar(&w, "cxbtnAvancar");
        ASSERT_EQ(w.PaginaAtual(), TfrmNfeWizard::pCheque);
        // The NF-e has no boleto instalment, so that step stays disabled.
        EXPECT_FALSE(w.PassoHabilitado(TfrmNfeWizard::pBoleto));
        w.actnIncluirCheque->trigger();
        // The include action has put the dataset into insertion, so its fields can be filled
        // directly without the widgets. One text serves all four, being valid as a number and also
        // the code of the bank inserted for the suite.
        for (const char* campo : {"DES_AGENCIA", "DES_NUMERO_CC", "NUMERO", "COD_BANCO"})
            cheques.FieldByName(campo)->SetAsString("341");
        cheques.Post();
        // Answering no keeps both the page and the cheque. Answering yes to the same question goes
        // back and empties the dataset.
        banco->dialogos->QueueMessageResult(Util::mrNo);
        clicar(&w, "cxbtnVoltar");
        EXPECT_EQ(w.PaginaAtual(), TfrmNfeWizard::pCheque);
        EXPECT_EQ(cheques.RecordCount(), 1);
        banco->dialogos->QueueMessageResult(Util::mrYes);
        clicar(&w, "cxbtnVoltar");
        EXPECT_EQ(w.PaginaAtual(), TfrmNfeWizard::pParcelamento);
        EXPECT_TRUE(cheques.IsEmpty());
    });
    EXPECT_TRUE(mostrou("As informações dos cheques serão perdidas. Deseja continuar?"));
}

} // namespace
