// A commission run over 100 000 sales of one month: two items by two of ten sellers each,
// half of them on credit with a title paid in the month.
#include "commission/Comissao.Venda.Data.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/DbSession.h"
#include "host/services/Relatorio.h"
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>

namespace {

constexpr int cVendas = 100000;
constexpr int cVendedores = 10;

// The folder holds the SQLite file that g_conexao opens. main resets the connection itself, so the
// file is closed before static destruction removes the folder.
std::unique_ptr<QTemporaryDir> g_pasta;
std::unique_ptr<TdtmdlConexao> g_conexao;

// Fills the placeholders of a prepared statement by position and runs it, so valores needs one
// entry per "?" in the same order. A failure throws, which stops the program before a partly
// filled database can be measured.
void inserir(QSqlQuery& q, const QVariantList& valores)
{
    for (int i = 0; i < valores.size(); ++i)
        q.bindValue(i, valores[i]);
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
}

// Prepares each statement once, so the loop over the sales only binds and executes. The text goes
// through Latin-1, which suits these plain ASCII statements.
QSqlQuery preparar(DbSession& s, const char* sql)
{
    QSqlQuery q(s.db());
    if (!q.prepare(QString::fromLatin1(sql)))
        throw std::runtime_error(q.lastError().text().toStdString());
    return q;
}

void montarBanco()
{
    g_pasta = std::make_unique<QTemporaryDir>();
    g_conexao = std::make_unique<TdtmdlConexao>(TConexaoOpcoes::SQLite(g_pasta->filePath("bench.db")));
    // Only the raw pointer is registered here. g_conexao keeps ownership, and main sets the
    // registration back to nullptr before the connection is destroyed.
    SetDtmdlConexao(g_conexao.get());
    REmpresa e;
    e.CodEmpresa = 1;
    TConfiguracao::GetInstance().SetEmpresa(e);
    DbSession& s = g_conexao->adcnctnConexao();
    // One transaction spans all the inserts, because SQLite would otherwise commit, and wait for
    // the disk, on each statement. The rows are kept by the Commit after the loop.
    TransactionGuard t(s);
    s.Exec("INSERT INTO EMPRESA (COD_EMPRESA, DES_RAZAO, DES_FANTASIA, DES_CNPJ) VALUES (1, 'LOJA', 'LOJA', '11222333000181')");
    s.Exec("INSERT INTO FORMA_PAGAMENTO (COD_FORMA_PAGAMENTO, DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO) "
           "VALUES (1, 'DINHEIRO', 0), (2, 'CREDIARIO', 1)");
    s.Exec("INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, DES_PRODUTO) VALUES (1, 1, 'A'), (2, 2, 'B')");
    s.Exec("INSERT INTO PRODUTO_SERVICO_CONFIG (COD_PRODUTO_SERVICO, COD_EMPRESA, PER_COMISSAO_AVISTA, "
           "PER_COMISSAO_APRAZO) VALUES (1, 1, 3, 2), (2, 1, 1.5, 1)");
    for (int f = 1; f <= cVendedores; ++f)
        s.Exec("INSERT INTO FUNCIONARIO (COD_FUNCIONARIO, CODIGO, DES_NOME, PER_COMISSAO_AVISTA, PER_COMISSAO_APRAZO) "
               "VALUES (:C, :C, 'VENDEDOR', 2, 3)", {{"C", f}});
    QSqlQuery mov = preparar(s, "INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, STATUS, DATA_EMISSAO, "
                                "DATA_FATURAMENTO, VAL_SUB_TOTAL, VAL_DESCONTO, VAL_MOVIMENTO) VALUES (?, 1, 0, ?, ?, ?, ?, ?)");
    QSqlQuery venda = preparar(s, "INSERT INTO VENDA (COD_MOVIMENTO) VALUES (?)");
    QSqlQuery item = preparar(s, "INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, "
                                 "COD_PRODUTO_SERVICO, STATUS, COD_FUNCIONARIO, VAL_TOTAL) VALUES (?, ?, ?, ?, 0, ?, ?)");
    QSqlQuery fin = preparar(s, "INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO, "
                                "COD_FORMA_PAGAMENTO, VALOR) VALUES (?, ?, ?, ?)");
    QSqlQuery tit = preparar(s, "INSERT INTO TITULO (COD_TITULO, COD_EMPRESA, TIPO, DES_DOCUMENTO, DATA_VENCIMENTO, "
                                "VALOR_NOMINAL) VALUES (?, 1, 0, ?, ?, ?)");
    QSqlQuery titMov = preparar(s, "INSERT INTO TITULO_MOVIMENTO (COD_TITULO, COD_MOVIMENTO) VALUES (?, ?)");
    QSqlQuery baixa = preparar(s, "INSERT INTO BAIXA_TITULO (COD_BAIXA_TITULO, COD_EMPRESA, DATA_PAGAMENTO, STATUS) "
                                  "VALUES (?, 1, ?, 0)");
    QSqlQuery titBaixa = preparar(s, "INSERT INTO TITULO_BAIXA (COD_BAIXA_TITULO, COD_TITULO, VAL_PAGO) VALUES (?, ?, ?)");
    for (int v = 1; v <= cVendas; ++v) {
        // The day runs from 1 to 28 and the minute from 0 to 59, so each date is valid and inside
        // the measured month. For v = 100, 100 % 28 is 16 and 100 % 60 is 40, which gives
        // "2024-03-17 10:40:00".
        const QString dia = QString("2024-03-%1 10:%2:00").arg(1 + v % 28, 2, 10, QChar('0')).arg(v % 60, 2, 10, QChar('0'));
        // The two items cost 100 to 499 and 50 to 199, and the discount goes from 0 to 6 in steps
        // of 1.5. For v = 7: a = 107, b = 57, sub = 164, desc = 3 and total = 161. The discount
        // stays in the header, as the items are stored with their full a and b.
        const int a = 100 + v % 400, b = 50 + v % 150;
        const double sub = a + b, desc = (v % 5) * 1.5, total = sub - desc;
        inserir(mov, {v, dia, dia, sub, desc, total});
        inserir(venda, {v});
        // Keys v * 2 and v * 2 + 1 cannot collide between sales: sale 1 takes 2 and 3, sale 2
        // takes 4 and 5. The seller formulas differ so that a sale is usually split: v = 7 gives
        // sellers 8 and 3, though v = 14 gives seller 5 twice.
        inserir(item, {v * 2, v, 1, 1, 1 + v % cVendedores, a});
        inserir(item, {v * 2 + 1, v, 2, 2, 1 + (v / 3) % cVendedores, b});
        // Even sales go on credit, with v reused as the key of the payment, the title and its
        // settlement. Half of the title is paid on 28 March at 15:00, later than any sale. For v =
        // 8 the total is 161.5 and the paid part 80.75.
        if (v % 2 == 0) {
            inserir(fin, {v, v, 2, total});
            inserir(tit, {v, QString("%1/1").arg(v), dia, total});
            inserir(titMov, {v, v});
            inserir(baixa, {v, QString("2024-03-28 15:00:00")});
            inserir(titBaixa, {v, v, total / 2});
        } else {
            inserir(fin, {v, v, 1, total});
        }
    }
    t.Commit();
}

void BM_Comissao(benchmark::State& state)
{
    // The two ranges arrive in the order of the Args pairs below: the base first, then the credit
    // mode.
    const auto base = TTipoComissao(state.range(0));
    const auto modo = TTipoComissaoAprazo(state.range(1));
    TdtmdlComissaoVenda calculo(g_conexao.get());
    for (auto _ : state) {
        // Creating the table is inside the timed loop, since TComissao::GerarComissao also does it
        // before each calculation. The choice must match the base passed to GerarComissao.
        if (base == tcProduto)
            calculo.CriarTabelaProduto();
        else
            calculo.CriarTabelaFuncionario();
        // The period covers all the sales and payments generated above. The last argument is the
        // tolerance in days, the place where the controller passes aCarencia.
        calculo.GerarComissao(QDate(2024, 3, 1), QDate(2024, 3, 31), base, modo, 90);
        benchmark::DoNotOptimize(ResumoComissao(g_conexao->adcnctnConexao()));
    }
    state.counters["vendas"] = cVendas;
}
// The iteration count is fixed at two, so the library does not search for one by repeating these
// long runs.
BENCHMARK(BM_Comissao)
    ->ArgNames({"base", "modo"})
    ->Args({tcFuncionario, tcaTodasVendas})
    ->Args({tcFuncionario, tcaVendasRecebidas})
    ->Args({tcProduto, tcaToleranciaRecebimento})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

// The application object comes first because Qt loads its SQL drivers through it, and the database
// must be filled before a benchmark uses g_conexao. At the end the registered pointer is cleared
// before the connection it points to is destroyed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    montarBanco();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetDtmdlConexao(nullptr);
    g_conexao.reset();
    return 0;
}
