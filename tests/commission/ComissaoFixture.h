/*
 * Supplies the database, the sample records and the helpers with which the commission tests set up
 * sales and read results. SetUp installs scripted dialogs and calls novoBanco, which builds a
 * database with companies, sellers, products and payment forms. A test then adds a sale with
 * venda, its title with titulo and payments with pagamento, in that order, since each refers to
 * the one before. gerar runs the calculation into a work table on the fixture's connection, and
 * linhas and comissao read it from there. The current company lives in a shared configuration
 * object, so TearDown clears it.
 */
#pragma once
#include "commission/Comissao.Venda.Data.h"
#include "host/config/Configuracao.h"
#include "host/data/Currency.h"
#include "host/data/Exceptions.h"
#include "host/services/Relatorio.h"
#include "host/util/ScriptedDialogs.h"
#include "tests/common/TestDatabase.h"
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

// Money in failure messages.
inline void PrintTo(const Currency& c, std::ostream* os) { *os << c.toString(4).toStdString(); }

// A fresh database with company 1 (and 2), two sellers, three products (the third without a
// configuration for company 1) and the payment forms; sales, titles and payments are added by
// each test. Runs on every database the suite reaches.
class ComissaoTest : public ::testing::TestWithParam<testsupport::Backend> {
public:
    // Sellers: 1 (code 7, 2% cash / 3% credit) and 2 (code 123, 1% / 1%).
    static constexpr int E1 = 1, E2 = 2;
    // Products: 100 (5% / 4%), 101 (1% / 2%), 102 (no configuration).
    static constexpr int P1 = 100, P2 = 101, P3 = 102;

    void SetUp() override
    {
        dialogs = std::make_shared<Util::ScriptedDialogs>();
        dialogs->SetAnswerOkMessages(true);
        scoped = std::make_unique<Util::ScopedDialogs>(dialogs);
        novoBanco();
    }

    // A fresh database with the fixture (each case of a table may start over).
    void novoBanco()
    {
        // The old database is released before the new one is built; assignment alone would create
        // the second while the first was still open.
        db.reset();
        db = std::make_unique<testsupport::TestDatabase>(false, GetParam());
        // Company 1 becomes the current one, which is why sales of company 2 serve as cases that
        // must be left out.
        REmpresa e;
        e.CodEmpresa = 1;
        TConfiguracao::GetInstance().SetEmpresa(e);
        exec("INSERT INTO EMPRESA (COD_EMPRESA, DES_RAZAO, DES_FANTASIA, DES_CNPJ, COMISS_POR, COMISS_APRAZO, "
             "COMISS_APRAZO_TOLERA) VALUES (1, 'LOJA UM LTDA', 'LOJA UM', '11222333000181', 0, 0, 90), "
             "(2, 'LOJA DOIS LTDA', 'LOJA DOIS', '11444777000161', 0, 0, 90)");
        exec("INSERT INTO FUNCIONARIO (COD_FUNCIONARIO, CODIGO, DES_NOME, PER_COMISSAO_AVISTA, PER_COMISSAO_APRAZO) "
             "VALUES (1, 7, 'ANA VENDEDORA', 2, 3), (2, 123, 'BRUNO VENDEDOR', 1, 1)");
        exec("INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, DES_PRODUTO) VALUES "
             "(100, 100, 'CAMISETA'), (101, 101, 'BONE'), (102, 102, 'MEIA')");
        // Product 100 also has rates of 9% for company 2, so a calculation that picked the wrong
        // company's row would show in the totals. Product 102 gets no row at all.
        exec("INSERT INTO PRODUTO_SERVICO_CONFIG (COD_PRODUTO_SERVICO, COD_EMPRESA, PER_COMISSAO_AVISTA, "
             "PER_COMISSAO_APRAZO) VALUES (100, 1, 5, 4), (101, 1, 1, 2), (100, 2, 9, 9)");
        exec("INSERT INTO FORMA_PAGAMENTO (COD_FORMA_PAGAMENTO, DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO) "
             "VALUES (1, 'DINHEIRO', 0), (2, 'CREDIARIO', 1)");
    }
    // The configuration object outlives the test, and without this the next one would start with
    // company 1 still set.
    void TearDown() override { TConfiguracao::GetInstance().Limpar(); }

    void exec(const QString& sql, const QVariantMap& v = {}) { db->session().Exec(sql, v); }
    QVariant scalar(const QString& sql, const QVariantMap& v = {}) { return db->session().Scalar(sql, v); }
    Currency moeda(const QString& sql, const QVariantMap& v = {}) { return Currency::fromVariant(scalar(sql, v)); }

    struct Item {
        int funcionario = 0;
        int produto = 0;
        QString valor;
        int status = 0;
    };
    // The defaults agree with each other: 1,000.00 less 100.00 is 900.00, of which 540.00 is on
    // credit. Nothing recalculates them, so a test that changes the items or the discount must
    // also set the other amounts it depends on.
    struct Venda {
        int cod = 0;
        QString faturamento = "2024-03-15 10:00:00";
        QString subTotal = "1000";
        QString desconto = "100";
        QString total = "900";
        std::vector<Item> itens = {{E1, P1, "1000"}};
        QString aprazo = "540";  // instalment part of the payment (60% of 900)
        int empresa = 1;
        int status = 0;
        std::optional<int> os = std::nullopt;
        bool venda = true;  // has its VENDA row
        QString emissao = "2024-03-15 09:00:00";
    };

    void venda(const Venda& v)
    {
        // A null QString for the discount is stored as a database null, which is a different case
        // from a discount of "0".
        exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, STATUS, DATA_EMISSAO, DATA_FATURAMENTO, "
             "VAL_SUB_TOTAL, VAL_DESCONTO, VAL_MOVIMENTO) VALUES (:C, :E, :S, :EM, :F, :SUB, :D, :T)",
             {{"C", v.cod}, {"E", v.empresa}, {"S", v.status}, {"EM", v.emissao}, {"F", v.faturamento},
              {"SUB", v.subTotal}, {"D", v.desconto.isNull() ? QVariant() : QVariant(v.desconto)}, {"T", v.total}});
        // With venda set to false the movement and its items exist without a VENDA row. An unset
        // os stores a null order code.
        if (v.venda)
            exec("INSERT INTO VENDA (COD_MOVIMENTO, COD_OS) VALUES (:C, :O)",
                 {{"C", v.cod}, {"O", v.os ? QVariant(*v.os) : QVariant()}});
        int seq = 0;
        for (const Item& i : v.itens) {
            ++seq;
            // Item codes come from the sale and the sequence, 101 and 102 for sale 1, and stay
            // unique up to 99 items per sale.
            exec("INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO, "
                 "STATUS, COD_FUNCIONARIO, VAL_TOTAL) VALUES (:C, :M, :S, :P, :ST, :F, :V)",
                 {{"C", v.cod * 100 + seq}, {"M", v.cod}, {"S", seq}, {"P", i.produto}, {"ST", i.status},
                  {"F", i.funcionario}, {"V", i.valor}});
        }
        // The cash part is whatever the instalments leave of the total: 900.00 - 540.00 = 360.00,
        // or 40%.
        const Currency aprazo = Currency::fromString(v.aprazo);
        const Currency avista = Currency::fromString(v.total) - aprazo;
        // A part that is zero or negative gets no payment row, so an aprazo of "0" makes a sale
        // paid wholly in cash.
        if (aprazo > Currency())
            exec("INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO, COD_FORMA_PAGAMENTO, "
                 "VALOR) VALUES (:C, :M, 2, :V)", {{"C", v.cod * 10 + 1}, {"M", v.cod}, {"V", aprazo.toString(2)}});
        if (avista > Currency())
            exec("INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO, COD_FORMA_PAGAMENTO, "
                 "VALOR) VALUES (:C, :M, 1, :V)", {{"C", v.cod * 10 + 2}, {"M", v.cod}, {"V", avista.toString(2)}});
    }

    // A receivable title of the sale and one payment of it.
    void titulo(int cod, int movimento, const QString& documento, const QString& vencimento)
    {
        // The nominal value is 540 for any sale, which matches the credit part of the default one
        // only.
        exec("INSERT INTO TITULO (COD_TITULO, COD_EMPRESA, TIPO, DES_DOCUMENTO, DATA_VENCIMENTO, VALOR_NOMINAL) "
             "VALUES (:C, 1, 0, :D, :V, 540)", {{"C", cod}, {"D", documento}, {"V", vencimento}});
        exec("INSERT INTO TITULO_MOVIMENTO (COD_TITULO, COD_MOVIMENTO) VALUES (:C, :M)", {{"C", cod}, {"M", movimento}});
    }
    // The baixa code must be new on each call, but several calls may name the same title. Status 0
    // is a payment that counts; the tests use 1 for a reversed one.
    void pagamento(int baixa, int tituloCod, const QString& data, const QString& valor, int status = 0)
    {
        exec("INSERT INTO BAIXA_TITULO (COD_BAIXA_TITULO, COD_EMPRESA, DATA_PAGAMENTO, STATUS) VALUES (:B, 1, :D, :S)",
             {{"B", baixa}, {"D", data}, {"S", status}});
        exec("INSERT INTO TITULO_BAIXA (COD_BAIXA_TITULO, COD_TITULO, VAL_PAGO) VALUES (:B, :T, :V)",
             {{"B", baixa}, {"T", tituloCod}, {"V", valor}});
    }

    // One commission run of March 2024 (or the period given) into a fresh work table.
    void gerar(TTipoComissao base, TTipoComissaoAprazo modo, int tolerancia = 90,
               QDate inicio = QDate(2024, 3, 1), QDate fim = QDate(2024, 3, 31))
    {
        // The work table belongs to the connection and not to this object, so the rows can still
        // be read after v is gone.
        TdtmdlComissaoVenda v(&db->conexao());
        // The two bases need different tables, as only the product one is read for item columns.
        // The table is created before each run because GerarComissao fails without it.
        if (base == tcProduto)
            v.CriarTabelaProduto();
        else
            v.CriarTabelaFuncionario();
        v.GerarComissao(inicio, fim, base, modo, tolerancia);
    }

    struct Linha {
        // On the employee basis, produto and item are filled with 0.
        int funcionario, movimento, produto;
        Currency liquido, item, perAvista, perAprazo, comAvista, comAprazo;
        // Taken from the query itself, so that a test can tell a null cash share from one of zero.
        bool avistaNulo;
        QString obs;
    };
    std::vector<Linha> linhas(bool porProduto = false)
    {
        // On the employee basis, literal zeros stand in for the product columns, so the column
        // positions used below are the same for both tables. The sort order is seller, sale,
        // product when there is one, then OBS, and tests that index rows rely on it.
        QSqlQuery q = db->session().Exec(QString(
            "SELECT COD_FUNCIONARIO, COD_MOVIMENTO, %1, TTL_LIQUIDO, %2, PER_AVISTA, PER_APRAZO, "
            "PER_COMISSAO_AVISTA, PER_COMISSAO_APRAZO, OBS FROM TMP_COMISSAO "
            "ORDER BY COD_FUNCIONARIO, COD_MOVIMENTO, %3 OBS")
            .arg(porProduto ? "COD_PRODUTO_SERVICO" : "0", porProduto ? "TTL_ITEM" : "0",
                 porProduto ? "COD_PRODUTO_SERVICO," : ""));
        std::vector<Linha> r;
        while (q.next())
            r.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(),
                         Currency::fromVariant(q.value(3)), Currency::fromVariant(q.value(4)),
                         Currency::fromVariant(q.value(5)), Currency::fromVariant(q.value(6)),
                         Currency::fromVariant(q.value(7)), Currency::fromVariant(q.value(8)),
                         q.value(5).isNull(), q.value(9).toString()});
        return r;
    }

    // The run's commission of an employee (0 when he has no row).
    Currency comissao(int funcionario)
    {
        // The total comes from ResumoComissao, the program's own summary, and not from a sum made
        // here. Since a missing employee also gives zero, a test that must prove there is no row
        // should count linhas instead.
        for (const RResumoComissao& r : ResumoComissao(db->session()))
            if (r.CodFuncionario == funcionario)
                return r.TotalComissao;
        return Currency();
    }

    // Amounts are given as text so that a value such as 10.9004 does not pass through a binary
    // fraction.
    static Currency c(const char* texto) { return Currency::fromString(texto); }

    // Members are destroyed in reverse order, so the database goes first and the dialogs outlast
    // it.
    std::shared_ptr<Util::ScriptedDialogs> dialogs;
    std::unique_ptr<Util::ScopedDialogs> scoped;
    std::unique_ptr<testsupport::TestDatabase> db;
};

// The fixture reads GetParam to choose its database, so a suite derived from it has to be
// instantiated with a list of them; this line does that for the suite named.
#define COMISSAO_BANCOS(Suite) VISTRO_BANCOS(Suite)
