#include "commission/Comissao.Consulta.h"
#include "commission/Comissao.Controlador.h"
#include "commission/Comissao.Data.h"
#include "commission/Comissao.Imprimir.h"
#include "host/forms/Permissions.h"
#include "host/services/DNfe.h"
#include "tests/commission/ComissaoFixture.h"
#include <QAction>
#include <QDateEdit>
#include <QProcess>
#include <QTemporaryDir>

// The list window, the controller and the reports, driven as a user would.
class TelasComissaoTest : public ComissaoTest {
public:
    void SetUp() override
    {
        ComissaoTest::SetUp();
        qputenv("VISTRO_DATA_DIR", pasta.path().toUtf8());
        SetPermissoes(std::make_shared<TPermissoesFixas>(true));
        visualizador = TDNfe::Visualizador();
        TDNfe::Visualizador() = [this](const QString& f) { abertos << f; };
        venda({.cod = 1});
    }
    void TearDown() override
    {
        TComissao::LiberarInstancia();
        TDNfe::Visualizador() = visualizador;
        SetPermissoes(std::make_shared<TPermissoesFixas>(false));
        qunsetenv("VISTRO_DATA_DIR");
        ComissaoTest::TearDown();
    }

    TfrmComissaoConsulta* tela()
    {
        TfrmComissaoConsulta* f = TComissao::GetInstance()->ExibirConsulta();
        f->cxdtdtInicio->setDate(QDate::currentDate());
        f->cxdtdtFim->setDate(QDate::currentDate());
        return f;
    }
    void rodada(int cod, const char* processado, const QString& data = {})
    {
        exec("INSERT INTO COMISSAO (COD_COMISSAO, COD_EMPRESA, DATA, DATA_INICIO, DATA_FIM, TIPO_POR, TIPO_APRAZO, "
             "PROCESSADO) VALUES (:C, 1, :D, '2024-03-01 00:00:00', '2024-03-31 00:00:00', 0, 0, :P)",
             {{"C", cod}, {"D", data.isEmpty() ? QDateTime::currentDateTime() : QDateTime::fromString(data, Qt::ISODate)},
              {"P", processado}});
    }
    static QString textoPdf(const QString& arquivo)
    {
        QProcess p;
        p.start("pdftotext", {"-layout", arquivo, "-"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir pasta;
    std::function<void(const QString&)> visualizador;
    QStringList abertos;
};
COMISSAO_BANCOS(TelasComissaoTest);

TEST_P(TelasComissaoTest, NovoRegistraComAsConfiguracoesEImprime)
{
    exec("UPDATE EMPRESA SET COMISS_POR = 1, COMISS_APRAZO = 2, COMISS_APRAZO_TOLERA = 30 WHERE COD_EMPRESA = 1");
    TfrmComissaoConsulta* f = tela();
    dialogs->QueuePeriod(true, QDate(2024, 3, 1), QDate(2024, 3, 31));
    dialogs->QueueOption(1);
    f->actnNovo->trigger();
    EXPECT_TRUE(dialogs->failures().isEmpty()) << dialogs->failures().join("; ").toStdString();

    QSqlQuery q = db->session().Exec("SELECT TIPO_POR, TIPO_APRAZO, DIAS_TOLERANCIA_APRAZO, PROCESSADO FROM COMISSAO");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toInt(), 2);
    EXPECT_EQ(q.value(2).toInt(), 30);
    EXPECT_EQ(q.value(3).toString(), "N");
    ASSERT_EQ(abertos.size(), 1);
    EXPECT_TRUE(abertos[0].contains("Comissao Produto Detalhado")) << abertos[0].toStdString();
    EXPECT_TRUE(dialogs->progressLog().contains("SetOperacao:Gerando comissão..."));
    EXPECT_TRUE(dialogs->progressLog().contains("SetTempo:Por favor aguarde"));
    EXPECT_EQ(dialogs->requests()[0].texto, "Informe o periodo a ser gerado.");
    // The list was searched again and shows the new run.
    EXPECT_EQ(TComissao::GetInstance()->DataModulo()->adqryComissaoLista.RecordCount(), 1);
}

TEST_P(TelasComissaoTest, NovoCanceladoNaoFazNada)
{
    TfrmComissaoConsulta* f = tela();
    dialogs->QueuePeriod(false);
    f->actnNovo->trigger();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM COMISSAO").toInt(), 0);
    EXPECT_TRUE(abertos.isEmpty());
}

TEST_P(TelasComissaoTest, ImprimirPorFuncionarioIgnoraOModelo)
{
    rodada(1, "N");
    for (int modelo : {0, 1}) {
        SCOPED_TRACE(modelo);
        abertos.clear();
        TfrmComissaoConsulta* f = tela();
        f->actnPesquisar->trigger();
        dialogs->QueueOption(modelo);
        f->actnImprimir->trigger();
        ASSERT_EQ(abertos.size(), 1);
        EXPECT_TRUE(abertos[0].contains("Comissao Funcionario"));
        const QString texto = textoPdf(abertos[0]);
        EXPECT_TRUE(texto.contains("ANA VENDEDORA")) << texto.toStdString();
        EXPECT_TRUE(texto.contains("23,40")) << texto.toStdString();
    }
}

TEST_P(TelasComissaoTest, AcoesSeguemALinhaEAPermissao)
{
    rodada(1, "S", "2024-01-01T08:00:00");
    rodada(2, "N", "2024-01-01T09:00:00");
    for (bool permitido : {true, false}) {
        SCOPED_TRACE(permitido);
        SetPermissoes(std::make_shared<TPermissoesFixas>(permitido));
        TComissao::LiberarInstancia();
        TfrmComissaoConsulta* f = tela();
        f->cxdtdtInicio->setDate(QDate(2024, 1, 1));
        f->cxdtdtFim->setDate(QDate(2024, 1, 1));
        f->actnPesquisar->trigger();
        TDataSet& lista = TComissao::GetInstance()->DataModulo()->adqryComissaoLista;
        ASSERT_EQ(lista.RecordCount(), 2);
        EXPECT_FALSE(f->actnExcluir->isEnabled());
        EXPECT_FALSE(f->actnProcessar->isEnabled());
        EXPECT_EQ(f->actnComissaoCobrador->isEnabled(), permitido);
        lista.Next();
        EXPECT_EQ(f->actnExcluir->isEnabled(), permitido);
        EXPECT_EQ(f->actnProcessar->isEnabled(), permitido);
    }
}

TEST_P(TelasComissaoTest, ProcessarConfirmadoGeraTitulosEAvisa)
{
    rodada(1, "N");
    TfrmComissaoConsulta* f = tela();
    f->actnPesquisar->trigger();
    dialogs->QueueMessageResult(Util::mrYes);
    dialogs->QueueDate(true, QDate(2024, 4, 10));
    f->actnProcessar->trigger();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TITULO").toInt(), 1);
    EXPECT_EQ(scalar("SELECT PROCESSADO FROM COMISSAO").toString(), "S");
    ASSERT_EQ(dialogs->messages().size(), 2u);
    EXPECT_EQ(dialogs->messages()[0].texto, "Deseja confirmar o processamento da comissão?");
    EXPECT_EQ(dialogs->messages()[0].botaoPadrao, Util::mbYes);
    EXPECT_EQ(dialogs->messages()[1].texto, "Comissão processada com sucesso.");
    EXPECT_FALSE(f->actnProcessar->isEnabled());
}

TEST_P(TelasComissaoTest, ProcessarSemVencimentoNaoAvisaSucesso)
{
    rodada(1, "N");
    TfrmComissaoConsulta* f = tela();
    f->actnPesquisar->trigger();
    dialogs->QueueMessageResult(Util::mrYes);
    dialogs->QueueDate(false);
    f->actnProcessar->trigger();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TITULO").toInt(), 0);
    ASSERT_EQ(dialogs->messages().size(), 1u);
}

TEST_P(TelasComissaoTest, ExcluirPedeConfirmacaoComNaoPorPadrao)
{
    rodada(1, "N");
    TfrmComissaoConsulta* f = tela();
    f->actnPesquisar->trigger();
    dialogs->QueueMessageResult(Util::mrNo);
    f->actnExcluir->trigger();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM COMISSAO").toInt(), 1);
    ASSERT_EQ(dialogs->messages().size(), 1u);
    EXPECT_EQ(dialogs->messages()[0].texto, "Deseja confirmar a exclusão da comissão?");
    EXPECT_EQ(dialogs->messages()[0].botaoPadrao, Util::mbNo);
    dialogs->QueueMessageResult(Util::mrYes);
    f->actnExcluir->trigger();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM COMISSAO").toInt(), 0);
    EXPECT_EQ(TComissao::GetInstance()->DataModulo()->adqryComissaoLista.RecordCount(), 0);
}

TEST_P(TelasComissaoTest, CadaRodadaCriaODialogoDoMesAnterior)
{
    struct Caso { QDate hoje, inicio, fim; } casos[] = {
        {{2025, 1, 15}, {2024, 12, 1}, {2024, 12, 31}},
        {{2024, 3, 31}, {2024, 2, 1}, {2024, 2, 29}},
    };
    for (const Caso& caso : casos) {
        TfrmComissaoImprimir d(nullptr, caso.hoje);
        EXPECT_EQ(d.cxdtdtDataInicio->date(), caso.inicio);
        EXPECT_EQ(d.cxdtdtDataFim->date(), caso.fim);
        EXPECT_EQ(d.Modelo(), 0);
    }
    TComissao::GetInstance()->GerarComissao(QDate(2024, 3, 1), QDate(2024, 3, 31), 90, tcFuncionario,
                                            tcaTodasVendas, false);
    ASSERT_NE(TComissao::GetInstance()->DialogoImpressao(), nullptr);
    EXPECT_EQ(TComissao::GetInstance()->DialogoImpressao()->cxdtdtDataFim->date(),
              TfrmComissaoImprimir::PeriodoMesAnterior(QDate::currentDate()).second);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM COMISSAO").toInt(), 0) << "aNovo false records nothing";
}

TEST_P(TelasComissaoTest, RelatoriosDeProduto)
{
    venda({.cod = 2, .itens = {{E2, P2, "1000"}}});
    TComissao::GetInstance()->GerarComissao(QDate(2024, 3, 1), QDate(2024, 3, 31), 90, tcProduto, tcaTodasVendas, false);
    struct Caso { TReport tipo; const char* arquivo; const char* trechos[3]; } casos[] = {
        // By product the item total counts whole: seller 1 1000 x (40% x 5% + 60% x 4%) = 44.00;
        // seller 2 1000 x (40% x 1% + 60% x 2%) = 16.00.
        {trResumido, "Comissao Produto Resumido", {"CAMISETA", "44,00", "60,00"}},
        {trDetalhado, "Comissao Produto Detalhado", {"BONE", "16,00", "60,00"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.arquivo);
        abertos.clear();
        TComissao::GetInstance()->ImprimirRelatorio(QDate(2024, 3, 1), QDate(2024, 3, 31), tcProduto,
                                                    tcaTodasVendas, caso.tipo);
        ASSERT_EQ(abertos.size(), 1);
        EXPECT_TRUE(abertos[0].contains(caso.arquivo));
        const QString texto = textoPdf(abertos[0]);
        for (const char* t : caso.trechos)
            EXPECT_TRUE(texto.contains(QString::fromUtf8(t))) << t << "\n" << texto.toStdString();
    }
    abertos.clear();
    TComissao::GetInstance()->ImprimirRelatorio(QDate(2024, 3, 1), QDate(2024, 3, 31), tcMarca, tcaTodasVendas, trResumido);
    EXPECT_TRUE(abertos.isEmpty());
}

TEST_P(TelasComissaoTest, RelatorioDoCobradorPorFaixaDeAtraso)
{
    exec("INSERT INTO EMPRESA_COMISSAO_COBRANCA (COD_EMPRESA_COM_COB, COD_EMPRESA, DIA_INICIO, DIA_FIM, VAL_NOMINAL, "
         "VAL_JUROS) VALUES (1, 1, 0, 10, 1, 0), (2, 1, 11, 0, 2, 10)");
    titulo(10, 1, "000001/1", "2024-03-01 00:00:00");
    titulo(11, 1, "000001/2", "2024-02-01 00:00:00");
    pagamento(20, 10, "2024-03-05 10:00:00", "540");  // 4 days late: 1% of 540 = 5.40
    pagamento(21, 11, "2024-03-05 10:00:00", "600");  // 33 days: 2% of 540 + 10% of 60 = 16.80
    abertos.clear();
    TComissao::GetInstance()->ImprimirComisaoCobrador(QDate(2024, 3, 1), QDate(2024, 3, 31));
    ASSERT_EQ(abertos.size(), 1);
    const QString texto = textoPdf(abertos[0]);
    for (const char* t : {"000001/1", "5,40", "16,80", "22,20"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(t))) << t << "\n" << texto.toStdString();
}
