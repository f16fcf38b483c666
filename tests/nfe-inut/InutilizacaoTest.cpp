/*
 * Exercises the voiding of number ranges against the local simulator and a real database, first
 * for a range typed by the user and then for a batch of detected gaps. The tests compare what the
 * user is told, how many requests reached the simulator and what was stored, since a request may
 * be skipped or an answer lost independently of the message. The batch tests need
 * ProcessarSequencia to fill the gap dataset before the InutilizarNumeracao without arguments,
 * which reports each number in clntdtstRetorno. Answer files in the module's folder link the runs:
 * one that is homologated replaces a new request.
 */
#include "tests/nfe-inut/InutFixture.h"

#include "fiscal/NFeXml.h"
#include "tests/common/TestPki.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

namespace {

const QString kJustificativa = QString::fromUtf8("Numeração pulada por\r\nfalha do sistema");

struct Linha {
    int numero, status;
    // Zero stands for a NULL group, that is, a number recorded without an archived document.
    int grupo;
};

} // namespace

class nfe_inut_manual : public InutBancos {
protected:
    // Ordered by number, so that the tests can match rows by index.
    QList<Linha> linhas()
    {
        QList<Linha> r;
        QSqlQuery q = db->session().Exec("SELECT NUMERO, STATUS, COALESCE(COD_GPR_DOCUMENTO, 0) FROM NFE_INUTILIZACAO "
                                         "ORDER BY NUMERO");
        while (q.next())
            r.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()});
        return r;
    }
};

TEST_P(nfe_inut_manual, FaixaHomologadaGravaCadaNumeroComUmDocumento)
{
    // The arguments are first number, last number, series, document model and justification. The
    // three numbers must travel in one request.
    inu->InutilizarNumeracao(10, 12, 1, 55, kJustificativa);
    EXPECT_EQ(mensagens(), QStringList{"Numeração inutilizada com sucesso."});
    EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao), 1);
    // The text went to SEFAZ as its text type takes it: the line break became a blank.
    EXPECT_EQ(ReadInutNFe(sim->ultimaMensagem(SefazServico::Inutilizacao)).xJust,
              QString::fromUtf8("Numeração pulada por falha do sistema"));

    const QList<Linha> l = linhas();
    ASSERT_EQ(l.size(), 3);
    // One answer covers the whole range, so the three rows share one document group instead of
    // having a copy each.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l[i].numero, 10 + i);
        EXPECT_EQ(l[i].status, 102);
        EXPECT_EQ(l[i].grupo, l[0].grupo);
    }
    // Equal groups alone would also hold if all were NULL, read as 0.
    ASSERT_GT(l[0].grupo, 0);
    const QByteArray xml = documento(l[0].grupo);
    // The stored bytes must be a complete answer document that validates on its own, and its last
    // number must be the one asked for.
    EXPECT_TRUE(sefaztest::ErroSchema(xml, "retInutNFe_v3.10.xsd").isEmpty());
    EXPECT_EQ(ReadRetInutNFe(xml).nNFFin, 12);
    // 35 is the IBGE code of the state of São Paulo, the first two digits of the city code 3550308
    // in the fixture.
    const QString id = TdtmdlNfeInutiliza::IdentificadorInutilizacao(35, QDate::currentDate().year(),
                                                                    testsupport::testPki().clientCnpj, 1, 10, 12);
    EXPECT_EQ(db->session().Scalar("SELECT DES_DOCUMENTO FROM DOCUMENTO").toString(), id + "-inu.xml");

    // The whole range, or any part of it, is now known as voided: nothing is sent again.
    dialogs->clearRecords();
    // Only 12 overlaps the voided range, yet 13 and 14 are held back with it: one known number
    // refuses the whole request.
    inu->InutilizarNumeracao(12, 14, 1, 55, kJustificativa);
    EXPECT_EQ(mensagens(), QStringList{"Faixa de numeração já foi inutilizada anteriormente."});
    EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao), 1);
    // ... and gap detection does not list its numbers again.
    nota(9, 3);
    // Authorised notes 9 and 13 leave 10, 11 and 12 between them, exactly the voided numbers, so
    // no gap remains and the search returns false.
    nota(13, 3);
    EXPECT_FALSE(inu->ProcessarSequencia(hoje(), hoje()));
}

TEST_P(nfe_inut_manual, FalhasMostramOErroENadaGravam)
{
    // The simulator now knows 10 to 12 as voided, but the module has neither a row nor an answer
    // file for them. It therefore has to ask, and the range 11 to 15 is refused.
    inutilizarNoSimulador(10, 12, 1, false);
    struct Caso {
        const char* nome;
        int ini, fim;
        QString justificativa;
        std::optional<SefazFalha> falha;
        // The text expected right after the prefix; an empty one accepts any reason.
        const char* motivo;
        // Requests the case may send; -1 leaves them unchecked, and 0 proves that the input was
        // refused before anything was sent.
        int requisicoes;
    };
    // The short justification has 16 characters as typed and at most 14 once trimmed, so it passes
    // the limit of 15 only if it is measured too early. The long one, with 256, is one over the
    // maximum.
    const Caso casos[] = {
        {"rejeição da SEFAZ", 11, 15, kJustificativa, std::nullopt,
         "256 - Rejeição: Uma NF-e da faixa já está inutilizada", 1},
        {"servidor fora do ar", 20, 21, kJustificativa, SefazFalha::Http500(), "", -1},
        {"justificativa curta depois de aparada", 20, 21, " curta\r\n demais ", std::nullopt,
         "Informe a justificativa de inutilização com pelo menos 15 caracteres.", 0},
        {"justificativa longa", 20, 21, QString(256, 'x'), std::nullopt,
         "A justificativa de inutilização pode ter no máximo 255 caracteres.", 0},
        {"faixa invertida", 21, 20, kJustificativa, std::nullopt, "Faixa de numeração inválida: 21 a 20.", 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        dialogs->clearRecords();
        // The simulator's counter runs through the whole test, including the voiding above, so
        // each case compares differences.
        const int antes = sim->requisicoes(SefazServico::Inutilizacao);
        if (c.falha)
            sim->Injetar(SefazServico::Inutilizacao, *c.falha);
        inu->InutilizarNumeracao(c.ini, c.fim, 1, 55, c.justificativa);
        // The numbers appear padded to five digits: 11 and 15 read as 00011 à 00015.
        const QString prefixo = QString("Não foi possível inutilizar a numeração %1 à %2.\r\n")
                                    .arg(c.ini, 5, 10, QChar('0'))
                                    .arg(c.fim, 5, 10, QChar('0'));
        ASSERT_EQ(dialogs->messages().size(), 1u);
        EXPECT_EQ(dialogs->messages()[0].tipo, Util::mtError);
        const QString texto = dialogs->messages()[0].texto;
        EXPECT_TRUE(texto.startsWith(prefixo + QString::fromUtf8(c.motivo))) << texto.toStdString();
        // For the case without a fixed reason, startsWith only proves the prefix; this makes sure
        // some explanation follows it.
        EXPECT_GT(texto.size(), prefixo.size());
        if (c.requisicoes >= 0) {
            EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao) - antes, c.requisicoes);
        }
        // No case may store anything, so the totals stay at zero through the whole loop.
        EXPECT_EQ(contar("NFE_INUTILIZACAO"), 0);
        EXPECT_EQ(contar("DOCUMENTO"), 0);
        // A fault still in force would otherwise hit the next case.
        sim->LimparFalhas();
    }
}

TEST_P(nfe_inut_manual, RespostaAnteriorNaPastaEReaproveitada)
{
    // By default the answer file lands in the module's own folder, while the database knows
    // nothing of 30 and 31.
    const RetornoInutilizacao anterior = inutilizarNoSimulador(30, 31);
    ASSERT_TRUE(QFile::exists(anterior.arquivoRetorno));
    const int antes = sim->requisicoes(SefazServico::Inutilizacao);
    inu->InutilizarNumeracao(30, 31, 1, 55, kJustificativa);
    EXPECT_EQ(mensagens(), QStringList{"Numeração inutilizada com sucesso."});
    EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao), antes);
    // Archived under the bare identifier, not the folder's path.
    EXPECT_EQ(db->session().Scalar("SELECT DES_DOCUMENTO FROM DOCUMENTO").toString(),
              anterior.identificador + "-inu.xml");
    EXPECT_EQ(contar("NFE_INUTILIZACAO", "STATUS = 102 AND COD_GPR_DOCUMENTO IS NOT NULL"), 2);

    // An earlier answer that is not homologated, or does not read, is not reused.
    struct Caso {
        int numero;
        QByteArray conteudo;
    };
    // Starting from a good answer and changing only its status and range leaves a well-formed
    // document, so the status alone has to rule it out. Case 41 is XML cut short instead.
    NFeRetInut rejeitada = anterior.retorno;
    rejeitada.cStat = 206;
    rejeitada.nNFIni = rejeitada.nNFFin = 40;
    const Caso casos[] = {{40, WriteRetInutNFe(rejeitada)}, {41, "<retInutNFe><infInut>"}};
    for (const Caso& c : casos) {
        const QString id = TdtmdlNfeInutiliza::IdentificadorInutilizacao(35, QDate::currentDate().year(),
                                                                        testsupport::testPki().clientCnpj, 1, c.numero,
                                                                        c.numero);
        // The module finds an earlier answer by this exact name, so a file under another name
        // would not test anything.
        QFile f(QDir(inu->PastaInutilizacao()).filePath(id + "-inu.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.conteudo);
        f.close();
        const int r = sim->requisicoes(SefazServico::Inutilizacao);
        inu->InutilizarNumeracao(c.numero, c.numero, 1, 55, kJustificativa);
        // Exactly one new request shows that the file was passed over, and the row with status 102
        // shows that the new answer was used in its place.
        EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao), r + 1) << c.numero;
        EXPECT_EQ(contar("NFE_INUTILIZACAO", QString("NUMERO = %1 AND STATUS = 102").arg(c.numero)), 1);
    }
}

class nfe_inut_lote : public InutBancos {
protected:
    // Authorised notes 1 and 5 leave the gaps 2, 3 and 4. The function returns void because the
    // ASSERT macros require it.
    void lacunas()
    {
        nota(1, 3);
        nota(5, 3);
        ASSERT_TRUE(inu->ProcessarSequencia(hoje(), hoje()));
        ASSERT_EQ(inu->clntdtstInutilizacao.RecordCount(), 3);
    }
    struct Resultado {
        int numero, status;
        QString retorno;
    };
    // Reads the outcome of the last batch in row order. Here status 1 means voided and 0 failed,
    // unlike the STATUS column of the table.
    QList<Resultado> resultados()
    {
        QList<Resultado> r;
        TClientDataSet& ds = inu->clntdtstRetorno;
        for (ds.First(); !ds.Eof(); ds.Next())
            r.append({ds.FieldByName("NUMERO")->AsInteger(), ds.FieldByName("STATUS")->AsInteger(),
                      ds.FieldByName("RETORNO")->AsString()});
        return r;
    }
};

TEST_P(nfe_inut_lote, SoMarcadasEUmaFalhaNaoParaAsOutras)
{
    inutilizarNoSimulador(4, 4, 1, false); // voided elsewhere, without a file here: SEFAZ refuses it
    lacunas();
    TClientDataSet& ds = inu->clntdtstInutilizacao;
    // Number 3 is unmarked, so the batch should try 2 and 4 only.
    ASSERT_TRUE(ds.Locate("NUMERO", 3));
    ds.Edit();
    ds.FieldByName("SELECIONADO")->SetAsInteger(0);
    ds.Post();

    inu->InutilizarNumeracao();
    const QList<Resultado> r = resultados();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].numero, 2);
    EXPECT_EQ(r[0].status, 1);
    EXPECT_EQ(r[0].retorno, QString("Inutilização de número homologado"));
    EXPECT_EQ(r[1].numero, 4);
    EXPECT_EQ(r[1].status, 0);
    // Asking again for exactly the range already voided gives 563, whereas a partial overlap gives
    // 256 in the manual test.
    EXPECT_TRUE(r[1].retorno.startsWith("563 - ")) << r[1].retorno.toStdString();
    // One request is the voiding of 4 at the top of the test; the batch adds one for 2 and one for
    // 4.
    EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao), 3);
    EXPECT_EQ(contar("NFE_INUTILIZACAO"), 1);
    // A batch row is recorded with status 0, while a range typed by hand gets 102. In both, the
    // group shows that the answer was archived.
    EXPECT_EQ(contar("NFE_INUTILIZACAO", "NUMERO = 2 AND STATUS = 0 AND COD_GPR_DOCUMENTO IS NOT NULL"), 1);
    EXPECT_EQ(contar("DOCUMENTO"), 1);
    // The progress window was closed.
    EXPECT_EQ(dialogs->progressLog().count("Finalizar"), 1);
}

TEST_P(nfe_inut_lote, FalhaAoGravarDesfazOArquivoDoNumero)
{
    // The trigger refuses number 3's row only, so the failure comes after SEFAZ has answered.
    // SQLite takes the body inside the trigger, PostgreSQL needs a separate function.
    const bool sqlite = db->backend() == testsupport::Backend::SQLite;
    if (sqlite)
        exec("CREATE TRIGGER FALHA_TRES BEFORE INSERT ON NFE_INUTILIZACAO WHEN NEW.NUMERO = 3 "
             "BEGIN SELECT RAISE(ABORT, 'falha simulada ao gravar'); END");
    else {
        exec("CREATE FUNCTION falha_tres() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
             "IF NEW.NUMERO = 3 THEN RAISE EXCEPTION 'falha simulada ao gravar'; END IF; RETURN NEW; END $$");
        exec("CREATE TRIGGER FALHA_TRES BEFORE INSERT ON NFE_INUTILIZACAO FOR EACH ROW EXECUTE FUNCTION falha_tres()");
    }
    lacunas();
    inu->InutilizarNumeracao();
    const QList<Resultado> r = resultados();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].status, 1);
    EXPECT_EQ(r[1].status, 0);
    EXPECT_TRUE(r[1].retorno.contains("falha simulada ao gravar")) << r[1].retorno.toStdString();
    // Number 4 comes after the failure and still succeeds, so the rollback reached number 3's work
    // alone.
    EXPECT_EQ(r[2].status, 1);
    // Number 3's answer is neither archived nor recorded ...
    EXPECT_EQ(contar("NFE_INUTILIZACAO"), 2);
    EXPECT_EQ(contar("DOCUMENTO"), 2);
    EXPECT_EQ(contar("GPR_DOCUMENTO"), 2);
    // ... and its answer file lets a second run record it without asking SEFAZ again.
    exec(sqlite ? "DROP TRIGGER FALHA_TRES" : "DROP TRIGGER FALHA_TRES ON NFE_INUTILIZACAO");
    ASSERT_TRUE(inu->ProcessarSequencia(hoje(), hoje()));
    // Numbers 2 and 4 are now recorded with a document and have left the list; only 3 is still a
    // gap.
    ASSERT_EQ(inu->clntdtstInutilizacao.RecordCount(), 1);
    const int antes = sim->requisicoes(SefazServico::Inutilizacao);
    inu->InutilizarNumeracao();
    EXPECT_EQ(resultados()[0].status, 1);
    EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao), antes);
    EXPECT_EQ(contar("NFE_INUTILIZACAO", "NUMERO = 3 AND COD_GPR_DOCUMENTO IS NOT NULL"), 1);
}

VISTRO_BANCOS(nfe_inut_manual);
VISTRO_BANCOS(nfe_inut_lote);
