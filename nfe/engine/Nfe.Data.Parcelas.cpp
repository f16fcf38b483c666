// The NF-e's payment rows and instalments from its payment plan, the invoicing of saved NF-e
// and the stock processing, once per NF-e.
#include "nfe/engine/Nfe.Data.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/services/MovimentoFinanceiro.h"
#include "host/services/Selecionar.h"
#include "host/services/TransacaoEstoque.h"
#include "host/util/Conversions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"

namespace {

// The text the host's writers read back as a date-time.
QString textoDataHora(const QDateTime& aDataHora) { return aDataHora.toString("yyyy-MM-dd HH:mm:ss"); }

} // namespace

void TdtmdlNFe::prepararParcelas()
{
    TClientDataSet& p = clntdtstMovFinanceiro;
    for (TFieldDef d : {
             TFieldDef::Of("COD_MOVIMENTO", ftInteger),
             TFieldDef::Of("DES_DOCUMENTO", ftString, 60).Label("Nº Doc"),
             TFieldDef::Of("COD_FORMA_PAGAMENTO", ftInteger).Label("Forma Pagamento").Req(),
             TFieldDef::Of("DATA_PREVISAO", ftDateTime).Label("Vencimento").Req(),
             TFieldDef::Of("VALOR_NOMINAL", ftCurrency).Label("Valor Nominal").Req(),
             TFieldDef::Of("VALOR", ftCurrency).Label("Valor").Req(),
             TFieldDef::Of("DES_MEIO_PAGAMENTO", ftString, 60).Label("Forma de Pagamento").KindOf(fkJoined),
             TFieldDef::Of("TIPO_FORMA_PAGAMENTO", ftSmallint).Label("Forma Pagamento").KindOf(fkJoined),
         }) {
        if (d.DataType == ftCurrency)
            d.DisplayFormat = ",0.00";
        if (d.DataType == ftDateTime)
            d.DisplayFormat = "dd/mm/yyyy";
        p.AddField(d);
    }
    TFieldDef total = TFieldDef::Of("VAL_TOTAL", ftCurrency).KindOf(fkAggregate);
    total.Expression = "SUM(VALOR)";
    total.DisplayFormat = ",0.00";
    p.AddField(total);

    // The payment rows share the header's edit and post rules.
    p.AfterEdit = [this](TDataSet& d) { clntdtstCadastroAfterEdit(d); };
    p.BeforeEdit = [this](TDataSet& d) { clntdtstCadastroBeforeEdit(d); };
    p.BeforePost = [this](TDataSet& d) { clntdtstCadastroBeforePost(d); };
    p.OnPostError = [this](TDataSet& d, const std::exception& e) { clntdtstCadastroPostError(d, e); };
    p.OnNewRecord = [this](TDataSet& d) { clntdtstMovFinanceiroNewRecord(d); };
    p.FieldByName("COD_FORMA_PAGAMENTO")->OnValidate = [this](TField& f) {
        clntdtstMovFinanceiroCOD_FORMA_PAGAMENTOValidate(f);
    };

    adqryPlanoParcelamentoItem.SQL()->SetText(sqlstConsulta.SQL("SQL_PLANO_PARCELAMENTO_ITEM"));
    adqryPlanoParcelamentoItem.Params()->CreateParam("COD_PLANO_PARCELAMENTO");
    adqryMovimentoItem.SQL()->SetText(sqlstConsulta.SQL("SQL_MOVIMENTO_ITEM_ESTOQUE"));
    adqryMovimentoItem.Params()->CreateParam("COD_MOVIMENTO");
}

void TdtmdlNFe::clntdtstMovFinanceiroNewRecord(TDataSet& DataSet)
{
    clntdtstCadastro.Edit();
    DataSet.FieldByName("COD_MOVIMENTO_FINANCEIRO")->SetAsInteger(m_conexao.GerarCodigo("COD_MOVIMENTO_FINANCEIRO"));
    DataSet.FieldByName("COD_MOVIMENTO")->SetAsInteger(Dbutil::getInt(clntdtstCadastro, "COD_MOVIMENTO"));
    DataSet.FieldByName("VALOR")->SetAsCurrency(Currency(0));
    DataSet.FieldByName("VALOR_NOMINAL")->SetAsCurrency(Currency(0));
}

void TdtmdlNFe::clntdtstMovFinanceiroCOD_FORMA_PAGAMENTOValidate(TField& Sender)
{
    TDataSet& linha = *Sender.DataSet();
    const auto forma = m_conexao.ExecutarConsulta(sqlstConsulta.SQLFormat("SQL_FORMA_PAGAMENTO", {Sender.AsInteger()}));
    linha.FieldByName("DES_MEIO_PAGAMENTO")->SetValue(forma->IsEmpty() ? QVariant() : forma->FieldByName("DES_FORMA_PAGAMENTO")->Value());
    linha.FieldByName("TIPO_FORMA_PAGAMENTO")->SetAsInteger(Dbutil::getInt(*forma, "TIPO_FORMA_PAGAMENTO"));
}

void TdtmdlNFe::abrirPlanoParcelamento(int aCodPlano)
{
    adqryPlanoParcelamentoItem.Close();
    adqryPlanoParcelamentoItem.Params()->ParamByName("COD_PLANO_PARCELAMENTO")->SetAsInteger(aCodPlano);
    adqryPlanoParcelamentoItem.Open();
}

void TdtmdlNFe::GerarParcelasValidacao()
{
    if (!clntdtstCadastro.Active() || clntdtstCadastro.IsEmpty())
        throw EVistroError("Nenhuma NF-e está aberta para gerar as parcelas.");
    abrirPlanoParcelamento(Dbutil::getInt(clntdtstCadastro, "COD_PLANO_PARCELAMENTO"));
    TADOQuery& plano = adqryPlanoParcelamentoItem;
    const int n = plano.RecordCount();
    if (n == 0)
        return;
    clntdtstNfe.Edit();
    clntdtstNfe.FieldByName("IND_PGTO")->SetAsInteger(1);

    TClientDataSet& parcelas = clntdtstMovFinanceiro;
    const Currency total = Dbutil::getCurrency(clntdtstCadastro, "VAL_MOVIMENTO");
    if (Util::VartoCurrency(parcelas.Aggregate("SUM(VALOR)")) == total)
        return;
    if (Util::MensagemDlg("O valor da NF-e diverge do valor de parcelamendo.\nDeseja que o sistema recalcule as parcelas?",
                          Util::mtWarning, {Util::mbYes, Util::mbNo}, 0, Util::mbNo) != Util::mrYes)
        return;

    ExcluirDataSet(parcelas);
    // Computed to four decimals, kept with the column's two; the last one takes the rest.
    const Currency valor = (total / Currency(n)).roundTo(2);
    const QDateTime emissao = Dbutil::getData(clntdtstCadastro, "DATA_EMISSAO");
    const QString numero = Dbutil::getString(clntdtstCadastro, "NUMERO_DOC");
    for (plano.First(); !plano.Eof(); plano.Next()) {
        parcelas.Append();
        parcelas.FieldByName("COD_FORMA_PAGAMENTO")->SetAsInteger(Dbutil::getInt(plano, "COD_FORMA_PAGAMENTO"));
        parcelas.FieldByName("DES_MEIO_PAGAMENTO")->SetAsString(Dbutil::getString(plano, "DES_FORMA_PAGAMENTO"));
        parcelas.FieldByName("TIPO_FORMA_PAGAMENTO")->SetAsInteger(Dbutil::getInt(plano, "TIPO_FORMA_PAGAMENTO"));
        parcelas.FieldByName("DATA_PREVISAO")->SetAsDateTime(emissao.addDays(Dbutil::getInt(plano, "DIAS")));
        parcelas.FieldByName("VALOR")->SetAsCurrency(valor);
        parcelas.FieldByName("VALOR_NOMINAL")->SetAsCurrency(valor);
        parcelas.FieldByName("DES_DOCUMENTO")
            ->SetAsString(QString("%1-%2/%3").arg(numero, Dbutil::getString(plano, "PARCELA")).arg(n));
        parcelas.Post();
    }
    const Currency soma = Util::VartoCurrency(parcelas.Aggregate("SUM(VALOR)"));
    parcelas.Edit();
    const Currency ultima = Dbutil::getCurrency(parcelas, "VALOR") + (total - soma);
    parcelas.FieldByName("VALOR")->SetAsCurrency(ultima);
    parcelas.FieldByName("VALOR_NOMINAL")->SetAsCurrency(ultima);
    parcelas.Post();
}

void TdtmdlNFe::GerarMovimentoFinanceiro(TClientDataSet& aDataSet)
{
    std::unique_ptr<Util::TfrmProgresso> progresso = Util::CriarProgresso();
    progresso->SetOperacao("Gerando Financeiro");
    progresso->Iniciar();
    struct Finalizar {
        Util::TfrmProgresso& p;
        ~Finalizar() { p.Finalizar(); }
    } finalizar{*progresso};

    DbSession& sessao = m_conexao.adcnctnConexao();
    const int linhas = aDataSet.RecordCount();
    int posicao = 0;
    for (aDataSet.First(); !aDataSet.Eof(); aDataSet.Next()) {
        ++posicao;
        const int movimento = Dbutil::getInt(aDataSet, "COD_MOVIMENTO");
        // Each movement's instalments are written whole or not at all; touching the movement
        // first keeps a second station from writing them too.
        TransactionGuard transacao(sessao);
        sessao.Exec("UPDATE MOVIMENTO SET COD_MOVIMENTO = COD_MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", movimento}});
        const auto verifica = m_conexao.ExecutarConsulta(sqlstConsulta.SQLFormat("SQL_VERIFICA_PARCELAS", {movimento}));
        if (!verifica->IsEmpty() && Dbutil::getInt(*verifica, "QTD") == 0) {
            abrirPlanoParcelamento(Dbutil::getInt(*verifica, "COD_PLANO_PARCELAMENTO"));
            TADOQuery& plano = adqryPlanoParcelamentoItem;
            const int n = plano.RecordCount();
            const Currency total = Dbutil::getCurrency(aDataSet, "VAL_MOVIMENTO");
            const QString numero = Dbutil::getString(aDataSet, "NUMERO_DOC");
            const QDateTime emissao = Dbutil::getData(aDataSet, "DATA_EMISSAO");
            if (n > 0 && !emissao.isValid())
                throw EVistroError(QString("A NF-e %1 não tem data de emissão.").arg(numero));
            const Currency valor = n > 0 ? total / Currency(n) : Currency(0);
            int item = 0;
            for (plano.First(); !plano.Eof(); plano.Next()) {
                ++item;
                // The last instalment takes the rest, so they add up to the total.
                const Currency parcela = item == n ? total - valor * Currency(n - 1) : valor;
                TMovimentoFinanceiro financeiro(&m_conexao);
                financeiro.SetDoc(n == 1 ? numero : QString("%1 %2/%3").arg(numero).arg(item).arg(n));
                financeiro.SetDataPrevista(textoDataHora(emissao.addDays(Dbutil::getInt(plano, "DIAS"))));
                financeiro.Valor = parcela;
                financeiro.ValorNominal = parcela;
                financeiro.Sequencia = item;
                financeiro.SetFormadePagamento(Dbutil::getString(plano, "DES_FORMA_PAGAMENTO"));
                financeiro.Inserir(movimento);
            }
        }
        transacao.Commit();
        progresso->Atualizar(posicao, linhas);
    }
}

void TdtmdlNFe::ProcessarEstoque(int aCodMovimento)
{
    TCursorEspera espera;
    ListarInfoNotaFiscal(aCodMovimento);
    struct Fechar {
        TADOQuery& q;
        ~Fechar() { q.Close(); }
    } fechar{adqryNotaFiscal};
    if (Dbutil::getString(adqryNotaFiscal, "ESTOQUE_PROCESSADO") == "S")
        return;

    // The movement's own company; the editor's header when the summary has none.
    int empresa = Dbutil::getInt(adqryNotaFiscal, "COD_EMPRESA");
    if (empresa == 0)
        empresa = Dbutil::getInt(clntdtstCadastro, "COD_EMPRESA");
    // Chosen before anything is written, so no dialog waits inside a transaction.
    const int local = TSelecionar(&m_conexao).RetornaLocalEstoque(empresa);
    if (local <= 0) {
        Util::MensagemDlg("Nenhum local de estoque da empresa foi informado: o estoque da NF-e não foi processado.",
                          Util::mtWarning, {Util::mbOK}, 0);
        return;
    }

    DbSession& sessao = m_conexao.adcnctnConexao();
    {
        TransactionGuard transacao(sessao);
        // Claimed and moved together: a failure leaves the NF-e unprocessed, a second run
        // (or station) finds it claimed and moves nothing.
        const TSQLFormatado marca = sqlstConsulta.SQLFormat("SQL_MARCA_ESTOQUE_PROCESSADO", {aCodMovimento});
        if (sessao.Exec(marca.Sql, marca.Parametros).numRowsAffected() < 1) {
            transacao.Commit();
            return;
        }
        AtualizarEstoque(QString("REF. NFe %1").arg(Dbutil::getString(adqryNotaFiscal, "NUMERO_DOC")), aCodMovimento,
                         local);
        transacao.Commit();
    }
    Util::MensagemDlg("O estoque foi processado com sucesso.", Util::mtInformation, {Util::mbOK}, 0);
}

void TdtmdlNFe::AtualizarEstoque(const QString& aDescricao, int aCodMovimento, int aCodLocalEstoque)
{
    TDTransacaoEstoque transacao(&m_conexao);
    transacao.CodLocalEstoque = aCodLocalEstoque;
    switch (Dbutil::getInt(adqryNotaFiscal, "IND_OPER")) {
    case 0:
        transacao.SetTipo(TTipoTransacaoEstoque(0));
        break;
    case 1:
        transacao.SetTipo(TTipoTransacaoEstoque(1));
        break;
    default:
        break; // no type: the writer refuses the transaction
    }
    transacao.SetDataHora(textoDataHora(QDateTime::currentDateTime()));
    transacao.SetDescricao(aDescricao);
    transacao.CodMovimento = aCodMovimento;
    int empresa = Dbutil::getInt(adqryNotaFiscal, "COD_EMPRESA");
    transacao.SetCodEmpresa(empresa ? empresa : Dbutil::getInt(clntdtstCadastro, "COD_EMPRESA"));

    adqryMovimentoItem.Close();
    adqryMovimentoItem.Params()->ParamByName("COD_MOVIMENTO")->SetAsInteger(aCodMovimento);
    adqryMovimentoItem.Open();
    struct Fechar {
        TADOQuery& q;
        ~Fechar() { q.Close(); }
    } fechar{adqryMovimentoItem};
    for (adqryMovimentoItem.First(); !adqryMovimentoItem.Eof(); adqryMovimentoItem.Next()) {
        TDTransacaoEstoqueItem& item = transacao.AddItem();
        item.CodProdutoServico = Dbutil::getInt(adqryMovimentoItem, "COD_PRODUTO_SERVICO");
        const Currency quantidade = Dbutil::getCurrency(adqryMovimentoItem, "QUANTIDADE");
        const Currency embalagem = Dbutil::getCurrency(adqryMovimentoItem, "QTD_EMBALE_COMPRA");
        item.SetQuantidade(embalagem > Currency(0) ? quantidade * embalagem : quantidade);
    }
    transacao.Inserir();
    transacao.AtualizarEstoque(false);
}
