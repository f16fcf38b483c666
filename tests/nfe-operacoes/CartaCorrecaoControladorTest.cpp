// The correction letters through the controller: the letter list opened on the movement, the
// letter sent to the local SEFAZ (station mode) or queued and waited for (server mode), and the
// print of the registered letter.
#include "tests/nfe-operacoes/OperacoesFixture.h"
#include "host/config/Configuracao.h"
#include "nfe/events/Nfe.CartaCorrecao.Cadastro.h"
#include "nfe/events/Nfe.CartaCorrecao.Consulta.h"
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QString cTexto = "Corrige o endereço do destinatário para Rua das Flores, 25.";

struct Carta {
    int linhas = 0;
    int sequencia = -1;
    QString texto;
    QString enviado;
    int grupo = 0;
};

} // namespace

class nfe_operacoes_cce : public nfe_operacoes {
protected:
    Carta Gravada(int aCod)
    {
        Carta c;
        c.linhas = Valor("SELECT COUNT(*) FROM CARTA_CORRECAO_NFE WHERE COD_MOVIMENTO = :M", {{"M", aCod}}).toInt();
        QSqlQuery q = db->session().Exec("SELECT COD_CORRECAO, DES_CORRECAO, ENVIADO, COD_GPR_DOCUMENTO FROM "
                                         "CARTA_CORRECAO_NFE WHERE COD_MOVIMENTO = :M ORDER BY COD_CORRECAO DESC",
                                         {{"M", aCod}});
        if (q.next()) {
            c.sequencia = q.value(0).toInt();
            c.texto = q.value(1).toString();
            c.enviado = q.value(2).toString().trimmed();
            c.grupo = q.value(3).toInt();
        }
        return c;
    }
    // The list opens; "F2 - Abrir" asks for a new text, which is typed and confirmed; then the
    // list is closed. aDepois queues what comes after the entry (the waiting window).
    void NovaCartaPelaLista(const std::function<void()>& aDepois = {})
    {
        dialogos->QueueWindow("frmCartaCorrecaoConsulta", [aDepois](QObject* janela) {
            auto* lista = static_cast<TfrmCartaCorrecaoConsulta*>(janela);
            lista->show();
            dialogos->QueueWindow("frmCartaCorrecaoCadastro", [](QObject* j) {
                auto* d = static_cast<TfrmCartaCorrecaoCadastro*>(j);
                d->show();
                d->cxdbmDescricao->setPlainText(cTexto);
                d->cxbtnOK->click();
                return d->result();
            });
            if (aDepois)
                aDepois();
            lista->cxbtnOK->click();
            return int(Util::mrCancel);
        });
    }
};

TEST_F(nfe_operacoes_cce, EstacaoEnviaAListaAbertaEImprimeACarta)
{
    NfeArquivada(10, 101, 3, true);
    NovaCartaPelaLista();
    c.ExibirCartaCorrecao(10);

    const Carta carta = Gravada(10);
    EXPECT_EQ(carta.linhas, 1);
    EXPECT_EQ(carta.sequencia, 1);
    EXPECT_EQ(carta.texto, cTexto);
    EXPECT_EQ(carta.enviado, "S");
    EXPECT_GT(carta.grupo, 0);
    EXPECT_EQ(sim->requisicoes(SefazServico::RecepcaoEvento), 1);
    EXPECT_EQ(abertos.size(), 1); // the registered letter is printed after the send

    abertos.clear();
    c.ImprimirCartaCorrecao(10);
    ASSERT_EQ(abertos.size(), 1);
    QFile pdf(abertos.front());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");

    // A movement without a letter: the user is told, nothing is opened.
    abertos.clear();
    NfeArquivada(12, 121, 3);
    c.ImprimirCartaCorrecao(12);
    EXPECT_TRUE(abertos.isEmpty());
    EXPECT_TRUE(HouveMensagem("A carta de correção não foi encontrada."));
}

TEST_F(nfe_operacoes_cce, ServidorEnfileiraAguardaENaoFalaComASefaz)
{
    TConfiguracao::GetInstance().ModoEnvioNFe = 1;
    NfeArquivada(11, 111, 3);
    NovaCartaPelaLista([] { dialogos->QueueWindow("frmAguardaEnvio", [](QObject*) { return int(Util::mrCancel); }); });
    c.ExibirCartaCorrecao(11);

    EXPECT_EQ(Valor("SELECT STATUS_ENVIO_NFE FROM NFE WHERE COD_MOVIMENTO = 11").toInt(), int(srCartaCorrecao));
    EXPECT_TRUE(Janelas().contains("frmAguardaEnvio"));
    const Carta carta = Gravada(11);
    EXPECT_EQ(carta.texto, cTexto);
    EXPECT_EQ(carta.enviado, "N");
    EXPECT_EQ(sim->requisicoes(SefazServico::RecepcaoEvento), 0);
}

TEST_F(nfe_operacoes_cce, ListaFechadaSemNovaCartaNaoEnviaNada)
{
    NfeArquivada(13, 131, 3, true);
    dialogos->QueueWindow("frmCartaCorrecaoConsulta", [](QObject*) { return int(Util::mrCancel); });
    c.ExibirCartaCorrecao(13);
    EXPECT_EQ(Gravada(13).linhas, 0);
    EXPECT_EQ(sim->requisicoes(SefazServico::RecepcaoEvento), 0);
}
