// Opening an NF-e of 990 items and recalculating every item after a freight and a sub-total
// discount change, against a plain read of the same rows: the SQL the engine's queries run on
// opening, with the same values, read through forward-only queries. Counters: "motor_ms" the
// engine's step, "leitura_simples_ms" the plain read, "razao" the first over the second,
// "pico_kb" the process's peak memory.
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/util/ScriptedDialogs.h"
#include "host/data/DbSession.h"
#include "nfe/engine/Nfe.Data.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kItens = 990;

double picoKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& linha : f.readAll().split('\n'))
        if (linha.startsWith("VmHWM:"))
            return linha.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

struct Banco {
    QTemporaryDir dir;
    std::shared_ptr<Util::ScriptedDialogs> dialogos = std::make_shared<Util::ScriptedDialogs>();
    std::unique_ptr<Util::ScopedDialogs> escopo;
    std::unique_ptr<TdtmdlConexao> conexao;
    int cod = 0;

    Banco()
    {
        dialogos->SetAnswerOkMessages(true);
        escopo = std::make_unique<Util::ScopedDialogs>(dialogos);
        TConfiguracao& cfg = TConfiguracao::GetInstance();
        cfg.Limpar();
        cfg.CodEmpresa = 1;
        cfg.UFEmpresa = "SP";
        cfg.TipoTributacao = 1;
        cfg.PerPis = Currency::fromString("1.65");
        cfg.PerCofins = Currency::fromString("7.6");
        conexao = std::make_unique<TdtmdlConexao>(TConexaoOpcoes::SQLite(dir.filePath("bench.db")));
        SetDtmdlConexao(conexao.get());
        auto exec = [this](const QString& sql, const QVariantMap& v = {}) { conexao->ExecutarComando(sql, true, v); };
        conexao->IniciarTransacao();
        exec("INSERT INTO CIDADE (COD_CIDADE, DES_CIDADE, UF) VALUES (1, 'São Paulo', 'SP')");
        exec("INSERT INTO PESSOA (COD_PESSOA, DES_NOME, TIPO, COD_CIDADE) VALUES (10, 'Maria', 1, 1)");
        exec("INSERT INTO FUNCIONARIO (COD_FUNCIONARIO, DES_NOME) VALUES (1, 'ANA')");
        exec("INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, DES_PRODUTO, PESO_BRUTO, PESO_LIQUIDO)"
             " VALUES (1, 1, 'Caneta', 0.5, 0.4)");
        exec("INSERT INTO PRODUTO_SERVICO_CONFIG (COD_PRODUTO_SERVICO, COD_EMPRESA, CST_ICMS, CST_IPI, CST_PIS,"
             " CST_COFINS, PER_IPI) VALUES (1, 1, '00', '50', '01', '01', 10)");
        cod = conexao->GerarCodigo("COD_MOVIMENTO");
        exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, COD_FUNCIONARIO, COD_PLANO_PARCELAMENTO,"
             " NUMERO_DOC, STATUS, COD_NATUREZA, DATA_EMISSAO) VALUES (:C, 1, 10, 1, -1, '00001', 0, 1, '2024-03-05')",
             {{"C", cod}});
        exec("INSERT INTO NFE (COD_MOVIMENTO, IND_OPER) VALUES (:C, 1)", {{"C", cod}});
        for (int k = 1; k <= kItens; ++k)
            exec("INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO,"
                 " QUANTIDADE, VAL_UNITARIO, CST_ICMS, CST_IPI, CST_PIS, CST_COFINS, PER_ICMS, PER_IPI,"
                 " ALIQ_PIS_PERC, ALIQ_COFINS_PERC) VALUES (:I, :C, :I, 1, :Q, :P, '00', '50', '01', '01', 18, 10,"
                 " 1.65, 7.6)",
                 {{"I", k}, {"C", cod}, {"Q", 1 + k % 7}, {"P", QString("%1.%2").arg(3 + k % 50).arg(k % 100, 2, 10, QChar('0'))}});
        conexao->ConfirmarTransacao();
    }
    ~Banco() { SetDtmdlConexao(nullptr); }
};

Banco& banco()
{
    static Banco b;
    return b;
}

// What the engine reads while it opens an NF-e: the SQL text and parameter values of every
// query it opens, captured from one opening.
struct Leitura {
    QString sql;
    QVariantList valores;
};

std::vector<Leitura> leiturasDaAbertura()
{
    static std::vector<Leitura> lidas;
    if (!lidas.empty())
        return lidas;
    banco();
    TdtmdlNFe engine;
    TADOQuery* consultas[] = {&engine.adqryCadastro, &engine.adqryNfe, &engine.adqryItens,
                              &engine.adqryMovFinanceiro, &engine.adqryNfeRef, &engine.adqryNFeOrigem,
                              &engine.adqryDocumento, &engine.adqryGrupoDocumento, &engine.adqryEndereco,
                              &engine.adqryInfoCliente, &engine.adqryNotaFiscal, &engine.adqryStatusNFe,
                              &engine.adqryContaCarteira, &engine.adqryFormaPagamento};
    for (TADOQuery* q : consultas)
        q->BeforeOpen = [q](TDataSet&) {
            Leitura l;
            QStringList ordem;
            l.sql = TADOQuery::ParseParams(q->SQL()->Text(), &ordem);
            for (const QString& nome : ordem) {
                const TParam* p = q->Params()->FindParam(nome);
                l.valores << toDbValue(p ? p->Value() : QVariant());
            }
            lidas.push_back(l);
        };
    engine.PesquisarMovimento(banco().cod, 0);
    for (TADOQuery* q : consultas)
        q->BeforeOpen = nullptr;
    return lidas;
}

// The same SQL with the same values through a plain forward-only query, every value read once.
double leituraSimplesMs()
{
    const std::vector<Leitura> leituras = leiturasDaAbertura();
    QSqlDatabase& db = banco().conexao->adcnctnConexao().db();
    QElapsedTimer t;
    t.start();
    qint64 n = 0;
    for (const Leitura& l : leituras) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(l.sql);
        for (int i = 0; i < l.valores.size(); ++i)
            q.bindValue(i, l.valores[i]);
        q.exec();
        const int colunas = q.record().count();
        while (q.next())
            for (int c = 0; c < colunas; ++c)
                benchmark::DoNotOptimize(q.value(c)), ++n;
    }
    benchmark::DoNotOptimize(n);
    return t.nsecsElapsed() / 1e6;
}

// Times the engine's step; each iteration also runs the plain read, off the clock, so both
// are measured under the same conditions. Counters: the mean of each and their ratio.
template <class Passo>
void medir(benchmark::State& state, Passo&& passo)
{
    double motor = 0, simples = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        passo();
        motor += t.nsecsElapsed() / 1e6;
        state.PauseTiming();
        simples += leituraSimplesMs();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["motor_ms"] = motor / n;
    state.counters["leitura_simples_ms"] = simples / n;
    state.counters["razao"] = simples > 0 ? motor / simples : 0;
    state.counters["pico_kb"] = picoKb();
}

void BM_LeituraSimples(benchmark::State& state)
{
    leiturasDaAbertura();
    for (auto _ : state)
        leituraSimplesMs();
    state.counters["consultas"] = double(leiturasDaAbertura().size());
    state.counters["pico_kb"] = picoKb();
}

// The engine's work: open the NF-e, then a freight and a sub-total discount on the header.
void BM_AbrirERecalcular(benchmark::State& state)
{
    leiturasDaAbertura();
    TdtmdlNFe engine;
    int passo = 0;
    medir(state, [&] {
        engine.PesquisarMovimento(banco().cod, 0);
        ++passo;
        engine.clntdtstCadastro.Edit();
        engine.clntdtstCadastro.FieldByName("VAL_FRETE")->SetAsCurrency(Currency(10 + passo % 5));
        engine.clntdtstCadastro.FieldByName("VAL_DESC_SUB_TOTAL")->SetAsCurrency(Currency(1 + passo % 3));
        benchmark::DoNotOptimize(engine.clntdtstCadastro.FieldByName("VAL_MOVIMENTO")->AsCurrency());
    });
}

// Only the opening, with the computed columns and shares of the load.
void BM_Abrir(benchmark::State& state)
{
    leiturasDaAbertura();
    TdtmdlNFe engine;
    medir(state, [&] { engine.PesquisarMovimento(banco().cod, 0); });
}

// Only the header change, on an NF-e already open.
void BM_RecalcularAposFrete(benchmark::State& state)
{
    leiturasDaAbertura();
    TdtmdlNFe engine;
    engine.PesquisarMovimento(banco().cod, 0);
    engine.clntdtstCadastro.Edit();
    int passo = 0;
    medir(state, [&] { engine.clntdtstCadastro.FieldByName("VAL_FRETE")->SetAsCurrency(Currency(10 + ++passo % 5)); });
}

} // namespace

BENCHMARK(BM_LeituraSimples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbrirERecalcular)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Abrir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecalcularAposFrete)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
