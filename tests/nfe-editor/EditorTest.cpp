// The NF-e editing window on the demo database, driven through its widgets and actions with
// scripted dialogs. The controller is a process-wide singleton whose engine lives on the
// connection it was created on, so one database serves the whole suite; each case makes its
// own NF-e.
#include "host/util/Senha.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/forms/Grade.h"
#include "host/forms/Guard.h"
#include "host/forms/Permissions.h"
#include "host/forms/Popup.h"
#include "host/services/Login.h"
#include "host/util/Dbutil.h"
#include "host/util/ScriptedDialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/screens/Nfe.Cadastro.h"
#include "nfe/screens/Nfe.Controlador.h"
#include "tests/common/TestDatabase.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

namespace {

// Builds amounts from decimal text, so expected values such as 108.55 do not pass through a
// double.
Currency C(const char* t) { return Currency::fromString(QString::fromLatin1(t)); }

// Database, scripted dialogs and dialog scope are static and shared by the suite, while gtest
// still builds a new fixture object for each case. Anything a case changes in the window, the
// permissions or the configuration therefore reaches the next one unless the case or SetUp puts it
// back.
class EditorTeste : public ::testing::Test {
protected:
    static inline testsupport::TestDatabase* db = nullptr;
    static inline std::shared_ptr<Util::ScriptedDialogs> dialogos;
    static inline Util::ScopedDialogs* escopo = nullptr;

    // Runs before the first fixture object exists, so the database is there when the member c
    // first asks for the controller. The dialogs are replaced first, and messages that offer just
    // OK are answered without a queued result; questions with a choice still need one from the
    // case.
    static void SetUpTestSuite()
    {
        dialogos = std::make_shared<Util::ScriptedDialogs>();
        escopo = new Util::ScopedDialogs(dialogos);
        dialogos->SetAnswerOkMessages(true);
        TConfiguracao& cfg = TConfiguracao::GetInstance();
        cfg.Limpar();
        cfg.CodEmpresa = 1;
        cfg.UFEmpresa = "SP";
        cfg.CodFuncionarioLogado = 1;
        cfg.TipoTributacao = 0;
        db = new testsupport::TestDatabase(true);
        // The supervisor row stores the salt next to the hash made with it. loginSupervisor types
        // the plain password, so the login succeeds only while both sides use the same text and
        // hash function.
        const QString sal = Util::NovoSalt();
        db->conexao().ExecutarComando(
            "INSERT INTO USUARIO (COD_USUARIO, LOGIN, NOME, SENHA_HASH, SENHA_SALT, SUPERVISOR, ATIVO, COD_FUNCIONARIO)"
            " VALUES (90, 'sup', 'Supervisor', :H, :S, 'S', 'S', 1)",
            true, {{"H", Util::HashSenha("segredo", sal)}, {"S", sal}});
        // A transfer nature, for the transfer price of the product list.
        db->conexao().ExecutarComando(
            "INSERT INTO CFOP (COD_CFOP, CFOP, DES_CFOP) VALUES (5152, '5.152', 'TRANSFERÊNCIA'),"
            " (6152, '6.152', 'TRANSFERÊNCIA')", true);
        // The nature refers to both CFOP codes inserted just above, so those rows have to come
        // first.
        db->conexao().ExecutarComando(
            "INSERT INTO NATUREZA_LANCAMENTO (COD_NATUREZA, DES_NATUREZA, TIPO, COD_CFOP, COD_CFOP_FORA_UF)"
            " VALUES (9, 'TRANSFERÊNCIA', 1, 5152, 6152)", true);
        TLogin::GetInstance().SetBanco(&db->session());
        SetPermissoes(std::make_shared<TPermissoesFixas>(true));
    }
    // The window goes first, while the permissions, the login session and the database it may
    // still use are in place. Permissions and login are then detached before the database is
    // deleted, and the dialog scope goes last so that the teardown itself still runs under
    // scripted dialogs.
    static void TearDownTestSuite()
    {
        if (auto* t = TNfe::getInstance()->Cadastro())
            delete t;
        SetPermissoes(nullptr);
        TLogin::GetInstance().SetBanco(nullptr);
        delete db;
        db = nullptr;
        delete escopo;
        escopo = nullptr;
    }
    // Records are cleared so that counts of messages start at zero in each case. The sending mode
    // must be reset as well: the queue case, for one, ends with mode 2, in which validating does
    // nothing.
    void SetUp() override
    {
        dialogos->clearRecords();
        TConfiguracao::GetInstance().ModoEnvioNFe = 0;
        TConfiguracao::GetInstance().TipoTributacao = 0;
    }

    // Bound anew for each fixture object, but to the same controller. The engine is fetched
    // through it on each call instead of being kept in the fixture.
    TNfe& c = *TNfe::getInstance();
    TdtmdlNFe& motor() { return *c.DataModulo(); }

    void exec(const QString& sql, const QVariantMap& v = {}) { db->conexao().ExecutarComando(sql, true, v); }
    QVariant valor(const QString& sql, const QVariantMap& v = {}) { return db->session().Scalar(sql, v); }

    // An NF-e of the demo customer with items of (product, quantity, price); its code.
    int novaNfe(int status, std::vector<std::tuple<int, const char*, const char*>> itens = {{1, "2", "39.90"}},
                const QString& estoque = "N", int natureza = 1)
    {
        // A generated code gives each NF-e its own key, so cases can share the database. The
        // MOVIMENTO row takes the status and the stock flag that the cases vary, and the NFE row
        // shares its key and starts with sending status 0, the value that later means nothing was
        // queued.
        const int cod = db->conexao().GerarCodigo("COD_MOVIMENTO");
        exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, COD_FUNCIONARIO, COD_PLANO_PARCELAMENTO,"
             " DES_PLANO_PARCELAMENTO, NUMERO_DOC, PROCESSADO, TIPO_DOCUMENTO, ORIGEM, COD_TDF, STATUS, DATA_EMISSAO,"
             " DATA_LANCAMENTO, COD_NATUREZA, COD_CFOP, TIPO_OPERACAO, ESTOQUE_PROCESSADO)"
             " VALUES (:C, 1, 1, 1, -1, 'Personalizado', '00000', 'N', 3, 3, 30, :S, :D, :D, :N, 5102, 1, :E)",
             {{"C", cod}, {"S", status}, {"D", QDateTime(QDate(2024, 3, 5), QTime(0, 0))}, {"E", estoque},
              {"N", natureza}});
        exec("INSERT INTO NFE (COD_MOVIMENTO, IND_OPER, COD_SERIE_NF, SER, DT_E_S, IND_PGTO, IND_FRT, DES_NATUREZA,"
             " COD_CFOP, ID_DEST, IND_IE_DEST, IND_FINAL, STATUS_ENVIO_NFE)"
             " VALUES (:C, 1, 1, '1', :D, 0, 3, 'VENDA DE MERCADORIA', 5102, 0, 2, 'S', 0)",
             {{"C", cod}, {"D", QDateTime(QDate(2024, 3, 5), QTime(10, 0))}});
        int seq = 0;
        Currency total;
        // Each line is rounded to two places before it is added, so the header total equals the
        // sum of the stored VAL_TOTAL values. The default item gives 2 x 39.90 = 79.80. With an
        // empty list the loop does not run and the header is written with zero.
        for (const auto& [produto, qtde, preco] : itens) {
            total += (C(qtde) * C(preco)).roundTo(2);
            const int item = db->conexao().GerarCodigo("COD_MOVIMENTO_ITEM");
            // Every item starts with code 201 and filled ST fields, 18 % of 50 being 9. The bulk
            // code change depends on this, since it checks whether that amount is kept or cleared.
            exec("INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO,"
                 " QUANTIDADE, VAL_UNITARIO, VAL_TOTAL, COD_NATUREZA, COD_CFOP, ORIGEM, CST_ICMS, CST_PIS, CST_COFINS,"
                 " CST_IPI, pMVAST, VL_BC_ICMS_ST, ALIQ_ST, VL_ICMS_ST)"
                 " VALUES (:I, :C, :Q, :P, :QT, :PR, :T, 1, 5102, '0', '201', '49', '49', '99', 40, 50, 18, 9)",
                 {{"I", item}, {"C", cod}, {"Q", ++seq}, {"P", produto}, {"QT", QString(qtde)}, {"PR", QString(preco)},
                  {"T", (C(qtde) * C(preco)).toString(2)}});
        }
        exec("UPDATE MOVIMENTO SET VAL_PRODUTOS = :T, VAL_MOVIMENTO = :T WHERE COD_MOVIMENTO = :C",
             {{"T", total.toString(2)}, {"C", cod}});
        return cod;
    }

    // The controller keeps its window and loads the next NF-e into it, so a pointer from an
    // earlier call stays good until fechar. A wrong window type gives null after a recorded
    // failure, which is why callers that go on to use it assert first.
    TfrmNfeCadastro* abrir(int cod)
    {
        c.ExibirCadastro(cod);
        auto* t = qobject_cast<TfrmNfeCadastro*>(c.Cadastro());
        EXPECT_NE(t, nullptr);
        return t;
    }
    // Closes the window (nothing pending) so the next one takes the permissions afresh.
    void fechar()
    {
        delete c.Cadastro();
    }
    // Queues the answer for one login window, so it must be called once per expected login and
    // before the action that opens it. The handler runs after this function has returned, hence
    // aceito is captured by value.
    void loginSupervisor(bool aceito)
    {
        dialogos->QueueWindow("frmLogin", [aceito](QObject* janela) {
            if (!aceito)
                return Util::mrCancel;
            janela->findChild<QLineEdit*>("edtUsuario")->setText("sup");
            janela->findChild<QLineEdit*>("edtSenha")->setText("segredo");
            return Util::mrOk;
        });
    }
    // Selecting all first makes the text replace the old value instead of joining it. Return then
    // completes the entry; cases that need the edit left open type without this helper.
    static void digitar(QAbstractSpinBox* e, const QString& texto)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, texto);
        QTest::keyClick(e, Qt::Key_Return);
    }
    Currency cab(const char* campo) { return motor().clntdtstCadastro.FieldByName(campo)->AsCurrency(); }
    // Picks the error messages out of all those recorded since the last clearRecords, so questions
    // and notices do not count.
    std::vector<QString> erros() const
    {
        std::vector<QString> r;
        for (const auto& m : dialogos->messages())
            if (m.tipo == Util::mtError)
                r.push_back(m.texto);
        return r;
    }
};

// Relies on the demo NF-e as delivered, two lines adding up to 98.55, and saves its changes to the
// shared database. Later cases must not expect the original freight or quantity in NF-e 1.
TEST_F(EditorTeste, DemoEditadaPelosWidgetsSalvaEReabre)
{
    TfrmNfeCadastro* t = abrir(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->objectName(), "frmNfeCadastro");
    EXPECT_EQ(t->windowTitle(), "Cadastro de NF-e");
    EXPECT_EQ(t->cxdbtxtdtNumeroDoc->text(), "00000");
    EXPECT_EQ(t->cxdbplstNome->Texto(), valor("SELECT DES_NOME FROM PESSOA WHERE COD_PESSOA = 1").toString());
    EXPECT_EQ(t->cxdbmgcmbxOperacao->currentText(), "Saída");
    EXPECT_EQ(t->tvItens->Model()->rowCount(), 2);
    EXPECT_EQ(t->tvItens->Rodape()->Texto("VAL_TOTAL").trimmed(), "98,55");
    EXPECT_FALSE(t->ProblemasVisiveis());

    // A header amount typed: the document total follows.
    digitar(t->cxdbcrncydtFrete, "10");
    EXPECT_EQ(cab("VAL_FRETE"), C("10"));
    EXPECT_EQ(cab("VAL_MOVIMENTO"), C("108.55"));

    // An item's quantity typed and the item saved: its total and the header's follow.
    ASSERT_TRUE(motor().clntdtstItens.Locate("COD_MOVIMENTO_ITEM", 1));
    digitar(t->cxdbcrncydtQuantidade, "3");
    // While an item is being edited it can be saved but no other can be added; saving it turns
    // this round, as checked below.
    EXPECT_TRUE(t->actnSalvarItem->isEnabled());
    EXPECT_FALSE(t->actnIncluirItem->isEnabled());
    t->actnSalvarItem->trigger();
    ASSERT_TRUE(motor().clntdtstItens.Locate("COD_MOVIMENTO_ITEM", 1));
    // 3 x 39.90 = 119.70. The other line is worth 18.75, so the products come to 138.45, and with
    // the freight of 10 typed earlier the reopened document shows 148.45.
    EXPECT_EQ(motor().clntdtstItens.FieldByName("VAL_TOTAL")->AsCurrency(), C("119.70"));
    EXPECT_EQ(cab("VAL_PRODUTOS"), C("138.45"));
    EXPECT_EQ(t->tvItens->Rodape()->Texto("VAL_TOTAL").trimmed(), "138,45");
    EXPECT_TRUE(t->actnIncluirItem->isEnabled());

    t->actnSalvar->trigger();
    // Gtest evaluates the streamed text only when the check fails, that is when there is at least
    // one error, so front() is not called on an empty list.
    EXPECT_TRUE(erros().empty()) << erros().front().toStdString();
    EXPECT_DOUBLE_EQ(valor("SELECT VAL_FRETE FROM MOVIMENTO WHERE COD_MOVIMENTO = 1").toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(valor("SELECT QUANTIDADE FROM MOVIMENTO_ITEM WHERE COD_MOVIMENTO_ITEM = 1").toDouble(), 3.0);

    // Reopening loads the NF-e again, so the editors are now compared with what was saved and not
    // with what was typed.
    t = abrir(1);
    EXPECT_EQ(t->cxdbcrncydtFrete->value(), 10.0);
    motor().clntdtstItens.Locate("COD_MOVIMENTO_ITEM", 1);
    EXPECT_EQ(t->cxdbcrncydtQuantidade->value(), 3.0);
    EXPECT_EQ(cab("VAL_MOVIMENTO"), C("148.45"));
}

TEST_F(EditorTeste, AutorizadaOuCanceladaFicaSomenteLeituraEmTodoEditor)
{
    for (int s : {3, 5}) {
        SCOPED_TRACE(s);
        const int cod = novaNfe(s);
        TfrmNfeCadastro* t = abrir(cod);
        ASSERT_NE(t, nullptr);
        // A number editor may be locked in either way, read-only or disabled, while the lists and
        // choosers below must be disabled outright.
        for (QAbstractSpinBox* e : std::initializer_list<QAbstractSpinBox*>{
                 t->cxdbcrncydtFrete, t->cxdbcrncydtDesconto, t->cxdbcrncydtQuantidade, t->cxdbcrncydtValor,
                 t->cxdbspndtSerie, t->cxdbspndtConversor})
            EXPECT_TRUE(e->isReadOnly() || !e->isEnabled()) << e->objectName().toStdString();
        for (QWidget* e : std::initializer_list<QWidget*>{
                 t->cxdbmgcmbxOperacao, t->cxdbmgcmbxPagamento, t->cxdbmgcmbxFinalidade, t->cxdbmgcmbxConsumidorFinal,
                 t->cxdblkpcmbxUnidade, t->cxdbplstNome, t->cxdblkpcmbxNatureza, t->cxdbplstProduto,
                 t->cxdbplstPlanoParcelamento})
            EXPECT_FALSE(e->isEnabled()) << e->objectName().toStdString();
        EXPECT_FALSE(t->actnIncluirItem->isEnabled());
        EXPECT_FALSE(t->actnRemoverItem->isEnabled());

        // Every road in is closed: typing, the pick handlers, the item and bulk actions.
        digitar(t->cxdbcrncydtFrete, "7");
        // The handlers are called directly because a disabled widget or action would stop the call
        // before it reached them: QAction ignores trigger() while disabled. What is tested is that
        // the handlers themselves refuse, without opening a dialog, starting an edit or marking
        // the NF-e as changed.
        t->cxdbplstNomeEditValues({11, "Outro", "RJ"});
        t->cxdbplstProdutoEditValues({3, "CAFÉ", "UN", 0, 1, 3, {}, {}, {}, 1});
        t->actnIncluirItemExecute();
        t->actnRemoverItemExecute();
        t->actnAlterarCSTItensExecute();
        EXPECT_EQ(cab("VAL_FRETE"), C("0"));
        EXPECT_EQ(Dbutil::getInt(motor().clntdtstCadastro, "COD_PESSOA"), 1);
        EXPECT_EQ(motor().clntdtstItens.RecordCount(), 1);
        EXPECT_EQ(Dbutil::getInt(motor().clntdtstItens, "COD_PRODUTO_SERVICO"), 1);
        EXPECT_EQ(dialogos->requests().size(), 0u);
        EXPECT_EQ(motor().clntdtstCadastro.State(), dsBrowse);
        EXPECT_FALSE(t->Modificado());
    }
}

// The header actions by status, stock flag and the user's permissions.
TEST_F(EditorTeste, AcoesDoCabecalhoPorStatusEPermissao)
{
    // Pointers to members, not to actions, because the window is destroyed and rebuilt for each
    // case and the same list has to be applied to each new one.
    const std::vector<QAction* TfrmNfeCadastro::*> todas = {
        &TfrmNfeCadastro::actnExcluir, &TfrmNfeCadastro::actnValidar, &TfrmNfeCadastro::actnFaturar,
        &TfrmNfeCadastro::actnTransmitir, &TfrmNfeCadastro::actnCorrigirErroXml,
        &TfrmNfeCadastro::actnImprimirDanfe, &TfrmNfeCadastro::actnImportar, &TfrmNfeCadastro::actnEnviarEmail,
        &TfrmNfeCadastro::actnCancelarNfe, &TfrmNfeCadastro::actnExportarNfe, &TfrmNfeCadastro::actnDevolucao,
        &TfrmNfeCadastro::actnAdicionarNFe, &TfrmNfeCadastro::actnRecuperarNFe,
        &TfrmNfeCadastro::actnProcessarEstoque};
    const std::set<QString> sempre = {"actnImportar", "actnDevolucao", "actnAdicionarNFe", "actnRecuperarNFe"};
    struct Caso {
        int status;
        const char* estoque;
        bool permitido;
        std::set<QString> alem; // enabled besides the ones every allowed NF-e at rest has
    };
    // The stock flag matters for status 3: with N or a blank the stock can still be processed,
    // with S actnProcessarEstoque drops out. The names in sempre are added only for permitted
    // rows, so the two rows without rights list everything that may stay enabled.
    const Caso casos[] = {
        {0, "N", true, {"actnExcluir", "actnValidar"}},
        {4, "N", true, {"actnExcluir", "actnExportarNfe"}},
        {2, "N", true, {"actnExcluir", "actnFaturar", "actnTransmitir", "actnImprimirDanfe", "actnExportarNfe"}},
        {3, "N", true, {"actnCorrigirErroXml", "actnImprimirDanfe", "actnEnviarEmail", "actnCancelarNfe",
                        "actnExportarNfe", "actnProcessarEstoque"}},
        {3, " ", true, {"actnCorrigirErroXml", "actnImprimirDanfe", "actnEnviarEmail", "actnCancelarNfe",
                        "actnExportarNfe", "actnProcessarEstoque"}},
        {3, "S", true, {"actnCorrigirErroXml", "actnImprimirDanfe", "actnEnviarEmail", "actnCancelarNfe",
                        "actnExportarNfe"}},
        {5, "N", true, {"actnImprimirDanfe", "actnCancelarNfe", "actnExportarNfe"}},
        // Without rights only what carries no permission flag is left.
        {3, "N", false, {"actnCorrigirErroXml"}},
        {2, "N", false, {"actnFaturar", "actnExcluir"}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(testing::Message() << k.status << " '" << k.estoque << "' " << k.permitido);
        // The old window is closed before the permissions change, because a window takes them when
        // it is created; a reused one would still show the rights of the previous case.
        fechar();
        SetPermissoes(std::make_shared<TPermissoesFixas>(k.permitido));
        TfrmNfeCadastro* t = abrir(novaNfe(k.status, {{1, "1", "10"}}, k.estoque));
        ASSERT_NE(t, nullptr);
        std::set<QString> esperado = k.alem;
        if (k.permitido)
            esperado.insert(sempre.begin(), sempre.end());
        for (auto membro : todas) {
            QAction* a = t->*membro;
            // Compares in both directions: an action that is enabled without being listed fails
            // just like a listed one that is disabled. Disabled actions must also stay visible.
            EXPECT_EQ(a->isEnabled(), esperado.count(a->objectName()) == 1) << a->objectName().toStdString();
            EXPECT_TRUE(a->isVisible());
        }
        // The price editor's enabled state follows the permission, not the status. On a permitted
        // NF-e of status 3 it is enabled, yet it takes no input because it is read-only.
        EXPECT_EQ(t->cxdbcrncydtValor->isEnabled(), k.permitido);
    }
    fechar();
    SetPermissoes(std::make_shared<TPermissoesFixas>(true));
}

TEST_F(EditorTeste, AcoesDosItensEDoCabecalhoEmEdicao)
{
    TfrmNfeCadastro* t = abrir(novaNfe(0, {}));
    ASSERT_NE(t, nullptr);
    // Captures the window pointer as it is now, so the second abrir below has to return the same
    // window; a fechar in between would leave the lambda with a dead pointer.
    auto ativas = [t] {
        std::set<QString> r;
        for (QAction* a : {t->actnIncluirItem, t->actnSalvarItem, t->actnCancelarItem, t->actnRemoverItem,
                           t->actnAcrescimo, t->actnDetalheItem, t->actnAtualizarItem})
            if (a->isEnabled())
                r.insert(a->objectName());
        return r;
    };
    EXPECT_EQ(ativas(), (std::set<QString>{"actnIncluirItem"}));
    t->actnIncluirItem->trigger();
    // The row being inserted counts as a row.
    EXPECT_EQ(ativas(), (std::set<QString>{"actnSalvarItem", "actnCancelarItem", "actnAcrescimo"}));
    t->actnCancelarItem->trigger();
    EXPECT_EQ(ativas(), (std::set<QString>{"actnIncluirItem"}));

    t = abrir(novaNfe(0));
    EXPECT_EQ(ativas(), (std::set<QString>{"actnIncluirItem", "actnRemoverItem", "actnAcrescimo", "actnDetalheItem",
                                           "actnAtualizarItem"}));
    // Typing in the header: every action that needs it at rest waits, the shortcut too.
    t->cxdbcrncydtSeguro->setFocus();
    // Typed without Return so that the header stays in dsEdit, which the next line makes sure of.
    // The first list of actions must wait for the edit to end, the second stays available during
    // it.
    QTest::keyClicks(t->cxdbcrncydtSeguro, "5");
    ASSERT_EQ(motor().clntdtstCadastro.State(), dsEdit);
    for (QAction* a : {t->actnValidar, t->actnExcluir, t->actnImportar, t->actnDevolucao, t->actnAdicionarNFe,
                       t->actnRecuperarNFe, t->actnExportarNfe, t->actnCorrigirErroXml})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    for (QAction* a : {t->actnDetalhes, t->actnStatusNFe, t->actnImportarEspelho, t->actnAtualizarCFOP,
                       t->actnAlterarCSTItens, t->actnDescontoPorcItem, t->actnAlterarStatus, t->actnAlterarNumero})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    t->actnCancelar->trigger();
    EXPECT_EQ(motor().clntdtstCadastro.State(), dsBrowse);
    EXPECT_TRUE(t->actnValidar->isEnabled());
}

TEST_F(EditorTeste, ExcluirPerguntaEDeixaOEditorVazio)
{
    const int cod = novaNfe(0);
    TfrmNfeCadastro* t = abrir(cod);
    ASSERT_NE(t, nullptr);
    // Answered No, the deletion must leave the row in the database; after Yes the row is gone and
    // the window stays open with an empty dataset. Actions that need an NF-e are then off, while
    // those that bring in or start one remain on.
    dialogos->QueueMessageResult(Util::mrNo);
    t->actnExcluir->trigger();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt(), 1);

    dialogos->QueueMessageResult(Util::mrYes);
    t->actnExcluir->trigger();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt(), 0);
    ASSERT_TRUE(motor().clntdtstCadastro.IsEmpty());
    EXPECT_FALSE(t->actnValidar->isEnabled());
    EXPECT_FALSE(t->actnExcluir->isEnabled());
    EXPECT_TRUE(t->actnImportar->isEnabled());
    EXPECT_TRUE(t->actnDevolucao->isEnabled());
    EXPECT_TRUE(t->actnIncluirItem->isEnabled());
    EXPECT_FALSE(t->actnRemoverItem->isEnabled());

    // A request the queue server is carrying out keeps its NF-e.
    const int ocupada = novaNfe(0);
    // The sending status is set before the NF-e is opened, so the window loads it as busy. No
    // answer is queued, since the request is refused with an error instead of a question.
    exec("UPDATE NFE SET STATUS_ENVIO_NFE = 6 WHERE COD_MOVIMENTO = :C", {{"C", ocupada}});
    t = abrir(ocupada);
    t->actnExcluir->trigger();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", ocupada}}).toInt(), 1);
    ASSERT_EQ(erros().size(), 1u);
}

TEST_F(EditorTeste, ModoServidorEnfileiraComOuSemSalvar)
{
    TConfiguracao::GetInstance().ModoEnvioNFe = 1;
    auto envio = [this](int cod) {
        return valor("SELECT STATUS_ENVIO_NFE FROM NFE WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt();
    };
    // Validar saves nothing: with changes typed the queue refuses it, without them it queues.
    int cod = novaNfe(0);
    TfrmNfeCadastro* t = abrir(cod);
    digitar(t->cxdbcrncydtFrete, "4");
    // Posting ends the edit, so Validar is enabled, but the freight is still only in the dataset.
    // That is the state under test: the action runs, reports one error, and neither the freight
    // nor a request reaches the database.
    motor().clntdtstCadastro.Post(); // at rest, not saved
    ASSERT_TRUE(t->actnValidar->isEnabled());
    t->actnValidar->trigger();
    EXPECT_EQ(erros().size(), 1u);
    EXPECT_EQ(envio(cod), 0);
    EXPECT_DOUBLE_EQ(valor("SELECT COALESCE(VAL_FRETE, 0) FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toDouble(), 0.0);
    t->actnCancelar->trigger();
    dialogos->clearRecords();
    // Cancelling the waiting window does not take the request back: the sending status still reads
    // srValidar afterwards.
    dialogos->QueueWindow("frmAguardaEnvio", [](QObject*) { return Util::mrCancel; });
    t->actnValidar->trigger();
    EXPECT_EQ(envio(cod), int(srValidar));

    // Transmitir saves first; a signed NF-e with nothing pending stays signed.
    cod = novaNfe(2);
    t = abrir(cod);
    dialogos->QueueWindow("frmAguardaEnvio", [](QObject*) { return Util::mrCancel; });
    t->actnTransmitir->trigger();
    EXPECT_EQ(envio(cod), int(srTransmitir));
    // Transmitir saves before it queues, and a save with nothing changed must not take the signed
    // status away.
    EXPECT_EQ(valor("SELECT STATUS FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt(), int(snfeAssinada));

    // A mode of no kind does nothing.
    TConfiguracao::GetInstance().ModoEnvioNFe = 2;
    cod = novaNfe(0);
    t = abrir(cod);
    // No window is queued for these three calls, so a mode outside the known ones must neither
    // open one, raise an error nor touch the sending status.
    t->actnValidar->trigger();
    t->actnStatusNFe->trigger();
    t->actnRecuperarNFe->trigger();
    EXPECT_EQ(envio(cod), 0);
    EXPECT_TRUE(erros().empty());
}

TEST_F(EditorTeste, AtalhoDeRetransmissaoPedeOSupervisor)
{
    TConfiguracao::GetInstance().ModoEnvioNFe = 1;
    const int cod = novaNfe(3);
    TfrmNfeCadastro* t = abrir(cod);
    t->show();
    ASSERT_TRUE(t->actnCorrigirErroXml->isEnabled());
    // A cancelled login must stop the action before anything is queued, so the sending status
    // stays 0.
    loginSupervisor(false);
    t->actnCorrigirErroXml->trigger();
    EXPECT_EQ(valor("SELECT STATUS_ENVIO_NFE FROM NFE WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt(), 0);
    loginSupervisor(true);
    // The answers are queued in the order in which the windows open, login and then waiting. The
    // second attempt goes through Ctrl+Shift+E, and a shortcut needs the active window, hence the
    // activation and the wait.
    dialogos->QueueWindow("frmAguardaEnvio", [](QObject*) { return Util::mrCancel; });
    t->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(t));
    QTest::keyClick(t, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(valor("SELECT STATUS_ENVIO_NFE FROM NFE WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt(), int(srTransmitir));
    // Zero pending answers proves that the login really was asked for; had the shortcut skipped
    // it, its scripted answer would still be waiting.
    EXPECT_EQ(dialogos->pendingAnswers(), 0);

    // The status chooser, then the controller's one authorisation.
    TConfiguracao::GetInstance().ModoEnvioNFe = 0;
    const int outra = novaNfe(0);
    t = abrir(outra);
    // One choice and one login are queued. A second authorisation would find no answer, and one
    // left out would show in the pending count.
    dialogos->QueueOption(int(snfeCancelada));
    loginSupervisor(true);
    t->actnAlterarStatus->trigger();
    EXPECT_EQ(valor("SELECT STATUS FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", outra}}).toInt(), int(snfeCancelada));
    EXPECT_EQ(dialogos->pendingAnswers(), 0);
}

TEST_F(EditorTeste, EscolhasDasListasGravamOsCampos)
{
    TfrmNfeCadastro* t = abrir(novaNfe(0));
    TClientDataSet& h = motor().clntdtstCadastro;
    // An old delivery address is put in place by hand, because the new NF-e has none and its
    // removal could not be seen otherwise.
    h.Edit();
    h.FieldByName("COD_CLIENTE_ENDERECO")->SetValue(99);
    h.FieldByName("DES_ENDERECO")->SetAsString("Rua Antiga");
    // A new recipient drops the old delivery address.
    t->cxdbplstNome->Escolher({2, "Loja", "SP"});
    EXPECT_EQ(Dbutil::getInt(h, "COD_PESSOA"), 2);
    EXPECT_EQ(Dbutil::getString(h, "DES_NOME"), "Loja");
    EXPECT_TRUE(h.FieldByName("COD_CLIENTE_ENDERECO")->IsNull());
    EXPECT_TRUE(Dbutil::getString(h, "DES_ENDERECO").isEmpty());
    t->cxdbplstVendedor->Escolher({1, "ANA"});
    EXPECT_EQ(Dbutil::getString(h, "DES_FUNCIONARIO"), "ANA");
    t->cxdbplstPlanoParcelamento->Escolher({2, "30/60/90", 1});
    EXPECT_EQ(Dbutil::getInt(h, "COD_PLANO_PARCELAMENTO"), 2);
    EXPECT_EQ(t->cxdbplstPlanoParcelamento->Texto(), "30/60/90");
    t->cxdbplstEndereco->Escolher({7, "Av. Nova, 1", "Centro", "Rio", "RJ"});
    EXPECT_EQ(Dbutil::getInt(h, "COD_CLIENTE_ENDERECO"), 7);
    EXPECT_EQ(Dbutil::getString(h, "UF_ENDERECO"), "RJ");

    // The product: its list price, or the transfer price when the nature transfers.
    struct Caso { int natureza; const char* nome; const char* preco; };
    // The same product is picked twice, with 12.5 as list price and 7.25 as transfer price. Nature
    // 1 must take the first and nature 9, inserted for the suite, the second. The nature is chosen
    // before the product, because the price is settled at the moment of the pick.
    for (const Caso& k : {Caso{1, "VENDA DE MERCADORIA", "12.5"}, Caso{9, "TRANSFERÊNCIA", "7.25"}}) {
        SCOPED_TRACE(k.natureza);
        t = abrir(novaNfe(0, {}));
        t->cxdblkpcmbxNatureza->Escolher({k.natureza, k.nome});
        EXPECT_EQ(Dbutil::getInt(motor().clntdtstCadastro, "COD_NATUREZA"), k.natureza);
        EXPECT_EQ(Dbutil::getString(motor().clntdtstNfe, "DES_NATUREZA"), k.nome);
        t->actnIncluirItem->trigger();
        t->cxdbplstProduto->Escolher({3, "CAFÉ TORRADO E MOÍDO 500G", "UN", 0, C("12.5").toDouble(), 3, {}, {}, {},
                                      C("7.25").toDouble()});
        TClientDataSet& i = motor().clntdtstItens;
        EXPECT_EQ(Dbutil::getInt(i, "COD_PRODUTO_SERVICO"), 3);
        EXPECT_EQ(Dbutil::getString(i, "UNIDADE_COMPRA"), "UN");
        EXPECT_EQ(i.FieldByName("VAL_UNITARIO")->AsCurrency(), C(k.preco)) << Dbutil::getString(i, "CFOP").toStdString();
        // The item is cancelled before the header, so that nothing is left pending when the next
        // pass opens another NF-e.
        t->actnCancelarItem->trigger();
        t->actnCancelar->trigger();
    }
}

TEST_F(EditorTeste, CstEmLoteNasLinhasSelecionadas)
{
    TfrmNfeCadastro* t = abrir(novaNfe(0, {{1, "1", "10"}, {3, "1", "20"}, {5, "1", "30"}}));
    TClientDataSet& i = motor().clntdtstItens;
    QTableView* v = t->tvItens->View();
    // Rows of the view count from 0 and records from 1, hence the + 1. Reading moves the dataset's
    // cursor, so a check of the current record has to come before any call to this helper.
    auto st = [&i](int linha) {
        i.SetRecNo(linha + 1);
        return std::make_pair(Dbutil::getString(i, "CST_ICMS").trimmed(), i.FieldByName("VL_ICMS_ST")->AsCurrency());
    };
    // Nothing selected: a code picked changes nothing.
    v->clearSelection();
    // The choice is still consumed, as the empty pending count shows, so the chooser opens even
    // with no rows selected and the code has nowhere to go.
    dialogos->QueueOption(1);
    t->actnAlterarCSTItens->trigger();
    EXPECT_EQ(st(0).first, "201");
    EXPECT_EQ(dialogos->pendingAnswers(), 0);

    struct Caso { int opcao; const char* cst; bool mantemSt; };
    // Option 3 sets 201 and must keep the ST amount, option 1 sets 102 and must clear it. The
    // order matters: after 102 there would be no amount left for the other case to keep.
    for (const Caso& k : {Caso{3, "201", true}, Caso{1, "102", false}}) {
        SCOPED_TRACE(k.cst);
        const Currency antes = st(0).second;
        i.SetRecNo(2); // the focus on the middle row
        v->clearSelection();
        // Rows 2 and 0 are selected in that order, leaving out the row in between, which holds the
        // focus. A change applied to the current row, or to the whole range, would show in row 1.
        v->selectionModel()->select(v->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        v->selectionModel()->select(v->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dialogos->QueueOption(k.opcao);
        t->actnAlterarCSTItens->trigger();
        EXPECT_TRUE(erros().empty());
        // Checked before st is called again, since st moves the cursor. The bulk change must
        // return to the record that was current, even though that one was not selected.
        EXPECT_EQ(i.RecNo(), 2);
        EXPECT_EQ(st(0).first, k.cst);
        EXPECT_EQ(st(2).first, k.cst);
        EXPECT_EQ(st(0).second, k.mantemSt ? antes : Currency(0));
        EXPECT_EQ(st(1).first, "201"); // the unselected row keeps its code
    }
    // Cancelled choice: nothing changes.
    v->selectionModel()->select(v->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // An empty option stands for a cancelled chooser, which must leave the selected row at 201.
    dialogos->QueueOption(std::nullopt);
    t->actnAlterarCSTItens->trigger();
    EXPECT_EQ(st(1).first, "201");
    t->actnCancelar->trigger();
}

TEST_F(EditorTeste, PorcentagemNoDescontoDoSubtotal)
{
    TfrmNfeCadastro* t = abrir(novaNfe(0, {{1, "1", "250"}}));
    ASSERT_EQ(cab("VAL_PRODUTOS"), C("250"));
    t->show();
    QDoubleSpinBox* e = t->cxdbcrncydtDesconto;
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, "0");
    QTest::keyClicks(e, "%");
    EXPECT_EQ(cab("VAL_DESC_SUB_TOTAL"), C("0"));
    e->selectAll();
    // The percent key turns the number just typed into an amount: 10 % of the 250 in products is
    // 25. The 0 tried first covers a percentage that yields no discount.
    QTest::keyClicks(e, "10");
    QTest::keyClicks(e, "%");
    EXPECT_EQ(cab("VAL_DESC_SUB_TOTAL"), C("25"));
    // Leaving the editor keeps the amount, not the typed percentage.
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(cab("VAL_DESC_SUB_TOTAL"), C("25"));
    // The editor itself must now hold 25. If the typed 10 were still there, leaving it would write
    // 10 over the amount.
    EXPECT_EQ(e->value(), 25.0);
    t->actnCancelar->trigger();

    // Without the discount permission the key does nothing.
    SetPermitido(t->actnEfetuaDesconto, false);
    e->selectAll();
    QTest::keyClicks(e, "10");
    QTest::keyClicks(e, "%");
    // Only the converted amount is ruled out; whether the typed 10 counts as a plain amount is
    // left open. The permission is given back afterwards because the next case may get this same
    // window.
    EXPECT_NE(cab("VAL_DESC_SUB_TOTAL"), C("25"));
    SetPermitido(t->actnEfetuaDesconto, true);
    t->actnCancelar->trigger();
}

// With the last item gone there is nothing left to add up, yet the totals must be written as zero
// and not stay at 80.
TEST_F(EditorTeste, RemoverUltimoItemZeraOsTotais)
{
    TfrmNfeCadastro* t = abrir(novaNfe(0, {{1, "2", "40"}}));
    ASSERT_EQ(cab("VAL_PRODUTOS"), C("80"));
    t->actnRemoverItem->trigger();
    EXPECT_TRUE(motor().clntdtstItens.IsEmpty());
    EXPECT_EQ(cab("VAL_PRODUTOS"), C("0"));
    EXPECT_EQ(cab("VAL_MOVIMENTO"), C("0"));
    // Saving an NF-e with no items adds none.
    t->actnSalvar->trigger();
    EXPECT_TRUE(motor().clntdtstItens.IsEmpty());
    EXPECT_TRUE(erros().empty()) << erros().front().toStdString();
}

TEST_F(EditorTeste, EstoqueNegativoPedeAutorizacao)
{
    TfrmNfeCadastro* t = abrir(novaNfe(0));
    TClientDataSet& i = motor().clntdtstItens;
    // An empty resposta means that no question may appear, an empty login that none may be
    // requested. Both decide what is queued as well as what is expected.
    struct Caso {
        bool permitido;
        int tipo;
        const char* estoque;
        std::optional<int> resposta; // the question's answer, none when it must not be asked
        std::optional<bool> login;
        bool aceito;
    };
    // A quantity of 5 is set in each row. It passes without a question if the permission is there,
    // if the product type is 9, or if the stock is exactly 5, since equal is enough. With a stock
    // of 1 the user has to answer Yes and the supervisor has to log in; failing either one refuses
    // the quantity.
    const Caso casos[] = {
        {true, 0, "1", {}, {}, true},
        {false, 9, "1", {}, {}, true},
        {false, 0, "5", {}, {}, true},
        {false, 0, "1", Util::mrNo, {}, false},
        {false, 0, "1", Util::mrYes, false, false},
        {false, 0, "1", Util::mrYes, true, true},
    };
    TField* q = i.FieldByName("QUANTIDADE");
    for (const Caso& k : casos) {
        SCOPED_TRACE(testing::Message() << k.permitido << k.tipo << k.estoque);
        dialogos->clearRecords();
        SetPermitido(t->actnEfetuaVendaEstoqueNegativo, k.permitido);
        i.Edit();
        i.FieldByName("TIPO_PRODUTO")->SetAsInteger(k.tipo);
        i.FieldByName("EST_ATUAL")->SetAsCurrency(C(k.estoque));
        if (k.resposta)
            dialogos->QueueMessageResult(*k.resposta);
        if (k.login)
            loginSupervisor(*k.login);
        bool aceito = true;
        // The rule runs inside the assignment, so a refusal comes out of the setter as
        // ESilentAbort. Being silent, it adds no message of its own, and the count below sees just
        // the question.
        try {
            // Through the bound rule of an outgoing NF-e.
            q->SetAsCurrency(C("5"));
        } catch (const ESilentAbort&) {
            aceito = false;
        }
        EXPECT_EQ(aceito, k.aceito);
        EXPECT_EQ(dialogos->messages().size(), k.resposta ? 1u : 0u);
        if (k.resposta)
            EXPECT_EQ(dialogos->messages().front().texto,
                      "Estoque insuficiente para essa quantidade.\rDeseja solicitar autorização?");
        EXPECT_EQ(dialogos->pendingAnswers(), 0);
        // Cancel drops the type, stock and quantity set in this pass, so the next one starts from
        // the same item.
        i.Cancel();
    }
    SetPermitido(t->actnEfetuaVendaEstoqueNegativo, true);
}

TEST_F(EditorTeste, FaturarMantemAssinadaENaoFaturaDuasVezes)
{
    const int cod = novaNfe(2, {{1, "1", "50"}});
    exec("UPDATE MOVIMENTO SET VAL_PRODUTOS = 50, VAL_MOVIMENTO = 50 WHERE COD_MOVIMENTO = :C", {{"C", cod}});
    TfrmNfeCadastro* t = abrir(cod);
    ASSERT_TRUE(t->actnFaturar->isEnabled());
    t->actnFaturar->trigger();
    EXPECT_TRUE(erros().empty()) << erros().front().toStdString();
    // Invoicing sets PROCESSADO and creates the titles but leaves the status at signed, both in
    // the database and in the loaded dataset.
    EXPECT_EQ(valor("SELECT PROCESSADO FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toString().trimmed(), "S");
    EXPECT_EQ(valor("SELECT STATUS FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt(), int(snfeAssinada));
    EXPECT_EQ(Dbutil::getInt(motor().clntdtstCadastro, "STATUS"), int(snfeAssinada));
    const int titulos = valor("SELECT COUNT(*) FROM TITULO_MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt();
    EXPECT_GT(titulos, 0);

    dialogos->clearRecords();
    // The action still runs on an invoiced NF-e and is turned down with a message. Comparing the
    // number of titles with the earlier count shows that none was added.
    t->actnFaturar->trigger();
    ASSERT_EQ(dialogos->messages().size(), 1u);
    EXPECT_EQ(dialogos->messages().front().texto, "Não é possível faturar um NFe já faturada.");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM TITULO_MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt(), titulos);

    // A failed invoicing leaves the NF-e as it was.
    const int semValor = novaNfe(2, {});
    t = abrir(semValor);
    dialogos->clearRecords();
    t->actnFaturar->trigger();
    EXPECT_EQ(erros().size(), 1u);
    EXPECT_EQ(valor("SELECT PROCESSADO FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", semValor}}).toString().trimmed(), "N");
}

TEST_F(EditorTeste, ColunaDeProblemas)
{
    TfrmNfeCadastro* t = abrir(novaNfe(0));
    EXPECT_FALSE(t->ProblemasVisiveis());
    // Shows the column, which then has two ways to go: cancelling, and opening an NF-e, even the
    // one already loaded. It is shown again between the two so that each is tested by itself.
    c.ExibirValidacao(1);
    EXPECT_TRUE(t->ProblemasVisiveis());
    EXPECT_EQ(t->tvItensPROBLEMASGetCellHint(0, "PROBLEMAS"), "Clique para visualizar as ocorrências encontradas");
    // The hint belongs to the problem column alone; the same row under any other column name, here
    // CODIGO, gives an empty text.
    EXPECT_TRUE(t->tvItensPROBLEMASGetCellHint(0, "CODIGO").isEmpty());
    t->actnCancelarExecute();
    EXPECT_FALSE(t->ProblemasVisiveis());
    c.ExibirValidacao(1);
    c.ExibirCadastro(Dbutil::getInt(motor().clntdtstCadastro, "COD_MOVIMENTO"));
    EXPECT_FALSE(t->ProblemasVisiveis());
}

} // namespace
