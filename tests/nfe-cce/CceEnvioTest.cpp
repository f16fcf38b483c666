// Sending letters: sequences, what SEFAZ's answers leave in the database, the queue request,
// the text rules and the look-ups.
#include "tests/nfe-cce/CceFixture.h"

#include "fiscal/NFeXml.h"
#include "fiscal/XmlSigner.h"
#include "host/config/Vistro.Tipos.h"
#include "host/data/Exceptions.h"

namespace ccetest {
namespace {

// Both texts are already in normalised form, with no line breaks, double spaces or outer blanks,
// so the tests can compare them directly with what is stored and sent.
const QString cTexto1 = "Onde se lê RUA DAS FLORES, leia-se RUA DAS FLORES 100";
const QString cTexto2 = "Onde se lê CAMISETA, leia-se CAMISETA AZUL TAMANHO M";

// The TEST_P bodies of this class take their database from the parameter that VISTRO_BANCOS
// supplies at the end of the namespace.
class nfe_cce_envio : public CceBancos {};

TEST_P(nfe_cce_envio, FirstAndSecondLetterMoveTheRowToTheNextSequence)
{
    Enviar(cTexto1);
    const Carta primeira = CartaGravada();
    // The group number is not known beforehand, so it is compared with itself here. The assertion
    // that follows is its real check, and it stops the test because the queries below need an
    // existing group.
    EXPECT_EQ(primeira, (Carta{1, 1, cTexto1, primeira.grupo, "S"}));
    ASSERT_GT(primeira.grupo, 0);

    QByteArray xml;
    EXPECT_EQ(EntradasArquivo(primeira.grupo, &xml), QStringList{"Cce.xml"});
    const NFeProcEvento proc = ReadProcEventoNFe(xml);
    EXPECT_EQ(proc.evento.chNFe, ChaveNFe());
    EXPECT_EQ(proc.evento.nSeqEvento, 1);
    EXPECT_EQ(proc.evento.xCorrecao, cTexto1);
    EXPECT_EQ(proc.retEvento.cStat, 135);
    EXPECT_TRUE(xml.contains("<xCondUso>"));
    EXPECT_TRUE(VerifyXmlSignature(proc.evento.xml, "infEvento"));
    // ErroSchema gives the validation error as text, so an empty string means the archived
    // document fits the schema.
    EXPECT_EQ(sefaztest::ErroSchema(proc.xml, "procCCeNFe_v1.00.xsd"), QString());
    const QString nome = db->session()
                             .Scalar("SELECT DES_DOCUMENTO FROM DOCUMENTO WHERE COD_GPR_DOCUMENTO = :G", {{"G", primeira.grupo}})
                             .toString();
    EXPECT_TRUE(nome.endsWith("-Cce.xml")) << nome.toStdString();
    // The suffix check alone would accept a bare "-Cce.xml"; the length check demands that
    // something stands before it.
    EXPECT_GT(nome.size(), QString("-Cce.xml").size());
    ASSERT_EQ(abertos.size(), 1);   // printed after the send
    EXPECT_TRUE(dialogos->progressLog().contains("SetOperacao:Enviando Carta de Correção"));

    // The second letter is typed over the first and takes sequence 2 and a new group.
    Enviar("  " + cTexto2 + "\r\n");
    const Carta segunda = CartaGravada();
    // The text was typed with leading spaces and a trailing line break, so equality with the plain
    // constant also proves that it is normalised before being kept. The 1 in front shows that no
    // second row was added.
    EXPECT_EQ(segunda, (Carta{1, 2, cTexto2, segunda.grupo, "S"}));
    EXPECT_NE(segunda.grupo, primeira.grupo);
    // The row now points to the new group, so only this count shows that the first letter's group
    // was not deleted along with the reference to it.
    EXPECT_EQ(db->session().Scalar("SELECT COUNT(*) FROM GPR_DOCUMENTO WHERE COD_GPR_DOCUMENTO = :G",
                                   {{"G", primeira.grupo}}).toInt(), 1);
    // The simulator must hold both events, and the number is read from the message actually sent,
    // not just from the database row.
    EXPECT_EQ(sim->situacao(ChaveNFe()).eventos, (QList<int>{kEventoCartaCorrecao, kEventoCartaCorrecao}));
    EXPECT_EQ(ReadEvento(sim->ultimaMensagem(SefazServico::RecepcaoEvento)).nSeqEvento, 2);
}

// One way for a send to fail. The fault is injected into the simulator and the message is compared
// as a prefix, because what follows it can vary. The name becomes the suffix of the GoogleTest
// case, so it may hold only letters, digits and underscores.
struct Recusa {
    const char* nome;
    SefazFalha falha;
    QString mensagem;   // the start of the text the user sees
    friend void PrintTo(const Recusa& r, std::ostream* os) { *os << r.nome; }
};

// The parameter slot is taken by the refusal, so this suite does not vary the database and runs on
// the back end that CceTest gives by default.
class nfe_cce_recusas : public CceTest, public ::testing::WithParamInterface<Recusa> {};

TEST_P(nfe_cce_recusas, LeaveTheAcceptedLetterAsItWas)
{
    Enviar(cTexto1);
    const Carta aceita = CartaGravada();
    const int grupos = Contar("GPR_DOCUMENTO");
    // The accepted send has logged its own progress; without clearing it, the count of "Finalizar"
    // below would cover two sends.
    dialogos->clearRecords();

    auto m = Modulo();
    Digitar(*m, cTexto2);
    // The fault goes in after the first letter has been accepted, so it hits the second send and
    // not the preparation.
    sim->Injetar(SefazServico::RecepcaoEvento, GetParam().falha);
    try {
        m->EnviarCartaCorrecaoNFe();
        FAIL() << "the send should fail";
    } catch (const EVistroError& e) {
        EXPECT_TRUE(e.message().startsWith(GetParam().mensagem)) << e.message().toStdString();
    }
    // Digitar has already saved the second text in the row. Equality with the earlier snapshot
    // therefore means that the failed send put back the accepted text, along with its sequence,
    // group and mark.
    EXPECT_EQ(CartaGravada(), aceita);
    EXPECT_EQ(Contar("GPR_DOCUMENTO"), grupos);
    // The progress display has to be closed once even though the send leaves by an exception.
    EXPECT_EQ(dialogos->progressLog().count("Finalizar"), 1);
}

// The messages take three shapes. An answer about the event itself gives code and reason, an
// answer refusing the whole batch gives a report that starts with the batch number, and for
// transport faults only the fixed heading is compared. Code 136 counts as a failure here although
// its text begins with "Evento registrado".
INSTANTIATE_TEST_SUITE_P(
    Sefaz, nfe_cce_recusas,
    ::testing::Values(
        Recusa{"registrado_sem_vinculo", SefazFalha::Documento(136),
               "Ocorreu o seguinte erro ao enviar a carta de correção:\r\nCódigo:136\r\nMotivo: Evento registrado"},
        Recusa{"duplicidade", SefazFalha::Documento(573),
               "Ocorreu o seguinte erro ao enviar a carta de correção:\r\nCódigo:573\r\nMotivo: Rejeição: Duplicidade"},
        Recusa{"lote_nao_processado", SefazFalha::Resposta(656, "Rejeição: Consumo Indevido"),
               "Ocorreram erros ao enviar a Carta de Correção:\r\nLote: "},
        Recusa{"conexao_derrubada", SefazFalha::DerrubarConexao(),
               "Ocorreu o seguinte erro ao enviar a carta de correção:\r\n"},
        Recusa{"http_500", SefazFalha::Http500(), "Ocorreu o seguinte erro ao enviar a carta de correção:\r\n"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_P(nfe_cce_envio, BatchReportNamesEveryFieldOfTheAnswer)
{
    auto m = Modulo();
    Digitar(*m, cTexto1);
    sim->Injetar(SefazServico::RecepcaoEvento, SefazFalha::Resposta(656, "Rejeição: Consumo Indevido"));
    try {
        m->EnviarCartaCorrecaoNFe();
        FAIL();
    } catch (const EVistroError& e) {
        // The batch number is not known in advance, so it is cut out of the second line: "Lote:
        // 123" without its first six characters leaves "123". It is then put back into the
        // expected text, which lets the whole message be compared.
        const QString lote = e.message().section("\r\n", 1, 1).mid(QString("Lote: ").size());
        EXPECT_GT(lote.toLongLong(), 0);
        EXPECT_EQ(e.message(), "Ocorreram erros ao enviar a Carta de Correção:\r\nLote: " + lote
                                   + "\r\nAmbiente: 2\r\nOrgao: 35\r\n\r\nStatus: 656\r\nMotivo: Rejeição: Consumo Indevido");
    }
    // A letter never accepted keeps the typed text, to be sent again.
    EXPECT_EQ(CartaGravada(), (Carta{1, 0, cTexto1, 0, "N"}));
    // The retry starts from a fresh module that reads the row again. Enviar asserts success
    // although nothing removes the fault, so the injection has to be used up by one request.
    m.reset();
    Enviar(cTexto1);
    // A refused attempt does not use up a number: the retry still gets sequence 1.
    EXPECT_EQ(CartaGravada().sequencia, 1);
}

TEST_P(nfe_cce_envio, RefusedBeforeSefazWhenTheLetterCannotBeSent)
{
    // Each case breaks one rule only. The first has a valid text but already stands at number 20,
    // so the next would be 21. The other two start at 0 with bad texts; "curto demais" has 12
    // characters once trimmed.
    const struct {
        const char* caso;
        int sequencia;
        QString texto;
        QString mensagem;
    } casos[] = {
        {"vinte cartas", 20, cTexto1, "Não é permitido o envio de mais de 20 cartas de correção."},
        {"texto curto", 0, "  curto demais \r\n", "O texto de correção deve conter mais de 15 caracteres."},
        {"sem texto", 0, " \r\n\t", "Por favor, informe o texto da correção."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        db->session().Exec("DELETE FROM CARTA_CORRECAO_NFE");
        // The row is written by SQL so that a text the entry dialog would refuse can still reach
        // the send. It must exist before Modulo runs, because the module loads the letter when it
        // is created.
        db->session().Exec("INSERT INTO CARTA_CORRECAO_NFE (COD_MOVIMENTO, COD_CORRECAO, DES_CORRECAO, COD_GPR_DOCUMENTO, ENVIADO) "
                           "VALUES (:M, :S, :T, 0, 'N')",
                           {{"M", cMovimento}, {"S", c.sequencia}, {"T", c.texto}});
        auto m = Modulo();
        try {
            m->EnviarCartaCorrecaoNFe();
            // ADD_FAILURE records the error and goes on, where FAIL would leave the test and skip
            // the remaining cases.
            ADD_FAILURE() << "sent";
        } catch (const EVistroError& e) {
            EXPECT_EQ(e.message(), c.mensagem);
        }
    }
    // The messages alone would not show whether SEFAZ had been asked first; the request count
    // does.
    EXPECT_EQ(sim->requisicoes(SefazServico::RecepcaoEvento), 0);
}

TEST_P(nfe_cce_envio, ServerModeQueuesTheRequest)
{
    // The row starts with a justification, x'y once the doubled quote is read, so that the check
    // below can see it being cleared.
    db->session().Exec("UPDATE NFE SET STATUS_ENVIO_NFE = 0, DES_JUSTIFICATIVA = 'x''y' WHERE COD_MOVIMENTO = :M",
                       {{"M", cMovimento}});
    Modulo()->AdicionarRequisicao();
    QSqlQuery q = db->session().Exec("SELECT STATUS_ENVIO_NFE, DES_JUSTIFICATIVA FROM NFE WHERE COD_MOVIMENTO = :M",
                                     {{"M", cMovimento}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), int(srCartaCorrecao));
    // In Qt a null and an empty string compare equal, so this holds whether the column was set to
    // NULL or to an empty text.
    EXPECT_EQ(q.value(1).toString(), QString());
    EXPECT_EQ(sim->requisicoes(SefazServico::RecepcaoEvento), 0);

    // A request being processed or a pending cancellation stays as it is.
    for (int pendente : {int(srProcessando), int(srCancelar)}) {
        db->session().Exec("UPDATE NFE SET STATUS_ENVIO_NFE = :S WHERE COD_MOVIMENTO = :M", {{"S", pendente}, {"M", cMovimento}});
        EXPECT_THROW(Modulo()->AdicionarRequisicao(), EVistroError);
        EXPECT_EQ(db->session().Scalar("SELECT STATUS_ENVIO_NFE FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", cMovimento}}).toInt(),
                  pendente);
    }
}

TEST(nfe_cce_textos, CorrectionTextBounds)
{
    // The accepted range is 15 to 1000 characters, both ends included. The lower bound counts the
    // trimmed text: the second case has 18 characters as typed but only 14 without the blanks and
    // the line break.
    const struct {
        QString texto;
        QString erro;
    } casos[] = {
        {QString(14, 'a'), "O texto de correção deve conter mais de 15 caracteres."},
        {"  " + QString(14, 'a') + "\r\n", "O texto de correção deve conter mais de 15 caracteres."},
        {QString(15, 'a'), ""},
        {QString(1000, 'a'), ""},
        {QString(1001, 'a'), "O texto de correção deve conter no máximo 1000 caracteres."},
        {"", "Por favor, informe o texto da correção."},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TdtmdlCartaCorrecao::ValidarCorrecao(c.texto), c.erro) << c.texto.size();
    // Each run of white space becomes one space, so the CR LF pair gives a single one, and both
    // ends are trimmed.
    EXPECT_EQ(TdtmdlCartaCorrecao::NormalizarCorrecao(" linha um\r\nlinha\tdois  \n"), "linha um linha dois");
}

TEST(nfe_cce_textos, StateCodesAndRejectionTexts)
{
    // The look-up is exact: lower case, an unknown state, an empty text and a leading blank all
    // give 0 instead of being corrected.
    const struct {
        QString uf;
        int codigo;
    } ufs[] = {{"RO", 11}, {"SP", 35}, {"RS", 43}, {"DF", 53}, {"sp", 0}, {"XX", 0}, {"", 0}, {" SP", 0}};
    for (const auto& u : ufs)
        EXPECT_EQ(TdtmdlCartaCorrecao::RetornaOrgaoPorUF(u.uf), u.codigo) << u.uf.toStdString();

    // An empty text does not mean success by itself: code 1 gives it just as 135 does.
    EXPECT_EQ(TdtmdlCartaCorrecao::TratarRejeicao(1), QString());
    EXPECT_EQ(TdtmdlCartaCorrecao::TratarRejeicao(135), QString());
    EXPECT_EQ(TdtmdlCartaCorrecao::TratarRejeicao(108), "Serviço Paralisado Momentaneamente (curto prazo)");
    EXPECT_EQ(TdtmdlCartaCorrecao::TratarRejeicao(502),
              "Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes");
    EXPECT_EQ(TdtmdlCartaCorrecao::TratarRejeicao(999), "Rejeição: Erro não catalogado (mensagem)");
    int textos = 0;
    // The sweep guards the table as a whole, so adding or removing a text below code 1000 means
    // changing the total of 67 as well.
    for (int c = 0; c < 1000; ++c) {
        const QString t = TdtmdlCartaCorrecao::TratarRejeicao(c);
        if (t.isEmpty())
            continue;
        ++textos;
        EXPECT_TRUE(c == 108 || c == 109 || t.startsWith("Rejeição: ")) << c;
        // Comparing the two conditions checks both directions: a missing suffix on one of the
        // three codes fails, and so does a stray one elsewhere.
        EXPECT_EQ(t.endsWith("\tWS"), c == 219 || c == 404 || c == 410) << c;
    }
    EXPECT_EQ(textos, 67);
}

VISTRO_BANCOS(nfe_cce_envio);

} // namespace
} // namespace ccetest
