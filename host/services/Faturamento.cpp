/*
 * Turns a movement's instalments into financial titles and marks the movement invoiced. Both
 * public calls open the transaction, let faturarUm do the work per movement, commit, and put "Erro
 * ao faturar: " before a failure's message. faturarUm reads the movement, refuses one already
 * invoiced, collects the instalments, writes the titles and then updates the movement, on the
 * session its caller's transaction covers.
 */
#include "host/services/Faturamento.h"
#include "host/services/Nfe.Titulos.h"
#include "host/services/Servicos.Comum.h"
#include "host/services/Titulo.h"
#include "host/util/Dialogs.h"

using namespace Servicos;

TFaturamento& TFaturamento::GetInstance()
{
    static TFaturamento instancia;
    return instancia;
}

int TFaturamento::Finalizar(int aCodMovimento, TTipoFaturamento aTipo, TTipoOperacaoFaturamento aOperacao)
{
    if (aOperacao == tofConsultar)
        return 0;
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    try {
        TransactionGuard t(s);
        const int n = faturarUm(aCodMovimento, aTipo);
        t.Commit();
        return n;
    } catch (const EVistroError& e) {
        throw EVistroError("Erro ao faturar: " + e.message());
    }
}

int TFaturamento::Faturar(const std::vector<int>& aCodMovimentos, bool aConfirmar, TTipoFaturamento aTipo)
{
    if (aCodMovimentos.empty())
        return 0;
    // The question comes before the transaction, so none is opened here while the user decides.
    if (aConfirmar
        && Util::MensagemDlg(QString("Deseja faturar %1 movimento(s)?").arg(aCodMovimentos.size()),
                             Util::mtConfirmation, {Util::mbYes, Util::mbNo}, 0) != Util::mrYes)
        return 0;
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    try {
        TransactionGuard t(s);
        int n = 0;
        // One failing movement undoes the earlier ones too. A code listed twice fails as well: the
        // second pass finds the PROCESSADO 'S' written by the first.
        for (int cod : aCodMovimentos)
            n += faturarUm(cod, aTipo);
        t.Commit();
        return n;
    } catch (const EVistroError& e) {
        throw EVistroError("Erro ao faturar: " + e.message());
    }
}

// Needs a transaction opened by the caller: it writes titles one by one and can raise between
// them, relying on the caller not to commit. Its messages start in lower case because the callers
// put their prefix in front.
int TFaturamento::faturarUm(int aCodMovimento, TTipoFaturamento aTipo)
{
    TdtmdlConexao& cx = Conexao(m_conexao);
    DbSession& s = cx.adcnctnConexao();
    QSqlQuery m = s.Exec(
        "SELECT M.COD_EMPRESA, M.COD_PESSOA, M.NUMERO_DOC, M.DATA_EMISSAO, M.VAL_MOVIMENTO, M.PROCESSADO, "
        "M.STATUS, N.IND_OPER, NT.DES_NATUREZA FROM MOVIMENTO M LEFT JOIN NFE N ON N.COD_MOVIMENTO = M.COD_MOVIMENTO "
        "LEFT JOIN NATUREZA_LANCAMENTO NT ON NT.COD_NATUREZA = M.COD_NATUREZA WHERE M.COD_MOVIMENTO = :M",
        {{"M", aCodMovimento}});
    if (!m.next())
        throw EVistroError(QString("movimento %1 não encontrado.").arg(aCodMovimento));
    const int empresa = m.value(0).toInt();
    const int pessoa = m.value(1).toInt();
    const QString numero = m.value(2).toString();
    const QDateTime emissao = m.value(3).toDateTime();
    const Currency total = LerMoeda(m.value(4));
    const bool jaFaturado = m.value(5).toString() == "S";
    const int status = m.value(6).toInt();
    // The NULL test matters: the LEFT JOIN gives NULL for a movement without an NFE row, and
    // toInt() would turn that into 0, the value for an entry, making the title payable.
    const bool entrada = aTipo == tfNFe && !m.value(7).isNull() && m.value(7).toInt() == 0;
    const QString natureza = m.value(8).toString();
    m.finish();

    // Titles are checked besides the flag, so a movement that has a title is refused even when
    // PROCESSADO is not 'S'; titles with STATUS 2 do not count.
    const bool temTitulos = s.Scalar("SELECT 1 FROM TITULO_MOVIMENTO TM JOIN TITULO T ON T.COD_TITULO = TM.COD_TITULO "
                                     "WHERE TM.COD_MOVIMENTO = :M AND T.STATUS <> 2", {{"M", aCodMovimento}}).isValid();
    if (jaFaturado || temTitulos)
        throw EVistroError(QString("o movimento %1 (documento %2) já foi faturado.").arg(aCodMovimento).arg(numero));

    struct Parcela { QString doc; QDateTime vencimento; Currency valor; QVariant forma; };
    std::vector<Parcela> parcelas;
    QSqlQuery p = s.Exec("SELECT F.DES_DOCUMENTO, F.DATA_PREVISAO, F.VALOR, FP.DES_FORMA_PAGAMENTO "
                         "FROM MOVIMENTO_FINANCEIRO F LEFT JOIN FORMA_PAGAMENTO FP ON FP.COD_FORMA_PAGAMENTO = F.COD_FORMA_PAGAMENTO "
                         "WHERE F.COD_MOVIMENTO = :M ORDER BY F.SEQUENCIA, F.COD_MOVIMENTO_FINANCEIRO",
                         {{"M", aCodMovimento}});
    while (p.next())
        parcelas.push_back({p.value(0).toString(), p.value(1).toDateTime(), LerMoeda(p.value(2)), p.value(3)});
    p.finish();
    // Without instalments, a movement of 150.00 gives one title of 150.00 under its own number,
    // due at emission, or now when it has no valid emission date.
    if (parcelas.empty()) {
        if (total <= Currency(0))
            throw EVistroError(QString("o movimento %1 não tem valor a faturar.").arg(aCodMovimento));
        parcelas.push_back({numero, emissao.isValid() ? emissao : QDateTime::currentDateTime(), total, QVariant()});
    }

    std::vector<int> titulos;
    for (const Parcela& pc : parcelas) {
        if (pc.valor <= Currency(0))
            throw EVistroError(QString("parcela \"%1\" sem valor.").arg(pc.doc));
        // The title gets the same connection, so that its rows belong to the caller's transaction.
        TTitulo titulo(entrada ? ttPagar : ttReceber, &cx);
        titulo.SetDoc(pc.doc.isEmpty() ? numero : pc.doc);
        titulo.SetCodEmpresa(empresa);
        titulo.SetNatureza(natureza);
        titulo.SetEmissao(QDateTime::currentDateTime().toString("dd/MM/yyyy HH:mm:ss"));
        titulo.SetVencimento((pc.vencimento.isValid() ? pc.vencimento : emissao).toString("dd/MM/yyyy HH:mm:ss"));
        if (!pc.forma.isNull())
            titulo.SetFormaPagamento(pc.forma.toString());
        titulo.SetValorNominal(pc.valor);
        titulo.SetCodPessoa(pessoa);
        titulo.SetObservacao(QString("Faturamento do documento %1").arg(numero));
        titulo.SetCodMovimento(aCodMovimento);
        titulos.push_back(titulo.Gravar(true));
    }
    s.Exec("UPDATE MOVIMENTO SET PROCESSADO = 'S', DATA_FATURAMENTO = :D WHERE COD_MOVIMENTO = :M",
           {{"D", QDateTime::currentDateTime()}, {"M", aCodMovimento}});
    // Runs after the titles are written. For an NF-e authorised later,
    // TDNfe::AtualizarFiscalTitulosNFe does the marking.
    if (aTipo == tfNFe && status == snfeAutorizada)
        MarcarTitulosFiscais(s, aCodMovimento);
    return int(titulos.size());
}
