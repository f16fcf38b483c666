/*
 * Works out the commission rows of a period, by employee or by product, and inserts them into the
 * work table. GerarComissao checks its parameters, opens a transaction, runs two correcting
 * statements and then the sale step; the two modes that count receipts add the receipt step. The
 * table is not created there, so it must exist beforehand. The functions in CalculoComissao do the
 * divisions in integers and round each result once, to two decimals.
 */
#include "commission/Comissao.Venda.Data.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/DbSession.h"
#include "host/data/Exceptions.h"
#include "host/data/Field.h"
#include <QSqlError>
#include <QSqlQuery>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace CalculoComissao {

namespace {
// num / den in ten-thousandths, rounded to hundredths (half to even).
Currency razaoDuasCasas(__int128 num, __int128 den)
{
    // Dividing by a hundred times den rounds straight to whole hundredths, and the last factor
    // returns to ten-thousandths. A quotient of 12250 (1.2250) becomes 122.5, goes to the even 122
    // and returns as 12200, which is 1.22.
    return Currency::fromRaw(divRoundHalfEven(num, den * 100) * 100);
}
} // namespace

Currency ValorLiquido(Currency aTotalItens, Currency aDesconto, Currency aSubTotal)
{
    // A zero subtotal cannot be a divisor, so the items count in full, without the discount.
    if (aSubTotal.isZero())
        return Duas(aTotalItens);
    // The items bear their share of the discount: items of 50 in a subtotal of 200 with a discount
    // of 10 give 50 * 190 / 200 = 47.50. The product needs 128 bits, since two amounts of a
    // million are 10^10 each in raw units and their product passes the 64-bit range.
    return razaoDuasCasas(__int128(aTotalItens.raw()) * (aSubTotal.raw() - aDesconto.raw()), aSubTotal.raw());
}

Currency ValorRecebido(Currency aPago, Currency aValorMovimento, Currency aTotalItens,
                       Currency aDesconto, Currency aSubTotal)
{
    if (aValorMovimento.isZero())
        return Currency();
    if (aSubTotal.isZero())
        return razaoDuasCasas(__int128(aPago.raw()) * aTotalItens.raw(), aValorMovimento.raw());
    // The paid share and the discount share form one fraction, so rounding happens once. With 95
    // paid of 190, items of 50, a discount of 10 and a subtotal of 200, the result is 0.5 * 50 *
    // 0.95 = 23.75.
    return razaoDuasCasas(__int128(aPago.raw()) * aTotalItens.raw() * (aSubTotal.raw() - aDesconto.raw()),
                          __int128(aValorMovimento.raw()) * aSubTotal.raw());
}

Currency PercentualRecebido(Currency aPago, Currency aValorMovimento)
{
    if (aValorMovimento.isZero())
        return Currency();
    // The raw units cancel in the division, so Scale puts them back: 50 paid of 200 gives 25.00.
    return razaoDuasCasas(__int128(aPago.raw()) * 100 * Currency::Scale, aValorMovimento.raw());
}

} // namespace CalculoComissao

using namespace CalculoComissao;

namespace {

const QString cMsgPeriodo = QStringLiteral("A Data de inicio deve ser menor ou igual a data de fim.");

Currency moeda(const QSqlQuery& q, int col) { return Currency::fromVariant(q.value(col)); }

// A prepared insert into the work table, reused for every row of the run.
class TInsercao {
public:
    TInsercao(DbSession& s, const QString& sql) : m_q(s.db())
    {
        // A statement that cannot be prepared throws here, so Gravar never runs on an unprepared
        // query.
        if (!m_q.prepare(sql))
            throw EDatabaseError(m_q.lastError().text());
    }
    void Gravar(const QVariantList& valores)
    {
        // Values are bound by position, so each caller's list must follow the order of the
        // placeholders in its insert statement.
        for (int i = 0; i < valores.size(); ++i)
            m_q.bindValue(i, toDbValue(valores[i]));
        if (!m_q.exec())
            throw EDatabaseError(m_q.lastError().databaseText().isEmpty() ? m_q.lastError().text()
                                                                          : m_q.lastError().databaseText());
    }

private:
    QSqlQuery m_q;
};

// Wrapped as Currency itself, so that toDbValue receives the fixed-point amount and not a double.
QVariant valorMoeda(Currency c) { return QVariant::fromValue(c); }

} // namespace

TdtmdlComissaoVenda::TdtmdlComissaoVenda(TdtmdlConexao* aConexao)
    : m_conexao(aConexao ? *aConexao : dtmdlConexao())
{
}

const TSQLList& TdtmdlComissaoVenda::sqlstComissao()
{
    static const TSQLList lista(QStringLiteral(":/commission/Comissao.Venda.Data.sql"));
    return lista;
}

void TdtmdlComissaoVenda::CriarTabelaFuncionario()
{
    m_conexao.ExecutarComando(sqlstComissao().SQL("SQL_COMISSAO_FUNCIONARIO"), true);
}

void TdtmdlComissaoVenda::CriarTabelaProduto()
{
    m_conexao.ExecutarComando(sqlstComissao().SQL("SQL_COMISSAO_PRODUTO"), true);
}

void TdtmdlComissaoVenda::ValidarParametros(const QDate& aDataInicio, const QDate& aDataFim,
                                            int aGerPor, int aComAprazo)
{
    // Validity is tested before the order of the dates, which has a meaning only for real dates.
    // Equal dates are accepted.
    if (!aDataInicio.isValid() || !aDataFim.isValid())
        throw EVistroError("Informe o período da comissão.");
    if (aDataFim < aDataInicio)
        throw EVistroError(cMsgPeriodo);
    // Base and mode arrive as plain integers, so values cast from stored settings can be tested
    // here before any SQL runs.
    if (aGerPor != tcFuncionario && aGerPor != tcProduto)
        throw EVistroError("A comissão só pode ser calculada por funcionário ou por produto/serviço.");
    if (aComAprazo < tcaTodasVendas || aComAprazo > tcaToleranciaRecebimento)
        throw EVistroError("O modo de comissão das vendas a prazo escolhido não tem cálculo.");
}

void TdtmdlComissaoVenda::GerarComissao(const QDate& aDataInicio, const QDate& aDataFim,
                                        TTipoComissao aGerPor, TTipoComissaoAprazo aComAprazo,
                                        int aDiasCarencia)
{
    ValidarParametros(aDataInicio, aDataFim, aGerPor, aComAprazo);
    // The same values serve every statement of the run, so all of them cover the same company and
    // period. The end is the next midnight: 31/03/2024 is passed as 01/04/2024 00:00.
    const QVariantMap periodo = {
        {"COD_EMPRESA", TConfiguracao::GetInstance().CodEmpresa},
        {"DATA_INICIO", QDateTime(aDataInicio, QTime(0, 0))},
        {"DATA_FIM", QDateTime(aDataFim.addDays(1), QTime(0, 0))},
    };
    DbSession& s = m_conexao.adcnctnConexao();
    // All or nothing: a failure leaves neither the repairs nor part of the rows behind.
    TransactionGuard t(s);
    // These two run before the steps, in the same transaction, so that the steps read the values
    // they leave.
    s.Exec(sqlstComissao().SQL("SQL_CORRIGIR_VAL_SUBTOTAL"), periodo);
    s.Exec(sqlstComissao().SQL("SQL_DESCONTO_OS"), periodo);
    etapaVenda(s, periodo, aGerPor, aComAprazo);
    // Any other accepted mode ends with the rows of the sale step.
    if (aComAprazo == tcaVendasRecebidas || aComAprazo == tcaToleranciaRecebimento)
        etapaRecebimento(s, periodo, aGerPor, aComAprazo, aDiasCarencia);
    t.Commit();
}

void TdtmdlComissaoVenda::etapaVenda(DbSession& s, const QVariantMap& periodo, TTipoComissao aGerPor,
                                     TTipoComissaoAprazo aComAprazo)
{
    // Mode 0 counts the sale's credit share at once; the other modes count it when received.
    const TrustedSql aprazo(aComAprazo == tcaTodasVendas ? "getPerAprazoMovimento(M.COD_MOVIMENTO)" : "0");
    const bool porProduto = aGerPor == tcProduto;
    const TSQLFormatado sql = sqlstComissao().SQLFormat(porProduto ? "SQL_AP" : "SQL_AF", {aprazo});
    // Every row is read before the first insert: PostgreSQL streams a forward-only result and
    // another statement on the connection would cut it short.
    std::vector<QVariantList> novas;
    {
        QSqlQuery q = s.Exec(sql.Sql, periodo);
        while (q.next()) {
            if (porProduto) {
                // The item amount fills two places of the row, with no discount taken here. The
                // last place, which holds the title document in the receipt step, stays null
                // because a sale row belongs to no title.
                const Currency item = Duas(moeda(q, 3));
                novas.push_back({q.value(0), q.value(1), q.value(2), valorMoeda(item), valorMoeda(item),
                                 valorMoeda(Duas(moeda(q, 4))), valorMoeda(Duas(moeda(q, 5))),
                                 valorMoeda(Duas(moeda(q, 6))), valorMoeda(Duas(moeda(q, 7))), QVariant(), QVariant()});
            } else {
                // The employee rows carry the net amount, so the discount is spread here and not
                // when the table is read.
                const Currency liquido = ValorLiquido(moeda(q, 2), moeda(q, 3), moeda(q, 4));
                novas.push_back({q.value(0), q.value(1), valorMoeda(liquido),
                                 valorMoeda(Duas(moeda(q, 5))), valorMoeda(Duas(moeda(q, 6))),
                                 valorMoeda(Duas(moeda(q, 7))), valorMoeda(Duas(moeda(q, 8))), QVariant(), QVariant()});
            }
        }
    }
    TInsercao ins(s, sqlstComissao().SQL(porProduto ? "SQL_INS_PRODUTO" : "SQL_INS_FUNCIONARIO"));
    for (const QVariantList& linha : novas)
        ins.Gravar(linha);
}

void TdtmdlComissaoVenda::etapaRecebimento(DbSession& s, const QVariantMap& periodo, TTipoComissao aGerPor,
                                           TTipoComissaoAprazo aComAprazo, int aDiasCarencia)
{
    const bool porProduto = aGerPor == tcProduto;
    const bool tolerancia = aComAprazo == tcaToleranciaRecebimento;
    // Columns of the product text are shifted by one (the product after the sale).
    const int d = porProduto ? 1 : 0;

    // One work row per employee, sale, (product,) and title document; several payments of the
    // same title add their paid amounts, while the items count once.
    struct Grupo {
        QVariant funcionario, movimento, produto, documento;
        Currency itens, pago, percentual, valorMovimento, desconto, subTotal, taxa;
    };
    using Chave = std::tuple<qint64, qint64, qint64, QString, bool>;
    // The map finds the group of a payment, while ordem keeps the keys as first met, so the rows
    // are inserted in the order of the query and not of the keys.
    std::map<Chave, Grupo> grupos;
    std::vector<Chave> ordem;

    // Read whole before any insert (see the sale step).
    QSqlQuery q = s.Exec(sqlstComissao().SQL(porProduto ? "SQL_PP" : "SQL_PF"), periodo);
    while (q.next()) {
        if (tolerancia) {
            // Payment date minus due date in whole days, at most the tolerance; a title without
            // a due date never passes.
            const QVariant venc = q.value(6 + d), pag = q.value(7 + d);
            if (venc.isNull() || pag.isNull())
                continue;
            const QDate vencimento = VariantToDateTime(venc, "DATA_VENCIMENTO").date();
            const QDate pagamento = VariantToDateTime(pag, "DATA_PAGAMENTO").date();
            // The difference is signed, so a title paid early always passes a tolerance of zero or
            // more. Due on 10/03 with 5 days of tolerance, a payment on 15/03 counts and one on
            // 16/03 does not.
            if (vencimento.daysTo(pagamento) > aDiasCarencia)
                continue;
        }
        const Currency valorMovimento = moeda(q, 8 + d);
        if (valorMovimento.isZero())
            continue;  // a sale of no value has no paid share
        const QVariant func = q.value(0), mov = q.value(1), prod = porProduto ? q.value(2) : QVariant();
        const QVariant doc = q.value(2 + d);
        // A null code becomes INT64_MIN to have a place in the ordering. The last part of the key
        // keeps a null document apart from an empty one, as both read as the same text.
        const Chave chave{func.isNull() ? INT64_MIN : func.toLongLong(), mov.toLongLong(),
                          prod.isNull() ? INT64_MIN : prod.toLongLong(), doc.toString(), doc.isNull()};
        auto [it, novo] = grupos.try_emplace(chave);
        Grupo& g = it->second;
        const Currency pago = moeda(q, 5 + d);
        // Only the first payment of a group sets the sale's figures. Later ones repeat them, and
        // adding them again would count the items more than once.
        if (novo) {
            ordem.push_back(chave);
            g.funcionario = func;
            g.movimento = mov;
            g.produto = prod;
            // The stored text is cut to 80 characters but the key uses the whole document, so
            // longer documents that differ only after that point still give separate rows.
            g.documento = doc.isNull() ? QVariant() : QVariant(doc.toString().left(80));
            g.valorMovimento = valorMovimento;
            // After the movement value the product query goes straight to the item amount and the
            // rate, while the employee query has the discount and the subtotal first.
            if (porProduto) {
                g.itens = moeda(q, 9 + d);
                g.taxa = moeda(q, 10 + d);
            } else {
                g.desconto = moeda(q, 9);
                g.subTotal = moeda(q, 10);
                g.itens = moeda(q, 11);
                g.taxa = moeda(q, 12);
            }
        }
        g.pago += pago;
        // The product base adds percentages already rounded per payment; the employee base adds
        // only amounts and rounds once, in ValorRecebido.
        if (porProduto)
            g.percentual += PercentualRecebido(pago, valorMovimento);
    }
    // Releases the result before the inserts start on the same connection.
    q.finish();

    TInsercao ins(s, sqlstComissao().SQL(porProduto ? "SQL_INS_PRODUTO" : "SQL_INS_FUNCIONARIO"));
    for (const Chave& c : ordem) {
        const Grupo& g = grupos.at(c);
        if (porProduto) {
            // The paid percentages of the payments, at most the whole sale.
            const Currency percentual = g.percentual > Currency(100) ? Currency(100) : g.percentual;
            const Currency item = Duas(g.itens);
            ins.Gravar({g.funcionario, g.movimento, g.produto, valorMoeda(item), valorMoeda(item),
                        QVariant(), valorMoeda(percentual), QVariant(), valorMoeda(Duas(g.taxa)),
                        QVariant(), g.documento});
        } else {
            // The paid share is already inside this amount, so the row carries 100 as its
            // percentage. The product row above keeps the full item amount and carries the paid
            // percentage instead: with no discount, items of 50 half paid give 25.00 at 100 here
            // and 50.00 at 50 there.
            const Currency liquido = ValorRecebido(g.pago, g.valorMovimento, g.itens, g.desconto, g.subTotal);
            ins.Gravar({g.funcionario, g.movimento, valorMoeda(liquido), QVariant(), valorMoeda(Currency(100)),
                        QVariant(), valorMoeda(Duas(g.taxa)), QVariant(), g.documento});
        }
    }
}
