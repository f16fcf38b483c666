// Opening 100 000 rows through the client dataset (query → provider → client) against a plain
// QSqlQuery read of the same rows into memory.
#include "host/data/ClientDataSet.h"
#include "host/data/DbSession.h"
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int kRows = 100000;
// Two users depend on this text: PlainQuery reads exactly six columns by index, and
// ItemsCascadeApply replaces "ORDER BY" to insert its filter, so that phrase must appear once, in
// this spelling.
const char* kSelect = "SELECT COD_MOVIMENTO_ITEM, COD_MOVIMENTO, DESCRICAO, QUANTIDADE, VAL_UNITARIO, DATA"
                      " FROM MOVIMENTO_ITEM ORDER BY COD_MOVIMENTO_ITEM";

// Creates and fills the database in its constructor. dir is declared before session, so it is
// destroyed after it and the folder outlives the session.
struct Db {
    QTemporaryDir dir;
    std::unique_ptr<DbSession> session;
    Db()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
        db.setDatabaseName(dir.filePath("bench.db"));
        db.open();
        session = std::make_unique<DbSession>(db);
        session->Exec("CREATE TABLE MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM INTEGER PRIMARY KEY, COD_MOVIMENTO INTEGER,"
                      " DESCRICAO VARCHAR(60), QUANTIDADE NUMERIC(15,4), VAL_UNITARIO NUMERIC(15,4), DATA TIMESTAMP)");
        // A single transaction avoids one commit per row. Row 123, for example, belongs to
        // movement 12, with quantity 123 % 7 + 1 = 5 and unit price "23.25".
        TransactionGuard tx(*session);
        for (int i = 1; i <= kRows; ++i)
            session->ExecPositional("INSERT INTO MOVIMENTO_ITEM VALUES (?, ?, ?, ?, ?, ?)",
                                    {i, i / 10, QString("Produto %1").arg(i), i % 7 + 1, QString("%1.25").arg(i % 100),
                                     "2024-01-02 10:00:00"});
        tx.Commit();
    }
};

// The database is built on the first call and shared by the three benchmarks. ItemsCascadeApply
// writes to it, but changes values and not the number of rows, which is what the other two check.
Db& db()
{
    static Db d;
    return d;
}

void PlainQuery(benchmark::State& state)
{
    for (auto _ : state) {
        QSqlQuery q(db().session->db());
        // Forward-only mode spares the driver from caching rows for backward moves, which leaves
        // the vector below as the copy in memory.
        q.setForwardOnly(true);
        q.exec(kSelect);
        std::vector<QVector<QVariant>> rows;
        while (q.next()) {
            QVector<QVariant> r(6);
            for (int i = 0; i < 6; ++i) r[i] = q.value(i);
            rows.push_back(std::move(r));
        }
        benchmark::DoNotOptimize(rows.data());
        // The result of exec is not looked at, so this count is what reveals a failed query: it
        // would yield no rows.
        if (rows.size() != size_t(kRows)) state.SkipWithError("wrong row count");
    }
    // The counter is given per iteration and the library turns it into a rate: 100 000 rows in
    // iterations of 200 ms show as 500 000 rows/s.
    state.counters["rows/s"] = benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

void ClientDataSetOpen(benchmark::State& state)
{
    // The chain is assembled outside the timed loop. Each link points to the one before it, so the
    // declaration order matters: the client dataset is destroyed first and the query last.
    TADOQuery query(*db().session, "adqryItens");
    query.SQL()->SetText(kSelect);
    TDataSetProvider provider(&query, "dtstprvdrItens");
    TClientDataSet cds("clntdtstItens");
    cds.SetProvider(&provider);
    for (auto _ : state) {
        // Closing first makes each iteration load the rows again instead of finding the dataset
        // already open.
        cds.Close();
        cds.Open();
        if (cds.RecordCount() != kRows) state.SkipWithError("wrong row count");
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

// 990 items: one assignment per row runs a three-level rule cascade, then the log is applied.
void ItemsCascadeApply(benchmark::State& state)
{
    TADOQuery query(*db().session, "adqryItens");
    query.SQL()->SetText(QString(kSelect).replace("ORDER BY", "WHERE COD_MOVIMENTO_ITEM <= 990 ORDER BY"));
    TDataSetProvider provider(&query, "dtstprvdrItens");
    TClientDataSet cds("clntdtstItens");
    cds.SetProvider(&provider);
    cds.Open();
    TField* qtd = cds.FieldByName("QUANTIDADE");
    TField* unit = cds.FieldByName("VAL_UNITARIO");
    TField* desc = cds.FieldByName("DESCRICAO");
    // Each handler assigns the next field, which fires that field's own handler. In round 1 the
    // quantity becomes 2, the unit price 2 * 1.5 = 3 and the description is rewritten from that
    // price. The empty third handler ends the chain.
    qtd->OnValidate = [&](TField& f) { unit->SetAsCurrency(f.AsCurrency() * Currency::fromString("1.5")); };
    unit->OnValidate = [&](TField& f) { desc->SetAsString(QString("Item %1").arg(f.AsCurrency().toString(2))); };
    desc->OnValidate = [](TField&) {};
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (cds.First(); !cds.Eof(); cds.Next()) {
            cds.Edit();
            // The value cycles through 1 to 5 and differs from the previous round's, so from the
            // second round on each row really changes and there is something to apply.
            qtd->SetAsInteger(round % 5 + 1);
            cds.Post();
        }
        cds.ApplyUpdates(0);
    }
    state.counters["rows/s"] = benchmark::Counter(990.0, benchmark::Counter::kIsIterationInvariantRate);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // On Linux ru_maxrss is in KiB, hence the division. It is the peak of the whole process, so
    // benchmarks that ran earlier count too.
    state.counters["peak_MiB"] = double(u.ru_maxrss) / 1024.0;
}

BENCHMARK(PlainQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientDataSetOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(ItemsCascadeApply)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
