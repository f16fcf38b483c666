// The request queue of server mode on the engine and its windows: the request row, the queue
// and answer views, the waiting window's poll and timers, the batch window's refresh.
#include "FilaFixture.h"
#include "NfeFixture.h"
#include "host/data/Exceptions.h"
#include "host/forms/Grade.h"
#include "host/util/Dbutil.h"
#include "nfe/screens/Nfe.Fila.Aguarda.h"
#include "nfe/screens/Nfe.Fila.Lote.h"
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Queue entries are made by direct SQL, so a test can put an NF-e into a state such as processing
// or done without going through the engine.
class Fila : public NfeTeste {
protected:
    // An NF-e in the queue with the request code, entered at the given minute of a fixed day.
    int naFila(int aCodigo, int aMinuto, int aOrigem = 3)
    {
        const int cod = banco.novaNfe(0);
        // The entry minute decides the place in the queue, and origin 3 marks a movement the queue
        // view shows; passing 2 gives a row it must leave out.
        banco.exec("UPDATE MOVIMENTO SET ORIGEM = :O, DATA_LANCAMENTO = :D WHERE COD_MOVIMENTO = :C",
                   {{"O", aOrigem}, {"D", QDateTime(QDate(2024, 5, 1), QTime(9, aMinuto))}, {"C", cod}});
        banco.exec("UPDATE NFE SET STATUS_ENVIO_NFE = :S WHERE COD_MOVIMENTO = :C", {{"S", aCodigo}, {"C", cod}});
        return cod;
    }
    QVariant nfe(int aCod, const char* aColuna)
    {
        // A column name cannot be a bound parameter, so it is spliced in; the key is bound.
        return banco.valor(QString("SELECT %1 FROM NFE WHERE COD_MOVIMENTO = :C").arg(aColuna), {{"C", aCod}});
    }
    QList<int> codigos(TDataSet& ds)
    {
        // Walks the dataset in its own order and leaves it at the end, so callers move with Locate
        // or First before reading a field.
        QList<int> r;
        for (ds.First(); !ds.Eof(); ds.Next())
            r << Dbutil::getInt(ds, "COD_MOVIMENTO");
        return r;
    }
};

TEST_P(Fila, RequisicaoGravaCodigoETextoComoValor)
{
    const int a = banco.novaNfe(0), b = banco.novaNfe(0), c = banco.novaNfe(0);
    // The quote would end a literal if the text were pasted into the SQL; reading back the same
    // text shows that it travels as a bound value.
    const QString texto = "Cliente desistiu d'compra'); DELETE FROM NFE; --";
    EXPECT_TRUE(engine.AdicionarRequisicao(srCancelar, {a, b}, texto).empty());
    for (int cod : {a, b}) {
        EXPECT_EQ(nfe(cod, "STATUS_ENVIO_NFE").toInt(), int(srCancelar));
        EXPECT_EQ(nfe(cod, "DES_JUSTIFICATIVA").toString(), texto);
    }
    EXPECT_EQ(nfe(c, "STATUS_ENVIO_NFE").toInt(), 0);

    // A new request replaces an earlier one and its text, except a pending cancellation (unless
    // the new request is one) and a request being processed.
    banco.exec("UPDATE NFE SET STATUS_ENVIO_NFE = 2 WHERE COD_MOVIMENTO = :C", {{"C", c}});
    // Has a document number, so that the list of kept requests can be checked for it.
    const int d = banco.novaNfe(0, "N", "00045");
    banco.exec("UPDATE NFE SET STATUS_ENVIO_NFE = 6, DES_JUSTIFICATIVA = 'x' WHERE COD_MOVIMENTO = :C", {{"C", d}});
    // a waits for cancellation and d is being processed, so both are kept and reported in the
    // order given; c holds code 2 and is overwritten, its text included.
    const std::vector<RRequisicaoMantida> mantidas = engine.AdicionarRequisicao(srStatus, {a, c, d}, QString());
    ASSERT_EQ(mantidas.size(), 2u);
    EXPECT_EQ(mantidas[0].CodMovimento, a);
    EXPECT_EQ(mantidas[0].Requisicao, int(srCancelar));
    EXPECT_EQ(mantidas[1].NumeroDoc, "00045");
    EXPECT_EQ(mantidas[1].Requisicao, int(srProcessando));
    EXPECT_EQ(nfe(a, "DES_JUSTIFICATIVA").toString(), texto);
    EXPECT_EQ(nfe(c, "STATUS_ENVIO_NFE").toInt(), int(srStatus));
    EXPECT_EQ(nfe(c, "DES_JUSTIFICATIVA").toString(), "");
    EXPECT_EQ(nfe(d, "STATUS_ENVIO_NFE").toInt(), int(srProcessando));

    // A cancellation may replace a cancellation: nothing is reported as kept and the new reason
    // wins.
    EXPECT_TRUE(engine.AdicionarRequisicao(srCancelar, {a}, "outro motivo qualquer").empty());
    EXPECT_EQ(nfe(a, "DES_JUSTIFICATIVA").toString(), "outro motivo qualquer");

    // A failing command raises and writes nothing.
    banco.exec("ALTER TABLE NFE RENAME COLUMN DES_JUSTIFICATIVA TO DES_JUST");
    // With the column gone the UPDATE fails; b must still hold the cancellation from the first
    // request.
    EXPECT_THROW(engine.AdicionarRequisicao(srTransmitir, {b}, "x"), EDatabaseError);
    EXPECT_EQ(nfe(b, "STATUS_ENVIO_NFE").toInt(), int(srCancelar));
}

TEST_P(Fila, VisoesDaFilaEDasRespostas)
{
    TServidorFila servidor(banco.opcoes());
    // Entry minutes 10, 20, 30 and 31 give the expected order; comResposta entered at minute 5 but
    // is placed by its answer of 2 May.
    const int primeiro = naFila(srTransmitir, 10);
    const int processando = naFila(srProcessando, 20);
    const int comResposta = naFila(srValidar, 5); // its newest answer puts it last
    servidor.historico(comResposta, 1, "antiga", QDateTime(QDate(2024, 5, 1), QTime(11, 0)));
    servidor.historico(comResposta, 0, "nova", QDateTime(QDate(2024, 5, 2), QTime(8, 0)));
    const int cce = naFila(srCartaCorrecao, 30);
    const int recuperacao = naFila(srRecuperacaoNFe, 31);
    // This one and the next two entered at minutes 1 to 3, so they would head the list if their
    // origin or final code did not keep them out.
    const int outraOrigem = naFila(srTransmitir, 1, 2);
    const int concluida = naFila(srSucesso, 2);
    const int rejeitada = naFila(srErro, 3);

    engine.ListarEnvioNFe();
    TClientDataSet& lista = engine.clntdtstListaEnvioNFe;
    EXPECT_EQ(codigos(lista), (QList<int>{primeiro, processando, cce, recuperacao, comResposta}));
    // STATUS in this view is 1 for a request being processed and 0 for a waiting one, with or
    // without answers.
    const QMap<int, int> situacao = {{primeiro, 0}, {processando, 1}, {comResposta, 0}};
    for (auto it = situacao.begin(); it != situacao.end(); ++it) {
        ASSERT_TRUE(lista.Locate("COD_MOVIMENTO", it.key()));
        EXPECT_EQ(Dbutil::getInt(lista, "STATUS"), it.value()) << it.key();
    }
    ASSERT_TRUE(lista.Locate("COD_MOVIMENTO", comResposta));
    EXPECT_EQ(lista.FieldByName("DATA")->AsDateTime(), QDateTime(QDate(2024, 5, 2), QTime(8, 0)));
    EXPECT_EQ(Dbutil::getString(lista, "DES_NOME"), "Maria");

    // The batch view lists the given NF-e whatever their code, with the movement's status.
    banco.exec("UPDATE MOVIMENTO SET STATUS = 3, NUMERO_DOC = '00077' WHERE COD_MOVIMENTO = :C", {{"C", concluida}});
    // Asked for in reverse; the result follows the entry minutes 1, 2, 3 and not the order of the
    // argument.
    engine.ListarItensEnvioNFe({rejeitada, concluida, outraOrigem});
    TADOQuery& itens = engine.adqryItensEnvioNFe;
    EXPECT_EQ(codigos(itens), (QList<int>{outraOrigem, concluida, rejeitada}));
    ASSERT_TRUE(itens.Locate("COD_MOVIMENTO", concluida));
    EXPECT_EQ(Dbutil::getInt(itens, "STATUS"), 3);
    EXPECT_EQ(Dbutil::getInt(itens, "STATUS_ENVIO_NFE"), int(srSucesso));
    EXPECT_EQ(Dbutil::getString(itens, "NUMERO_DOC"), "00077");
    // An empty list is allowed and gives an empty view.
    engine.ListarItensEnvioNFe({});
    EXPECT_TRUE(itens.IsEmpty());

    // The newest answer; the log's newest 50, ties broken by the answer's key.
    engine.ListarMensagemRetorno(comResposta);
    EXPECT_EQ(Dbutil::getString(engine.adqryGetRetornoTransmissao, "DES_OBSERVACAO"), "nova");
    EXPECT_EQ(engine.UltimaRespostaNFe(primeiro), 0);
    const QDateTime mesma(QDate(2024, 5, 3), QTime(8, 0));
    // Row i is i minutes older than 08:00, but 53 and 54 share 08:00 with row 0. The key breaks
    // that tie, so the log starts 54, 53, 0, and of the 55 rows five drop out.
    for (int i = 0; i < 55; ++i)
        servidor.historico(primeiro, i % 7, QString("resposta %1").arg(i), i < 53 ? mesma.addSecs(-60 * i) : mesma);
    engine.ListarLogNFe(primeiro);
    TADOQuery& log = engine.adqryLogNFe;
    EXPECT_EQ(log.RecordCount(), 50);
    log.First();
    EXPECT_EQ(Dbutil::getString(log, "DES_OBSERVACAO"), "resposta 54");
    log.Next();
    EXPECT_EQ(Dbutil::getString(log, "DES_OBSERVACAO"), "resposta 53");
    log.Next();
    EXPECT_EQ(Dbutil::getString(log, "DES_OBSERVACAO"), "resposta 0");
    EXPECT_EQ(log.FieldByName("DATA")->DisplayText(), "03/05/24 08:00");
    EXPECT_EQ(log.FieldByName("DES_OBSERVACAO")->DisplayLabel(), "Mensagem");
}

TEST_P(Fila, ConsultaDaJanelaDeEspera)
{
    const int primeiro = naFila(srTransmitir, 10);
    const int meio = naFila(srCancelar, 20);
    const int ultimo = naFila(srEnviarEmail, 30);
    const int processando = naFila(srProcessando, 40);
    // Entered at minute 5, ahead of primeiro; if it were counted, primeiro would show one item
    // before it.
    const int outraOrigem = naFila(srValidar, 5, 2);
    const int concluida = naFila(srSucesso, 6);
    struct Caso { int cod; const char* texto; bool fecha; };
    const Caso casos[] = {
        {primeiro, "Aguardando início da operação...", false}, // nobody ahead of it
        {meio, "Restam 1 itens na fila...", false},
        {ultimo, "Restam 2 itens na fila...", false},
        {processando, "Operação sendo efetuada...", false},
        {outraOrigem, "", true}, // not an NF-e movement: never in the view
        {concluida, "", true},
        {999999, "", true},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.cod);
        TfrmAguardaEnvio janela(engine);
        janela.SetCodMovimento(k.cod);
        // One poll by hand, without the event loop: result 0 means the window would go on waiting,
        // mrOk that the request has left the view.
        janela.Executar();
        EXPECT_EQ(janela.cxlblMensagem->text(), QString::fromUtf8(k.texto));
        EXPECT_EQ(janela.result(), k.fecha ? Util::mrOk : 0);
        EXPECT_FALSE(engine.adqryListaEnvioNFe.Active());
    }
}

TEST_P(Fila, JanelaDeEsperaAcompanhaOServidorPeloTimer)
{
    TServidorFila servidor(banco.opcoes());
    const int cod = naFila(srTransmitir, 10);
    TfrmAguardaEnvio janela(engine);
    janela.SetCodMovimento(cod);
    EXPECT_EQ(janela.tmrTempo->interval(), 500);
    EXPECT_FALSE(janela.tmrTempo->isActive());
    EXPECT_FALSE(janela.cxbtnOK->isVisible());

    QStringList vistos;
    // The text is read at 100 ms, before the first 500 ms tick, and then the request changes. The
    // tick at 500 ms brings the text read at 700, and the one after the answer at 800 closes the
    // window.
    QTimer::singleShot(100, [&] { vistos << janela.cxlblMensagem->text(); servidor.processando(cod); });
    QTimer::singleShot(700, [&] { vistos << janela.cxlblMensagem->text(); });
    servidor.responderEm(800, cod, 0, "Autorizado o uso da NF-e", srSucesso, snfeAutorizada);
    EXPECT_EQ(janela.exec(), Util::mrOk);
    EXPECT_EQ(vistos, (QStringList{"Aguardando início da operação...", "Operação sendo efetuada..."}));
    EXPECT_FALSE(janela.tmrTempo->isActive());

    // Cancel ends the wait while the request stays queued.
    const int outro = naFila(srValidar, 11);
    TfrmAguardaEnvio espera(engine);
    espera.SetCodMovimento(outro);
    // At 600 ms the first tick has passed, so the click meets a window that is polling.
    QTimer::singleShot(600, [&] { QTest::mouseClick(espera.cxbtnCancelar, Qt::LeftButton); });
    EXPECT_EQ(espera.exec(), Util::mrCancel);
    EXPECT_EQ(banco.valor("SELECT STATUS_ENVIO_NFE FROM NFE WHERE COD_MOVIMENTO = :C", {{"C", outro}}).toInt(),
              int(srValidar));
}

TEST_P(Fila, ConsultaQueFalhaAvisaUmaVezEEncerra)
{
    const int cod = naFila(srTransmitir, 10);
    TfrmAguardaEnvio janela(engine);
    janela.SetCodMovimento(cod);
    // Runs inside exec, so the table disappears while the window is waiting and the next tick's
    // query fails.
    QTimer::singleShot(100, [&] { banco.exec("ALTER TABLE HISTORICO_NFE RENAME TO HISTORICO_X"); });
    QTimer::singleShot(3000, &janela, [&] { janela.done(99); }); // never reached when the error ends the wait
    EXPECT_EQ(janela.exec(), Util::mrCancel);
    // A timer still running after the error would add a message every 500 ms.
    EXPECT_EQ(banco.dialogos->messages().size(), 1u);
    EXPECT_FALSE(janela.tmrTempo->isActive());
}

TEST_P(Fila, JanelaDoLoteReleOsCodigos)
{
    TServidorFila servidor(banco.opcoes());
    const int a = naFila(srTransmitir, 10), b = naFila(srEnviarEmail, 20);
    // The batch window is given no list of codes; it shows what this query holds, so the query
    // comes first.
    engine.ListarItensEnvioNFe({a, b});
    TfrmAguardaEnvioLote janela(engine);
    EXPECT_TRUE(janela.tmrUpdate->isActive());
    EXPECT_EQ(janela.tmrUpdate->interval(), 200);
    EXPECT_EQ(janela.cxbtnCancelar->text(), "&Fechar");
    TDataSetModel* m = janela.tvLista->Model();
    const int coluna = m->ColunaDoCampo("STATUS_ENVIO_NFE");
    auto linhaDe = [&](int cod) {
        for (int linha = 0; linha < m->rowCount(); ++linha)
            if (m->Valor(linha, "COD_MOVIMENTO").toInt() == cod)
                return linha;
        return -1;
    };
    auto texto = [&](int cod) { return m->data(m->index(linhaDe(cod), coluna), Qt::DisplayRole).toString(); };
    EXPECT_EQ(texto(a), "Aguardando Transmissão");
    EXPECT_EQ(texto(b), "Aguardando Envio E-mail");

    janela.show();
    // Row 1 is b; the refreshes that follow must not move the current record to the first row.
    janela.tvLista->View()->setCurrentIndex(m->index(1, coluna));
    servidor.processando(b);
    // Long enough for two 200 ms refreshes.
    QTest::qWait(500);
    EXPECT_EQ(texto(b), "Processando");
    EXPECT_EQ(Dbutil::getInt(engine.adqryItensEnvioNFe, "COD_MOVIMENTO"), b); // the focus stays
    // No movement status is passed, so the grid's text comes from the request code alone.
    servidor.responder(a, 2, "Rejeição: 539", srErro);
    QTest::qWait(500);
    EXPECT_EQ(texto(a), "Rejeição");
    EXPECT_EQ(m->rowCount(), 2);
}

} // namespace

VISTRO_BANCOS(Fila);
