/*
 * Voids ranges of unused NF-e numbers against the simulated SEFAZ. A request is completed, signed
 * and sent, and the answer is kept both as a return value and as two files. The simulator
 * remembers voided ranges and authorised numbers, so the conflict test depends on the order in
 * which they are created.
 */
#include "tests/sefaz/SefazFixture.h"

#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "fiscal/XmlSigner.h"
#include "tests/common/TestPki.h"

#include <QFile>
#include <QTemporaryDir>

using namespace sefaztest;

class sefaz_inutilizacao : public SefazTest {
protected:
    // Gives the refusal message, or an empty string when the range was accepted. An accepted call
    // does void the range in the simulator.
    QString erro(qint64 ini, qint64 fim, int serie = 1)
    {
        try {
            inutilizar(ini, fim, serie);
        } catch (const EFiscalError& e) {
            return e.message();
        }
        return {};
    }
    // The CNPJ goes in with punctuation, the text with outer spaces and the year with four digits,
    // so each call also exercises their normalisation.
    RetornoInutilizacao inutilizar(qint64 ini, qint64 fim, int serie = 1)
    {
        return nfe->Inutiliza("11.222.333/0001-81", "  Numeração pulada por falha do sistema  ", 2026, 55, serie, ini, fim);
    }
};

TEST_F(sefaz_inutilizacao, FaixaHomologadaGravaRespostaEProcessado)
{
    QTemporaryDir pasta;
    // The subfolders do not exist in the new temporary folder, so the files can be opened below
    // only if the component created the path.
    nfe->configuracoes().pastaInutilizacao = pasta.path() + "/NFe/Inutilizacao";
    const RetornoInutilizacao r = inutilizar(10, 12);
    EXPECT_EQ(r.retorno.cStat, 102);
    EXPECT_EQ(r.retorno.xMotivo, QString("Inutilização de número homologado"));
    EXPECT_FALSE(r.retorno.nProt.isEmpty());
    EXPECT_EQ(r.identificador.size(), 41);
    // The 41 digits are 35, year 26, the CNPJ, model 55, series 001, then first and last number in
    // nine digits each: 000000010 and 000000012.
    EXPECT_EQ(r.identificador, "352611222333000181550010000000100000000" "12");

    // The two-digit year and the trimmed text went to SEFAZ.
    const NFeInut enviado = ReadInutNFe(sim->ultimaMensagem(SefazServico::Inutilizacao));
    EXPECT_EQ(enviado.ano, 26);
    EXPECT_EQ(enviado.xJust, QString("Numeração pulada por falha do sistema"));

    QFile inu(r.arquivoRetorno), proc(r.arquivoProcessado);
    EXPECT_TRUE(r.arquivoRetorno.endsWith(r.identificador + "-inu.xml"));
    EXPECT_TRUE(r.arquivoProcessado.endsWith(r.identificador + "-procInutNFe.xml"));
    ASSERT_TRUE(inu.open(QIODevice::ReadOnly));
    ASSERT_TRUE(proc.open(QIODevice::ReadOnly));
    // Kept in a variable because reading moves the file to its end, and the content is checked
    // more than once.
    const QByteArray processado = proc.readAll();
    EXPECT_TRUE(ErroSchema(inu.readAll(), "retInutNFe_v3.10.xsd").isEmpty());
    EXPECT_TRUE(ErroSchema(processado, "procInutNFe_v3.10.xsd").isEmpty()) << ErroSchema(processado, "procInutNFe_v3.10.xsd").toStdString();
    EXPECT_TRUE(VerifyXmlSignature(processado, "infInut"));
    EXPECT_EQ(status, (QList<int>{int(NFeStatus::Inutilizacao), int(NFeStatus::Ocioso)}));
}

TEST_F(sefaz_inutilizacao, ConflitosComFaixasENumerosUsados)
{
    inutilizar(10, 12);
    Autorizar(20);
    struct Caso {
        qint64 ini, fim;
        const char* inicio;
    };
    // With 10 to 12 voided and 20 authorised, the cases are the same range, a partial overlap, a
    // single voided number and a range containing a used one. Each is refused, so none changes the
    // state for the next.
    const Caso casos[] = {
        {10, 12, "563 - Rejeição: Já existe pedido de Inutilização com a mesma faixa"},
        {11, 15, "256 - Rejeição: Uma NF-e da faixa já está inutilizada"},
        {12, 12, "206 - Rejeição: NF-e já está inutilizada"},
        {18, 25, "241 - Rejeição: Um número da faixa já foi utilizado"},
    };
    for (const Caso& c : casos) {
        const QString msg = erro(c.ini, c.fim);
        EXPECT_TRUE(msg.startsWith(QString::fromUtf8(c.inicio))) << c.ini << "-" << c.fim << ": " << msg.toStdString();
    }
    // Another series is free; an NF-e with a voided number is refused.
    EXPECT_TRUE(erro(10, 12, 2).isEmpty());
    nfe->Clear();
    // Number 11 lies inside the voided range 10 to 12.
    nfe->Add(Nota(11));
    try {
        nfe->Enviar(1);
        ADD_FAILURE() << "voided number authorised";
    } catch (const EFiscalError& e) {
        EXPECT_TRUE(e.message().startsWith("206 - ")) << e.message().toStdString();
    }
}

TEST_F(sefaz_inutilizacao, PedidoInvalidoNaoSaiDaEstacao)
{
    // The first number is greater than the last; the next call has a justification that is too
    // short.
    EXPECT_THROW(inutilizar(12, 10), EFiscalError);
    EXPECT_THROW(nfe->Inutiliza("11222333000181", "curta", 2026, 55, 1, 1, 1), EFiscalError);
    EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao), 0);
}
