// The archive round trip, printing, export and the letters registered from XML: the user's
// files are checked before anything changes, the recovery keeps the latest accepted letter.
#include "tests/nfe-cce/CceFixture.h"

#include "fiscal/NFeXml.h"
#include "host/data/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace ccetest {
namespace {

// The PDF check and the altered copy further down both look for "RUA DAS FLORES 100", so this
// wording cannot change alone.
const QString cTexto1 = "Onde se lê RUA DAS FLORES, leia-se RUA DAS FLORES 100";
const QString cTexto2 = "Onde se lê CAMISETA, leia-se CAMISETA AZUL TAMANHO M";

// A file that cannot be opened reads as empty, so a missing file fails the comparisons instead of
// stopping the test.
QByteArray ler(const QString& arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Overwrites an existing file. A failed ASSERT_TRUE leaves this helper only; the calling test goes
// on.
void gravar(const QString& arquivo, const QByteArray& conteudo)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(conteudo);
}

// The tests run once for each database given by the instantiation at the end.
class nfe_cce_arquivo : public CceBancos {};

TEST_P(nfe_cce_arquivo, PrintWritesThePdfOfTheArchivedLetter)
{
    Enviar(cTexto1);
    // Sending a letter already prints it: one file has been opened before any call to Imprimir.
    ASSERT_EQ(abertos.size(), 1);
    const QString pdf = abertos.first();
    EXPECT_TRUE(ler(pdf).startsWith("%PDF"));
    // Qt paths use forward slashes, so the folder from the environment is converted before it is
    // compared.
    EXPECT_TRUE(pdf.startsWith(QDir::fromNativeSeparators(qEnvironmentVariable("VISTRO_DATA_DIR"))));

    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // The text is checked just where pdftotext is installed; elsewhere the test settles for the
    // PDF signature above.
    if (!pdftotext.isEmpty()) {
        QProcess p;
        p.start(pdftotext, {"-layout", pdf, "-"});
        ASSERT_TRUE(p.waitForFinished(20000));
        // The layout output pads with spaces and breaks lines, so white space is collapsed before
        // looking for the phrase.
        const QString texto = QString::fromUtf8(p.readAllStandardOutput()).simplified();
        EXPECT_TRUE(texto.contains("RUA DAS FLORES 100")) << texto.toStdString();
    }

    // Printing again through the movement gives the same letter.
    EXPECT_EQ(Modulo()->Imprimir(cMovimento), pdf);
    // The same path is opened a second time.
    EXPECT_EQ(abertos.size(), 2);
}

TEST_P(nfe_cce_arquivo, PrintWithoutArchiveSaysSoAndPrintsNothing)
{
    // Marked as sent but with group 0, so the row has no archived file to print from.
    db->session().Exec("INSERT INTO CARTA_CORRECAO_NFE (COD_MOVIMENTO, COD_CORRECAO, DES_CORRECAO, COD_GPR_DOCUMENTO, ENVIADO) "
                       "VALUES (:M, 1, :T, 0, 'S')",
                       {{"M", cMovimento}, {"T", cTexto1}});
    EXPECT_EQ(Modulo()->Imprimir(), QString());
    ASSERT_EQ(dialogos->messages().size(), 1u);
    EXPECT_EQ(dialogos->messages().front().texto, "A carta de correção não foi encontrada.");
    EXPECT_TRUE(abertos.isEmpty());
}

TEST_P(nfe_cce_arquivo, ExportKeepsTheNameInTheChosenFolder)
{
    Enviar(cTexto1);
    const int grupo = CartaGravada().grupo;
    QByteArray arquivado;
    // The archived bytes are the reference: the export has to write them unchanged.
    EntradasArquivo(grupo, &arquivado);

    // A missing extension is added, an existing one is not doubled, and folder parts of the stored
    // name are dropped.
    const struct {
        QString armazenado;
        QString exportado;
    } casos[] = {
        {"carta-sem-extensao", "carta-sem-extensao.xml"},
        {"35123-Cce.xml", "35123-Cce.xml"},
        {"../../fora-Cce.xml", "fora-Cce.xml"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.armazenado.toStdString());
        // Renaming the stored document lets one sent letter serve all the cases.
        db->session().Exec("UPDATE DOCUMENTO SET DES_DOCUMENTO = :N WHERE COD_GPR_DOCUMENTO = :G",
                           {{"N", c.armazenado}, {"G", grupo}});
        dialogos->clearRecords();
        // The folder chooser takes its answer from the same queue as the file dialogs.
        dialogos->QueueFileName(PastaSaida());
        const QString destino = Modulo()->ExportarXML();
        EXPECT_EQ(destino, QDir(PastaSaida()).filePath(c.exportado));
        EXPECT_EQ(ler(destino), arquivado);
        ASSERT_EQ(dialogos->messages().size(), 1u);
        EXPECT_EQ(dialogos->messages().front().texto, "Arquivo exportado com sucesso.");
    }
    // The name "../../fora-Cce.xml" must not have led to a file two levels above the chosen
    // folder.
    EXPECT_FALSE(QFile::exists(QDir(PastaSaida()).filePath("../../fora-Cce.xml")));

    // Cancelling the folder chooser writes nothing.
    dialogos->QueueFileName(QString());
    // An empty answer stands for Cancel, and the empty path returned tells the caller that nothing
    // was written.
    EXPECT_EQ(Modulo()->ExportarXML(), QString());
}

TEST_P(nfe_cce_arquivo, AttachedFileIsCheckedBeforeAnythingChanges)
{
    // A letter of this NF-e sent elsewhere, and one of another NF-e.
    const NFeProcEvento deste = EnviarDireto(ChaveNFe(), 1, cTexto1);
    const NFeProcEvento outra = EnviarDireto(AutorizarOutra(202), 1, cTexto2);
    const QString pasta = PastaSaida();
    const QByteArray xml = deste.xml;

    // The copies below each alter one thing in a valid letter, so that each reaches a different
    // check. The altered type lies inside the signed part as well, yet the message about the type
    // is expected, so that check has to come before the signature.
    QByteArray tipo = xml;
    tipo.replace("<tpEvento>110110</tpEvento>", "<tpEvento>110111</tpEvento>");
    QByteArray status = xml;
    status.replace("<cStat>135</cStat>", "<cStat>136</cStat>");
    // The text is changed after signing, so the signature no longer matches the event.
    QByteArray adulterado = xml;
    adulterado.replace("RUA DAS FLORES 100", "RUA DAS FLORES 900");

    // The reasons are fragments searched for inside the message, since some messages go on with
    // details. The last three cases are a request without its registration, a different kind of
    // document, and text that is not XML.
    const struct {
        const char* caso;
        QByteArray conteudo;
        QString motivo;
    } casos[] = {
        {"outra NF-e", outra.xml, "A carta de correção é de outra NF-e"},
        {"outro tipo", tipo, "O evento não é uma carta de correção (tipo 110111)."},
        {"não registrada", status, "A SEFAZ não registrou a carta de correção (136"},
        {"texto adulterado", adulterado, "A assinatura do evento não confere"},
        {"só o pedido", deste.evento.xml, "O arquivo não traz o registro do evento na SEFAZ."},
        {"NF-e no lugar da carta", nfe->item(0).xml(), "O arquivo informado não é uma carta de correção válida."},
        {"não é XML", "isto não é xml", "O arquivo informado não é uma carta de correção válida."},
    };
    // The letter's row and the number of document groups are noted here, to prove after each
    // refusal that neither has changed.
    const Carta antes = CartaGravada();
    const int grupos = Contar("GPR_DOCUMENTO");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // c refers to the array element itself, so its distance from the start is the index:
        // carta-0.xml to carta-6.xml. A copy in the loop would break this.
        const QString arquivo = QDir(pasta).filePath(QString("carta-%1.xml").arg(&c - casos));
        gravar(arquivo, c.conteudo);
        dialogos->clearRecords();
        dialogos->QueueFileName(arquivo);
        EXPECT_FALSE(Modulo()->AdicionarXML());
        ASSERT_EQ(dialogos->messages().size(), 1u);
        EXPECT_TRUE(dialogos->messages().front().texto.contains(c.motivo)) << dialogos->messages().front().texto.toStdString();
        EXPECT_EQ(CartaGravada(), antes);
        EXPECT_EQ(Contar("GPR_DOCUMENTO"), grupos);
    }

    // The company's CNPJ is checked too.
    db->session().Exec("UPDATE EMPRESA SET DES_CNPJ = '11.444.777/0001-61' WHERE COD_EMPRESA = 1");
    // The same unaltered letter is now refused, because the company's CNPJ has just been changed
    // and no longer matches the issuer.
    const QString arquivo = QDir(pasta).filePath("carta-certa.xml");
    gravar(arquivo, xml);
    dialogos->clearRecords();
    dialogos->QueueFileName(arquivo);
    EXPECT_FALSE(Modulo()->AdicionarXML());
    EXPECT_TRUE(dialogos->messages().front().texto.contains("de outro emitente"));
    EXPECT_EQ(CartaGravada(), antes);

    // Cancelled: nothing asked, nothing changed.
    dialogos->clearRecords();
    dialogos->QueueFileName(QString());
    EXPECT_FALSE(Modulo()->AdicionarXML());
    // Cancelling is not an error, so no message appears either.
    EXPECT_TRUE(dialogos->messages().empty());
}

TEST_P(nfe_cce_arquivo, AttachedLetterIsRegisteredAndTheNextSendFollowsIt)
{
    // Letter number 1 is registered outside the module, which makes 2 the next number allowed for
    // this NF-e.
    const NFeProcEvento deste = EnviarDireto(ChaveNFe(), 1, cTexto1);
    const QString arquivo = QDir(PastaSaida()).filePath("carta.xml");
    gravar(arquivo, deste.xml);

    // The user had typed a letter that was never sent: the row takes the accepted one.
    db->session().Exec("INSERT INTO CARTA_CORRECAO_NFE (COD_MOVIMENTO, COD_CORRECAO, DES_CORRECAO, COD_GPR_DOCUMENTO, ENVIADO) "
                       "VALUES (:M, 0, 'texto digitado aqui', 0, 'N')",
                       {{"M", cMovimento}});
    // The file dialog takes this path when AdicionarXML asks for the letter.
    dialogos->QueueFileName(arquivo);
    EXPECT_TRUE(Modulo()->AdicionarXML());
    EXPECT_EQ(dialogos->messages().back().texto, "A carta de correção foi adicionado com sucesso.");
    const Carta c = CartaGravada();
    // The typed text, number 0 and 'N' give way to the letter's own text, number 1 and 'S'. The
    // group number is assigned on saving and not known beforehand, so it is compared with itself.
    EXPECT_EQ(c, (Carta{1, 1, cTexto1, c.grupo, "S"}));
    QByteArray arquivado;
    EXPECT_EQ(EntradasArquivo(c.grupo, &arquivado), QStringList{"Cce.xml"});
    // The archive must still hold the very event that was sent.
    EXPECT_EQ(ReadProcEventoNFe(arquivado).evento, deste.evento);

    // The next number follows the attached letter. If the import had left the row at 0, this send
    // would not become 2.
    Enviar(cTexto2);
    EXPECT_EQ(CartaGravada().sequencia, 2);
}

TEST_P(nfe_cce_arquivo, RecoveryKeepsTheLatestAcceptedLetter)
{
    EnviarDireto(ChaveNFe(), 1, cTexto1);
    EnviarDireto(ChaveNFe(), 2, cTexto2);
    const NFeRetConsSit sit = nfe->Consultar(ChaveNFe());
    // Stops here unless both letters came back; the next line needs the first one to exist.
    ASSERT_EQ(sit.procEventoNFe.size(), 2);
    ASSERT_EQ(sit.procEventoNFe.first().evento.nSeqEvento, 1);

    // The row before the recovery varies, but letter 2 has to win each time. 900 is an arbitrary
    // group number: a row that already has letter 2 and a group keeps it and archives nothing new.
    // Group 0 in the expected rows means a new group.
    const struct {
        const char* caso;
        QString linha;     // the row before the recovery, as "seq|text|group|sent"; empty: none
        Carta esperada;
        bool novoGrupo;
    } casos[] = {
        {"sem carta", "", {1, 2, cTexto2, 0, "S"}, true},
        {"carta sem arquivo", "1|texto local diferente|0|S", {1, 2, cTexto2, 0, "S"}, true},
        {"carta anterior arquivada", "1|" + cTexto1 + "|900|S", {1, 2, cTexto2, 0, "S"}, true},
        {"já arquivada", "2|" + cTexto2 + "|900|S", {1, 2, cTexto2, 900, "S"}, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Each case starts without a row, while the two letters from the query are reused.
        db->session().Exec("DELETE FROM CARTA_CORRECAO_NFE");
        if (!c.linha.isEmpty()) {
            const QStringList v = c.linha.split('|');
            db->session().Exec("INSERT INTO CARTA_CORRECAO_NFE (COD_MOVIMENTO, COD_CORRECAO, DES_CORRECAO, COD_GPR_DOCUMENTO, "
                               "ENVIADO) VALUES (:M, :S, :T, :G, :E)",
                               {{"M", cMovimento}, {"S", v[0].toInt()}, {"T", v[1]}, {"G", v[2].toInt()}, {"E", v[3]}});
        }
        // Counted inside the loop because earlier cases leave their groups behind.
        const int grupos = Contar("GPR_DOCUMENTO");
        Modulo()->AdicionarXML(cMovimento, sit.procEventoNFe);
        Carta gravada = CartaGravada();
        if (c.novoGrupo) {
            EXPECT_EQ(Contar("GPR_DOCUMENTO"), grupos + 1);
            QByteArray arquivado;
            EXPECT_EQ(EntradasArquivo(gravada.grupo, &arquivado), QStringList{"Cce.xml"});
            // The archive must hold letter 2, although letter 1 comes first in the list passed in.
            EXPECT_EQ(ReadProcEventoNFe(arquivado).evento.nSeqEvento, 2);
            // The new group number cannot be foreseen, so it is set to 0 to match the expected row
            // once its archive has been checked.
            gravada.grupo = 0;
        } else {
            EXPECT_EQ(Contar("GPR_DOCUMENTO"), grupos);
        }
        EXPECT_EQ(gravada, c.esperada);
    }
}

TEST_P(nfe_cce_arquivo, KeyOfTheArchivedNFe)
{
    auto m = Modulo();
    // Has to run before ChaveNFe() on the same module, which then returns the key found; that is
    // why the module is kept in a variable here.
    m->ObterChaveNFe();
    EXPECT_EQ(m->ChaveNFe(), ChaveNFe());
}

// TEST_P bodies do not run until their suite is instantiated, so the name here has to follow the
// fixture's.
VISTRO_BANCOS(nfe_cce_arquivo);

} // namespace
} // namespace ccetest
