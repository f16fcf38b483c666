/*
 * Sets up the small world the item rules are tested in: a configuration, a seeded database and
 * three in-memory datasets for header, NF-e and items. The constructor runs in a fixed order:
 * configuration and rows first, then the columns, then the item object, then the creation of the
 * datasets, and last one posted header and NF-e row. Tests add items under that pair, often
 * through a helper that types the fields in the order the rules expect, and read back the computed
 * columns. The global configuration is shared state, cleared at both ends of a test.
 */
#include "nfe_itens_fixture.h"

namespace {

// Default for the currency columns, so a new header or NF-e row starts from a number and not from
// null.
QVariant zero() { return QVariant::fromValue(Currency()); }

} // namespace

ItensNFeTeste::ItensNFeTeste()
{
    dialogos->SetAnswerOkMessages(true);
    TConfiguracao& cfg = TConfiguracao::GetInstance();
    cfg.Limpar();
    cfg.CodEmpresa = 1;
    cfg.UFEmpresa = "SP";
    cfg.TipoTributacao = 1;
    cfg.PerPis = C("1.65");
    cfg.PerCofins = C("7.6");

    // Product 1's stock is split 7 and 3 over two locations, so its total of 10 needs both rows.
    // Products 1 and 3 carry different exit and entry CSTs, which shows which side a rule has
    // read.
    for (const char* sql : {
             "INSERT INTO CIDADE (COD_CIDADE, DES_CIDADE, UF) VALUES (1, 'São Paulo', 'SP')",
             "INSERT INTO CIDADE (COD_CIDADE, DES_CIDADE, UF) VALUES (2, 'Rio de Janeiro', 'RJ')",
             "INSERT INTO EMPRESA (COD_EMPRESA, COD_CIDADE, DES_RAZAO, DES_FANTASIA, DES_CNPJ, NFE_CRED_SN)"
             " VALUES (1, 1, 'Loja', 'Loja', '11222333000181', 1.25)",
             "INSERT INTO PESSOA (COD_PESSOA, DES_NOME, TIPO, COD_CIDADE) VALUES (10, 'Maria', 0, 1)",
             "INSERT INTO PESSOA (COD_PESSOA, DES_NOME, TIPO, COD_CIDADE) VALUES (11, 'Loja Ltda', 1, 2)",
             "INSERT INTO CFOP (COD_CFOP, CFOP, DES_CFOP) VALUES (5102, '5.102', 'VENDA'), (6102, '6.102', 'VENDA FORA'),"
             " (5405, '5.405', 'VENDA ST'), (6404, '6.404', 'VENDA ST FORA')",
             "INSERT INTO NATUREZA_LANCAMENTO (COD_NATUREZA, DES_NATUREZA, TIPO, COD_CFOP, COD_CFOP_FORA_UF)"
             " VALUES (1, 'VENDA', 1, 5102, 6102)",
             "INSERT INTO NATUREZA_CFOP_CST (COD_NATUREZA, CST_ICMS, COD_CFOP, COD_CFOP_FORA_UF) VALUES (1, '201', 5405, 6404)",
             "INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, COD_ALTERNATIVO, DES_PRODUTO, PESO_BRUTO, PESO_LIQUIDO)"
             " VALUES (1, 101, 'ALT-1', 'Caneta', 0.5, 0.4), (2, 102, NULL, 'Lápis', 0, 0), (3, 103, NULL, 'Tinta', 1, 1)",
             "INSERT INTO PRODUTO_SERVICO_CONFIG (COD_PRODUTO_SERVICO, COD_EMPRESA, ORIGEM_ICMS, CST_ICMS, CST_ICMS_ENTRADA,"
             " CST_PIS, CST_PIS_ENTRADA, CST_COFINS, CST_COFINS_ENTRADA, CST_IPI, CST_IPI_ENTRADA, VAL_CM_COMPRA,"
             " VAL_CM_VENDA, PER_ICMS_ST, PER_ICMS_REDBC, PER_ICMS_REDBC_ENTRADA, PER_IPI, pMVAST) VALUES"
             " (1, 1, '0', '00', '20', '01', '50', '01', '50', '50', '00', 4, 6, 0, 10, 5, 10, 0),"
             " (3, 1, '1', '201', '202', '07', '70', '07', '70', '99', '49', 2, 3, 18, 0, 0, 0, 40)",
             "INSERT INTO LOCAL_ESTOQUE (COD_LOCAL_ESTOQUE, COD_EMPRESA, DES_LOCAL_ESTOQUE) VALUES (1, 1, 'A'), (2, 1, 'B')",
             "INSERT INTO PRODUTO_ESTOQUE (COD_PRODUTO_SERVICO, COD_LOCAL_ESTOQUE, SALDO) VALUES (1, 1, 7), (1, 2, 3)",
         })
        exec(sql);

    // The header and the NF-e row with the columns the item side reads and writes.
    for (const char* c : {"COD_MOVIMENTO", "COD_EMPRESA", "COD_PESSOA", "COD_NATUREZA", "COD_FUNCIONARIO",
                          "COD_CLIENTE_ENDERECO", "TIPO", "STATUS"})
        h.AddField(TFieldDef::Of(c, ftInteger));
    for (const char* c : {"DES_NOME", "UF"})
        h.AddField(TFieldDef::Of(c, ftString));
    h.AddField(TFieldDef::Of("DATA_EMISSAO", ftDateTime));
    for (const char* c : {"VAL_PRODUTOS", "VAL_DESC_SUB_TOTAL", "VAL_DESCONTO", "VAL_ACRESCIMO", "VAL_FRETE",
                          "VAL_SEGURO", "VAL_OUT_DA", "VAL_BC_ICMS", "VAL_BC_IPI", "VAL_BC_PIS", "VAL_BC_COFINS",
                          "VAL_BC_ICMS_ST", "VAL_ICMS", "VAL_IPI", "VAL_PIS", "VAL_COFINS", "VAL_ICMS_ST",
                          "VAL_MOVIMENTO", "II_vBC", "II_vII"})
        h.AddField(TFieldDef::Of(c, ftCurrency).Default(zero()));
    for (const char* c : {"COD_MOVIMENTO", "IND_OPER", "ID_DEST", "IND_IE_DEST"})
        this->n.AddField(TFieldDef::Of(c, ftInteger));
    this->n.AddField(TFieldDef::Of("INCLUIR_IPI_BASE_CALCULO", ftString).Default("S"));
    this->n.AddField(TFieldDef::Of("DES_NATUREZA", ftString));
    for (const char* c : {"VL_BC_ICMS", "VL_ICMS", "VL_BC_ICMS_ST", "VL_ICMS_ST", "VL_IPI", "VL_PIS", "VL_COFINS",
                          "VL_COFINS_ST", "VL_FRT", "VL_OUT_DA", "VAL_SEGURO", "PESO_BRUTO", "PESO_LIQ"})
        this->n.AddField(TFieldDef::Of(c, ftCurrency).Default(zero()));

    // The item columns the engine itself declares.
    {
        TFieldDef k = TFieldDef::Of("COD_MOVIMENTO_ITEM", ftInteger);
        k.Key = true;
        i.AddField(k);
        i.AddField(TFieldDef::Of("PROBLEMAS", ftString).KindOf(fkInternalCalc));
        i.AddField(TFieldDef::Of("VAL_BRUTO", ftCurrency).KindOf(fkInternalCalc));
        TFieldDef total = TFieldDef::Of("TTL_VAL_BRUTO", ftCurrency).KindOf(fkAggregate);
        total.Expression = "SUM(VAL_BRUTO)";
        i.AddField(total);
    }

    // Built after the columns above and before CreateDataSet. Tests use item columns such as
    // SEQUENCIA that this constructor does not declare, so creating the datasets earlier would fix
    // their layout without them. The lambda reads interno at each call, so a test can flip it
    // afterwards.
    itens = std::make_unique<TItensNFe>(TItensNFe::RContexto{
        h, this->n, i, db.conexao(), [this] { return interno; }, atualizandoIpi, [] {
            // The codes are held as numbers, so CST 07 corresponds to 7. The tests rely on 40
            // being in the ICMS set, 52 in the IPI set, and 7 and 99 in the one shared by PIS and
            // COFINS.
            const QSet<int> semBasePisCofins = {4, 6, 7, 8, 9, 51, 53, 55, 56, 61, 63, 65, 66, 71, 72, 73, 74, 99};
            return Impostos::RConjuntosCst{{30, 40, 41, 50, 51, 60}, {1, 2, 3, 4, 5, 51, 52, 53, 54, 55},
                                           semBasePisCofins, semBasePisCofins};
        }});

    h.CreateDataSet();
    this->n.CreateDataSet();
    i.CreateDataSet();
    h.Append();
    h.FieldByName("COD_MOVIMENTO")->SetAsInteger(500);
    h.FieldByName("COD_EMPRESA")->SetAsInteger(1);
    h.FieldByName("COD_PESSOA")->SetAsInteger(10);
    // Nature, name and UF must all be filled, since appending an item is refused when one of them
    // is missing.
    h.FieldByName("COD_NATUREZA")->SetAsInteger(1);
    h.FieldByName("COD_FUNCIONARIO")->SetAsInteger(1);
    h.FieldByName("TIPO")->SetAsInteger(0);
    h.FieldByName("DES_NOME")->SetAsString("Maria");
    h.FieldByName("UF")->SetAsString("SP");
    h.FieldByName("DATA_EMISSAO")->SetAsDateTime(QDateTime(QDate(2020, 5, 1), QTime(0, 0)));
    h.Post();
    this->n.Append();
    this->n.FieldByName("COD_MOVIMENTO")->SetAsInteger(500);
    // 1 selects the exit columns of the product configuration; 0 would select the entry ones.
    this->n.FieldByName("IND_OPER")->SetAsInteger(1);
    this->n.FieldByName("ID_DEST")->SetAsInteger(0);
    this->n.FieldByName("IND_IE_DEST")->SetAsInteger(0);
    this->n.FieldByName("DES_NATUREZA")->SetAsString("VENDA");
    this->n.Post();
}

ItensNFeTeste::~ItensNFeTeste()
{
    // The item object goes while the datasets and connection it was given still exist, and before
    // the configuration is cleared.
    itens.reset();
    TConfiguracao::GetInstance().Limpar();
}

void ItensNFeTeste::novoItem(const char* q, const char* p, int produto)
{
    i.Append();
    // The product goes first: its configuration sets CSTs, rates and unit weights, and the
    // quantity and price typed after it then run the tax chain on them.
    if (produto)
        i.FieldByName("COD_PRODUTO_SERVICO")->SetAsInteger(produto);
    else
        i.FieldByName("DES_PRODUTO")->SetAsString("Avulso");
    // A product brings its own code, such as 101 for product 1; a loose item gets 1.
    if (i.FieldByName("CODIGO")->IsNull())
        i.FieldByName("CODIGO")->SetAsInteger(1);
    i.FieldByName("QUANTIDADE")->SetAsCurrency(C(q));
    i.FieldByName("VAL_UNITARIO")->SetAsCurrency(C(p));
    i.Post();
}
