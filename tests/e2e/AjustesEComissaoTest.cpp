// The back office of the day: the company's NF-e environment changed in the settings window
// reaches the next NF-e signed, and the month's commission is run over the sales and processed into
// titles.
#include "commission/Comissao.Consulta.h"
#include "commission/Comissao.Controlador.h"
#include "fiscal/NFeComponent.h"
#include "host/data/Currency.h"
#include "nfe/engine/Nfe.Data.h"
#include "settings/Ajustes.Controlador.h"
#include "settings/Ajustes.Data.h"
#include "settings/Ajustes.Janela.h"
#include "settings/Ajustes.Pagina.Editores.h"
#include "tests/e2e/E2eFixture.h"
#include <QAction>
#include <QDateEdit>
#include <QRadioButton>

// The answers and the window script are queued before ExibirConfiguracao, because the window is
// handled inside that call. Each round then follows the value from the radio button to the EMPRESA
// row, the engine's configuration and the signed XML.
TEST_F(DiaDaLoja, AmbienteDaNfeMudadoNosAjustesChegaAoMotor)
{
    TAjustes* ajustes = TAjustes::GetInstance();
    // Production, then back to homologation: each saved choice is what the engine reads next.
    for (const int ambiente : {1, 2}) {
        SCOPED_TRACE(ambiente);
        // Without this the second round could find the first round's question and pass on it.
        dialogos->clearRecords();
        // Each round starts with the data module released, so the settings are read again. The
        // script below therefore asks for dtmdlAjustes() when it runs and holds no pointer from an
        // earlier round.
        ajustes->LiberarDataModulo();
        dialogos->QueueMessageResult(Util::mrYes);
        dialogos->QueueWindow("frmAjustes", [ajustes, ambiente](QObject* w) {
            auto& j = *qobject_cast<TfrmAjustes*>(w);
            j.show();
            auto* opcoes = qobject_cast<TGrupoOpcoes*>(j.Editor(ajustes->dtmdlAjustes()->clntdtstEmpresa, "NFE_TIP_AMB"));
            if (!opcoes)
                return int(Util::mrCancel);
            // Buttons count from 0 and the column from 1: ambiente 2 clicks button 1.
            opcoes->Botao(ambiente - 1)->click();
            j.actnSalvar->trigger();
            return j.result();
        });
        ajustes->ExibirConfiguracao();
        EXPECT_TRUE(HouveMensagem("Deseja salvar as alterações aplicadas?"));
        EXPECT_EQ(Valor("SELECT NFE_TIP_AMB FROM EMPRESA WHERE COD_EMPRESA = 1").toInt(), ambiente);
        // The next NF-e signed carries it.
        const int cod = NovaNfeAssinada();
        ASSERT_GT(cod, 0);
        EXPECT_EQ(motor().ACBrNFe.configuracoes().tpAmb, ambiente);
        // A signed NF-e is archived before it is sent, so its XML can be read without
        // transmitting.
        const QByteArray xml = XmlArquivado(cod);
        EXPECT_TRUE(xml.contains(QString("<tpAmb>%1</tpAmb>").arg(ambiente).toUtf8())) << xml.left(600).toStdString();
    }
    ajustes->LiberarDataModulo();
}

// The sales are inserted straight into the tables, so only the commission run and its processing
// go through the screens. The run must leave one unprocessed COMISSAO and a report; processing it
// must add a single title for the total.
TEST_F(DiaDaLoja, ComissaoDoMesSobreAsVendasProcessadaEmTitulos)
{
    // The month's sales of the demo seller (2 % in cash, 1 % in instalments): one paid in cash,
    // one in instalments.
    const QDateTime hoje = QDateTime::currentDateTime();
    struct Venda { const char* total; int forma; };
    // Form 1 earns the cash rate and form 2 the instalment rate: 200 gives 4 and 300 gives 3.
    for (const Venda& v : {Venda{"200", 1}, Venda{"300", 2}}) {
        const int cod = db->conexao().GerarCodigo("COD_MOVIMENTO");
        db->session().Exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, STATUS, DATA_EMISSAO,"
                           " DATA_FATURAMENTO, VAL_SUB_TOTAL, VAL_DESCONTO, VAL_MOVIMENTO)"
                           " VALUES (:C, 1, 1, 0, :D, :D, :T, 0, :T)",
                           {{"C", cod}, {"D", hoje}, {"T", v.total}});
        db->session().Exec("INSERT INTO VENDA (COD_MOVIMENTO) VALUES (:C)", {{"C", cod}});
        // The seller is recorded on the item and the payment form in MOVIMENTO_FINANCEIRO, so a
        // sale needs both rows before its commission can be worked out.
        db->session().Exec("INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA,"
                           " COD_PRODUTO_SERVICO, STATUS, COD_FUNCIONARIO, QUANTIDADE, VAL_TOTAL)"
                           " VALUES (:I, :C, 1, 1, 0, 1, 1, :T)",
                           {{"I", db->conexao().GerarCodigo("COD_MOVIMENTO_ITEM")}, {"C", cod}, {"T", v.total}});
        db->session().Exec("INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO,"
                           " COD_FORMA_PAGAMENTO, VALOR) VALUES (:F, :C, :P, :T)",
                           {{"F", db->conexao().GerarCodigo("COD_MOVIMENTO_FINANCEIRO")}, {"C", cod},
                            {"P", v.forma}, {"T", v.total}});
    }
    // Titles may already exist in the shared database, so the later check compares with this
    // count.
    const int titulosAntes = Valor("SELECT COUNT(*) FROM TITULO").toInt();

    TfrmComissaoConsulta* f = TComissao::GetInstance()->ExibirConsulta();
    ASSERT_NE(f, nullptr);
    f->cxdtdtInicio->setDate(hoje.date());
    f->cxdtdtFim->setDate(hoje.date());
    dialogos->QueuePeriod(true, QDate(hoje.date().year(), hoje.date().month(), 1), hoje.date());
    dialogos->QueueOption(0);
    // The action asks for its period and option while it runs, which is why both answers are
    // queued first.
    f->actnNovo->trigger();
    // No filter by code is used here or in the later read of PROCESSADO, so the test relies on
    // this run being the only one in COMISSAO.
    ASSERT_EQ(Valor("SELECT COUNT(*) FROM COMISSAO WHERE PROCESSADO = 'N'").toInt(), 1);
    ASSERT_EQ(abertos.size(), 1); // the run's report
    const QString relatorio = TextoPdf(abertos.front());
    EXPECT_TRUE(relatorio.contains("ADMINISTRADOR")) << relatorio.toStdString();
    // The report writes the amount with a decimal comma: 4 + 3 is "7,00".
    EXPECT_TRUE(relatorio.contains("7,00")) << relatorio.toStdString();
    EXPECT_TRUE(f->actnProcessar->isEnabled());

    dialogos->QueueMessageResult(Util::mrYes);
    dialogos->QueueDate(true, hoje.date().addDays(10));
    f->actnProcessar->trigger();
    EXPECT_TRUE(HouveMensagem("Comissão processada com sucesso."));
    EXPECT_EQ(Valor("SELECT PROCESSADO FROM COMISSAO").toString().trimmed(), "S");
    // The two sales end in one title, not one each.
    ASSERT_EQ(Valor("SELECT COUNT(*) FROM TITULO").toInt(), titulosAntes + 1);
    // 200 × 2 % + 300 × 1 %
    EXPECT_EQ(Currency::fromVariant(Valor("SELECT VALOR_NOMINAL FROM TITULO ORDER BY COD_TITULO DESC LIMIT 1")),
              Currency::fromString("7"));
    // Releases the shared instance only after the last use of f.
    TComissao::LiberarInstancia();
}
