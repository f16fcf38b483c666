// The invoicing of an NF-e: the wizard's instalments, cheques and boleto options, the customer's
// credit checks and the one transaction that writes them and invoices through the host.
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/services/Faturamento.h"
#include "host/services/Login.h"
#include "host/util/Conversions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include <QLocale>

// Built on the first call and shared by all the invoicing methods, which ask it for their
// statements by name.
const TSQLList& TdtmdlNFe::SqlFaturamento()
{
    static const TSQLList lista(QStringLiteral(":/nfe/Nfe.Data.Faturamento.sql"));
    return lista;
}

namespace {

QString moeda(Currency c) { return Util::FormatoMoeda(c); }

// Rows of the instalment grid. DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO and DIA_SEMANA are not
// meant to be filled by hand: the OnValidate handlers in prepararFaturamento derive them from the
// payment form and the due date.
void declararParcelamento(TClientDataSet& d)
{
    d.AddField(TFieldDef::Of("SEQUENCIA", ftInteger).KindOf(fkInternalCalc));
    d.AddField(TFieldDef::Of("COD_FORMA_PAGAMENTO", ftInteger).Label("Forma de Pagamento").Req());
    d.AddField(TFieldDef::Of("DES_FORMA_PAGAMENTO", ftString, 60).Label("Forma de Pagamento"));
    d.AddField(TFieldDef::Of("TIPO_FORMA_PAGAMENTO", ftInteger).Default(0));
    d.AddField(TFieldDef::Of("DIA_SEMANA", ftString, 20).Label("Dia"));
    d.AddField(TFieldDef::Of("DATA_VENCIMENTO", ftDateTime).Label("Vencimento").Format("dd/mm/yyyy").Req());
    d.AddField(TFieldDef::Of("VALOR", ftCurrency).Label("Valor").Format(",0.00").Req());
    // An aggregate over all the rows, not a value of one row; Linhas leaves it out for that
    // reason.
    d.AddField(TFieldDef::Of("TOTAL", ftCurrency).Format(",0.00").Expr("SUM(VALOR)"));
}

void declararCheque(TClientDataSet& d)
{
    // Holds the SEQUENCIA of the instalment the cheque pays, which is how a new cheque finds the
    // instalments still without one.
    d.AddField(TFieldDef::Of("PARCELA", ftInteger).Label("Parcela"));
    d.AddField(TFieldDef::Of("COD_BANCO", ftInteger).Label("Banco").Req());
    d.AddField(TFieldDef::Of("DES_BANCO", ftString, 60).Label("Banco"));
    d.AddField(TFieldDef::Of("DES_AGENCIA", ftString, 20).Label("Agência").Req());
    d.AddField(TFieldDef::Of("DES_NUMERO_CC", ftString, 20).Label("Conta").Req());
    d.AddField(TFieldDef::Of("NUMERO", ftInteger).Label("Nº Cheque").Req());
    d.AddField(TFieldDef::Of("VALOR", ftCurrency).Label("Valor").Format(",0.00").Req());
    d.AddField(TFieldDef::Of("COD_PESSOA", ftInteger).Label("Emitente").Req());
    d.AddField(TFieldDef::Of("DES_NOME", ftString, 80).Label("Emitente"));
    d.AddField(TFieldDef::Of("DATA_PREVISTA", ftDateTime).Label("Data Prevista").Format("dd/mm/yyyy"));
}

// The options apply to the invoicing as a whole, so this dataset carries a single row, added by
// PrepararFaturamento.
void declararBoleto(TClientDataSet& d)
{
    d.AddField(TFieldDef::Of("DES_INSTRUCAO", ftString, 500).Label("Instrução de Caixa"));
    d.AddField(TFieldDef::Of("DIAS_PROTESTO", ftInteger).Label("Dias Protesto").Default(0));
    d.AddField(TFieldDef::Of("PER_MULTA_ATRAZO", ftCurrency).Label("% Multa").Format("% ,0.00;-% ,0.00").Default(0));
    d.AddField(TFieldDef::Of("COD_CONTA_CARTEIRA", ftInteger).Label("Conta/Carteira"));
}

} // namespace

// Declares the columns and installs the handlers, once per data module. Not to be confused with
// PrepararFaturamento, which differs only in its capital letter and loads the data of one NF-e.
void TdtmdlNFe::prepararFaturamento()
{
    declararParcelamento(clntdtstParcelamento);
    declararCheque(clntdtstCheque);
    declararBoleto(clntdtstBoleto);
    // The handler below captures this by reference and runs long after the method has ended. That
    // works because s is itself a reference to the connection's session, which must outlive the
    // dataset; a local copy would dangle.
    DbSession& s = m_conexao.adcnctnConexao();
    // The payment form decides whether the instalment is a cash one.
    clntdtstParcelamento.FieldByName("COD_FORMA_PAGAMENTO")->OnValidate = [this, &s](TField& f) {
        // The name and type are read at each change of the code. An unknown code raises an
        // exception, so the description never stays paired with a form that does not exist.
        QSqlQuery q = s.Exec("SELECT DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO FROM FORMA_PAGAMENTO "
                             "WHERE COD_FORMA_PAGAMENTO = :C", {{"C", f.AsInteger()}});
        if (!q.next())
            throw EVistroError(QString("Forma de pagamento %1 não cadastrada.").arg(f.AsInteger()));
        clntdtstParcelamento.FieldByName("DES_FORMA_PAGAMENTO")->SetAsString(q.value(0).toString());
        clntdtstParcelamento.FieldByName("TIPO_FORMA_PAGAMENTO")->SetAsInteger(q.value(1).toInt());
    };
    // Qt numbers the days from 1 for Monday in both calls, so a due date on a Monday shows
    // "segunda-feira". An invalid date clears the text.
    clntdtstParcelamento.FieldByName("DATA_VENCIMENTO")->OnValidate = [this](TField& f) {
        const QDate d = f.AsDateTime().date();
        clntdtstParcelamento.FieldByName("DIA_SEMANA")->SetAsString(
            d.isValid() ? QLocale(QLocale::Portuguese, QLocale::Brazil).dayName(d.dayOfWeek()) : QString());
    };
    // The next number is the highest plus one, not the row count plus one: after 1, 2, 3 with 2
    // deleted, a count would give 3 again, while this gives 4. An empty dataset has no maximum and
    // starts at 1.
    clntdtstParcelamento.OnNewRecord = [this](TDataSet& d) {
        int seq = 0;
        const QVariant maior = d.Aggregate("MAX(SEQUENCIA)");
        if (maior.isValid() && !maior.isNull())
            seq = maior.toInt();
        d.FieldByName("SEQUENCIA")->SetAsInteger(seq + 1);
        d.FieldByName("DATA_VENCIMENTO")->SetAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    };
    // A new cheque pays the first cheque instalment that has none yet, issued by the customer.
    clntdtstCheque.OnNewRecord = [this](TDataSet& d) {
        // Read through Linhas because this runs while the cheque dataset is inserting; moving its
        // own cursor here would disturb the new row.
        QSet<int> pagas;
        for (const QVariantMap& c : Linhas(clntdtstCheque))
            pagas.insert(c.value("PARCELA").toInt());
        // With instalments 1 by cheque, 2 in cash and 3 by cheque, and a cheque already entered
        // for 1, the new one takes 3 with its value and due date. When each cheque instalment has
        // its cheque, the three columns are left for the user.
        for (const QVariantMap& p : Linhas(clntdtstParcelamento)) {
            if (!FormaCheque(p.value("COD_FORMA_PAGAMENTO").toInt()) || pagas.contains(p.value("SEQUENCIA").toInt()))
                continue;
            d.FieldByName("PARCELA")->SetAsInteger(p.value("SEQUENCIA").toInt());
            d.FieldByName("VALOR")->SetAsCurrency(Currency::fromVariant(p.value("VALOR")));
            d.FieldByName("DATA_PREVISTA")->SetValue(p.value("DATA_VENCIMENTO"));
            break;
        }
        d.FieldByName("COD_PESSOA")->SetAsInteger(Dbutil::getInt(adqryNotaFiscal, "COD_PESSOA"));
        d.FieldByName("DES_NOME")->SetAsString(Dbutil::getString(adqryNotaFiscal, "DES_NOME"));
    };
}

// Takes a snapshot of the rows as name and value maps. The cloned cursor moves on its own, so the
// grid's current row and any edit under way in the original are left alone. Edits not yet posted
// are no part of the result, hence the CheckBrowseMode in GravarFaturamento before it is called.
QList<QVariantMap> TdtmdlNFe::Linhas(TClientDataSet& aDataSet)
{
    QList<QVariantMap> linhas;
    TClientDataSet copia;
    copia.CloneCursor(aDataSet);
    for (copia.First(); !copia.Eof(); copia.Next()) {
        QVariantMap l;
        for (int i = 0; i < copia.FieldCount(); ++i)
            if (copia.Fields(i)->FieldKind() != fkAggregate)
                l.insert(copia.Fields(i)->FieldName(), copia.Fields(i)->Value());
        linhas << l;
    }
    return linhas;
}

// Opens the wizard for one NF-e. A missing, already invoiced or cancelled NF-e is refused before
// the three datasets are started again. It also loads adqryNotaFiscal, which the credit checks and
// the new cheque handler read, so it must run before them.
void TdtmdlNFe::PrepararFaturamento(int aCodMovimento)
{
    // The field count tells whether the set-up has run; declaring again on a second NF-e would add
    // each column twice.
    if (clntdtstParcelamento.FieldCount() == 0)
        prepararFaturamento();
    ListarInfoNotaFiscal(aCodMovimento);
    if (adqryNotaFiscal.IsEmpty())
        throw EVistroError(QString("NF-e %1 não encontrada.").arg(aCodMovimento));
    if (Dbutil::getString(adqryNotaFiscal, "PROCESSADO").trimmed() == "S")
        throw EVistroError(QString("A NF-e %1 já foi faturada.").arg(Dbutil::getString(adqryNotaFiscal, "NUMERO_DOC")));
    if (RetornarStatusNFe(aCodMovimento) == snfeCancelada)
        throw EVistroError("Uma NF-e cancelada não pode ser faturada.");
    // Closed and opened again so that forms and accounts registered since the last use appear.
    adqryFormaPagamento.Close();
    adqryFormaPagamento.Open();
    adqryContaCarteira.Close();
    adqryContaCarteira.Open();

    IniciarDataSet(clntdtstParcelamento);
    IniciarDataSet(clntdtstCheque);
    IniciarDataSet(clntdtstBoleto);
    DbSession& s = m_conexao.adcnctnConexao();
    QSqlQuery q = s.Exec(SqlFaturamento().SQL("SQL_FATURAMENTO_PARCELAS"), {{"COD_MOVIMENTO", aCodMovimento}});
    // The rows are gathered and the query finished before the dataset is touched, because setting
    // the payment form below runs a query of its own on the same session.
    struct RParcela { QVariant forma, vencimento, valor; };
    QList<RParcela> parcelas;
    while (q.next())
        parcelas.push_back({q.value(0), q.value(1), q.value(2)});
    q.finish();
    // Append numbers the row and sets today as its due date, so an instalment stored without a
    // date keeps today's.
    for (const RParcela& p : parcelas) {
        clntdtstParcelamento.Append();
        if (!p.forma.isNull())
            clntdtstParcelamento.FieldByName("COD_FORMA_PAGAMENTO")->SetAsInteger(p.forma.toInt());
        if (!p.vencimento.isNull())
            clntdtstParcelamento.FieldByName("DATA_VENCIMENTO")->SetAsDateTime(p.vencimento.toDateTime());
        clntdtstParcelamento.FieldByName("VALOR")->SetAsCurrency(Currency::fromVariant(p.valor));
        clntdtstParcelamento.Post();
    }
    // Without instalments the NF-e is offered as one cash instalment of its value, due today.
    if (parcelas.isEmpty()) {
        clntdtstParcelamento.Append();
        const QVariant vista = s.Scalar(SqlFaturamento().SQL("SQL_FATURAMENTO_FORMA_VISTA"));
        if (vista.isValid())
            clntdtstParcelamento.FieldByName("COD_FORMA_PAGAMENTO")->SetAsInteger(vista.toInt());
        clntdtstParcelamento.FieldByName("VALOR")->SetAsCurrency(adqryNotaFiscal.FieldByName("VAL_MOVIMENTO")->AsCurrency());
        clntdtstParcelamento.Post();
    }
    clntdtstParcelamento.First();
    // The blank row gives the screen something to edit, with the defaults of its columns, and
    // gives GravarFaturamento a row to read even if the user never visits the boleto page.
    clntdtstBoleto.Append();
    clntdtstBoleto.Post();
}

// True means the invoicing may go on, either within the limit or released through LiberarVenda.
// With a limit of 1,000.00 and 700.00 open, an NF-e of 300.00 passes and one of 300.01 asks for
// release.
bool TdtmdlNFe::ValidarLimiteCredito(const QString& aAcao, const QString& aFormulario)
{
    DbSession& s = m_conexao.adcnctnConexao();
    const int pessoa = Dbutil::getInt(adqryNotaFiscal, "COD_PESSOA");
    const QVariant limiteLido = s.Scalar(SqlFaturamento().SQL("SQL_FATURAMENTO_LIMITE"), {{"COD_PESSOA", pessoa}});
    const Currency limite = Currency::fromVariant(limiteLido);
    // A customer without a limit set is not limited.
    if (limite <= Currency(0))
        return true;
    const Currency aberto =
        Currency::fromVariant(s.Scalar(SqlFaturamento().SQL("SQL_FATURAMENTO_EM_ABERTO"), {{"COD_PESSOA", pessoa}}));
    // Goes negative when the customer already owes more than the limit, so any NF-e with a
    // positive value then needs a release.
    const Currency disponivel = limite - aberto;
    const Currency valor = adqryNotaFiscal.FieldByName("VAL_MOVIMENTO")->AsCurrency();
    if (valor <= disponivel)
        return true;
    return LiberarVenda(QString("O valor da NF-e (%1) é maior que o limite de crédito disponível do cliente (%2).\n\n"
                                "Deseja solicitar liberação?").arg(moeda(valor), moeda(disponivel)),
                        aAcao, aFormulario);
}

// Same contract as ValidarLimiteCredito: true lets the invoicing go on. A single overdue title is
// enough to ask for release, and a query without a result counts as none.
bool TdtmdlNFe::ValidarTitulosAtraso(const QString& aAcao, const QString& aFormulario)
{
    const int pessoa = Dbutil::getInt(adqryNotaFiscal, "COD_PESSOA");
    const int atrasados = m_conexao.adcnctnConexao()
                              .Scalar(SqlFaturamento().SQL("SQL_FATURAMENTO_ATRASO"),
                                      {{"COD_PESSOA", pessoa}, {"HOJE", QDateTime(QDate::currentDate(), QTime(0, 0))}})
                              .toInt();
    if (atrasados == 0)
        return true;
    return LiberarVenda(QString("O cliente possui %1 título(s) em atraso.\n\nDeseja solicitar liberação?").arg(atrasados),
                        aAcao, aFormulario);
}

// Answers for both credit checks. The warning starts on "No", so a hasty Enter refuses. After
// "Yes" the result is that of the login for the given form and action; the user and employee it
// returns are not handed on to the caller.
bool TdtmdlNFe::LiberarVenda(const QString& aMensagem, const QString& aAcao, const QString& aFormulario)
{
    if (Util::MensagemDlg(aMensagem, Util::mtWarning, {Util::mbYes, Util::mbNo}, 0, Util::mbNo) != Util::mrYes)
        return false;
    RUsuario usuario;
    RFuncionario funcionario;
    return TLogin::GetInstance().FazerLogin(aFormulario, aAcao, usuario, funcionario, {});
}

// Works in three stages: the grids are posted and copied, the copies are checked against the NF-e,
// and only then does the transaction start. A refusal in the checks therefore leaves the database
// as it was, and the writing uses exactly the rows that were checked.
void TdtmdlNFe::GravarFaturamento(int aCodMovimento)
{
    // Posts an edit still open in a grid; without it the last value typed would be missing from
    // the copies below.
    for (TClientDataSet* d : {&clntdtstParcelamento, &clntdtstCheque, &clntdtstBoleto})
        d->CheckBrowseMode();
    const QList<QVariantMap> parcelas = Linhas(clntdtstParcelamento);
    const QList<QVariantMap> cheques = Linhas(clntdtstCheque);
    const QVariantMap boleto = Linhas(clntdtstBoleto).value(0);

    // What is written must add up to the NF-e, whatever road reached here.
    ListarInfoNotaFiscal(aCodMovimento);
    // Read again just above, so the instalments are compared with the value the NF-e has now and
    // not with the one shown when the wizard opened.
    const Currency total = adqryNotaFiscal.FieldByName("VAL_MOVIMENTO")->AsCurrency();
    Currency soma;
    int quantidadeCheques = 0;
    bool temBoleto = false;
    // One pass checks each value and gathers what the later tests need: the sum, how many
    // instalments are by cheque and whether any is a boleto. A zero or negative instalment is
    // refused here, since it could otherwise hide behind a correct sum.
    for (const QVariantMap& p : parcelas) {
        const Currency v = Currency::fromVariant(p.value("VALOR"));
        if (v <= Currency(0))
            throw EVistroError("Toda parcela deve ter valor maior que zero.");
        soma += v;
        quantidadeCheques += FormaCheque(p.value("COD_FORMA_PAGAMENTO").toInt()) ? 1 : 0;
        temBoleto = temBoleto || p.value("COD_FORMA_PAGAMENTO").toInt() == cFormaBoleto;
    }
    // The comparison has no tolerance: for 100.00, three instalments of 33.33 are refused and
    // 33.33, 33.33 and 33.34 pass. The empty list is tested apart because its sum of zero would
    // match an NF-e of value zero.
    if (parcelas.isEmpty() || soma != total)
        throw EVistroError(QString("O valor total das parcelas (%1) deve ser igual ao valor total da NF-e (%2).")
                               .arg(moeda(soma), moeda(total)));
    // The count must match in both directions: two cheque instalments with one cheque are refused,
    // and so is a cheque left over after its instalment changed to another form.
    if (int(cheques.size()) != quantidadeCheques)
        throw EVistroError("Todos os cheques devem ser lançados.");
    // An account chosen in the wizard is dropped when no instalment is a boleto any more.
    const QVariant carteira = temBoleto ? boleto.value("COD_CONTA_CARTEIRA") : QVariant();

    const TSQLList& sql = SqlFaturamento();
    DbSession& s = m_conexao.adcnctnConexao();
    const QString numero = Dbutil::getString(adqryNotaFiscal, "NUMERO_DOC");
    TransactionGuard t(s);
    const QVariantMap mov{{"COD_MOVIMENTO", aCodMovimento}};
    // Earlier instalments are removed before the new ones go in, so invoicing prepared a second
    // time replaces them instead of adding to them.
    s.Exec(sql.SQL("SQL_FATURAMENTO_APAGA_PARCELAS"), mov);
    int sequencia = 0;
    for (const QVariantMap& p : parcelas) {
        ++sequencia;
        const int forma = p.value("COD_FORMA_PAGAMENTO").toInt();
        // The document is the NF-e's number and the instalment's: the second one of 00042 is
        // "00042/2". The account goes only on boleto rows and is null on the others, even in a
        // mixed payment.
        s.Exec(sql.SQL("SQL_FATURAMENTO_PARCELA"),
               {{"CODIGO", m_conexao.GerarCodigo("COD_MOVIMENTO_FINANCEIRO", "MOVIMENTO_FINANCEIRO")},
                {"COD_MOVIMENTO", aCodMovimento}, {"SEQUENCIA", sequencia},
                {"DES_DOCUMENTO", QString("%1/%2").arg(numero).arg(sequencia)}, {"COD_FORMA_PAGAMENTO", forma},
                {"DATA_PREVISAO", p.value("DATA_VENCIMENTO")}, {"VALOR", p.value("VALOR")},
                {"COD_CONTA_CARTEIRA", forma == cFormaBoleto ? carteira : QVariant()}});
    }
    // Runs even when there are no cheques now, so those of an earlier attempt do not remain; the
    // boleto options below are cleared the same way.
    s.Exec(sql.SQL("SQL_FATURAMENTO_APAGA_CHEQUES"), mov);
    for (const QVariantMap& c : cheques)
        s.Exec(sql.SQL("SQL_FATURAMENTO_CHEQUE"),
               {{"CODIGO", m_conexao.GerarCodigo("COD_MOVIMENTO_CHEQUE", "MOVIMENTO_CHEQUE")},
                {"COD_MOVIMENTO", aCodMovimento}, {"PARCELA", c.value("PARCELA")}, {"COD_BANCO", c.value("COD_BANCO")},
                {"DES_AGENCIA", c.value("DES_AGENCIA")}, {"DES_NUMERO_CC", c.value("DES_NUMERO_CC")},
                {"NUMERO", c.value("NUMERO")}, {"VALOR", c.value("VALOR")}, {"COD_PESSOA", c.value("COD_PESSOA")},
                {"DATA_PREVISTA", c.value("DATA_PREVISTA")}});
    s.Exec(sql.SQL("SQL_FATURAMENTO_APAGA_BOLETO"), mov);
    if (temBoleto)
        s.Exec(sql.SQL("SQL_FATURAMENTO_BOLETO"),
               {{"COD_MOVIMENTO", aCodMovimento}, {"COD_CONTA_CARTEIRA", carteira},
                {"DES_INSTRUCAO", boleto.value("DES_INSTRUCAO")}, {"DIAS_PROTESTO", boleto.value("DIAS_PROTESTO")},
                {"PER_MULTA_ATRAZO", boleto.value("PER_MULTA_ATRAZO")}});
    // Called last because the instalments, cheques and boleto options must already be written, and
    // before the Commit so that an exception from it keeps them from being committed without the
    // invoicing.
    TFaturamento(&m_conexao).Finalizar(aCodMovimento, tfNFe, tofFaturar);
    t.Commit();
}
