/*
 * Generates the PDF report of an invoice event and checks what it prints and what it refuses. A
 * helper builds a complete correction letter with the authority's return; each test alters its own
 * copy, wraps it with or without the note, and passes it to the generator. The text and the
 * barcode are then read back through the fixture. The event, its return and the note are tied by
 * the access key, and the last test breaks that tie in several ways.
 */
#include "fiscal/Danfe.h"
#include "fiscal/EventoReport.h"
#include "fiscal/FiscalError.h"
#include "tests/danfe/DanfeFixture.h"
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace danfetest;

namespace {

std::string s(const QString& t) { return t.toStdString(); }

// Returns a fresh value on each call, so a test can change one without affecting another. The
// local references point into the event being filled and are not used after the return.
NFeProcEvento cartaCorrecao()
{
    NFeProcEvento p;
    NFeEvento& e = p.evento;
    e.cOrgao = 35;
    e.tpAmb = 2;
    e.CNPJCPF = "12345678000195";
    e.chNFe = ChaveExemplo();
    e.dhEvento = QDateTime(QDate(2016, 4, 20), QTime(9, 15, 30), QTimeZone(-3 * 3600));
    e.tpEvento = kEventoCartaCorrecao;
    e.nSeqEvento = 2;
    e.xCorrecao = "Onde se lê Rua das Flores leia-se Rua das Rosas; o volume é de três caixas de papelão "
                  "com as mercadorias descritas no item dois, conforme o pedido de compra de número 4567.";
    NFeRetEvento& r = p.retEvento;
    r.tpAmb = 2;
    r.cStat = 135;
    r.xMotivo = "Evento registrado e vinculado a NF-e";
    r.chNFe = e.chNFe;
    r.tpEvento = e.tpEvento;
    r.nSeqEvento = 2;
    r.CNPJDest = "98765432000198";
    // Differs from the event's own time by 32 seconds, so the tests can tell which of the two
    // times was printed.
    r.dhRegEvento = QDateTime(QDate(2016, 4, 20), QTime(9, 16, 2), QTimeZone(-3 * 3600));
    r.nProt = "135160000999888";
    return p;
}

} // namespace

TEST(danfe_evento, CartaCorrecaoComANota)
{
    QTemporaryDir pasta;
    EventoReportOptions o;
    o.arquivoPdf = pasta.filePath("cce/evento.pdf");
    GerarEventoPdf(EventoReportDados::De(cartaCorrecao(), NotaExemplo(1)), o);

    EXPECT_EQ(PaginasPdf(o.arquivoPdf), 1);
    const QString t = TextoPdf(o.arquivoPdf);
    // The constant's whitespace is collapsed the same way as the PDF text, otherwise line breaks
    // would prevent a match. Checking the first and last 60 characters shows that the text was not
    // cut off at either end.
    const QString condicao = QString::fromUtf8(kCCeCondicaoUso).simplified();
    for (const QString& esperado :
         {FormatarChaveAcesso(ChaveExemplo()), QString("CARTA DE CORREÇÃO ELETRÔNICA"), QString("110110 - Carta de Correção"),
          QString("20/04/2016 09:15:30"), QString("135160000999888"), QString("20/04/2016 09:16:02"),
          QString("135 - Evento registrado e vinculado a NF-e"), QString("Comércio de Utilidades Ltda"),
          QString("12.345.678/0001-95"), QString("Mercado Boa Compra Eireli"), QString("98.765.432/0001-98"),
          QString("000.000.123"), QString("12/04/2016"), QString("2 - Homologação"), QString("SEM VALOR FISCAL"),
          cartaCorrecao().evento.xCorrecao, condicao.left(60), condicao.right(60)})
        EXPECT_TRUE(t.contains(esperado)) << s(esperado);
    // The sequence sits in its own field.
    EXPECT_TRUE(QRegularExpression("SEQUÊNCIA DO EVENTO.*\\b2\\b").match(t).hasMatch());

    const QImage pagina = ImagemPagina(o.arquivoPdf, 1, 100);
    EXPECT_GT(Transicoes(pagina, QRectF(120, 22, 80, 6), 100), 100) << "the key's barcode";
}

TEST(danfe_evento, SemANotaECancelamento)
{
    QTemporaryDir pasta;
    EventoReportOptions o;
    o.arquivoPdf = pasta.filePath("evento.pdf");

    NFeProcEvento cce = cartaCorrecao();
    // Just the event is switched to production here; the return still says 2, so the missing "SEM
    // VALOR FISCAL" below shows that the event's value decides.
    cce.evento.tpAmb = 1;
    cce.evento.xCondUso = "Condição própria deste arquivo";
    // No note is given, so the parties' numbers and the invoice number must come from the event,
    // its return and the key, whose digits 000000123 print as 000.000.123.
    GerarEventoPdf(EventoReportDados::De(cce), o);
    QString t = TextoPdf(o.arquivoPdf);
    for (const QString& esperado : {QString("12.345.678/0001-95"), QString("98.765.432/0001-98"), QString("000.000.123"),
                                    QString("Condição própria deste arquivo")})
        EXPECT_TRUE(t.contains(esperado)) << s(esperado);
    EXPECT_FALSE(t.contains("SEM VALOR FISCAL"));

    NFeProcEvento canc = cartaCorrecao();
    canc.evento.tpEvento = kEventoCancelamento;
    canc.evento.nSeqEvento = 1;
    // The protocol of the note being cancelled, as in the sample note. It differs from the
    // protocol of the event's own registration, so finding it proves that this field was printed.
    canc.evento.nProt = "135160000123456";
    canc.evento.xJust = "Pedido cancelado pelo cliente antes da saída";
    // Writes over the file of the first half, so the text has to be read again before checking.
    GerarEventoPdf(EventoReportDados::De(canc, NotaExemplo(1)), o);
    t = TextoPdf(o.arquivoPdf);
    for (const QString& esperado : {QString("CANCELAMENTO DE NF-e"), QString("Pedido cancelado pelo cliente antes da saída"),
                                    QString("135160000123456")})
        EXPECT_TRUE(t.contains(esperado)) << s(esperado);
    EXPECT_FALSE(t.contains("CONDIÇÕES DE USO"));
}

TEST(danfe_evento, RecusaEventosQueNaoConferem)
{
    QTemporaryDir pasta;
    EventoReportOptions o;
    o.arquivoPdf = pasta.filePath("evento.pdf");

    NFeProcEvento outroTipo = cartaCorrecao();
    outroTipo.evento.tpEvento = 210200;
    NFeProcEvento chaveInvalida = cartaCorrecao();
    chaveInvalida.evento.chNFe = ChaveComDigitoErrado();
    NFe outraNota = NotaExemplo(1);
    // Replaces the nine digits just before the check digit, positions 34 to 42, so the note's key
    // no longer equals the one in the event.
    outraNota.Id = "NFe" + QString(ChaveExemplo()).replace(34, 9, "000000999");
    NFeProcEvento outroRetorno = cartaCorrecao();
    // Drops the "NFe" prefix of the Id, leaving the bare key that events carry.
    outroRetorno.retEvento.chNFe = outraNota.Id.mid(3);

    // De has to accept the mismatched data: the refusal is expected from GerarEventoPdf, and an
    // exception here would end the test before the loop.
    const EventoReportDados casos[] = {
        EventoReportDados::De(outroTipo),
        EventoReportDados::De(chaveInvalida),
        EventoReportDados::De(cartaCorrecao(), outraNota),
        EventoReportDados::De(outroRetorno),
    };
    for (const EventoReportDados& d : casos) {
        EXPECT_THROW(GerarEventoPdf(d, o), EFiscalError);
        // All cases share one path, so this also confirms that no earlier refusal left a file
        // behind.
        EXPECT_FALSE(QFile::exists(o.arquivoPdf));
    }
}
