/*
 * Records a payable or receivable title from values collected by the setters. Gravar checks the
 * required fields before touching the database, resolves the nature and payment form from text to
 * codes, then inserts the title and its optional link to a movement. The date setters parse at
 * once, so a malformed date fails in the setter and not in Gravar.
 */
#include "host/services/Titulo.h"
#include "host/services/Pagamento.h"
#include "host/services/Servicos.Comum.h"
#include <optional>

using namespace Servicos;

void TTitulo::SetEmissao(const QString& aData)
{
    m_emissao = LerDataHora(aData);
}

void TTitulo::SetVencimento(const QString& aData)
{
    m_vencimento = LerDataHora(aData);
}

int TTitulo::Gravar(bool aTransacao)
{
    const QString prefixo = "Erro ao gravar título: ";
    if (m_empresa <= 0)
        throw EVistroError(prefixo + "empresa não informada.");
    if (!m_vencimento.isValid())
        throw EVistroError(prefixo + "vencimento não informado.");
    if (m_valor <= Currency(0))
        throw EVistroError(prefixo + "o valor deve ser maior que zero.");
    TdtmdlConexao& cx = Conexao(m_conexao);
    DbSession& s = cx.adcnctnConexao();
    try {
        // The guard exists only when aTransacao is true. Otherwise nothing here commits, and the
        // inserts belong to whatever transaction the caller manages.
        std::optional<TransactionGuard> t;
        if (aTransacao)
            t.emplace(s);
        // Titles name their nature and payment form by text; a name not yet registered
        // becomes a new row, so the title never loses them.
        QVariant natureza;
        // A blank name leaves the code null in the title. Otherwise the match ignores case, and
        // the lowest code wins when several natures share the description.
        if (!m_natureza.trimmed().isEmpty()) {
            natureza = s.Scalar("SELECT COD_NATUREZA FROM NATUREZA_LANCAMENTO WHERE UPPER(DES_NATUREZA) = UPPER(:N) "
                                "ORDER BY COD_NATUREZA LIMIT 1", {{"N", m_natureza.trimmed()}});
            if (!natureza.isValid()) {
                natureza = cx.GerarCodigo("COD_NATUREZA", "NATUREZA_LANCAMENTO");
                // A new nature takes its TIPO from this title, with the same 1 for payable and 0
                // for receivable as TITULO.
                s.Exec("INSERT INTO NATUREZA_LANCAMENTO (COD_NATUREZA, DES_NATUREZA, TIPO) VALUES (:C, :N, :T)",
                       {{"C", natureza}, {"N", m_natureza.trimmed().left(60)}, {"T", m_tipo == ttPagar ? 1 : 0}});
            }
        }
        QVariant forma;
        if (!m_forma.trimmed().isEmpty()) {
            // Same approach as for the nature: reuse the code found, or else register the name
            // with type 0.
            if (auto c = ProcurarFormaPagamento(s, m_forma)) {
                forma = *c;
            } else {
                forma = cx.GerarCodigo("COD_FORMA_PAGAMENTO", "FORMA_PAGAMENTO");
                s.Exec("INSERT INTO FORMA_PAGAMENTO (COD_FORMA_PAGAMENTO, DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO) "
                       "VALUES (:C, :D, 0)", {{"C", forma}, {"D", m_forma.trimmed().left(60)}});
            }
        }
        const int codigo = cx.GerarCodigo("COD_TITULO", "TITULO");
        // TIPO is mapped by hand because the enum runs the other way: ttPagar is 0 but is stored
        // as 1, so casting m_tipo would swap payables and receivables. A person code of 0 or less
        // is stored as null, and a missing issue date becomes the current time. The due date has
        // no such fallback, which is why it is checked above.
        s.Exec("INSERT INTO TITULO (COD_TITULO, COD_EMPRESA, TIPO, COD_PESSOA, COD_NATUREZA, COD_FORMA_PAGAMENTO, "
               "DES_DOCUMENTO, DATA_EMISSAO, DATA_VENCIMENTO, VALOR_NOMINAL, OBSERVACAO, STATUS) "
               "VALUES (:C, :E, :T, :P, :N, :F, :DOC, :EM, :VE, :V, :O, 0)",
               {{"C", codigo}, {"E", m_empresa}, {"T", m_tipo == ttPagar ? 1 : 0},
                {"P", m_pessoa > 0 ? QVariant(m_pessoa) : QVariant()}, {"N", natureza}, {"F", forma},
                {"DOC", m_doc.left(80)},
                {"EM", m_emissao.isValid() ? m_emissao : QDateTime::currentDateTime()},
                {"VE", m_vencimento}, {"V", QVariant::fromValue(m_valor)}, {"O", m_observacao.left(500)}});
        // Done after the title insert because the link row carries the new title's code.
        if (m_movimento > 0)
            s.Exec("INSERT INTO TITULO_MOVIMENTO (COD_TITULO, COD_MOVIMENTO) VALUES (:T, :M)",
                   {{"T", codigo}, {"M", m_movimento}});
        if (t)
            t->Commit();
        return codigo;
    } catch (const EVistroError& e) {
        // The field checks throw before the try block with the prefix already on, so it is added
        // here only to errors raised inside, and never twice.
        throw EVistroError(prefixo + e.message());
    }
}
