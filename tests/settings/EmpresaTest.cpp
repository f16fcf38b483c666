/*
 * Checks, mostly by reading the tables back with SQL, what the settings store writes when a
 * company is created, and what it leaves behind when creation fails or is refused. Two routes are
 * used: InicializarEmpresa on the fixture's store, which is already opened on company 1 and
 * returns the new code, and InserirEmpresa on a separate, unopened store with a code picked by the
 * test. The remaining cases cover the conversion of blank values to null, the city lookup and the
 * price synchronisation. The cases are parameterized, and the trigger setup branches on the
 * database backend.
 */
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "tests/settings/AjustesFixture.h"

namespace {

class settings_Empresa : public AjustesBancos {
protected:
    // Input with deliberate edge cases: the apostrophe in the name must survive the trip into SQL,
    // the two-space phone must be stored as NULL, and city 20 differs from company 1's city 10, so
    // a value copied from company 1 would show.
    RDadosEmpresa dados()
    {
        RDadosEmpresa d;
        d.RazaoSocial = "FILIAL O'BRIEN LTDA";
        d.Fantasia = "FILIAL";
        d.Cnpj = "44555666000181";
        d.IE = "ISENTO";
        d.Cep = "20040-030";
        d.Endereco = "RUA DO OUVIDOR";
        d.Bairro = "CENTRO";
        d.Numero = "50";
        d.Responsavel = "ANA";
        d.Fone = "  ";
        d.CodCidade = 20;
        return d;
    }
    // Company 1 holds the rows a new company copies.
    void modelosDaEmpresaUm()
    {
        exec("INSERT INTO PERMISSAO_PDV (COD_PERMISSAO_PDV, COD_EMPRESA, FORMULARIO, ACAO, DESCRICAO, PERMITIDO) "
             "VALUES (1, 1, 'frmCheckOut', 'actnAberturaDia', 'Abertura do Dia', 'S'), "
             "(2, 1, 'frmCheckOut', 'actnCancelarVenda', 'Cancelar Venda', 'N')");
        // Codes 7 to 9 are taken here, so the three copies made for a new company are expected at
        // 10 to 12.
        exec("INSERT INTO EMPRESA_CREDITO (COD_EMPRESA_CREDITO, COD_EMPRESA, CLASSE, TIPO, PER_COPROMETE, "
             "IDADE_MIMIMA) VALUES (7, 1, 'A', 0, 30, 18), (8, 1, 'B', 0, 20, 18), (9, 1, 'A', 1, 50, 2)");
    }
    QString texto(const QString& aSql, int aCodEmpresa) { return valor(aSql, {{"C", aCodEmpresa}}).toString(); }
};

TEST_P(settings_Empresa, CriacaoGravaTodasAsLinhasPadrao)
{
    // Must run before the first store() call, which opens company 1 and completes its permissions:
    // the two rows planted here are part of the 29 counted below.
    modelosDaEmpresaUm();
    const int codigo = store().InicializarEmpresa(dados());
    ASSERT_GT(codigo, 1);
    const QVariantMap c{{"C", codigo}};
    // Each query boils down to one value compared as text. Joining columns with || pins several at
    // once, and since a NULL operand makes the whole result NULL, a missing default fails too. For
    // example, 1/1/30/1/0/N/N checks seven columns of the configuration row.
    struct Caso { const char* sql; QString esperado; };
    const Caso casos[] = {
        {"SELECT DES_RAZAO FROM EMPRESA WHERE COD_EMPRESA = :C", "FILIAL O'BRIEN LTDA"},
        {"SELECT COD_CIDADE FROM EMPRESA WHERE COD_EMPRESA = :C", "20"},
        {"SELECT ATIVO || MATRIZ || OFICINA_CONSERTO FROM EMPRESA WHERE COD_EMPRESA = :C", "SNN"},
        {"SELECT TIMEOUT_LOGIN || '/' || NUMERO_DAV || '/' || NUM_ULTIMA_NFE || '/' || NUM_ULTIMA_NF FROM EMPRESA WHERE COD_EMPRESA = :C", "5/0/0/0"},
        {"SELECT NFE_TIP_AMB || '' || NFE_TIP_DANFE || '' || NFE_TIP_FORMA_EMIS FROM EMPRESA WHERE COD_EMPRESA = :C", "111"},
        {"SELECT COUNT(*) FROM EMPRESA WHERE COD_EMPRESA = :C AND DES_FONE IS NULL AND DES_FAX IS NULL AND IM IS NULL AND NFE_CERT_SENHA IS NULL", "1"},
        {"SELECT MD5 FROM EMPRESA WHERE COD_EMPRESA = :C", TConfiguracao::GetMD5("44555666000181")},
        {"SELECT DES_LOCAL_ESTOQUE FROM LOCAL_ESTOQUE WHERE COD_EMPRESA = :C", "LOJA"},
        {"SELECT DES_CONTA_FINANCEIRA FROM CONTA_FINANCEIRA WHERE COD_EMPRESA = :C AND TIPO_CONTA_FINANCEIRA = 0", "CAIXA GERAL"},
        {"SELECT DES_CONTA_FINANCEIRA FROM CONTA_FINANCEIRA WHERE COD_EMPRESA = :C AND TIPO_CONTA_FINANCEIRA = 1", "CONTA BANCO PADRAO"},
        {"SELECT K.NUMERO FROM CONTA_CAIXA K JOIN EMPRESA_CONFIGURACAO E ON E.COD_CONTA_CAIXA_PADRAO = K.COD_CONTA_FINANCEIRA WHERE E.COD_EMPRESA = :C", "1"},
        {"SELECT B.COD_BANCO || ' ' || B.DES_AGENCIA || ' ' || B.DES_NUMERO_CC || ' ' || B.EXT_REMESSA || ' ' || B.COD_CIDADE FROM CONTA_BANCO B JOIN EMPRESA_CONFIGURACAO E ON E.COD_CONTA_BANCO_PADRAO = B.COD_CONTA_BANCO WHERE E.COD_EMPRESA = :C", "55 000-0 000000-0 REM 20"},
        {"SELECT COUNT(*) FROM EMPRESA_CONFIGURACAO E JOIN LOCAL_ESTOQUE L ON L.COD_LOCAL_ESTOQUE = E.COD_LOCAL_ESTOQUE AND L.COD_EMPRESA = E.COD_EMPRESA WHERE E.COD_EMPRESA = :C", "1"},
        {"SELECT ATIVA || EXIBIR_ORC || COD_TABELA_PRECO FROM EMPRESA_TABELA_PRECO WHERE COD_EMPRESA = :C", "SS1"},
        {"SELECT DES_INSTRUCAO_BOLETO FROM EMPRESA_CONFIGURACAO WHERE COD_EMPRESA = :C", "EVITE PAGAR MULTAS E JUROS"},
        {"SELECT TIPO_NOTA || '/' || NUM_MAX_PARCELAS || '/' || QTD_DIA_PRAZO || '/' || COD_TABELA_PRECO || '/' || DIAS_TOL_ATRAZO_CLIENTE || '/' || ORC_RATEAR_DESC || '/' || REALIZA_ENTREGA FROM EMPRESA_CONFIGURACAO WHERE COD_EMPRESA = :C", "1/1/30/1/0/N/N"},
        {"SELECT COUNT(*) FROM EMPRESA_CONFIGURACAO WHERE COD_EMPRESA = :C AND PER_MULTA = 0 AND PER_JURO = 0 AND QTD_TITULO_ANALISE = 10 AND SERAZA_SENHA IS NULL", "1"},
        {"SELECT BALANCA_DIGITOS_CODIGO || '' || BALANCA_DIGITOS_VALOR || BAIXA_POR_SELECAO || CONSULTA_PRODUTO FROM EMPRESA_PDV WHERE COD_EMPRESA = :C", "54S1"},
        {"SELECT COUNT(*) FROM PERMISSAO_PDV WHERE COD_EMPRESA = :C", "29"},
        {"SELECT PERMITIDO FROM PERMISSAO_PDV WHERE COD_EMPRESA = :C AND COD_PERMISSAO_PDV = 1", "S"},
        {"SELECT COUNT(*) FROM EMPRESA_CREDITO WHERE COD_EMPRESA = :C", "3"},
        {"SELECT COUNT(*) FROM FUNCIONARIO_EMPRESA WHERE COD_FUNCIONARIO = 1 AND COD_EMPRESA = :C", "1"},
    };
    // EXPECT lets the loop go on after a mismatch, and the printed SQL tells which default was
    // wrong.
    for (const Caso& k : casos)
        EXPECT_EQ(valor(k.sql, c).toString(), k.esperado) << k.sql;

    // The copies have consecutive codes after company 1's, and the key moved past them all.
    EXPECT_EQ(valor("SELECT MIN(COD_EMPRESA_CREDITO) || '-' || MAX(COD_EMPRESA_CREDITO) FROM EMPRESA_CREDITO "
                    "WHERE COD_EMPRESA = :C", c).toString(), "10-12");
    // The highest copy is 12, so a generator that had not moved on would hand out a code already
    // in use.
    EXPECT_EQ(m_db->conexao().GerarCodigo("COD_EMPRESA_CREDITO", "EMPRESA_CREDITO"), 13);
    // The store shows the new company (and the employee may use it).
    EXPECT_EQ(store().CodEmpresaAtual(), codigo);
    // This is the same store object that was opened on company 1, so creation itself must have
    // switched it to the new code.
    EXPECT_EQ(store().clntdtstConfiguracao.FieldByName("COD_EMPRESA")->AsInteger(), codigo);
    // 29 permissions were copied from company 1 only after its catalogue filled it on opening.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM PERMISSAO_PDV WHERE COD_EMPRESA = 1").toInt(), 29);
}

TEST_P(settings_Empresa, SemModelosNaEmpresaUmNadaECopiado)
{
    // This store never opens company 1, so its permission catalogue is not filled and there is
    // nothing to copy. Going through store() would fill it and break the zero count below.
    TdtmdlAjustes s(nullptr, &m_db->conexao());
    s.InserirEmpresa(dados(), 5);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM PERMISSAO_PDV WHERE COD_EMPRESA = 5").toInt(), 0);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM EMPRESA_CREDITO WHERE COD_EMPRESA = 5").toInt(), 0);
    // The point-of-sale row does not depend on company 1's rows, so it is written even with
    // nothing to copy.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM EMPRESA_PDV WHERE COD_EMPRESA = 5").toInt(), 1);
}

TEST_P(settings_Empresa, FalhaNoMeioDesfazAEmpresaInteira)
{
    // Without these rows the permission and credit counts below would be zero even if nothing had
    // been rolled back.
    modelosDaEmpresaUm();
    // The link of the creator, the last row written, clashes with one already there.
    exec("INSERT INTO FUNCIONARIO_EMPRESA (COD_FUNCIONARIO, COD_EMPRESA) VALUES (1, 5)");
    TdtmdlAjustes s(nullptr, &m_db->conexao());
    // The code is passed in rather than generated, because the clashing link had to be planted for
    // company 5 beforehand.
    EXPECT_THROW(s.InserirEmpresa(dados(), 5), EDatabaseError);
    // FUNCIONARIO_EMPRESA is left out of the list, since the planted link for company 5 was there
    // before the call and stays.
    for (const char* tabela : {"EMPRESA", "LOCAL_ESTOQUE", "CONTA_FINANCEIRA", "EMPRESA_TABELA_PRECO",
                               "EMPRESA_CONFIGURACAO", "EMPRESA_PDV", "PERMISSAO_PDV", "EMPRESA_CREDITO"})
        EXPECT_EQ(valor(QString("SELECT COUNT(*) FROM %1 WHERE COD_EMPRESA = 5").arg(tabela)).toInt(), 0) << tabela;
    // Counted without a company filter: the fixture creates no cash account, so any row here would
    // be a leftover of the failed creation.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONTA_CAIXA").toInt(), 0);
    // A transaction left open would swallow later work on this session, so the failure must also
    // end it.
    EXPECT_FALSE(m_db->session().InTransaction());
}

TEST_P(settings_Empresa, DadosObrigatoriosEOrigemDosDados)
{
    RDadosEmpresa d = dados();
    // A trade name made only of a space counts as missing. The call must throw before leaving a
    // row, so the fixture's company remains the only one.
    d.Fantasia = " ";
    EXPECT_THROW(store().InicializarEmpresa(d), EVistroError);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM EMPRESA").toInt(), 1);

    // No source of company data, or a source that gives none: -1 and nothing written.
    EXPECT_EQ(store().InicializarEmpresa(), -1);
    store().OnObterDadosEmpresa = [] { return std::optional<RDadosEmpresa>(); };
    EXPECT_EQ(store().InicializarEmpresa(), -1);
    // With a source that delivers data, the call without arguments creates the company. The total
    // of 2 is the fixture's company plus this one, which also shows that the earlier refused calls
    // wrote nothing.
    store().OnObterDadosEmpresa = [this] { return std::optional<RDadosEmpresa>(dados()); };
    EXPECT_GT(store().InicializarEmpresa(), 1);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM EMPRESA").toInt(), 2);
}

TEST_P(settings_Empresa, ValoresVaziosViramNulo)
{
    struct Caso { QVariant obtido, esperado; };
    // Only wholly blank text turns into null; the text " a " keeps its surrounding spaces, so
    // nothing is trimmed. For integers only 0 becomes null, while -3 passes unchanged.
    const Caso casos[] = {
        {TdtmdlAjustes::ValidaString(""), QVariant()},
        {TdtmdlAjustes::ValidaString("   "), QVariant()},
        {TdtmdlAjustes::ValidaString("D'Ávila"), QString::fromUtf8("D'Ávila")},
        {TdtmdlAjustes::ValidaString(" a "), QString(" a ")},
        {TdtmdlAjustes::ValidarInteiro(0), QVariant()},
        {TdtmdlAjustes::ValidarInteiro(-3), -3},
        {TdtmdlAjustes::ValidarInteiro(42), 42},
    };
    for (const Caso& k : casos) {
        // Nullness is compared separately because a null QVariant also converts to an empty
        // string, so the text comparison alone could not tell null from empty.
        EXPECT_EQ(k.obtido.isNull(), k.esperado.isNull());
        EXPECT_EQ(k.obtido.toString(), k.esperado.toString());
    }
}

TEST_P(settings_Empresa, CidadePeloCodigoIbge)
{
    const RCidade rio = store().RetornaCidade(3304557);
    EXPECT_EQ(rio.CodCidade, 20);
    EXPECT_EQ(rio.UF, "RJ");
    EXPECT_EQ(rio.DesCidade, "RIO DE JANEIRO");
    // No seeded city has IBGE code 1. An unknown code gives a record with code 0 and empty texts
    // instead of an exception, so callers have to check CodCidade.
    const RCidade nenhuma = store().RetornaCidade(1);
    EXPECT_EQ(nenhuma.CodCidade, 0);
    EXPECT_TRUE(nenhuma.UF.isEmpty() && nenhuma.DesCidade.isEmpty());
}

TEST_P(settings_Empresa, SincronizarPrecoTocaAsLinhasSemMudarValores)
{
    criarEmpresa(2, "LOJA DOIS");
    // Two prices belong to company 2 and one to company 1, so the counts below show both that
    // every row of the chosen company is touched and that the other company is left alone. 39.9
    // and 0.1 have no exact binary form, which would expose a value altered on its way through.
    exec("INSERT INTO PRODUTO_SERVICO_ETP (COD_PRODUTO_SERVICO, COD_EMPRESA, COD_TABELA_PRECO, VALOR) "
         "VALUES (1, 2, 1, 39.9), (2, 2, 1, 0.1), (1, 1, 1, 5)");
    // An update that leaves the price as it was cannot be seen in the price table itself, so a
    // trigger logs one row here for each row updated.
    exec("CREATE TABLE TOQUE (COD_EMPRESA INTEGER, VALOR NUMERIC(18,4))");
    if (m_db->backend() == testsupport::Backend::SQLite)
        exec("CREATE TRIGGER TR_TOQUE AFTER UPDATE ON PRODUTO_SERVICO_ETP BEGIN "
             "INSERT INTO TOQUE VALUES (NEW.COD_EMPRESA, NEW.VALOR); END");
    else {
        // PostgreSQL triggers call a function, whereas SQLite takes the statements in the trigger
        // body.
        exec("CREATE FUNCTION tr_toque() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
             "INSERT INTO TOQUE VALUES (NEW.COD_EMPRESA, NEW.VALOR); RETURN NEW; END $$");
        // FOR EACH ROW is needed: PostgreSQL defaults to one firing per statement, which would log
        // once instead of twice and have no NEW row to read.
        exec("CREATE TRIGGER TR_TOQUE AFTER UPDATE ON PRODUTO_SERVICO_ETP FOR EACH ROW EXECUTE FUNCTION tr_toque()");
    }
    store().SincronizarPrecoLoja(2);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM TOQUE WHERE COD_EMPRESA = 2").toInt(), 2);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM TOQUE WHERE COD_EMPRESA = 1").toInt(), 0);
    EXPECT_EQ(valor("SELECT VALOR FROM PRODUTO_SERVICO_ETP WHERE COD_PRODUTO_SERVICO = 1 AND COD_EMPRESA = 2").toDouble(), 39.9);
    // Product 2 exists only for company 2, so no company filter is needed.
    EXPECT_EQ(valor("SELECT VALOR FROM PRODUTO_SERVICO_ETP WHERE COD_PRODUTO_SERVICO = 2").toDouble(), 0.1);
    // Company 0 is refused with an exception rather than treated as an update that matches no
    // rows.
    EXPECT_THROW(store().SincronizarPrecoLoja(0), EVistroError);
}

} // namespace

// GoogleTest runs TEST_P cases only for suites that are instantiated with parameters, so another
// suite added here would need its own instantiation.
VISTRO_BANCOS(settings_Empresa);
