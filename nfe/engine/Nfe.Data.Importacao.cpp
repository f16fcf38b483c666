// The movement import: the source list of a customer's sales, orders, service orders and
// pre-sales, the merged items of the marked ones, the new NF-e filled from them and the
// write-back of the saved NF-e's code into the sources.
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/util/Conversions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/engine/Nfe.Data.Importacao.h"

namespace {

// The four tables run in parallel and hold names of texts in the SQL list. They are indexed by
// source type minus one: 1 sale, 2 order, 3 service order, 4 pre-sale. A new type needs an entry
// at the same position in all four, a label in rotuloTipo and a wider range check in tiposPedidos.
const char* const kCabecalhos[] = {"VENDA", "ORCAMENTO", "OS", "PREVENDA"};
const char* const kItens[] = {"VENDA_ITEM", "ORCAMENTO_ITEM", "OS_ITEM", "PREVENDA_ITEM"};
// A pre-sale has no emitted-quantity text.
const char* const kEmitidos[] = {"VENDA_EMITIDOS", "ORC_EMITIDOS", "OS_EMITIDOS", nullptr};
// A null entry means the type brings no payments. ImportarMovimento tests for it before it builds
// the query.
const char* const kParcelas[] = {"VENDA_PARCELA", "ORCAMENTO_PARCELA", "OS_PARCELA", nullptr};

const QString kFiltroSelecionados = QStringLiteral("SELECIONADO = 1");

// The fields of a key are kept apart, so "1" + "23.5" and "12" + "3.5" never give one key.
QString chave(const QStringList& aPartes)
{
    // The separator is a control character, so the key stays unambiguous as long as no part
    // contains 0x1f itself.
    return TConfiguracao::GetMD5(aPartes.join(QChar(0x1f)));
}

QString chaveMescla(int aProduto, Currency aUnitario, const QString& aPedItem, const QString& aPedido)
{
    // The unit price belongs to the merge key, so the same product at 10.00 and at 12.00 stays on
    // two rows, while equal prices are added together.
    return chave({QString::number(aProduto), aUnitario.toString(4), aPedItem, aPedido});
}

QString chaveEmissao(int aProduto, const QString& aPedItem, const QString& aPedido)
{
    // The price is left out on purpose: an emitted quantity is known by product, order item and
    // order number, and may have to come off several rows that differ in price. The part order
    // must stay the same for list rows and emitted rows, as both are compared through this key.
    return chave({QString::number(aProduto), aPedItem, aPedido});
}


} // namespace

namespace Origens {

const TSQLList& SqlImportacao()
{
    // A function-local static is built on the first call and then shared, so the resource is not
    // parsed again for later statements.
    static const TSQLList lista(QStringLiteral(":/nfe/Nfe.Data.Importacao.sql"));
    return lista;
}

void Abrir(TADOQuery& aQuery, TClientDataSet& aLista, const QString& aSql, const QVariantMap& aValores)
{
    // Both datasets are closed before the SQL text is replaced, and the parameters are filled
    // before the list is opened with them. A name the list has no parameter for is passed over
    // without an error, so a misspelt key in aValores shows up only as a wrong result.
    aLista.Close();
    aQuery.Close();
    aQuery.SQL()->SetText(aSql);
    TParams* params = aLista.Params();
    for (auto it = aValores.begin(); it != aValores.end(); ++it)
        if (TParam* p = params->FindParam(it.key()))
            p->SetValue(it.value());
    aLista.Open();
}

// Drops the time of day, so a period starting at 15:20 still takes in the morning of its first
// day.
QDateTime InicioDoDia(const QDateTime& aData) { return QDateTime(aData.date(), QTime(0, 0)); }

// Gives midnight of the day after, a bound to compare with "less than". If the last day is the
// 31st, the bound is the 1st at 00:00, and a row stamped 23:59:59 on the 31st still lies before
// it.
QDateTime FimExclusivo(const QDateTime& aData) { return QDateTime(aData.date().addDays(1), QTime(0, 0)); }

ROrigem Ler(const TDataSet& aLista)
{
    // Copies the current row into a plain value, so the caller can move the cursor or change the
    // filter afterwards. The caller must have placed the cursor on a row.
    ROrigem o;
    o.Tipo = Dbutil::getInt(aLista, "TIPO");
    o.Codigo = Dbutil::getInt(aLista, "CODIGO");
    o.CodOrcamento = Dbutil::getInt(aLista, "COD_ORCAMENTO");
    o.CodOs = Dbutil::getInt(aLista, "COD_OS");
    o.CodVenda = Dbutil::getInt(aLista, "COD_VENDA");
    o.CodPessoa = Dbutil::getInt(aLista, "COD_PESSOA");
    o.CodFuncionario = Dbutil::getInt(aLista, "COD_FUNCIONARIO");
    o.Status = Dbutil::getInt(aLista, "STATUS");
    o.DesNome = Dbutil::getString(aLista, "DES_NOME");
    o.Uf = Dbutil::getString(aLista, "UF").trimmed();
    // DOCUMENTO is the calculated field filled by clntdtstImportadorCalcFields, so it already
    // carries the zero padding used in the observation text.
    o.Documento = Dbutil::getString(aLista, "DOCUMENTO");
    o.DataEmissao = Dbutil::getData(aLista, "DATA_EMISSAO");
    o.Desconto = aLista.FieldByName("VAL_DESCONTO")->AsCurrency();
    o.Frete = aLista.FieldByName("VAL_FRETE")->AsCurrency();
    o.Despesas = aLista.FieldByName("VAL_DESPESAS")->AsCurrency();
    o.Seguro = aLista.FieldByName("VAL_SEGURO")->AsCurrency();
    return o;
}

QString Observacao(const char* aPrefixo, const QString& aDocumento, const QDateTime& aData)
{
    // The three-argument form of arg replaces the markers in one pass, so a "%1" inside a document
    // number is not expanded again. Order 42 gives "PEDIDO-00042 Emissão: " followed by its date.
    return QString("%1-%2 Emissão: %3")
        .arg(QString::fromUtf8(aPrefixo), aDocumento, Util::FormatarDataPortugues(aData.date()));
}

} // namespace Origens

using namespace Origens;

// ---------------------------------------------------------------------------- datasets

void TdtmdlNFe::prepararImportacao()
{
    // The field names here must match the columns of the search statements and the names read by
    // Ler. SELECIONADO holds the mark as 1, which both marcadas and the selection filter test.
    TClientDataSet& o = clntdtstImportador;
    for (const TFieldDef& d : {
             TFieldDef::Of("CODIGO", ftInteger), TFieldDef::Of("TIPO", ftInteger).Label("Tipo"),
             TFieldDef::Of("COD_ORCAMENTO", ftInteger),
             TFieldDef::Of("COD_OS", ftInteger), TFieldDef::Of("COD_VENDA", ftInteger),
             TFieldDef::Of("NUMERO_DOC", ftString, 20).Label("Documento"),
             TFieldDef::Of("COD_PESSOA", ftInteger), TFieldDef::Of("COD_FUNCIONARIO", ftInteger),
             TFieldDef::Of("DES_NOME", ftString, 80).Label("Nome"),
             TFieldDef::Of("UF", ftString, 2),
             TFieldDef::Of("DATA_EMISSAO", ftDateTime).Label("Emissão").Format("dd/mm/yyyy"),
             TFieldDef::Of("VAL_TOTAL", ftCurrency).Label("Valor").Format(",0.00"),
             TFieldDef::Of("VAL_DESCONTO", ftCurrency).Label("Desconto").Format(",0.00"),
             TFieldDef::Of("SELECIONADO", ftInteger), TFieldDef::Of("VAL_FRETE", ftCurrency).Format(",0.00"),
             TFieldDef::Of("VAL_DESPESAS", ftCurrency).Format(",0.00"),
             TFieldDef::Of("VAL_SEGURO", ftCurrency).Format(",0.00"), TFieldDef::Of("STATUS", ftInteger),
             TFieldDef::Of("NUMERO_ALTERNATIVO", ftString, 60).Label("Nº Alternativo"),
             TFieldDef::Of("DOCUMENTO", ftString, 20).Label("Documento").KindOf(fkCalculated),
         })
        o.AddField(d);
    // An aggregate over the list, not a column of the query.
    o.AddField(TFieldDef::Of("TOTAL_DESCONTO", ftCurrency).Format(",0.00").Expr("SUM(VAL_DESCONTO)"));
    o.SetProvider(&dtstprvdrImportador);
    // The handler captures this, so the list must not recalculate rows after the data module is
    // gone.
    o.OnCalcFields = [this](TDataSet& d) { clntdtstImportadorCalcFields(d); };
    dtsrcImportador.SetDataSet(&o);

    // This list gets no provider: PrepararItensImportacao fills it in memory. MD5 holds the merge
    // key with the price, MD5_2 the key without it, and both stay with the row so that Locate and
    // the emitted pass can find it again.
    TClientDataSet& i = clntdtstImportadorItens;
    for (const TFieldDef& d : {
             TFieldDef::Of("COD_PRODUTO_SERVICO", ftInteger), TFieldDef::Of("CODIGO", ftInteger),
             TFieldDef::Of("DES_PRODUTO", ftString, 120),
             TFieldDef::Of("UNIDADE", ftString, 6), TFieldDef::Of("QUANTIDADE", ftCurrency).Format(",0.00"),
             TFieldDef::Of("VAL_UNITARIO", ftCurrency).Format(",0.00"),
             TFieldDef::Of("VAL_DESCONTO", ftCurrency).Format(",0.00"),
             TFieldDef::Of("VAL_ACRESCIMO", ftCurrency).Format(",0.00"),
             TFieldDef::Of("INFO_ADICIONAL", ftString, 500), TFieldDef::Of("NUMERO_ALTERNATIVO", ftString, 60),
             TFieldDef::Of("PED_ITEM", ftString, 60), TFieldDef::Of("MD5", ftString, 50),
             TFieldDef::Of("MD5_2", ftString, 100),
             // The source that brought the row first, for the report of rows left out.
             TFieldDef::Of("ORIGEM_DOC", ftString, 60),
         })
        i.AddField(d);
    i.AddField(TFieldDef::Of("TOTAL_QTDE", ftCurrency).Format(",0.00").Expr("SUM(QUANTIDADE)"));
    i.AddField(TFieldDef::Of("TOTAL_DESCONTO", ftCurrency).Format(",0.00").Expr("SUM(VAL_DESCONTO)"));
    i.AddField(TFieldDef::Of("TOTAL_ACRESCIMO", ftCurrency).Format(",0.00").Expr("SUM(VAL_ACRESCIMO)"));
    // A plain average over the rows, not weighted by quantity: one unit at 10.00 and nine units at
    // 20.00 show 15.00.
    i.AddField(TFieldDef::Of("TOTAL_UNITARIO", ftCurrency).Format(",0.00").Expr("AVG(VAL_UNITARIO)"));
}

void TdtmdlNFe::clntdtstImportadorCalcFields(TDataSet& DataSet)
{
    // A sale keeps its number as stored. For the other types it is read as an integer and padded
    // to five digits: " 42 " becomes "00042", 123456 stays whole, and text that is not a number
    // comes out as "00000".
    const QString numero = Dbutil::getString(DataSet, "NUMERO_DOC");
    TField* documento = DataSet.FieldByName("DOCUMENTO");
    if (Dbutil::getInt(DataSet, "TIPO") == 1)
        documento->SetAsString(numero);
    else
        documento->SetAsString(QString("%1").arg(numero.trimmed().toInt(), 5, 10, QChar('0')));
}

// ---------------------------------------------------------------------------- search

namespace {

std::vector<int> tiposPedidos(int aTipo)
{
    // Type 5 stands for the four types together and is resolved here, so callers only ever index
    // the tables with 1 to 4.
    if (aTipo == 5)
        return {1, 2, 3, 4};
    // Refusing other values here keeps the t - 1 index of compor inside the tables.
    if (aTipo < 1 || aTipo > 4)
        throw EVistroError(QString("Tipo de movimento %1 inválido para a importação.").arg(aTipo));
    return {aTipo};
}

QString compor(int aTipo, const char* aSufixo)
{
    // Builds one SELECT per type from its header text and the text of the wanted filter, then
    // places the union inside DADOS_IMPORTACAO. Type 2 with "_NUMERO" uses ORCAMENTO followed by
    // ORCAMENTO_NUMERO.
    QStringList partes;
    for (int t : tiposPedidos(aTipo)) {
        const QString cabecalho = QString::fromUtf8(kCabecalhos[t - 1]);
        partes << SqlImportacao().SQL(cabecalho) + "\n" + SqlImportacao().SQL(cabecalho + aSufixo);
    }
    // UNION needs the same number of columns in the same order from each part, and it drops
    // identical rows. The joined text comes only from the SQL list; what the user typed travels as
    // parameters through Abrir.
    return SqlImportacao()
        .SQLFormat("DADOS_IMPORTACAO", {TrustedSql(partes.join("\nUNION\n"))})
        .Sql;
}

} // namespace

void TdtmdlNFe::PesquisarItensImportacao(const QString& aDocumento, int aCodPessoa, int aTipo)
{
    // The percent signs on both sides let a LIKE find the typed text anywhere in the number, so
    // "42" also finds 1425.
    Abrir(adqryImportador, clntdtstImportador, compor(aTipo, "_NUMERO"),
          {{"COD_PESSOA", aCodPessoa}, {"PADRAO", "%" + aDocumento + "%"}});
}

void TdtmdlNFe::PesquisarItensImportacao(int aCodPessoa, const QDateTime& aInicio, const QDateTime& aFim, int aTipo)
{
    // Both bounds are widened to whole days, whatever times the caller's dates carry.
    Abrir(adqryImportador, clntdtstImportador, compor(aTipo, "_PERIODO"),
          {{"COD_PESSOA", aCodPessoa}, {"INICIO", InicioDoDia(aInicio)}, {"FIM", FimExclusivo(aFim)}});
}

namespace {

// The marked rows of the list in list order, each source once (an order sold twice is listed
// twice but imported once); the list's cursor and filter are left as they were.
std::vector<ROrigem> marcadas(TClientDataSet& aLista)
{
    std::vector<ROrigem> r;
    // A closed list counts as nothing marked. ImportarMovimento turns the empty result into its
    // message to the user, and PrepararItensImportacao ends up with an empty item list.
    if (!aLista.Active())
        return r;
    TControlsGuard controles(aLista);
    const TBookmark posicao = aLista.GetBookmark();
    QSet<QString> vistas;
    for (aLista.First(); !aLista.Eof(); aLista.Next()) {
        if (Dbutil::getInt(aLista, "SELECIONADO") != 1)
            continue;
        ROrigem o = Ler(aLista);
        // The type is part of the key, as codes are only compared within one type: "1/15" and
        // "2/15" are a sale and an order and are both kept.
        if (!vistas.contains(QString("%1/%2").arg(o.Tipo).arg(o.Codigo))) {
            vistas.insert(QString("%1/%2").arg(o.Tipo).arg(o.Codigo));
            // List order matters to the caller: the first entry supplies the header, the payments
            // and the bonus test of the new NF-e.
            r.push_back(o);
        }
    }
    // On an empty list there may be no row to go back to, hence the check.
    if (aLista.BookmarkValid(posicao))
        aLista.GotoBookmark(posicao);
    return r;
}

const char* rotuloTipo(int aTipo)
{
    // A type outside 1 to 4 gets an empty label instead of reading past the array.
    static const char* const rotulos[] = {"Faturado", "Pedido", "Ordem de Serviço", "Pré-Venda"};
    return aTipo >= 1 && aTipo <= 4 ? rotulos[aTipo - 1] : "";
}

} // namespace

int TdtmdlNFe::QtdeItensSelecionados()
{
    // Counts marked rows through a temporary filter. Unlike marcadas it does not merge repeats, so
    // a source listed and marked twice counts as two.
    TClientDataSet& o = clntdtstImportador;
    if (!o.Active())
        return 0;
    TControlsGuard controles(o);
    const TBookmark posicao = o.GetBookmark();
    const QString filtro = o.Filter();
    const bool filtrado = o.Filtered();
    // The filter is switched off before its text changes, so the caller's old condition and the
    // new one are never mixed.
    o.SetFiltered(false);
    o.SetFilter(kFiltroSelecionados);
    o.SetFiltered(true);
    const int n = o.RecordCount();
    // The caller's filter text and state come back before the bookmark is used, because the row it
    // points to may be hidden by the selection filter.
    o.SetFiltered(false);
    o.SetFilter(filtro);
    o.SetFiltered(filtrado);
    if (o.BookmarkValid(posicao))
        o.GotoBookmark(posicao);
    return n;
}

// ---------------------------------------------------------------------------- item preparation

void TdtmdlNFe::PrepararItensImportacao()
{
    // Takes the sources one at a time: first their items are merged into the list, then quantities
    // already emitted for that source are taken off if the user agrees. Such a deduction therefore
    // only reaches rows merged so far, not rows that a later source adds.
    TClientDataSet& l = clntdtstImportadorItens;
    IniciarDataSet(l);
    auto texto = [](const TDataSet& q, const char* c) { return Dbutil::getString(q, c); };
    auto moeda = [](const TDataSet& q, const char* c) { return q.FieldByName(c)->AsCurrency(); };

    for (const ROrigem& o : marcadas(clntdtstImportador)) {
        const auto itens = m_conexao.ExecutarConsulta(SqlImportacao().SQLFormat(kItens[o.Tipo - 1], {o.Codigo}));
        {
            TControlsGuard controles(*itens);
            for (itens->First(); !itens->Eof(); itens->Next()) {
                const int produto = Dbutil::getInt(*itens, "COD_PRODUTO_SERVICO");
                const QString pedItem = texto(*itens, "PED_ITEM"), pedido = texto(*itens, "NUMERO_ALTERNATIVO");
                const Currency unitario = moeda(*itens, "VAL_UNITARIO");
                const QString md5 = chaveMescla(produto, unitario, pedItem, pedido);
                // Locate also moves the cursor to the row it finds, which Edit then changes.
                // Quantity, discount and addition are summed, so 2 and 3 units become 5;
                // description, unit, code and ORIGEM_DOC stay those of the first source.
                if (l.Locate("MD5", md5)) {
                    l.Edit();
                    for (const char* c : {"QUANTIDADE", "VAL_DESCONTO", "VAL_ACRESCIMO"})
                        l.FieldByName(c)->SetAsCurrency(moeda(l, c) + moeda(*itens, c));
                    l.FieldByName("VAL_UNITARIO")->SetAsCurrency(unitario);
                } else {
                    l.Append();
                    l.FieldByName("COD_PRODUTO_SERVICO")->SetAsInteger(produto);
                    l.FieldByName("CODIGO")->SetValue(itens->FieldByName("CODIGO")->Value());
                    for (const char* c : {"DES_PRODUTO", "UNIDADE", "INFO_ADICIONAL"})
                        l.FieldByName(c)->SetAsString(texto(*itens, c));
                    for (const char* c : {"QUANTIDADE", "VAL_UNITARIO", "VAL_DESCONTO", "VAL_ACRESCIMO"})
                        l.FieldByName(c)->SetAsCurrency(moeda(*itens, c));
                    l.FieldByName("PED_ITEM")->SetAsString(pedItem);
                    l.FieldByName("NUMERO_ALTERNATIVO")->SetAsString(pedido);
                    l.FieldByName("MD5")->SetAsString(md5);
                    // The second key is stored with the row because the emitted pass has no unit
                    // price to rebuild the first one.
                    l.FieldByName("MD5_2")->SetAsString(chaveEmissao(produto, pedItem, pedido));
                    l.FieldByName("ORIGEM_DOC")->SetAsString(QString("%1 %2").arg(rotuloTipo(o.Tipo), o.Documento));
                }
                l.Post();
            }
        }

        if (!kEmitidos[o.Tipo - 1])
            continue;
        // The order statement takes the code in two places, so it gets two arguments; the others
        // take one.
        const TSQLFormatado sqlEmitidos = o.Tipo == 2
                                              ? SqlImportacao().SQLFormat(kEmitidos[1], {o.Codigo, o.Codigo})
                                              : SqlImportacao().SQLFormat(kEmitidos[o.Tipo - 1], {o.Codigo});
        const auto emitidos = m_conexao.ExecutarConsulta(sqlEmitidos);
        if (emitidos->IsEmpty())
            continue;
        // Asked once for each source that has emitted rows. Any answer but Yes keeps its full
        // quantities and goes on to the next source.
        if (Util::MensagemDlg("Deseja remover os itens já importados em outras NF-es?", Util::mtConfirmation,
                              {Util::mbYes, Util::mbNo}, 0) != Util::mrYes)
            continue;
        for (emitidos->First(); !emitidos->Eof(); emitidos->Next()) {
            // The emitted rows carry the order number in PED_NUMERO, while the source items carry
            // it in NUMERO_ALTERNATIVO. Both go in as the third part of the key.
            const QString md5 = chaveEmissao(Dbutil::getInt(*emitidos, "COD_PRODUTO_SERVICO"),
                                             texto(*emitidos, "PED_ITEM"), texto(*emitidos, "PED_NUMERO"));
            // What one row cannot absorb comes off the next rows of the same order item (other
            // unit prices), in list order.
            Currency resto = moeda(*emitidos, "QUANTIDADE");
            // The walk restarts at the top for each emitted row. With 7 emitted and matching rows
            // of 5 and 4, the first row is deleted, 2 remain to be taken, and the second row drops
            // to 2. Anything still left after the last row is ignored.
            l.First();
            while (!l.Eof() && resto > Currency(0)) {
                if (texto(l, "MD5_2") != md5) {
                    l.Next();
                    continue;
                }
                const Currency quantidade = moeda(l, "QUANTIDADE");
                const Currency baixa = std::min(quantidade, resto);
                resto -= baixa;
                if (quantidade - baixa <= Currency(0)) {
                    // Delete already brings the cursor to the following row; a Next here would
                    // skip it.
                    l.Delete();
                } else {
                    l.Edit();
                    l.FieldByName("QUANTIDADE")->SetAsCurrency(quantidade - baixa);
                    l.Post();
                    l.Next();
                }
            }
        }
    }
    l.First();
}

// ---------------------------------------------------------------------------- import

void TdtmdlNFe::iniciarNovaNfe()
{
    PesquisarMovimento(-1000, 0);
    // Leaves the header in insert state. ImportarMovimento fills it field by field and does not
    // post it.
    clntdtstCadastro.Append();
}

namespace {

// A filter on the list for the length of the import, dropped again whatever happens.
class TFiltroTemporario {
public:
    TFiltroTemporario(TClientDataSet& aLista, const QString& aFiltro) : m_lista(aLista)
    {
        // Switched off first, so that the new text takes effect only once it is complete.
        m_lista.SetFiltered(false);
        m_lista.SetFilter(aFiltro);
        m_lista.SetFiltered(true);
    }
    ~TFiltroTemporario()
    {
        // The destructor also runs when the import throws. It clears the filter and does not bring
        // back an earlier one, unlike QtdeItensSelecionados.
        m_lista.SetFiltered(false);
        m_lista.SetFilter(QString());
    }

private:
    // Only a reference, so the list has to outlive the filter object.
    TClientDataSet& m_lista;
};

} // namespace

void TdtmdlNFe::ImportarMovimento(int aCodNatureza, const QString& aNatureza, int aCodCliente,
                                  const QString& aDesCliente, const QString& aUf, bool)
{
    ItensNaoImportados.clear();
    // The sources are copied out before the new NF-e is begun, so a call without marked rows
    // throws while the current NF-e is still untouched.
    const std::vector<ROrigem> origens = marcadas(clntdtstImportador);
    if (origens.empty())
        throw EVistroError("Por favor, selecione os itens antes de prosseguir.");
    const ROrigem& primeira = origens.front();
    TConfiguracao& cfg = TConfiguracao::GetInstance();

    iniciarNovaNfe();
    TFiltroTemporario filtro(clntdtstImportador, kFiltroSelecionados);
    TControlsGuard controlesCabecalho(clntdtstCadastro);
    TControlsGuard controlesItens(clntdtstItens);
    TControlsGuard controlesOrigens(clntdtstImportador);

    // Header, from the first marked source unless another customer was chosen.
    TClientDataSet& h = clntdtstCadastro;
    // Code, name and state switch together, so the header never mixes the chosen customer with
    // that of the source.
    const bool outroCliente = aCodCliente > 0;
    h.FieldByName("COD_PESSOA")->SetAsInteger(outroCliente ? aCodCliente : primeira.CodPessoa);
    h.FieldByName("DES_NOME")->SetAsString(outroCliente ? aDesCliente : primeira.DesNome);
    h.FieldByName("UF")->SetAsString(outroCliente ? aUf : primeira.Uf);
    // The header of a saved NF-e needs an existing employee; an unknown one keeps the default.
    const QString funcionario = primeira.CodFuncionario > 0
                                    ? m_conexao.getValueField("FUNCIONARIO", "COD_FUNCIONARIO", "DES_NOME",
                                                              QString::number(primeira.CodFuncionario))
                                    : QString();
    if (!funcionario.isEmpty()) {
        h.FieldByName("COD_FUNCIONARIO")->SetAsInteger(primeira.CodFuncionario);
        h.FieldByName("DES_FUNCIONARIO")->SetAsString(funcionario);
    }
    h.FieldByName("COD_NATUREZA")->SetAsInteger(aCodNatureza);
    clntdtstNfe.Edit();
    clntdtstNfe.FieldByName("DES_NATUREZA")->SetAsString(aNatureza);
    // The document discount stays at zero while the items go in. The real sum is set after the
    // item walk, when there are rows to spread it over.
    h.FieldByName("VAL_DESC_SUB_TOTAL")->SetAsCurrency(Currency(0));

    // Runs before the item walk below, which reads the merged list, and may stop to ask the user
    // about emitted items.
    PrepararItensImportacao();

    // Observation, origin rows and write-back rows of every source.
    const bool numeroAlternativo =
        m_conexao.getValueField("EMPRESA", "COD_EMPRESA", "NFE_DAV_TIPO_NUMERO",
                                QString::number(Dbutil::getInt(h, "COD_EMPRESA")))
            .trimmed() == "1";
    // Uses the copied sources, not the list, so repeats stay out and each source gives one
    // observation, one origin row and one write-back row.
    for (const ROrigem& o : origens) {
        QString texto;
        switch (o.Tipo) {
        case 1:
            texto = Observacao("CUPOM", o.Documento, o.DataEmissao);
            break;
        case 2: {
            QString doc = o.Documento;
            // With this company setting the order is cited by its alternative number, read by
            // code, instead of the padded document number.
            if (numeroAlternativo)
                doc = m_conexao.getValueField("ORCAMENTO", "COD_ORCAMENTO", "NUMERO_ALTERNATIVO",
                                              QString::number(o.CodOrcamento));
            texto = Observacao("PEDIDO", doc, o.DataEmissao);
            break;
        }
        case 3:
            // For a vehicle workshop the text carries vehicle, plate and mileage in place of the
            // issue date, starting for instance with "OS-00042".
            if (cfg.OficinaMecanica) {
                const auto os = m_conexao.ExecutarConsulta(SqlImportacao().SQL("DADOS_OS"), {{"COD_OS", o.Codigo}});
                texto = QString("OS-%1 %2 %3 KM %4")
                            .arg(Dbutil::getInt(*os, "NUMERO"), 5, 10, QChar('0'))
                            .arg(Dbutil::getString(*os, "DES_VEICULO"), Dbutil::getString(*os, "DES_PLACA"),
                                 Dbutil::getString(*os, "KM"));
            } else {
                texto = Observacao("OS", o.Documento, o.DataEmissao);
            }
            break;
        default:
            texto = Observacao("PRE VENDA", o.Documento, o.DataEmissao);
        }
        TField* obs = clntdtstNfe.FieldByName("DES_OBSERVACAO");
        // Texts are appended after a comma, so an observation already present is kept and two
        // sources read "PEDIDO-… , OS-…" in list order.
        obs->SetAsString(obs->AsString().isEmpty() ? texto : obs->AsString() + ", " + texto);

        clntdtstNFeOrigem.Append();
        // Sales and pre-sales share COD_MOVIMENTO; only orders and service orders have a column of
        // their own.
        const char* coluna = o.Tipo == 2 ? "COD_ORCAMENTO" : o.Tipo == 3 ? "COD_OS" : "COD_MOVIMENTO";
        clntdtstNFeOrigem.FieldByName(coluna)->SetAsInteger(o.Codigo);
        clntdtstNFeOrigem.Post();

        TClientDataSet& w = clntdtstProcessarImportacao;
        w.Append();
        // All three codes are stored, not just that of the marked type, so an order that also
        // carries a sale code gets both marked by ProcessarImportacao. Codes of zero or less are
        // skipped there.
        w.FieldByName("COD_ORCAMENTO")->SetAsInteger(o.CodOrcamento);
        w.FieldByName("COD_OS")->SetAsInteger(o.CodOs);
        w.FieldByName("COD_MOVIMENTO")->SetAsInteger(o.CodVenda);
        w.Post();
    }

    // Items: a row the NF-e cannot take is kept out, and named after the walk.
    const int k = primeira.Tipo == 1 ? 5 : 2;
    // Status 5 on a sale or 2 on an order marks a bonus. Only the first source is tested, and the
    // result applies to the items of all sources.
    const bool bonificacao = (primeira.Tipo == 1 || primeira.Tipo == 2) && primeira.Status == k;
    const int modo = cfg.TipoImportacaoDesconto;
    TClientDataSet& l = clntdtstImportadorItens;
    TClientDataSet& i = clntdtstItens;
    for (l.First(); !l.Eof(); l.Next()) {
        // Built before anything can fail, so each rejected row can be named, for example "101 -
        // PARAFUSO (Pedido 00042)".
        const QString descricao =
            QString("%1 - %2 (%3)").arg(Dbutil::getInt(l, "CODIGO")).arg(Dbutil::getString(l, "DES_PRODUTO"),
                                                                        Dbutil::getString(l, "ORIGEM_DOC"));
        const Currency quantidade = l.FieldByName("QUANTIDADE")->AsCurrency();
        // This check also protects the divisions by quantity further down.
        if (quantidade <= Currency(0)) {
            ItensNaoImportados << descricao + ": sem quantidade a faturar";
            continue;
        }
        // The try covers a single item, so a refused one is reported and the walk goes on.
        try {
            i.Append();
            i.FieldByName("COD_PRODUTO_SERVICO")->SetAsInteger(Dbutil::getInt(l, "COD_PRODUTO_SERVICO"));
            i.FieldByName("CODIGO")->SetValue(l.FieldByName("CODIGO")->Value());
            i.FieldByName("DES_PRODUTO")->SetAsString(Dbutil::getString(l, "DES_PRODUTO"));
            i.FieldByName("UNIDADE_COMPRA")->SetAsString(Dbutil::getString(l, "UNIDADE"));
            i.FieldByName("QUANTIDADE")->SetAsCurrency(quantidade);
            i.FieldByName("INFO_ADICIONAL")->SetAsString(Dbutil::getString(l, "INFO_ADICIONAL"));
            i.FieldByName("COD_NATUREZA")->SetAsInteger(aCodNatureza);
            i.FieldByName("DES_NATUREZA")->SetAsString(aNatureza);
            i.FieldByName("PED_NUMERO")->SetAsString(Dbutil::getString(l, "NUMERO_ALTERNATIVO"));
            i.FieldByName("PED_ITEM")->SetAsString(Dbutil::getString(l, "PED_ITEM"));
            if (bonificacao)
                i.FieldByName("CFOP")->SetAsString(FInterno ? "5.910" : "6.910");

            const Currency unitario = l.FieldByName("VAL_UNITARIO")->AsCurrency();
            const Currency desconto = l.FieldByName("VAL_DESCONTO")->AsCurrency();
            const Currency acrescimo = l.FieldByName("VAL_ACRESCIMO")->AsCurrency();
            Currency valor = unitario, parcial = desconto;
            // With price 10.00, quantity 4, discount 2.00 and addition 6.00, mode 0 gives 10 + 6/4
            // = 11.50 and keeps the discount of 2.00 on the item. Mode 1 gives 10 + (6 - 2)/4 =
            // 11.00 with no item discount. Other modes pass price and discount on as they are.
            if (modo == 0) {
                valor = unitario + acrescimo / quantidade;
            } else if (modo == 1) {
                valor = unitario + (acrescimo - desconto) / quantidade;
                parcial = Currency(0);
            }
            i.FieldByName("VAL_UNITARIO")->SetAsCurrency(valor);
            i.FieldByName("VAL_DESC_PARCIAL")->SetAsCurrency(parcial);
            i.Post();
        } catch (const ESilentAbort&) {
            // Cancel drops the half-filled row, which would otherwise still be pending at the next
            // Append. The silent abort gets a fixed reason instead of the exception's own message.
            i.Cancel();
            ItensNaoImportados << descricao + ": recusado na inclusão do item";
        } catch (const std::exception& e) {
            i.Cancel();
            ItensNaoImportados << descricao + ": " + MensagemDe(e);
        }
    }

    // The document discounts of every source, spread over the items.
    Currency descontoDocumento;
    for (const ROrigem& o : origens)
        descontoDocumento += o.Desconto;
    h.FieldByName("VAL_DESC_SUB_TOTAL")->SetAsCurrency(descontoDocumento);

    // Payments, from the first source.
    if (const char* parcelas = kParcelas[primeira.Tipo - 1]) {
        // Payments of the other sources are not read.
        const auto q = m_conexao.ExecutarConsulta(SqlImportacao().SQLFormat(parcelas, {primeira.Codigo}));
        if (!q->IsEmpty())
            clntdtstNfe.Edit();
        TClientDataSet& p = clntdtstMovFinanceiro;
        for (q->First(); !q->Eof(); q->Next()) {
            p.Append();
            try {
                p.FieldByName("COD_FORMA_PAGAMENTO")->SetValue(q->FieldByName("COD_FORMA_PAGAMENTO")->Value());
                p.FieldByName("VALOR")->SetAsCurrency(q->FieldByName("VALOR")->AsCurrency());
                p.FieldByName("DES_DOCUMENTO")->SetValue(q->FieldByName("DES_DOCUMENTO")->Value());
                p.FieldByName("DATA_PREVISAO")->SetValue(q->FieldByName("DATA_PREVISAO")->Value());
                p.FieldByName("DES_MEIO_PAGAMENTO")->SetValue(q->FieldByName("DES_MEIO_PAGAMENTO")->Value());
                p.FieldByName("VALOR_NOMINAL")->SetAsCurrency(q->FieldByName("VALOR_NOMINAL")->AsCurrency());
                p.FieldByName("TIPO_FORMA_PAGAMENTO")->SetAsInteger(Dbutil::getInt(*q, "TIPO_FORMA_PAGAMENTO"));
                p.Post();
            } catch (...) {
                // Unlike an item, a payment that fails ends the whole import: the pending row is
                // dropped and the error passed on.
                p.Cancel();
                throw;
            }
            // One payment of this type is enough to set the indicator; the others leave it as it
            // is.
            if (Dbutil::getInt(*q, "TIPO_FORMA_PAGAMENTO") == 1)
                clntdtstNfe.FieldByName("IND_PGTO")->SetAsInteger(1);
        }
    }

    for (const ROrigem& o : origens)
        if (o.Tipo == 1)
            incluirReferencias(o.Codigo);

    // The warning comes last, when the NF-e is already filled, so it informs the user and undoes
    // nothing.
    l.First();
    if (!ItensNaoImportados.isEmpty())
        Util::MensagemDlg("Os itens abaixo não foram incluídos na NF-e:\n" + ItensNaoImportados.join('\n'),
                          Util::mtWarning, {Util::mbOK}, 0);
}

void TdtmdlNFe::incluirReferencias(int aCodMovimento)
{
    const auto q = m_conexao.ExecutarConsulta(SqlImportacao().SQLFormat("SQL_NFE_REF", {aCodMovimento}));
    TClientDataSet& r = clntdtstNfeRef;
    for (q->First(); !q->Eof(); q->Next()) {
        const int tdf = Dbutil::getInt(*q, "COD_TDF");
        // Turns the document type of the sale into the kind of reference: 30 and 34 give 1, 4
        // gives 2, 1 gives 3. Other types give 0 and add no reference.
        const int tipo = tdf == 30 || tdf == 34 ? 1 : tdf == 4 ? 2 : tdf == 1 ? 3 : 0;
        if (tipo == 0)
            continue;
        r.Append();
        try {
            r.FieldByName("COD_MOVIMENTO_ORIGEM")->SetAsInteger(aCodMovimento);
            r.FieldByName("TIPO")->SetAsInteger(tipo);
            // Each kind fills only the fields that identify it: the access key, or the ECF number
            // with its COO, or state, date, taxpayer number and note number.
            if (tipo == 1) {
                r.FieldByName("CHV_NFE")->SetValue(q->FieldByName("CHV_NFE")->Value());
            } else if (tipo == 2) {
                r.FieldByName("NUMERO_ECF")->SetValue(q->FieldByName("NUMERO_ECF")->Value());
                r.FieldByName("COO")->SetValue(q->FieldByName("COO")->Value());
            } else {
                r.FieldByName("UF")->SetAsString(Dbutil::getString(*q, "UF").trimmed());
                r.FieldByName("DATA_EMISSAO")->SetValue(q->FieldByName("DATA_EMISSAO")->Value());
                r.FieldByName("CPF_CNPJ")->SetAsString(Dbutil::getString(*q, "CNPJ"));
                // The number is stored as an integer, so "000123" becomes 123.
                r.FieldByName("NUM_NOTA")->SetAsInteger(Dbutil::getString(*q, "NUMERO_DOC").trimmed().toInt());
            }
            r.Post();
        } catch (...) {
            // As with the payments, the pending row is dropped before the error ends the import.
            r.Cancel();
            throw;
        }
    }
}

// ---------------------------------------------------------------------------- write-back

void TdtmdlNFe::ProcessarImportacao()
{
    TClientDataSet& w = clntdtstProcessarImportacao;
    // With no write-back rows, as in an NF-e typed by hand, no transaction is opened.
    if (!w.Active() || w.IsEmpty())
        return;
    // The code must already exist here, so this runs after the NF-e has been saved.
    const int nfe = Dbutil::getInt(clntdtstCadastro, "COD_MOVIMENTO");
    // One transaction spans the sources, so either all of them are marked or none is.
    m_conexao.IniciarTransacao();
    try {
        for (w.First(); !w.Eof(); w.Next()) {
            // Pairs each code column with its update statement. A row with order 15, no service
            // order and sale 80 runs NFE_ORCAMENTO and NFE_VENDA and skips NFE_OS.
            const struct { const char* coluna; const char* sql; } marcas[] = {
                {"COD_ORCAMENTO", "NFE_ORCAMENTO"}, {"COD_OS", "NFE_OS"}, {"COD_MOVIMENTO", "NFE_VENDA"}};
            for (const auto& m : marcas)
                if (const int codigo = Dbutil::getInt(w, m.coluna); codigo > 0)
                    m_conexao.ExecutarComando(SqlImportacao().SQLFormat(m.sql, {nfe, codigo}), true);
        }
        m_conexao.ConfirmarTransacao();
    } catch (const std::exception& e) {
        // The marks are rolled back before the new error is raised, which keeps the original
        // reason at the end of its text.
        m_conexao.CancelarTransacao();
        // The NF-e is saved; its sources must not look as if they could be invoiced again unseen.
        throw EVistroError("A NF-e foi gravada, mas os movimentos importados não foram marcados com ela: " +
                           MensagemDe(e));
    }
}
