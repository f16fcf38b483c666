/*
 * Undoes a sale from its movement code; recording one is refused. The reversal first checks that
 * the movement exists and has no paid title, then cancels the open titles and, when the movement's
 * stock was processed, writes and applies an opposite stock transaction for each applied one that
 * has items. All steps share one session under one guard, and the commit comes last, after the
 * movement's stock flag is reset.
 */
#include "host/services/Venda.h"
#include "host/services/Servicos.Comum.h"
#include "host/services/TransacaoEstoque.h"

using namespace Servicos;

int TVenda::Gravar(bool)
{
    throw EVistroError("Gravação de vendas não disponível neste módulo.");
}

void TVenda::Estornar(int aCodMovimento, int, int)
{
    const QString prefixo = "Erro ao estornar a venda: ";
    TdtmdlConexao& cx = Conexao(m_conexao);
    DbSession& s = cx.adcnctnConexao();
    try {
        // Declared inside the try, so on an exception the guard is destroyed before the handler
        // below adds the prefix.
        TransactionGuard t(s);
        const QVariant processado = s.Scalar("SELECT ESTOQUE_PROCESSADO FROM MOVIMENTO WHERE COD_MOVIMENTO = :M",
                                             {{"M", aCodMovimento}});
        // An invalid value is taken as no such movement, so an unknown code stops here before
        // anything is written.
        if (!processado.isValid())
            throw EVistroError(QString("movimento %1 não encontrado.").arg(aCodMovimento));

        // Paid titles cannot simply vanish: the payment must be reversed first.
        const QVariant pago = s.Scalar(
            "SELECT T.DES_DOCUMENTO FROM TITULO T JOIN TITULO_MOVIMENTO TM ON TM.COD_TITULO = T.COD_TITULO "
            "JOIN TITULO_BAIXA TB ON TB.COD_TITULO = T.COD_TITULO "
            "JOIN BAIXA_TITULO B ON B.COD_BAIXA_TITULO = TB.COD_BAIXA_TITULO AND B.STATUS = 0 "
            "WHERE TM.COD_MOVIMENTO = :M AND T.STATUS = 0 LIMIT 1", {{"M", aCodMovimento}});
        if (pago.isValid())
            throw EVistroError(QString("o título \"%1\" já foi pago; estorne o pagamento antes.").arg(pago.toString()));
        // Only titles in status 0 move to 2; those in another status stay as they are.
        s.Exec("UPDATE TITULO SET STATUS = 2 WHERE STATUS = 0 AND COD_TITULO IN "
               "(SELECT COD_TITULO FROM TITULO_MOVIMENTO WHERE COD_MOVIMENTO = :M)", {{"M", aCodMovimento}});

        if (processado.toString() == "S") {
            // Each applied transaction of the movement is undone by its opposite.
            QSqlQuery q = s.Exec("SELECT COD_TRANSACAO_ESTOQUE, COD_EMPRESA, COD_LOCAL_ESTOQUE, TIPO FROM TRANSACAO_ESTOQUE "
                                 "WHERE COD_MOVIMENTO = :M AND PROCESSADO = 'S' ORDER BY COD_TRANSACAO_ESTOQUE",
                                 {{"M", aCodMovimento}});
            struct Trans { int codigo, empresa, local, tipo; };
            // The rows are copied out before the loop because the loop inserts and updates rows of
            // this same table, for this same movement, on this same session.
            std::vector<Trans> aplicadas;
            while (q.next())
                aplicadas.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()});
            q.finish();
            for (const Trans& tr : aplicadas) {
                TDTransacaoEstoque estorno(&cx);
                estorno.CodLocalEstoque = tr.local;
                estorno.CodMovimento = aCodMovimento;
                estorno.SetCodEmpresa(tr.empresa);
                // An exit of 5 comes back as an entry of 5; a type other than tteSaida is undone
                // by an exit.
                estorno.SetTipo(tr.tipo == tteSaida ? tteEntrada : tteSaida);
                estorno.SetDescricao(QString("ESTORNO REF. TRANSAÇÃO %1").arg(tr.codigo));
                QSqlQuery itens = s.Exec("SELECT COD_PRODUTO_SERVICO, QUANTIDADE FROM TRANSACAO_ESTOQUE_ITEM "
                                         "WHERE COD_TRANSACAO_ESTOQUE = :C", {{"C", tr.codigo}});
                while (itens.next()) {
                    auto& item = estorno.AddItem();
                    item.CodProdutoServico = itens.value(0).toInt();
                    item.SetQuantidade(LerMoeda(itens.value(1)));
                }
                itens.finish();
                // Inserir refuses a transaction without items, which would stop the whole
                // reversal, so an empty one is passed over and keeps its 'S'.
                if (estorno.Itens().empty())
                    continue;
                estorno.Inserir();
                // It must follow Inserir, as it applies the written transaction. Passing false
                // skips the balance check, so undoing an entry may leave a negative balance
                // instead of failing.
                estorno.AtualizarEstoque(false);
                // 'E': applied and reversed, so neither is undone twice.
                s.Exec("UPDATE TRANSACAO_ESTOQUE SET PROCESSADO = 'E' WHERE COD_TRANSACAO_ESTOQUE IN (:A, :B)",
                       {{"A", tr.codigo}, {"B", estorno.CodTransacao()}});
            }
            // With 'N' here, a second call skips the stock block.
            s.Exec("UPDATE MOVIMENTO SET ESTOQUE_PROCESSADO = 'N' WHERE COD_MOVIMENTO = :M", {{"M", aCodMovimento}});
        }
        t.Commit();
    } catch (const EVistroError& e) {
        throw EVistroError(prefixo + e.message());
    }
}
