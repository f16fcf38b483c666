// The NF-e dialogs driven through their widgets on a fresh demo database: what they show, what
// their editors write through the field rules, and what OK and Cancelar leave behind.
#include "TestDatabase.h"
#include "host/config/Configuracao.h"
#include "host/forms/Navegador.h"
#include "host/forms/Popup.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "host/util/ScriptedDialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/screens/NFe.AlterarStatus.h"
#include "nfe/screens/NFe.Validacao.Form.h"
#include "nfe/screens/Nfe.Detalhe.h"
#include "nfe/screens/Nfe.DetalheItem.h"
#include "nfe/screens/Nfe.Itens.Acrescimo.h"
#include "nfe/screens/Nfe.TipoExportacao.h"
#include "host/forms/Grade.h"
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Gtest builds a new fixture for each test, so database, engine and scripted answers start fresh.
// The configuration singleton outlives the test, which is why SetUp clears it before writing its
// own values and creates the engine after that.
class DialogosNfe : public ::testing::Test {
protected:
    // Declaration order is part of the setup. The scripted object must exist before the scope
    // built from it, and motor stands last because members are destroyed in reverse: the engine
    // goes while the connection it points to is still there.
    std::shared_ptr<Util::ScriptedDialogs> dialogos = std::make_shared<Util::ScriptedDialogs>();
    Util::ScopedDialogs escopo{dialogos};
    testsupport::TestDatabase db{true};
    std::unique_ptr<TdtmdlNFe> motor;

    void SetUp() override
    {
        TConfiguracao& cfg = TConfiguracao::GetInstance();
        cfg.Limpar();
        cfg.CodEmpresa = 1;
        cfg.UFEmpresa = "SP";
        cfg.TipoTributacao = 0;
        motor = std::make_unique<TdtmdlNFe>(nullptr, &db.conexao());
        motor->PesquisarMovimento(1, 0);
    }
    QVariant valor(const QString& sql) { return db.conexao().ExecutarConsulta(sql)->Fields(0)->Value(); }
    void definir(TDataSet& ds, const char* campo, const QVariant& v)
    {
        ds.Edit();
        ds.FieldByName(campo)->SetValue(v);
        ds.Post();
    }
    // isVisibleTo asks whether the widget would show if the dialog did, so a dialog that was not
    // shown can be checked too. A null editor counts as hidden, so a missing one fails the test
    // where the field is expected to show.
    static bool visivel(QWidget* dlg, QWidget* w) { return w && w->isVisibleTo(dlg); }
};

// ---------------------------------------------------------------------------- item details

TEST_F(DialogosNfe, ItemMostraOsCamposDosSeusCodigos)
{
    const QStringList aliquota = {"PER_ICMS", "PER_REDUCAO", "VL_BC_ICMS", "VL_ICMS"};
    const QStringList credito = {"CR_SN_ALQ", "CR_SN_VL"};
    // Which of the three editor groups a code opens. 102 opens none and 900 all three, while 60
    // opens st alone, 00 aliquota alone and 101 credito alone, so a group tied to another group's
    // condition fails on a single case.
    const struct {
        const char* icms;
        bool aliquota, st, credito;
    } icms[] = {
        {"102", false, false, false}, {"101", false, false, true}, {"900", true, true, true},
        {"60", false, true, false},   {"00", true, false, false},
    };
    TfrmDetalhesItem d(*motor);
    TClientDataSet& itens = motor->clntdtstItens;
    for (const auto& c : icms) {
        SCOPED_TRACE(c.icms);
        definir(itens, "CST_ICMS", c.icms);
        for (const QString& campo : aliquota)
            EXPECT_EQ(visivel(&d, d.Editor(campo)), c.aliquota) << campo.toStdString();
        for (const QString& campo : credito)
            EXPECT_EQ(visivel(&d, d.Editor(campo)), c.credito) << campo.toStdString();
        EXPECT_EQ(d.grpICMSST->isVisibleTo(&d), c.st);
    }
    // Each field is tried with a code that shows its editors and one that hides them, so a group
    // stuck in either state fails. The same code can differ by field: 01 hides the CST_IPI editors
    // but shows those of CST_PIS and CST_COFINS.
    const struct {
        const char* campo;
        const char* codigo;
        QStringList editores;
        bool mostra;
    } outros[] = {
        {"CST_IPI", "00", {"VL_BC_IPI", "PER_IPI", "VL_IPI"}, true},
        {"CST_IPI", "01", {"VL_BC_IPI", "PER_IPI", "VL_IPI"}, false},
        {"CST_PIS", "06", {"VL_BC_PIS", "ALIQ_PIS_PERC", "VL_PIS"}, false},
        {"CST_PIS", "01", {"VL_BC_PIS", "ALIQ_PIS_PERC", "VL_PIS"}, true},
        {"CST_COFINS", "06", {"VL_BC_COFINS", "ALIQ_COFINS_PERC", "VL_COFINS"}, false},
        {"CST_COFINS", "01", {"VL_BC_COFINS", "ALIQ_COFINS_PERC", "VL_COFINS"}, true},
    };
    for (const auto& c : outros) {
        SCOPED_TRACE(std::string(c.campo) + " " + c.codigo);
        definir(itens, c.campo, c.codigo);
        for (const QString& campo : c.editores)
            EXPECT_EQ(visivel(&d, d.Editor(campo)), c.mostra) << campo.toStdString();
    }
    // Moving to another item shows that item's codes (the demo's second item is CSOSN 102).
    definir(itens, "CST_ICMS", "900");
    // Here the cursor moves and nothing is posted, so the dialog has to react to a change of row
    // as well. The title fills the product number to seven digits, 3 becoming 0000003.
    itens.Last();
    EXPECT_FALSE(d.grpICMSST->isVisibleTo(&d));
    EXPECT_EQ(d.lblTituloPadrao->text(), "0000003 - " + Dbutil::getString(itens, "DES_PRODUTO"));
}

TEST_F(DialogosNfe, PartilhaInterestadualSoParaNaoContribuinteDeOutroEstado)
{
    // The last two cases each change one value of the first, 1/9 the indicator and 0/2 the
    // destination. Both hide the group, so the two conditions must hold together.
    const struct {
        int destino, indicador;
        bool mostra;
    } casos[] = {{1, 2, true}, {1, 9, false}, {0, 2, false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.destino << "/" << c.indicador);
        motor->clntdtstNfe.Edit();
        motor->clntdtstNfe.FieldByName("ID_DEST")->SetAsInteger(c.destino);
        motor->clntdtstNfe.FieldByName("IND_IE_DEST")->SetAsInteger(c.indicador);
        motor->clntdtstNfe.Post();
        TfrmDetalhesItem d(*motor);
        EXPECT_EQ(d.grpICMSInterestadual->isVisibleTo(&d), c.mostra);
    }
}

TEST_F(DialogosNfe, ItemSoFechaComCfopExistente)
{
    QStringList consultados;
    TfrmDetalhesItem d(*motor);
    d.OnValidarCFOP = [&](const QString& cfop) {
        consultados << cfop;
        return motor->ValidarCFOP(cfop);
    };
    d.show();
    // hasFocus is checked further down and is true only in an active window, so the test stops
    // here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    const struct {
        const char* digitado;
        int resultado;
    } casos[] = {{"9999", Util::mrNone}, {"", Util::mrNone}, {"5102", Util::mrOk}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.digitado);
        // Resetting the result keeps an earlier pass from satisfying this one. The empty case
        // types nothing after clear, so OK is pressed on a blank code, which is refused just like
        // the unknown 9999.
        d.setResult(Util::mrNone);
        d.cxdbtxtdtCFOP->clear();
        QTest::keyClicks(d.cxdbtxtdtCFOP, c.digitado);
        d.cxbtnOK->click();
        EXPECT_EQ(d.result(), c.resultado);
        if (c.resultado != Util::mrOk)
                EXPECT_TRUE(d.cxdbtxtdtCFOP->hasFocus());
    }
    // Typed as 5102, the code reaches the callback as 5.102: the lookup has to work with the
    // dotted form.
    EXPECT_EQ(consultados.last(), "5.102");
}

TEST_F(DialogosNfe, PadraoDevolveAConfiguracaoDoProdutoSoComConfirmacao)
{
    TClientDataSet& itens = motor->clntdtstItens;
    definir(itens, "CST_ICMS", "900");
    definir(itens, "CST_PIS", "01");
    TfrmDetalhesItem d(*motor);
    d.OnGetConfigProduto = [&](int p) { return motor->GetConfigProduto(p); };

    // The answer is queued ahead of the click because the question is asked and answered inside
    // it. No must leave 900 in place, and it is the default button, so a stray Enter overwrites
    // nothing.
    dialogos->QueueMessageResult(Util::mrNo);
    d.cxbtnDefault->click();
    EXPECT_EQ(Dbutil::getString(itens, "CST_ICMS"), "900");
    ASSERT_EQ(dialogos->messages().size(), 1u);
    EXPECT_EQ(dialogos->messages()[0].botaoPadrao, Util::mbNo);

    dialogos->QueueMessageResult(Util::mrYes);
    d.cxbtnDefault->click();
    // Product 1's configuration for the company: CSOSN 102, PIS/COFINS 49, IPI 99, its weights.
    EXPECT_EQ(Dbutil::getString(itens, "CST_ICMS"), "102");
    EXPECT_EQ(Dbutil::getString(itens, "CST_PIS"), "49");
    EXPECT_EQ(Dbutil::getString(itens, "CST_COFINS"), "49");
    EXPECT_EQ(Dbutil::getString(itens, "CST_IPI"), "99");
    EXPECT_EQ(Dbutil::getCurrency(itens, "PESO_BRUTO"), Currency::fromString("0.2"));
    EXPECT_EQ(Dbutil::getCurrency(itens, "PESO_LIQUIDO"), Currency::fromString("0.18"));
    EXPECT_FALSE(visivel(&d, d.Editor("PER_ICMS")));
}

// The dialog undoes what it began and no more. Opened on a dataset at rest, it owns the edit and
// Cancelar rolls it back; opened on one already in edit, it leaves the state and the pending
// values to the caller.
TEST_F(DialogosNfe, CancelarDescartaSoAEdicaoFeitaNoDialogo)
{
    TClientDataSet& itens = motor->clntdtstItens;
    // ASSERT_TRUE leaves with a bare return, so the lambda must return void, and a failure there
    // ends the lambda but not the test that called it.
    auto digitar = [](TfrmDetalhesItem& d, const QString& texto) {
        auto* pedido = qobject_cast<QLineEdit*>(d.Editor("PED_NUMERO"));
        ASSERT_TRUE(pedido && pedido->isEnabled());
        pedido->setFocus();
        pedido->selectAll();
        QTest::keyClicks(pedido, texto);
        QTest::keyClick(pedido, Qt::Key_Return); // Enter moves on, which writes the field
    };
    {
        TfrmDetalhesItem d(*motor);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        digitar(d, "PED-77");
        EXPECT_EQ(itens.State(), dsEdit);
        EXPECT_EQ(Dbutil::getString(itens, "PED_NUMERO"), "PED-77");
        d.cxbtnCancelar->click();
        EXPECT_EQ(d.result(), Util::mrCancel);
    }
    EXPECT_EQ(itens.State(), dsBrowse);
    EXPECT_TRUE(Dbutil::getString(itens, "PED_NUMERO").isEmpty());

    // An edit the editing screen had open stays for the screen to post or cancel.
    itens.Edit();
    itens.FieldByName("PED_NUMERO")->SetAsString("TELA");
    {
        TfrmDetalhesItem d(*motor);
        d.show();
        d.cxbtnCancelar->click();
    }
    EXPECT_EQ(itens.State(), dsEdit);
    EXPECT_EQ(Dbutil::getString(itens, "PED_NUMERO"), "TELA");
}

// ---------------------------------------------------------------------------- surcharge

TEST_F(DialogosNfe, AcrescimoValorPorcentagemETotalSeAcompanham)
{
    // On a base of 200, 10 % gives 20 and a total of 220, an amount of 50 gives 25 %, and a total
    // of 230 gives 30 and 15 %. Each case enters one value and expects the other two to be
    // derived.
    const Currency T = Currency(200);
    const struct {
        const char* editor;
        double digitado;
        const char *valor, *porcentagem, *total;
    } casos[] = {
        {"cxspndtPorDesconto", 10, "20", "10", "220"},
        {"cxspndtDesconto", 50, "50", "25", "250"},
        {"cxspndtDesconto", 0.01, "0.01", "0", "200.01"},  // 0.005 % halves to even
        {"cxspndtPorDesconto", 33.33, "66.66", "33.33", "266.66"},
        {"cxspndtTotal", 200, "0", "0", "200"},
        {"cxspndtTotal", 230, "30", "15", "230"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.editor) + " " + std::to_string(c.digitado));
        // A new dialog per case keeps one rounding from reaching the next. Both values are set
        // before show, since 10 on 200 must already read 5 % and 210 when the window appears.
        TfrmItensAcrescimo d;
        d.ValorTotal = T;
        d.ValorAcrescimo = Currency(10);
        d.show();
        EXPECT_DOUBLE_EQ(d.cxspndtPorDesconto->value(), 5.0);
        EXPECT_DOUBLE_EQ(d.cxspndtTotal->value(), 210.0);
        EXPECT_DOUBLE_EQ(d.cxspndtTotal->minimum(), 200.0);
        // setValue raises the same change signal as typing, so it runs the handler of the editor
        // named in the case, which rewrites the other two. A handler left detached would make the
        // next edit change nothing.
        d.findChild<QDoubleSpinBox*>(c.editor)->setValue(c.digitado);
        EXPECT_EQ(d.RetornoAcrescimo(), Currency::fromString(c.valor));
        EXPECT_EQ(d.RetornoPorcAcrescimo(), Currency::fromString(c.porcentagem));
        EXPECT_DOUBLE_EQ(d.cxspndtTotal->value(), Currency::fromString(c.total).toDouble());
        // The handlers are attached again after each change.
        EXPECT_TRUE(bool(d.cxspndtDescontoPropertiesEditValueChanged));
        EXPECT_TRUE(bool(d.cxspndtPorDescontoPropertiesEditValueChanged));
        EXPECT_TRUE(bool(d.cxspndtTotalPropertiesEditValueChanged));
    }
}

TEST_F(DialogosNfe, AcrescimoTeclaTConfirma)
{
    TfrmItensAcrescimo d;
    d.ValorTotal = Currency(100);
    d.show();
    QTest::keyClick(d.cxspndtDesconto, Qt::Key_T);
    EXPECT_EQ(d.result(), Util::mrOk);
}

// ---------------------------------------------------------------------------- choices

TEST_F(DialogosNfe, EscolhasDeStatusEExportacao)
{
    {
        // Options count from 0 but their captions from 1, so Opcao(1) reads &2, where the
        // ampersand makes 2 the shortcut key. Selecionado returns a status, not an index, and the
        // dialog opens on snfeAutorizada; in the export dialog the value equals the index.
        TfrmAlterarStatusNFe d;
        EXPECT_EQ(d.windowTitle(), "Selecione o status da NF-e");
        EXPECT_EQ(d.Selecionado(), snfeAutorizada);
        d.Opcao(1)->click();
        EXPECT_EQ(d.Selecionado(), snfeCancelada);
        EXPECT_EQ(d.Opcao(1)->text(), "&2 - Cancelada");
    }
    {
        TfrmTipoExportacao d;
        EXPECT_EQ(d.cxgrpbxDialogPadrao->title(), "Selecione o tipo de exportação");
        EXPECT_EQ(d.TipoExportacao(), 0);
        d.Opcao(1)->click();
        EXPECT_EQ(d.TipoExportacao(), 1);
    }
}

// ---------------------------------------------------------------------------- header details

TEST_F(DialogosNfe, ReferenciaMostraOGrupoDoSeuTipo)
{
    TfrmDetalheNfe d(*motor);
    // The array order is the rule: the group at index i belongs to TIPO i + 1. For TIPO 3 that is
    // grpRefNotaFiscal, and mostrados must return the list {3}.
    QGroupBox* grupos[] = {d.grpRefNFe, d.grpRefCupom, d.grpRefNotaFiscal, d.grpRefCTe, d.grpRefProdutor};
    auto mostrados = [&] {
        QList<int> r;
        for (int i = 0; i < 5; ++i)
            if (grupos[i]->isVisibleTo(&d))
                r << i + 1;
        return r;
    };
    EXPECT_TRUE(mostrados().isEmpty()); // no reference yet
    TClientDataSet& ref = motor->clntdtstNfeRef;
    ref.Append();
    // The appended row is not posted, so the dialog has to follow the field while it changes. 0
    // and 6 lie just outside the known types and must show no group.
    for (int tipo = 0; tipo <= 6; ++tipo) {
        SCOPED_TRACE(tipo);
        ref.FieldByName("TIPO")->SetAsInteger(tipo);
        EXPECT_EQ(mostrados(), (tipo >= 1 && tipo <= 5) ? QList<int>{tipo} : QList<int>{});
    }
}

TEST_F(DialogosNfe, ListasDoDetalheEscrevemSoComANotaAberta)
{
    TfrmDetalheNfe d(*motor);
    d.show();
    EXPECT_FALSE(d.cxbtnOK->isVisibleTo(&d));
    EXPECT_EQ(d.cxbtnCancelar->text(), "&Fechar");

    d.cxdbpplstVendedor->Escolher({1, "VENDEDOR UM"});
    d.cxdbplstTransportadora->Escolher({2, "COMERCIAL CARIOCA LTDA"});
    EXPECT_EQ(Dbutil::getInt(motor->clntdtstCadastro, "COD_FUNCIONARIO"), 1);
    EXPECT_EQ(Dbutil::getString(motor->clntdtstCadastro, "DES_FUNCIONARIO"), "VENDEDOR UM");
    EXPECT_EQ(Dbutil::getInt(motor->clntdtstNfe, "COD_TRANSPORTADORA"), 2);
    EXPECT_EQ(Dbutil::getString(motor->clntdtstNfe, "DES_NOME"), "COMERCIAL CARIOCA LTDA");
    motor->clntdtstCadastro.Post();
    motor->clntdtstNfe.Post();

    // An authorised NF-e is locked: the lists write nothing and say nothing.
    motor->ModificarStatusDataset(true);
    d.cxdbpplstVendedor->Escolher({9, "OUTRO"});
    d.cxdbplstTransportadora->Escolher({1, "MARIA DA SILVA"});
    EXPECT_EQ(Dbutil::getString(motor->clntdtstCadastro, "DES_FUNCIONARIO"), "VENDEDOR UM");
    EXPECT_EQ(Dbutil::getInt(motor->clntdtstNfe, "COD_TRANSPORTADORA"), 2);
    EXPECT_TRUE(dialogos->messages().empty());
}

TEST_F(DialogosNfe, EnderecoDeEntregaEscreveCodigoRuaEEstado)
{
    // The demo's company customer (RJ) has a delivery address in RJ.
    definir(motor->clntdtstCadastro, "COD_PESSOA", 2);
    motor->PesquisarEndereco(2);
    TfrmDetalheNfe d(*motor);
    d.show();
    const int i = d.cxdblkpcmbxEndereco->findData(1);
    ASSERT_GE(i, 0);
    d.cxdblkpcmbxEndereco->setCurrentIndex(i);
    // Setting the index in code does not emit activated, which Qt keeps for a choice by the user,
    // so the signal is sent by hand. The list leaves the header in dsBrowse, with no edit for the
    // caller to post.
    Q_EMIT d.cxdblkpcmbxEndereco->activated(i);
    TClientDataSet& cad = motor->clntdtstCadastro;
    EXPECT_EQ(cad.State(), dsBrowse);
    EXPECT_EQ(Dbutil::getInt(cad, "COD_CLIENTE_ENDERECO"), 1);
    EXPECT_EQ(Dbutil::getString(cad, "DES_ENDERECO"), "AVENIDA RIO BRANCO");
    EXPECT_EQ(Dbutil::getString(cad, "UF_ENDERECO"), "RJ");
    EXPECT_EQ(qobject_cast<QLineEdit*>(d.findChild<QWidget*>("cxdbtxtdtDesEndereco"))->text(), "AVENIDA RIO BRANCO");
}

TEST_F(DialogosNfe, DetalheEditaInstalmentoEObservacao)
{
    TfrmDetalheNfe d(*motor);
    d.show();
    EXPECT_GE(d.cxdblkpcmbxFormaPagamento->count(), 2); // the payment forms, read on show
    d.dbnvgPagamento->Acao(TNavegador::nbInserir)->trigger();
    d.cxdblkpcmbxFormaPagamento->setCurrentIndex(0);
    Q_EMIT d.cxdblkpcmbxFormaPagamento->activated(0);
    EXPECT_FALSE(Dbutil::getString(motor->clntdtstMovFinanceiro, "DES_MEIO_PAGAMENTO").isEmpty());
    auto* previsao = d.findChild<QDateEdit*>("cxdbdtdtPrevisao");
    previsao->setDate(QDate(2024, 4, 5));
    Q_EMIT previsao->editingFinished();
    auto* valor = d.findChild<QDoubleSpinBox*>("cxdbspndtValor");
    // The spin box clamps -5 to its minimum of 0 instead of refusing it.
    valor->setValue(-5);
    EXPECT_DOUBLE_EQ(valor->value(), 0.0); // never below zero
    valor->setValue(12.5);
    Q_EMIT valor->editingFinished();
    EXPECT_EQ(Dbutil::getCurrency(motor->clntdtstMovFinanceiro, "VALOR"), Currency::fromString("12.5"));
    d.dbnvgPagamento->Acao(TNavegador::nbGravar)->trigger();
    EXPECT_EQ(motor->clntdtstMovFinanceiro.State(), dsBrowse);
}

// ---------------------------------------------------------------------------- validation report

TEST_F(DialogosNfe, RelatorioAgrupaPorCategoriaEImprime)
{
    TClientDataSet& avisos = motor->clntdtstAvisosNFe;
    IniciarDataSet(avisos);
    // A Produto notice is added between the two Destinatário ones, so two categories come out only
    // if the report gathers rows that lie apart, not if it starts a group at each change.
    motor->AdicionarAvisosNFe("CPF", "Destinatário", "CPF inválido", "Corrija o CPF", false);
    motor->AdicionarAvisosNFe("NCM", "Produto", "NCM ausente", "Informe o NCM\nno cadastro", true);
    motor->AdicionarAvisosNFe("CEP", "Destinatário", "CEP inválido", "Corrija o CEP", false);
    TfrmValidacao d(avisos);
    EXPECT_EQ(d.windowTitle(), "Não conformidades encontradas");
    d.show();
    QStandardItemModel* m = d.cxgrdValidacao->Modelo();
    ASSERT_EQ(m->rowCount(), 2); // two categories
    int linhas = 0;
    // Groups are the top level and their notices lie below. A child counts when it holds valid
    // data in role UserRole + 1, so the sum is the number of notices, not of child rows.
    for (int g = 0; g < m->rowCount(); ++g)
        for (int r = 0; r < m->rowCount(m->index(g, 0)); ++r)
            linhas += m->index(r, 0, m->index(g, 0)).data(Qt::UserRole + 1).isValid() ? 1 : 0;
    EXPECT_EQ(linhas, 3);
    EXPECT_EQ(d.lblRodape->text(), "3");
    EXPECT_EQ(avisos.RecNo(), 1);

    QTextDocument doc;
    d.Imprimir(doc);
    EXPECT_TRUE(doc.toPlainText().contains("Corrija o CEP"));
    QTemporaryDir pasta;
    const QString pdf = pasta.filePath("relatorio.pdf");
    // Takes the place of the preview window: emitting paintRequested with a PDF printer makes the
    // report draw its pages into the file. It has to be queued before the click that opens the
    // window, and the temporary folder goes when the test ends.
    dialogos->QueueWindow("frmPreviaValidacao", [&pdf](QObject* janela) {
        QPrinter impressora(QPrinter::HighResolution);
        impressora.setOutputFormat(QPrinter::PdfFormat);
        impressora.setOutputFileName(pdf);
        QMetaObject::invokeMethod(janela, "paintRequested", Q_ARG(QPrinter*, &impressora));
        return int(Util::mrOk);
    });
    d.cxbtnImprimir->click();
    EXPECT_TRUE(dialogos->failures().isEmpty());
    // QFileInfo also gives size 0 for a file that does not exist, so this covers a print that did
    // not run as well as an empty one.
    EXPECT_GT(QFileInfo(pdf).size(), 0);
}

} // namespace
