/*
 * Checks which numbers ProcessarSequencia reports as gaps, how it fills and marks their rows, and
 * how the voiding identifier is put together. The gap cases share one database, so each empties
 * the tables before inserting its notes and records through the fixture's helpers, and then
 * compares the dataset with a list of pairs. The identifier is a pure function of its arguments,
 * so its test runs once, without the database fixture.
 */
#include "tests/nfe-inut/InutFixture.h"

#include <QSet>
#include <utility>
#include <vector>

namespace {

// The defaults let a case name only what differs: {2, 3, 1, 40} is number 2 with status 3 in
// series 1, issued 40 days ago.
struct NotaCaso {
    int numero, status, serie = 1;
    int diasAntes = 0;      // emission this many days before today
    int empresa = 1, indEmit = 0;
    int hora = 10;
};
struct RegistroCaso {
    int numero, serie;
    // Only a record with a document group takes its number out of the gaps.
    bool arquivada;
};
using Lacuna = std::pair<int, int>; // series, number

// Keeps the dataset's own order, so the expected lists must be sorted by series and then by
// number.
QList<Lacuna> lacunas(TClientDataSet& ds)
{
    QList<Lacuna> r;
    for (ds.First(); !ds.Eof(); ds.Next())
        r.append({ds.FieldByName("SERIE")->AsInteger(), ds.FieldByName("NUMERO")->AsInteger()});
    return r;
}

} // namespace

class nfe_inut_lacunas : public InutBancos {};

TEST_P(nfe_inut_lacunas, NumerosNuncaEmitidosPorSerie)
{
    struct Caso {
        const char* nome;
        std::vector<NotaCaso> notas;
        std::vector<RegistroCaso> registros;
        QList<Lacuna> esperado;
    };
    // Notes with status 3 or 5 bound the search in each series. With 1 authorised and 5 cancelled,
    // notes 2, 3 and 4 count as gaps although they exist, because their statuses are 0, 4 and 2.
    // In the period case, 2 was issued 40 days ago, one 3 belongs to company 2 and the other has
    // IND_EMIT 1, so none of them fills a gap.
    const Caso casos[] = {
        {"sem autorizada nem cancelada", {{1, 0}, {2, 4}, {3, 2}}, {}, {}},
        {"uma autorizada apenas", {{5, 3}}, {}, {}},
        {"digitada, assinada e rejeitada contam como lacuna",
         {{1, 3}, {2, 0}, {3, 4}, {4, 2}, {5, 5}}, {}, {{1, 2}, {1, 3}, {1, 4}}},
        {"inutilizada com arquivo sai, sem arquivo fica", {{1, 3}, {5, 3}}, {{2, 1, true}, {3, 1, false}},
         {{1, 3}, {1, 4}}},
        {"inutilizada de outra série não conta", {{1, 3}, {3, 3}}, {{2, 2, true}}, {{1, 2}}},
        {"duas séries com o mesmo número", {{1, 3}, {3, 3}, {1, 3, 2}, {4, 5, 2}}, {},
         {{1, 2}, {2, 2}, {2, 3}}},
        {"fora do período, outra empresa e entrada não preenchem",
         {{1, 3}, {4, 3}, {2, 3, 1, 40}, {3, 3, 1, 0, 2}, {3, 3, 1, 0, 1, 1}}, {}, {{1, 2}, {1, 3}}},
        {"o último dia vale inteiro", {{1, 3}, {3, 3, 1, 0, 1, 0, 23}}, {}, {{1, 2}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // NFE rows refer to movements, so they are deleted first.
        exec("DELETE FROM NFE");
        exec("DELETE FROM MOVIMENTO");
        exec("DELETE FROM NFE_INUTILIZACAO");
        exec("DELETE FROM GPR_DOCUMENTO");
        for (const NotaCaso& n : c.notas)
            nota(n.numero, n.status, n.serie, QDateTime(QDate::currentDate().addDays(-n.diasAntes), QTime(n.hora, 30)),
                 n.empresa, n.indEmit);
        for (const RegistroCaso& r : c.registros)
            registrada(r.numero, r.serie, r.arquivada);

        // The end passed is today at 10:00, yet the last case's note from 23:30 still counts: the
        // limit works by day, not by time.
        const bool achou = inu->ProcessarSequencia(hoje().addDays(-7), hoje());
        EXPECT_EQ(achou, !c.esperado.isEmpty());
        EXPECT_EQ(lacunas(inu->clntdtstInutilizacao), c.esperado);
    }
}

TEST_P(nfe_inut_lacunas, LinhasNovasEMarcacao)
{
    // Each series lacks only number 2, which gives two rows that differ in their series.
    nota(1, 3);
    nota(3, 3);
    nota(1, 3, 2);
    nota(3, 3, 2);
    ASSERT_TRUE(inu->ProcessarSequencia(hoje(), hoje()));
    TClientDataSet& ds = inu->clntdtstInutilizacao;
    ASSERT_EQ(ds.RecordCount(), 2);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        EXPECT_EQ(ds.FieldByName("SELECIONADO")->AsInteger(), 1);
        EXPECT_EQ(ds.FieldByName("COD_EMPRESA")->AsInteger(), 1);
        EXPECT_EQ(ds.FieldByName("COD_NFE_INUTILIZACAO")->AsInteger(), 2);
        EXPECT_EQ(ds.FieldByName("TIPO_DOC")->AsInteger(), 55);
        EXPECT_EQ(ds.FieldByName("STATUS")->AsInteger(), 0);
        EXPECT_EQ(ds.FieldByName("DES_OBSERVACAO")->AsString(), QString("Falha de técnica de sistema"));
        EXPECT_TRUE(ds.FieldByName("DATA")->AsDateTime().isValid());
    }

    // Both rows carry key 2: unmarking all keeps the cursor on the second series' row.
    ds.Last();
    inu->SelecionarItensInutilizacao(false);
    EXPECT_EQ(ds.FieldByName("SERIE")->AsInteger(), 2);
    for (ds.First(); !ds.Eof(); ds.Next())
        EXPECT_EQ(ds.FieldByName("SELECIONADO")->AsInteger(), 0);
    inu->SelecionarItensInutilizacao(true);
    for (ds.First(); !ds.Eof(); ds.Next())
        EXPECT_EQ(ds.FieldByName("SELECIONADO")->AsInteger(), 1);
    // The gap list is never written to the table.
    EXPECT_EQ(contar("NFE_INUTILIZACAO"), 0);
}

TEST(nfe_inut_identificador, FormatoDe41Digitos)
{
    struct Caso {
        int cUF, ano;
        const char* cnpj;
        int serie;
        qint64 ini, fim;
        const char* esperado;
    };
    // The parts of the first case are 35, 26, 11222333000181, 55, 001, 000000010 and 000000012: 2
    // + 2 + 14 + 2 + 3 + 9 + 9 = 41 digits. Punctuation is dropped from the CNPJ and the year
    // keeps its last two digits, so 9 gives 09 and 2100 gives 00.
    const Caso casos[] = {
        {35, 2026, "11.222.333/0001-81", 1, 10, 12, "35261122233300018155001000000010000000012"},
        {31, 9, "11222333000181", 999, 1, 999999999, "31091122233300018155999000000001999999999"},
        {41, 2100, "11.222.333/0001-81", 0, 7, 7, "41001122233300018155000000000007000000007"},
    };
    for (const Caso& c : casos) {
        const QString id = TdtmdlNfeInutiliza::IdentificadorInutilizacao(c.cUF, c.ano, c.cnpj, c.serie, c.ini, c.fim);
        EXPECT_EQ(id, QString(c.esperado));
        EXPECT_EQ(id.size(), 41);
    }
}

VISTRO_BANCOS(nfe_inut_lacunas);
