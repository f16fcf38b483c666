// Cancellation of an authorised NF-e against the simulator: the accepted answers with the
// archive and the sale reversal, and every road that must leave the NF-e as it was.
#include "SefazOpsFixture.h"
#include "fiscal/NFeXml.h"
#include "host/data/Exceptions.h"
#include "host/services/Documento.h"
#include "host/util/Folders.h"
#include <QFile>

namespace {

// Shared by the failure checks, which also want some text after it, so that the cause is shown and
// not just the heading.
const QString cPrefixo = "Ocorreu o seguinte erro ao cancelar a nota fiscal eletrônica:\r\n";

} // namespace

// Adds to the fixture what a cancellation touches outside the NFE row: a financial title, whose
// status shows whether the sale was reversed, and the archived event, read back through the
// document service.
class CancelamentoTeste : public SefazOpsTeste {
protected:
    // An open title of the movement, to see the reversal.
    void titulo()
    {
        // The title takes the movement's own number as its key, so one parameter fills both
        // columns of the link and each new movement gets a separate title.
        banco.exec("INSERT INTO TITULO (COD_TITULO, COD_EMPRESA, STATUS) VALUES (:T, 1, 0)", {{"T", codMovimento}});
        banco.exec("INSERT INTO TITULO_MOVIMENTO (COD_TITULO, COD_MOVIMENTO) VALUES (:T, :T)", {{"T", codMovimento}});
    }
    int statusTitulo()
    {
        return banco.valor("SELECT STATUS FROM TITULO WHERE COD_TITULO = :T", {{"T", codMovimento}}).toInt();
    }
    // The archived cancellation and its name.
    QByteArray cancelamentoArquivado(QString* aNome)
    {
        const int grupo = campoNfe("COD_CANCELAMENTO").toInt();
        *aNome = banco.valor("SELECT DES_DOCUMENTO FROM DOCUMENTO WHERE COD_GPR_DOCUMENTO = :G", {{"G", grupo}}).toString();
        const QStringList arquivos =
            TDDocumento(&banco.conexao()).ExtrairDocumentos(grupo, Util::RetornaPastaTemporaria() + "can-teste/");
        // Anything but exactly one file gives an empty result, which then fails the caller's
        // schema check. The name has been filled in by then, so it can still be reported.
        if (arquivos.size() != 1)
            return {};
        QFile f(arquivos.first());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_P(CancelamentoTeste, AceitoArquivaMarcaCanceladaEEstornaQuandoConfirmado)
{
    struct Caso {
        const char* nome;
        std::optional<SefazFalha> resposta; // none: SEFAZ's own verdict (135)
        int estorno;                        // answer to "Deseja realmente…?"
    };
    const Caso casos[] = {
        {"135, estorna", std::nullopt, Util::mrYes},
        {"135, não estorna", std::nullopt, Util::mrNo},
        {"155", SefazFalha::Documento(155), Util::mrYes},
        {"151", SefazFalha::Documento(151, "Cancelamento de NF-e homologado fora de prazo"), Util::mrYes},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case authorises the same Nota(1) again. Without the reset SEFAZ would still hold
        // it, cancelled by the case before, and without a new movement the engine would open an
        // NF-e already cancelled.
        sim->Reiniciar();
        codMovimento = banco.novaNfe(snfeEmDigitacao);
        engine.PesquisarMovimento(codMovimento);
        titulo();
        transmitirEReabrir();
        // Injected only after the transmission, so the prepared answer meets the cancellation
        // event. Without one the simulator judges the event itself.
        if (c.resposta)
            sim->Injetar(SefazServico::RecepcaoEvento, *c.resposta);
        banco.dialogos->QueueMessageResult(c.estorno);

        engine.CancelarNfe("   Cliente desistiu da compra   ");

        // The blanks around the typed reason must not reach the signed event.
        EXPECT_TRUE(sim->ultimaMensagem(SefazServico::RecepcaoEvento).contains("<xJust>Cliente desistiu da compra</xJust>"));
        EXPECT_EQ(mensagens(), QStringList({"Deseja realmente fazer o cancelamento da NF-e?"}));
        EXPECT_EQ(statusBanco(), snfeCancelada);
        EXPECT_TRUE(travada());
        // Status 2 marks the reversed title, 0 an untouched one. Answering no spares the title,
        // but the NF-e is cancelled all the same.
        EXPECT_EQ(statusTitulo(), c.estorno == Util::mrYes ? 2 : 0);
        QString nome;
        const QByteArray xml = cancelamentoArquivado(&nome);
        EXPECT_TRUE(nome.endsWith("-Can.xml")) << nome.toStdString();
        // Something has to come before the suffix.
        EXPECT_GT(nome.size(), QString("-Can.xml").size());
        EXPECT_EQ(sefaztest::ErroSchema(xml, "procEventoCancNFe_v1.00.xsd"), "");
        EXPECT_EQ(ReadProcEventoNFe(xml).evento.chNFe, Nota(1).chave());
    }
}

// One authorised NF-e serves all the cases, since none may change it in the database. The
// duplicate case stays last because it really cancels the NF-e at the simulator.
TEST_P(CancelamentoTeste, RecusadoOuFalhoDeixaANotaAutorizadaETravada)
{
    transmitirEReabrir();
    const QString chave = Nota(1).chave();
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        QString justificativa;
        std::function<bool(const QString&)> confere;
    };
    const Caso casos[] = {
        {"justificativa curta", [] {}, "  curta demais  ",
         [](const QString& m) { return m == "A justificativa do cancelamento deve ter de 15 a 255 caracteres."; }},
        {"lote não processado", [&] { sim->Injetar(SefazServico::RecepcaoEvento, SefazFalha::Resposta(656, "Rejeição: Consumo Indevido")); },
         "Cliente desistiu da compra",
         [](const QString& m) {
             // The lot number varies, so it is only checked to be positive: the ten characters
             // after "Lote: " must all convert, as "0000000123" gives 123. A shorter number would
             // pull in the line break and "Am", and toLongLong would return 0.
             const QString inicio = "Ocorreram erros ao tentar efetuar o cancelamento:\r\nLote: ";
             return m.startsWith(inicio) && m.mid(inicio.size(), 10).toLongLong() > 0
                    && m.endsWith("\r\nAmbiente: 2\r\nOrgao: 35\r\n\r\nStatus: 656\r\nMotivo: Rejeição: Consumo Indevido");
         }},
        {"HTTP 500", [&] { sim->Injetar(SefazServico::RecepcaoEvento, SefazFalha::Http500()); }, "Cliente desistiu da compra",
         [](const QString& m) { return m.startsWith(cPrefixo) && m.size() > cPrefixo.size(); }},
        // Already cancelled by another station: SEFAZ refuses the second event.
        {"evento duplicado",
         [&] {
             // The other station is played by the fixture's own component, loaded with the
             // engine's authorised XML, so the engine knows nothing of this first event.
             nfe->Clear();
             nfe->LoadFromString(engine.ACBrNFe.item(0).xml());
             NFeEvento e;
             e.xJust = "Cancelada em outra estação";
             nfe->eventos() = {e};
             ASSERT_TRUE(nfe->EnviarEvento(1));
         },
         "Cliente desistiu da compra",
         [](const QString& m) {
             return m == "Ocorreu o seguinte erro ao cancelar a nota fiscal eletrônica:\r\nCódigo:573\r\nMotivo: "
                         "Rejeição: Duplicidade de Evento";
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        c.preparar();
        // No error gives an empty text, which none of the checks accepts.
        const QString erro = erroDe([&] { engine.CancelarNfe(c.justificativa); });
        EXPECT_TRUE(c.confere(erro)) << erro.toStdString();
        // Not even the reversal question may appear: it belongs to an accepted cancellation, and
        // no answer is queued for it here.
        EXPECT_TRUE(mensagens().isEmpty());
        EXPECT_EQ(statusBanco(), snfeAutorizada);
        EXPECT_TRUE(campoNfe("COD_CANCELAMENTO").isNull());
        EXPECT_TRUE(travada());
    }
    EXPECT_EQ(chaveBanco(), chave);
}

VISTRO_BANCOS(CancelamentoTeste);
