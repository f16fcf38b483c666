/*
 * Prepares the master data that the import and return tests share, and adds source documents by
 * direct SQL, so a test can set statuses, dates and links at will. The usual path is to insert a
 * source, add its lines, let the engine search, mark rows with marcar, build the NF-e and save it
 * with gravar. The helpers origens and itens turn datasets into short strings, so a whole list is
 * compared at once. They and marcar move the dataset's cursor, so a test that needs a certain row
 * must position it afterwards.
 */
#include "ImportaFixture.h"
#include "host/util/Dbutil.h"

// The base class constructor has already run, so banco is ready for the inserts. Person 10, the
// default customer of the helpers, is not inserted here.
ImportaTeste::ImportaTeste()
{
    // The configuration is a singleton that outlives a test, so the value is set again for each
    // one.
    TConfiguracao::GetInstance().TipoTributacao = 1;
    // Adjacent literals join into one statement and a comma ends it. Nature 1 has one CFOP for
    // sales inside the state (5102) and another for outside (6102); 5910 and 6910 are the matching
    // pair for bonuses. Product 5 has the same fiscal configuration as the others, so the missing
    // code is what gets it refused as an item.
    for (const char* sql : {
             "INSERT INTO EMPRESA (COD_EMPRESA, COD_CIDADE, DES_RAZAO, DES_FANTASIA, DES_CNPJ)"
             " VALUES (1, 1, 'Loja', 'Loja', '11222333000181')",
             "INSERT INTO CFOP (COD_CFOP, CFOP, DES_CFOP) VALUES (5102, '5.102', 'VENDA'), (6102, '6.102', 'VENDA FORA'),"
             " (5910, '5.910', 'BONIFICACAO'), (6910, '6.910', 'BONIFICACAO FORA')",
             "INSERT INTO NATUREZA_LANCAMENTO (COD_NATUREZA, DES_NATUREZA, TIPO, COD_CFOP, COD_CFOP_FORA_UF)"
             " VALUES (1, 'VENDA', 1, 5102, 6102)",
             "INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, DES_PRODUTO, UNIDADE, TIPO_PRODUTO) VALUES"
             " (1, 101, 'Caneta', 'UN', 0), (12, 112, 'Lápis', 'CX', 0), (9, 109, 'Mão de obra', 'HR', 9),"
             " (5, NULL, 'Sem código', 'UN', 0)",
             "INSERT INTO PRODUTO_SERVICO_CONFIG (COD_PRODUTO_SERVICO, COD_EMPRESA, ORIGEM_ICMS, CST_ICMS, CST_ICMS_ENTRADA,"
             " CST_PIS, CST_PIS_ENTRADA, CST_COFINS, CST_COFINS_ENTRADA, CST_IPI, CST_IPI_ENTRADA) VALUES"
             " (1, 1, '0', '00', '00', '01', '50', '01', '50', '53', '03'),"
             " (12, 1, '0', '00', '00', '01', '50', '01', '50', '53', '03'),"
             " (9, 1, '0', '00', '00', '01', '50', '01', '50', '53', '03'),"
             " (5, 1, '0', '00', '00', '01', '50', '01', '50', '53', '03')",
             "INSERT INTO FORMA_PAGAMENTO (COD_FORMA_PAGAMENTO, DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO)"
             " VALUES (1, 'DINHEIRO', 0), (2, 'BOLETO', 1)",
             "INSERT INTO ECF (COD_ECF, NUMERO_ECF, NUM_FAB) VALUES (1, 3, 'FAB1')",
         })
        banco.exec(sql);
}

// Amounts are passed as text so that decimals reach the database without going through a binary
// double. The movement total is always 100, whatever lines are added later.
int ImportaTeste::venda(const QString& aNumero, const QDateTime& aData, const char* aDesconto, int aTdf, int aOrigem,
                        int aPessoa, int aStatus)
{
    // The code is generated first because both rows, the movement and its VENDA, need it.
    const int cod = banco.conexao().GerarCodigo("COD_MOVIMENTO");
    banco.exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, COD_FUNCIONARIO, NUMERO_DOC, ORIGEM,"
               " COD_TDF, STATUS, DATA_EMISSAO, VAL_MOVIMENTO, VAL_DESCONTO) VALUES (:C, 1, :P, 1, :N, :O, :T, :S, :D, 100, :V)",
               {{"C", cod}, {"P", aPessoa}, {"N", aNumero}, {"O", aOrigem}, {"T", aTdf}, {"S", aStatus}, {"D", aData},
                {"V", QString::fromLatin1(aDesconto)}});
    // The serial FAB1 matches the seeded printer number 3, which is how a coupon reference comes
    // out with printer 3 and COO 555.
    banco.exec("INSERT INTO VENDA (COD_MOVIMENTO, COO, NUM_SERIE) VALUES (:C, 555, 'FAB1')", {{"C", cod}});
    return cod;
}

// Works for any movement, not just sales: nfeEmitida uses it to give an NF-e its item.
void ImportaTeste::itemVenda(int aMovimento, int aProduto, const char* aQtde, const char* aUnitario,
                             const char* aDesconto, const char* aAcrescimo, int aStatus)
{
    const int cod = banco.conexao().GerarCodigo("COD_MOVIMENTO_ITEM");
    // The generated code is also bound as SEQUENCIA, so lines keep their insertion order as long
    // as codes rise. The other item helpers do the same.
    banco.exec("INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO, STATUS,"
               " QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, VAL_ACRESCIMO) VALUES (:I, :M, :I, :P, :S, :Q, :U, :D, :A)",
               {{"I", cod}, {"M", aMovimento}, {"P", aProduto}, {"S", aStatus}, {"Q", QString::fromLatin1(aQtde)},
                {"U", QString::fromLatin1(aUnitario)}, {"D", QString::fromLatin1(aDesconto)},
                {"A", QString::fromLatin1(aAcrescimo)}});
}

// The caller chooses the code, unlike in venda, so tests can name the order directly, as in
// "2:45".
void ImportaTeste::orcamento(int aCodigo, int aNumero, const QDateTime& aData, int aStatus, const QString& aAlternativo)
{
    banco.exec("INSERT INTO ORCAMENTO (COD_ORCAMENTO, COD_EMPRESA, NUMERO, NUMERO_ALTERNATIVO, COD_PESSOA,"
               " COD_FUNCIONARIO, DATA_EMISSAO, VAL_ORCAMENTO, STATUS) VALUES (:C, 1, :N, :A, 10, 1, :D, 50, :S)",
               {{"C", aCodigo}, {"N", aNumero}, {"A", aAlternativo}, {"D", aData}, {"S", aStatus}});
}

// aPedItem is the customer's order line, which the import is expected to carry into the NF-e
// item's PED_ITEM.
void ImportaTeste::itemOrcamento(int aOrcamento, int aProduto, const char* aQtde, const char* aUnitario,
                                 const QString& aPedItem)
{
    const int cod = banco.conexao().GerarCodigo("COD_ORCAMENTO_ITEM");
    banco.exec("INSERT INTO ORCAMENTO_ITEM (COD_ORCAMENTO_ITEM, COD_ORCAMENTO, SEQUENCIA, COD_PRODUTO_SERVICO,"
               " QUANTIDADE, VAL_UNITARIO, PED_ITEM) VALUES (:I, :O, :I, :P, :Q, :U, :E)",
               {{"I", cod}, {"O", aOrcamento}, {"P", aProduto}, {"Q", QString::fromLatin1(aQtde)},
                {"U", QString::fromLatin1(aUnitario)}, {"E", aPedItem}});
}

// An empty aFim stores a null end date, meaning that the service order is still open.
void ImportaTeste::os(int aCodigo, int aNumero, const QDateTime& aLancamento, const QVariant& aFim)
{
    banco.exec("INSERT INTO OS (COD_OS, COD_EMPRESA, NUMERO, COD_PESSOA, COD_FUNCIONARIO, DATA_LANCAMENTO, DATA_FIM,"
               " VAL_OS, DES_VEICULO, DES_PLACA, KM) VALUES (:C, 1, :N, 10, 1, :D, :F, 30, 'Fusca', 'ABC1234', 98000)",
               {{"C", aCodigo}, {"N", aNumero}, {"D", aLancamento}, {"F", aFim}});
}

void ImportaTeste::itemOs(int aOs, int aProduto, const char* aQtde, const char* aUnitario)
{
    const int cod = banco.conexao().GerarCodigo("COD_OS_ITEM");
    // The unit price of a service order line is stored in VAL_PRODUTO_SERVICO, not in VAL_UNITARIO
    // as in the other sources.
    banco.exec("INSERT INTO OS_ITEM (COD_OS_ITEM, COD_OS, SEQUENCIA, COD_PRODUTO_SERVICO, QUANTIDADE,"
               " VAL_PRODUTO_SERVICO) VALUES (:I, :O, :I, :P, :Q, :U)",
               {{"I", cod}, {"O", aOs}, {"P", aProduto}, {"Q", QString::fromLatin1(aQtde)},
                {"U", QString::fromLatin1(aUnitario)}});
}

// The pre-sale keeps its date in DATA and its discount in VAL_DESC_PV, so the import has to map
// both from names the other sources do not use.
void ImportaTeste::preVenda(int aCodigo, int aNumero, const QDateTime& aData, const char* aDesconto)
{
    banco.exec("INSERT INTO PRE_VENDA (COD_PRE_VENDA, COD_EMPRESA, NUMERO, COD_PESSOA, COD_FUNCIONARIO, DATA,"
               " TTL_LIQUIDO, VAL_DESC_PV) VALUES (:C, 1, :N, 10, 1, :D, 20, :V)",
               {{"C", aCodigo}, {"N", aNumero}, {"D", aData}, {"V", QString::fromLatin1(aDesconto)}});
}

void ImportaTeste::itemPreVenda(int aPreVenda, int aProduto, const char* aQtde, const char* aUnitario)
{
    const int cod = banco.conexao().GerarCodigo("COD_PRE_VENDA_ITEM");
    banco.exec("INSERT INTO PRE_VENDA_ITEM (COD_PRE_VENDA_ITEM, COD_PRE_VENDA, SEQUENCIA, COD_PRODUTO_SERVICO,"
               " QUANTIDADE, VAL_UNITARIO) VALUES (:I, :V, :I, :P, :Q, :U)",
               {{"I", cod}, {"V", aPreVenda}, {"P", aProduto}, {"Q", QString::fromLatin1(aQtde)},
                {"U", QString::fromLatin1(aUnitario)}});
}

// The status and purpose let a test build an NF-e that should not count as already invoiced, such
// as a cancelled one or a return.
int ImportaTeste::nfeEmitida(const char* aColunaOrigem, int aCodigo, int aProduto, const char* aQtde, int aStatus,
                             int aFinalidade)
{
    const int nfe = banco.novaNfe(aStatus);
    banco.exec("UPDATE NFE SET FIN_NFE = :F WHERE COD_MOVIMENTO = :C", {{"F", aFinalidade}, {"C", nfe}});
    // The unit price of 1 differs from the source's prices on purpose of the check: issued
    // quantities are matched by product, not by price.
    itemVenda(nfe, aProduto, aQtde, "1");
    // The column name is formatted in because it cannot be bound. The id derives from the NF-e
    // code, so it stays unique with one origin row for each NF-e.
    banco.exec(QString("INSERT INTO NFE_ORIGEM (ID_NFE_ORIGEM, COD_NFE, %1) VALUES (:I, :N, :C)")
                   .arg(QString::fromLatin1(aColunaOrigem)),
               {{"I", QString("orig-%1").arg(nfe)}, {"N", nfe}, {"C", aCodigo}});
    return nfe;
}

void ImportaTeste::marcar(const QStringList& aOrigens)
{
    TClientDataSet& l = engine.clntdtstImportador;
    // A name in aOrigens that matches no row is ignored silently; tests that need certainty check
    // the number selected or the imported result.
    for (l.First(); !l.Eof(); l.Next())
        if (aOrigens.contains(QString("%1:%2").arg(Dbutil::getInt(l, "TIPO")).arg(Dbutil::getInt(l, "CODIGO")))) {
            l.Edit();
            l.FieldByName("SELECIONADO")->SetAsInteger(1);
            l.Post();
        }
    l.First();
}

QStringList ImportaTeste::origens()
{
    QStringList r;
    TClientDataSet& l = engine.clntdtstImportador;
    // Uses the displayed DOCUMENTO, not the CODIGO that marcar compares, so order 45 reads
    // "2:00045" here but is marked as "2:45".
    for (l.First(); !l.Eof(); l.Next())
        r << QString("%1:%2").arg(Dbutil::getInt(l, "TIPO")).arg(Dbutil::getString(l, "DOCUMENTO"));
    return r;
}

QStringList ImportaTeste::itens()
{
    QStringList r;
    TClientDataSet& i = engine.clntdtstItens;
    for (i.First(); !i.Eof(); i.Next())
        r << QString("%1@%2 x %3")
                 .arg(Dbutil::getInt(i, "COD_PRODUTO_SERVICO"))
                 .arg(i.FieldByName("VAL_UNITARIO")->AsCurrency().toString(2),
                      i.FieldByName("QUANTIDADE")->AsCurrency().toString(2));
    return r;
}

void ImportaTeste::gravar()
{
    // Header and NF-e rows are still being edited after a build. They must be posted before the
    // updates are applied, or their changes would not be part of the save.
    engine.clntdtstCadastro.Post();
    engine.clntdtstNfe.Post();
    ApplyUpdatesTogether({&engine.clntdtstCadastro, &engine.clntdtstNfe, &engine.clntdtstItens,
                          &engine.clntdtstMovFinanceiro, &engine.clntdtstNfeRef, &engine.clntdtstNFeOrigem});
}

// Counts the messages recorded since the last clearRecords. An empty aTrecho is contained in every
// text, so it counts all messages of that type.
int ImportaTeste::mensagens(Util::TMsgDlgType aTipo, const QString& aTrecho) const
{
    int n = 0;
    for (const auto& m : banco.dialogos->messages())
        if (m.tipo == aTipo && m.texto.contains(aTrecho))
            ++n;
    return n;
}
