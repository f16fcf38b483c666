/*
 * Records a stock entry or exit and applies it to the product balances, in two separate steps.
 * Inserir stores the header and its items as not yet processed and keeps the new code in m_codigo;
 * AtualizarEstoque needs that code, so it must come second. The second step works from the stored
 * rows and not from the object's fields, so changes made to the object after Inserir do not affect
 * the balances. Each step runs in its own transaction guard.
 */
#include "host/services/TransacaoEstoque.h"
#include "host/services/Servicos.Comum.h"

using namespace Servicos;

void TDTransacaoEstoque::SetDataHora(const QString& aDataHora)
{
    m_dataHora = LerDataHora(aDataHora);
}

int TDTransacaoEstoque::Inserir()
{
    const QString prefixo = "Erro ao gravar transação de estoque: ";
    if (!m_tipo)
        throw EVistroError(prefixo + "tipo da transação (entrada ou saída) não informado.");
    if (m_empresa <= 0)
        throw EVistroError(prefixo + "empresa não informada.");
    if (m_itens.empty())
        throw EVistroError(prefixo + "nenhum item informado.");
    // Quantities must be positive for both kinds of transaction; the direction comes from the type
    // alone, and the sign is applied in AtualizarEstoque. One bad item rejects the whole
    // transaction before any row is written.
    for (const auto& item : m_itens) {
        if (item.CodProdutoServico <= 0)
            throw EVistroError(prefixo + "item sem produto.");
        if (item.Quantidade() <= Currency(0))
            throw EVistroError(prefixo + QString("quantidade inválida do produto %1.").arg(item.CodProdutoServico));
    }
    TdtmdlConexao& cx = Conexao(m_conexao);
    DbSession& s = cx.adcnctnConexao();
    try {
        TransactionGuard t(s);
        // Ensures the stock place belongs to the company, so a transaction of one company cannot
        // move another's stock. The message has no prefix because the catch below adds it.
        if (!s.Scalar("SELECT 1 FROM LOCAL_ESTOQUE WHERE COD_LOCAL_ESTOQUE = :L AND COD_EMPRESA = :E",
                      {{"L", CodLocalEstoque}, {"E", m_empresa}}).isValid())
            throw EVistroError(QString("local de estoque %1 não pertence à empresa %2.").arg(CodLocalEstoque).arg(m_empresa));
        const int codigo = cx.GerarCodigo("COD_TRANSACAO_ESTOQUE", "TRANSACAO_ESTOQUE");
        // Stored with PROCESSADO 'N', which is what later lets AtualizarEstoque claim the row. No
        // balance changes here.
        s.Exec("INSERT INTO TRANSACAO_ESTOQUE (COD_TRANSACAO_ESTOQUE, COD_EMPRESA, COD_LOCAL_ESTOQUE, COD_MOVIMENTO, "
               "TIPO, DATA_HORA, DESCRICAO, PROCESSADO) VALUES (:C, :E, :L, :M, :T, :D, :DS, 'N')",
               {{"C", codigo}, {"E", m_empresa}, {"L", CodLocalEstoque},
                {"M", CodMovimento > 0 ? QVariant(CodMovimento) : QVariant()}, {"T", int(*m_tipo)},
                {"D", m_dataHora.isValid() ? m_dataHora : QDateTime::currentDateTime()},
                {"DS", m_descricao.left(200)}});
        for (const auto& item : m_itens) {
            const int codItem = cx.GerarCodigo("COD_TRANSACAO_ESTOQUE_ITEM", "TRANSACAO_ESTOQUE_ITEM");
            s.Exec("INSERT INTO TRANSACAO_ESTOQUE_ITEM (COD_TRANSACAO_ESTOQUE_ITEM, COD_TRANSACAO_ESTOQUE, "
                   "COD_PRODUTO_SERVICO, QUANTIDADE) VALUES (:C, :T, :P, :Q)",
                   {{"C", codItem}, {"T", codigo}, {"P", item.CodProdutoServico},
                    {"Q", QVariant::fromValue(item.Quantidade())}});
        }
        t.Commit();
        // Set only after the commit, so a failed Inserir does not leave the code of an unsaved
        // transaction for AtualizarEstoque to use.
        m_codigo = codigo;
        return codigo;
    } catch (const EVistroError& e) {
        throw EVistroError(prefixo + e.message());
    }
}

void TDTransacaoEstoque::AtualizarEstoque(bool aValidarSaldo)
{
    const QString prefixo = "Erro ao atualizar o estoque: ";
    if (m_codigo <= 0)
        throw EVistroError(prefixo + "a transação ainda não foi gravada.");
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    try {
        // The claim and the balance changes share this transaction and are committed together
        // after the last item, so the row is not committed as processed with only part of its
        // items applied.
        TransactionGuard t(s);
        // Claiming the row first makes a second application (another station, a retry) a no-op.
        QSqlQuery claim = s.Exec("UPDATE TRANSACAO_ESTOQUE SET PROCESSADO = 'S' WHERE COD_TRANSACAO_ESTOQUE = :C "
                                 "AND PROCESSADO <> 'S' RETURNING TIPO, COD_LOCAL_ESTOQUE", {{"C", m_codigo}});
        // No row returned means there is nothing to claim, so the method ends normally without
        // touching balances; callers get no sign that it did nothing.
        if (!claim.next()) {
            t.Commit();
            return;
        }
        const int tipo = claim.value(0).toInt();
        const int local = claim.value(1).toInt();
        claim.finish();
        QSqlQuery itens = s.Exec("SELECT COD_PRODUTO_SERVICO, QUANTIDADE FROM TRANSACAO_ESTOQUE_ITEM "
                                 "WHERE COD_TRANSACAO_ESTOQUE = :C ORDER BY COD_TRANSACAO_ESTOQUE_ITEM", {{"C", m_codigo}});
        // The items are copied out and the query is finished before the loop below runs further
        // statements on the same connection.
        std::vector<std::pair<int, Currency>> linhas;
        while (itens.next())
            linhas.emplace_back(itens.value(0).toInt(), LerMoeda(itens.value(1)));
        itens.finish();
        for (const auto& [produto, quantidade] : linhas) {
            // Entries add and exits subtract: a quantity of 3 gives +3 or -3.
            const Currency delta = tipo == tteSaida ? -quantidade : quantidade;
            // One statement covers both cases. With a balance of 8 and an exit of 3,
            // EXCLUDED.SALDO is -3 and the balance becomes 5; a product with no row at this place
            // starts at -3. The sum is done in the database, so no balance read earlier can
            // overwrite another station's change.
            s.Exec("INSERT INTO PRODUTO_ESTOQUE (COD_PRODUTO_SERVICO, COD_LOCAL_ESTOQUE, SALDO) VALUES (:P, :L, :Q) "
                   "ON CONFLICT (COD_PRODUTO_SERVICO, COD_LOCAL_ESTOQUE) "
                   "DO UPDATE SET SALDO = COALESCE(PRODUTO_ESTOQUE.SALDO, 0) + EXCLUDED.SALDO",
                   {{"P", produto}, {"L", local}, {"Q", QVariant::fromValue(delta)}});
            // The balance is read after the update, so it already includes this item and earlier
            // items of the same product. Starting from 5, two exits of 3 give 2 and then -1, and
            // the second one raises the error before the commit. A balance of exactly zero passes.
            // Entries are not checked, even if the balance stays negative.
            if (aValidarSaldo && tipo == tteSaida) {
                const Currency saldo = LerMoeda(s.Scalar(
                    "SELECT SALDO FROM PRODUTO_ESTOQUE WHERE COD_PRODUTO_SERVICO = :P AND COD_LOCAL_ESTOQUE = :L",
                    {{"P", produto}, {"L", local}}));
                if (saldo < Currency(0))
                    throw EVistroError(QString("saldo insuficiente do produto %1.").arg(produto));
            }
        }
        t.Commit();
    } catch (const EVistroError& e) {
        throw EVistroError(prefixo + e.message());
    }
}
