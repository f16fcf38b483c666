/*
 * Checks the commission run for March 2024, comparing the work table's rows and the seller's total
 * with figures worked out by hand. A test adds sales, titles and payments through the fixture,
 * calls gerar, and then reads the result with linhas and comissao. The cases cover which sales and
 * payments enter, how discounts and rounding are applied, the repairs made to the sales before the
 * calculation, and the product basis. The last tests cover failed and refused runs and the
 * separation between connections. Tests that loop over cases call novoBanco on each turn, because
 * they reuse the same codes.
 */
#include "tests/commission/ComissaoFixture.h"
#include <functional>

class CalculoComissaoTest : public ComissaoTest {};
COMISSAO_BANCOS(CalculoComissaoTest);

// The sale of 1,000.00 with 100.00 discount (900.00 total), 60% on credit, sold by seller 1
// (2% cash, 3% credit); a title of it due on 10 March and the payments given.
TEST_P(CalculoComissaoTest, VendaERecebimentosPorModo)
{
    struct Pagamento { const char* data; const char* valor; int status; };
    struct Caso {
        const char* nome;
        TTipoComissaoAprazo modo;
        std::vector<Pagamento> pagamentos;
        const char* comissao;
        size_t linhas;
    } casos[] = {
        {"todas as vendas: credito pela venda", tcaTodasVendas, {{"2024-03-20 10:00:00", "300", 0}}, "23.40", 1},
        {"recebidas: venda a vista mais o recebido", tcaVendasRecebidas, {{"2024-03-20 10:00:00", "300", 0}}, "16.20", 2},
        {"recebidas: sem pagamento", tcaVendasRecebidas, {}, "7.20", 1},
        {"recebidas: pagamento fora do periodo", tcaVendasRecebidas, {{"2024-04-01 00:00:00", "300", 0}}, "7.20", 1},
        {"recebidas: baixa estornada", tcaVendasRecebidas, {{"2024-03-20 10:00:00", "300", 1}}, "7.20", 1},
        {"recebidas: dois pagamentos do titulo", tcaVendasRecebidas,
         {{"2024-03-20 10:00:00", "300", 0}, {"2024-03-25 10:00:00", "240", 0}}, "23.40", 2},
        {"tolerancia: pago dentro do prazo", tcaToleranciaRecebimento, {{"2024-03-20 10:00:00", "300", 0}}, "16.20", 2},
    };
    // The cash part is the same in all cases: 40% of 900.00 at 2% is 7.20. On all sales the credit
    // part is 540.00 at 3%, 16.20, which makes 23.40 whatever was paid. On received sales only the
    // money paid counts: 300.00 at 3% is 9.00, which makes 16.20. Two payments, 300.00 and 240.00,
    // reach the full 23.40 but still share one receipt row, so the count stays at 2.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        novoBanco();
        venda({.cod = 1});
        titulo(10, 1, "000001/1", "2024-03-10 00:00:00");
        // Each payment gets its own code from 20 upwards, while all of them point to title 10.
        int baixa = 20;
        for (const Pagamento& p : caso.pagamentos)
            pagamento(baixa++, 10, p.data, p.valor, p.status);
        gerar(tcFuncionario, caso.modo);
        EXPECT_EQ(comissao(E1), c(caso.comissao));
        EXPECT_EQ(linhas().size(), caso.linhas);
    }
}

TEST_P(CalculoComissaoTest, LinhasDaVendaEDoRecebimento)
{
    venda({.cod = 1});
    titulo(10, 1, "000001/1", "2024-03-10 00:00:00");
    pagamento(20, 10, "2024-03-20 10:00:00", "300");

    // In this mode a single row carries both shares, 40% cash and 60% credit, each with its own
    // rate.
    gerar(tcFuncionario, tcaTodasVendas);
    auto r = linhas();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].liquido, c("900"));
    EXPECT_EQ(r[0].perAvista, c("40"));
    EXPECT_EQ(r[0].perAprazo, c("60"));
    EXPECT_EQ(r[0].comAvista, c("2"));
    EXPECT_EQ(r[0].comAprazo, c("3"));

    // gerar creates the work table again, so the row of the first run does not mix with these two.
    gerar(tcFuncionario, tcaVendasRecebidas);
    r = linhas();
    ASSERT_EQ(r.size(), 2u);
    // Only the receipt row carries the title's document in OBS. The rows are told apart by it and
    // not by position, because databases differ in where they sort nulls.
    const Linha& venda = r[0].obs.isEmpty() ? r[0] : r[1];
    const Linha& receb = r[0].obs.isEmpty() ? r[1] : r[0];
    // The sale row gives up its credit share here; otherwise the 300.00 received would be
    // commissioned twice.
    EXPECT_EQ(venda.perAprazo, Currency());
    EXPECT_EQ(venda.perAvista, c("40"));
    EXPECT_EQ(receb.liquido, c("300"));
    EXPECT_EQ(receb.perAprazo, c("100"));
    EXPECT_TRUE(receb.avistaNulo);
    EXPECT_EQ(receb.comAprazo, c("3"));
    EXPECT_EQ(receb.obs, "000001/1");
}

TEST_P(CalculoComissaoTest, ToleranciaContaDiasDeCalendario)
{
    struct Caso { const char* vencimento; const char* pagamento; int tolerancia; bool conta; } casos[] = {
        {"2023-12-21 00:00:00", "2024-03-20 23:59:00", 90, true},   // 90 days late
        {"2023-12-20 23:00:00", "2024-03-20 08:00:00", 90, false},  // 91 days late
        {"2024-03-25 00:00:00", "2024-03-20 10:00:00", 0, true},    // paid early
        {"2024-03-19 00:00:00", "2024-03-20 10:00:00", 0, false},
    };
    // Lateness is the difference between the dates, with the time of day ignored. From 21 December
    // to 20 March is 10 + 31 + 29 + 20 = 90 days, accepted even at 23:59. From 20 December at
    // 23:00 to 20 March at 08:00 is 90 days and 9 hours on the clock, but 91 calendar days, so it
    // is refused.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.vencimento) + " -> " + caso.pagamento);
        novoBanco();
        venda({.cod = 1});
        titulo(10, 1, "000001/1", caso.vencimento);
        pagamento(20, 10, caso.pagamento, "300");
        gerar(tcFuncionario, tcaToleranciaRecebimento, caso.tolerancia);
        // The cash row of the sale is there in both outcomes; only the receipt row depends on the
        // tolerance.
        EXPECT_EQ(linhas().size(), caso.conta ? 2u : 1u);
    }
}

TEST_P(CalculoComissaoTest, VendasQueNaoEntram)
{
    // Each case changes one aspect of a sale that would otherwise give one row. The period runs
    // from the first instant of 1 March to the last second of 31 March, and midnight of 1 April is
    // already outside. A missing product configuration matters only on the product basis, and a
    // seller who is not registered gives no row.
    struct Caso {
        const char* nome;
        std::function<void(Venda&)> ajuste;
        TTipoComissao base;
        size_t linhas;
    } casos[] = {
        {"cancelada", [](Venda& v) { v.status = 5; }, tcFuncionario, 0},
        {"item cancelado", [](Venda& v) { v.itens[0].status = 1; }, tcFuncionario, 0},
        {"valor zero", [](Venda& v) { v.total = "0"; v.aprazo = "0"; }, tcFuncionario, 0},
        {"outra empresa", [](Venda& v) { v.empresa = 2; }, tcFuncionario, 0},
        {"sem venda", [](Venda& v) { v.venda = false; }, tcFuncionario, 0},
        {"dia seguinte ao fim", [](Venda& v) { v.faturamento = "2024-04-01 00:00:00"; }, tcFuncionario, 0},
        {"vespera do inicio", [](Venda& v) { v.faturamento = "2024-02-29 23:59:59"; }, tcFuncionario, 0},
        {"ultimo segundo do fim", [](Venda& v) { v.faturamento = "2024-03-31 23:59:59"; }, tcFuncionario, 1},
        {"primeiro instante", [](Venda& v) { v.faturamento = "2024-03-01 00:00:00"; }, tcFuncionario, 1},
        {"produto sem configuracao", [](Venda& v) { v.itens[0].produto = P3; }, tcProduto, 0},
        {"produto configurado", [](Venda&) {}, tcProduto, 1},
        {"vendedor sem cadastro", [](Venda& v) { v.itens[0].funcionario = 99; }, tcFuncionario, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        novoBanco();
        Venda v{.cod = 1};
        caso.ajuste(v);
        venda(v);
        gerar(caso.base, tcaTodasVendas);
        // The flag must match the basis given to gerar, since the product columns are read only
        // when it is set.
        EXPECT_EQ(linhas(caso.base == tcProduto).size(), caso.linhas);
    }
}

TEST_P(CalculoComissaoTest, DescontoRepartidoEntreVendedoresComArredondamentoPar)
{
    // 10.05 x (20.10 - 10.05) / 20.10 = 5.025 for each seller: halves to even, 5.02.
    venda({.cod = 1, .subTotal = "20.10", .desconto = "10.05", .total = "10.05",
           .itens = {{E1, P1, "10.05"}, {E2, P2, "10.05"}}, .aprazo = "0"});
    // Two sellers on 1,000.00 less 100.00: 540.00 and 360.00.
    venda({.cod = 2, .itens = {{E1, P1, "600"}, {E2, P2, "400"}}, .aprazo = "0"});
    // Both sales have no instalment part, so the cash share is 100% and only the cash rates apply.
    gerar(tcFuncionario, tcaTodasVendas);
    const auto r = linhas();
    // The rows come ordered by seller and then by sale: seller 1 with sales 1 and 2, then seller 2
    // with the same two.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].liquido, c("5.02"));
    EXPECT_EQ(r[1].liquido, c("540"));
    EXPECT_EQ(r[2].liquido, c("5.02"));
    EXPECT_EQ(r[3].liquido, c("360"));
    // All cash: 2% of 545.02 and 1% of 365.02, kept at four decimals.
    EXPECT_EQ(comissao(E1), c("10.9004"));
    EXPECT_EQ(comissao(E2), c("3.6502"));
}

TEST_P(CalculoComissaoTest, DescontoNuloESubtotalZero)
{
    venda({.cod = 1, .desconto = QString(), .aprazo = "0"});             // no discount recorded
    venda({.cod = 2, .subTotal = "0", .aprazo = "0"});                  // subtotal repaired to 1,000.00
    gerar(tcFuncionario, tcaTodasVendas);
    const auto r = linhas();
    ASSERT_EQ(r.size(), 2u);
    // The net value comes from the item and the recorded discount, not from the sale's total,
    // which is still 900.00 here.
    EXPECT_EQ(r[0].liquido, c("1000"));
    EXPECT_EQ(r[1].liquido, c("900"));
}

TEST_P(CalculoComissaoTest, AjustesDosMovimentosAntesDoCalculo)
{
    // Two repairs are tried. A zero subtotal becomes the sum of the items that are not cancelled,
    // so sale 1 gets 1,000.00 without the cancelled 50.00; sale 2 (other company), sale 3
    // (invoiced in April) and sale 4 (subtotal not zero) stay as they are. The discount is cleared
    // on sale 5, which has a service order; sale 6 (other company), sale 7 (no order) and sale 8
    // (issued in April, though invoiced in March) keep theirs.
    venda({.cod = 1, .subTotal = "0", .itens = {{E1, P1, "1000"}, {E1, P2, "50", 1}}});
    venda({.cod = 2, .subTotal = "0", .empresa = 2});
    venda({.cod = 3, .faturamento = "2024-04-02 10:00:00", .subTotal = "0"});
    venda({.cod = 4, .subTotal = "500"});
    venda({.cod = 5, .os = 77});
    venda({.cod = 6, .empresa = 2, .os = 78});
    venda({.cod = 7});
    venda({.cod = 8, .os = 79, .emissao = "2024-04-02 09:00:00"});
    // Sales 1, 7 and 8 earn 23.40 each on 900.00. Sale 4 keeps its subtotal of 500.00, so its net
    // is 1,000 x (500 - 100) / 500 = 800.00, which earns 6.40 + 14.40 = 20.80. Sale 5, without its
    // discount, earns 8.00 + 18.00 = 26.00. Sales 2, 3 and 6 add nothing.
    gerar(tcFuncionario, tcaTodasVendas);

    struct Esperado { int cod; const char* subTotal; const char* desconto; } esperados[] = {
        {1, "1000", "100"}, {2, "0", "100"}, {3, "0", "100"}, {4, "500", "100"},
        {5, "1000", "0"}, {6, "1000", "100"}, {7, "1000", "100"}, {8, "1000", "100"},
    };
    for (const Esperado& e : esperados) {
        SCOPED_TRACE(e.cod);
        EXPECT_EQ(moeda("SELECT VAL_SUB_TOTAL FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", e.cod}}), c(e.subTotal));
        EXPECT_EQ(moeda("SELECT VAL_DESCONTO FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", e.cod}}), c(e.desconto));
    }
    // The service-order sale is commissioned on its full value.
    EXPECT_EQ(comissao(E1), c("23.40") * 3 + c("20.80") + c("26.00"));
}

TEST_P(CalculoComissaoTest, PorProdutoContaCadaItemUmaVezECapaOPercentual)
{
    venda({.cod = 1, .subTotal = "1100", .total = "1000",
           .itens = {{E1, P1, "600"}, {E1, P2, "400"}, {E1, P3, "100"}}, .aprazo = "600"});
    titulo(10, 1, "000001/1", "2024-03-10 00:00:00");
    pagamento(20, 10, "2024-03-12 10:00:00", "600");
    pagamento(21, 10, "2024-03-13 10:00:00", "600");
    gerar(tcProduto, tcaVendasRecebidas);
    const auto r = linhas(true);
    // P1 and P2 give a sale row and a receipt row each, and the two payments are merged into one
    // receipt row. P3 has no rates for company 1 and gives none. The total is 12.00 + 1.60 for
    // cash and 24.00 + 8.00 for credit, 45.60.
    ASSERT_EQ(r.size(), 4u);
    for (const Linha& l : r) {
        SCOPED_TRACE(l.produto);
        EXPECT_EQ(l.liquido, l.produto == P1 ? c("600") : c("400"));  // no discount spreading
        EXPECT_EQ(l.item, l.liquido);
        EXPECT_EQ(l.perAprazo, l.obs.isEmpty() ? Currency() : c("100"));  // 60% + 60%, capped
    }
    // Cash 40% at the product rates, then the whole item at the credit rates.
    EXPECT_EQ(comissao(E1), c("600") * c("0.4") * c("0.05") + c("400") * c("0.4") * c("0.01")
                                + c("600") * c("0.04") + c("400") * c("0.02"));
}

TEST_P(CalculoComissaoTest, PorProdutoPercentualPagoSemCapa)
{
    venda({.cod = 1, .itens = {{E1, P1, "1000"}}});
    titulo(10, 1, "000001/1", "2024-03-10 00:00:00");
    pagamento(20, 10, "2024-03-12 10:00:00", "300");
    gerar(tcProduto, tcaToleranciaRecebimento, 30);
    const auto r = linhas(true);
    ASSERT_EQ(r.size(), 2u);
    const Linha& receb = r[0].obs.isEmpty() ? r[1] : r[0];
    EXPECT_EQ(receb.obs, "000001/1");
    // The share is measured against the sale's total; against the title's 540.00 it would be
    // 55.56.
    EXPECT_EQ(receb.perAprazo, c("33.33"));  // 300 of 900
    EXPECT_EQ(receb.item, c("1000"));
}

TEST_P(CalculoComissaoTest, FalhaNaoDeixaNadaFeito)
{
    venda({.cod = 1, .subTotal = "0"});
    // No work table on this connection: the sale step fails after the repairs ran.
    TdtmdlComissaoVenda v(&db->conexao());
    EXPECT_THROW(v.GerarComissao(QDate(2024, 3, 1), QDate(2024, 3, 31), tcFuncionario, tcaTodasVendas, 90),
                 EDatabaseError);
    // The repair would have left 1,000.00 here, so zero shows that it was undone together with the
    // failed step.
    EXPECT_EQ(moeda("SELECT VAL_SUB_TOTAL FROM MOVIMENTO WHERE COD_MOVIMENTO = 1"), Currency());
    EXPECT_FALSE(db->session().InTransaction());
}

TEST_P(CalculoComissaoTest, RecusaOQueNaoTemCalculo)
{
    venda({.cod = 1, .subTotal = "0"});
    struct Caso { int base; int modo; QDate inicio, fim; const char* mensagem; } casos[] = {
        {tcMarca, tcaTodasVendas, {2024, 3, 1}, {2024, 3, 31}, "A comissão só pode ser calculada por funcionário ou por produto/serviço."},
        {tcSubGrupo, tcaTodasVendas, {2024, 3, 1}, {2024, 3, 31}, "A comissão só pode ser calculada por funcionário ou por produto/serviço."},
        {tcFuncionario, tcaNaoComissionar, {2024, 3, 1}, {2024, 3, 31}, "O modo de comissão das vendas a prazo escolhido não tem cálculo."},
        {tcFuncionario, tcaTodasVendas, {2024, 3, 31}, {2024, 3, 1}, "A Data de inicio deve ser menor ou igual a data de fim."},
    };
    TdtmdlComissaoVenda v(&db->conexao());
    // The work table exists this time, so a refusal cannot come from its absence.
    v.CriarTabelaFuncionario();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.mensagem);
        try {
            v.GerarComissao(caso.inicio, caso.fim, TTipoComissao(caso.base), TTipoComissaoAprazo(caso.modo), 90);
            ADD_FAILURE() << "sem erro";
        } catch (const EVistroError& e) {
            // Comparing the text shows which rule refused the run, not merely that one did. An
            // exception of another type leaves the loop and fails the test.
            EXPECT_EQ(e.message(), QString::fromUtf8(caso.mensagem));
        }
    }
    // The sale qualifies for the subtotal repair, so the zero shows that none of the refused runs
    // changed it.
    EXPECT_EQ(moeda("SELECT VAL_SUB_TOTAL FROM MOVIMENTO WHERE COD_MOVIMENTO = 1"), Currency());
}

TEST_P(CalculoComissaoTest, CadaConexaoTemSuaTabela)
{
    venda({.cod = 1});
    gerar(tcFuncionario, tcaTodasVendas);
    auto outra = db->abrirOutra();
    TdtmdlComissaoVenda(outra.get()).CriarTabelaFuncionario();
    // Creating the table on the second connection gives an empty one there and leaves the first
    // connection's row in place.
    EXPECT_EQ(outra->adcnctnConexao().Scalar("SELECT COUNT(*) FROM TMP_COMISSAO").toInt(), 0);
    EXPECT_EQ(linhas().size(), 1u);
    // The permanent table of runs stays visible beside the work table.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM COMISSAO").toInt(), 0);
}
