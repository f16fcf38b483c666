/*
 * Runs the connection layer against real databases: key generation, nested transactions, error
 * reporting, field lookup and the SQL functions that both backends must offer with equal results.
 * The parameterised tests get a fresh database each and run once per available backend, so the
 * numbers they expect start from empty tables. The demo data is then checked with the same
 * validators, and the script splitter and the CEP cleaner are tested without a database. The
 * contest between processes also needs the helper program beside the test executable.
 */
#include "host/connection/Conexao.h"
#include "host/connection/FuncoesBanco.h"
#include "host/data/Exceptions.h"
#include "host/util/Senha.h"
#include "host/util/Validators.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestSupport.h"
#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>
#include <set>

using testsupport::Backend;
using testsupport::TestDatabase;

// Member initialisation can already read the parameter, because GoogleTest sets it before it
// constructs the fixture.
class Conexao : public ::testing::TestWithParam<Backend> {
protected:
    // Comparing results as text avoids the different numeric types the two drivers return; a null
    // reads as empty text.
    QString texto(const QString& sql, const QVariantMap& valores = {})
    {
        return db.session().Scalar(sql, valores).toString();
    }
    TestDatabase db{false, GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Bancos, Conexao, ::testing::ValuesIn(testsupport::backends()),
                         [](const auto& i) { return testsupport::backendName(i.param); });

TEST_P(Conexao, GerarCodigoContinuaPorChaveIndependente)
{
    // Each key has its own counter, so drawing for the item key does not disturb the sequence 1,
    // 2, 3 of the movement key.
    EXPECT_EQ(db.conexao().GerarCodigo("COD_MOVIMENTO"), 1);
    EXPECT_EQ(db.conexao().GerarCodigo("COD_MOVIMENTO"), 2);
    EXPECT_EQ(db.conexao().GerarCodigo("COD_MOVIMENTO_ITEM"), 1);
    EXPECT_EQ(db.conexao().GerarCodigo("COD_MOVIMENTO"), 3);
    // The table overload starts after the rows already there.
    db.conexao().ExecutarComando("INSERT INTO LOCAL_ESTOQUE (COD_LOCAL_ESTOQUE, COD_EMPRESA, DES_LOCAL_ESTOQUE) "
                                 "VALUES (41, 1, 'A')");
    // The highest existing code is 41, so the first draw gives 42; the second gives 43 although no
    // row with 42 was inserted, so draws are remembered apart from the table.
    EXPECT_EQ(db.conexao().GerarCodigo("COD_LOCAL_ESTOQUE", "LOCAL_ESTOQUE"), 42);
    EXPECT_EQ(db.conexao().GerarCodigo("COD_LOCAL_ESTOQUE", "LOCAL_ESTOQUE"), 43);
    // The table name becomes part of the SQL text and cannot be bound as a value, so anything but
    // a plain name must be refused. A blank key is refused as well.
    EXPECT_THROW(db.conexao().GerarCodigo("COD_X", "LOCAL_ESTOQUE; DROP TABLE NFE"), EVistroError);
    EXPECT_THROW(db.conexao().GerarCodigo("  "), EVistroError);
}

TEST_P(Conexao, GerarCodigoDuasConexoesNaoRepetem)
{
    // Alternating between two connections shows up any number range cached in one of them: the
    // other would repeat a number or leave a gap.
    auto outra = db.abrirOutra();
    std::set<int> vistos;
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(vistos.insert(db.conexao().GerarCodigo("COD_MOVIMENTO")).second);
        EXPECT_TRUE(vistos.insert(outra->GerarCodigo("COD_MOVIMENTO")).second);
    }
    // The hundred draws all differ, and the largest being 100 shows that none was skipped.
    EXPECT_EQ(*vistos.rbegin(), 100);
}

TEST_P(Conexao, GerarCodigoDisputadoPorProcessos)
{
    // Built beside the test program.
    const QString helper = QCoreApplication::applicationDirPath() + "/conn_keygen_helper";
    constexpr int processos = 4, porProcesso = 150;
    // All helpers are started before any is waited for, so their draws overlap and compete for the
    // same counter.
    std::vector<std::unique_ptr<QProcess>> ps;
    for (int i = 0; i < processos; ++i) {
        auto p = std::make_unique<QProcess>();
        // Half of them take the first draw's road through the table overload.
        QStringList args{db.opcoesTexto(), "COD_COMISSAO", QString::number(porProcesso)};
        // Processes 1 and 3 name the table and 0 and 2 do not, so both overloads must agree on one
        // counter.
        if (i % 2)
            args << "COMISSAO";
        p->start(helper, args);
        ASSERT_TRUE(p->waitForStarted()) << helper.toStdString();
        ps.push_back(std::move(p));
    }
    std::set<int> vistos;
    int total = 0;
    for (auto& p : ps) {
        ASSERT_TRUE(p->waitForFinished(120000));
        // The helper's error output becomes the failure message, as a child that died early would
        // otherwise show up just as missing numbers.
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        for (const QByteArray& linha : p->readAllStandardOutput().split('\n')) {
            // Splitting after the final line break leaves an empty last piece, which would
            // otherwise count as the number 0.
            if (linha.trimmed().isEmpty())
                continue;
            ++total;
            EXPECT_TRUE(vistos.insert(linha.toInt()).second) << "repeated " << linha.toStdString();
        }
    }
    // 4 processes times 150 draws make 600 numbers. Being all different, with 1 as the smallest
    // and 600 as the largest, they are exactly 1 to 600 without a gap.
    EXPECT_EQ(total, processos * porProcesso);
    EXPECT_EQ(*vistos.begin(), 1);
    EXPECT_EQ(*vistos.rbegin(), processos * porProcesso);
}

TEST_P(Conexao, TransacoesAninhadas)
{
    auto& c = db.conexao();
    // Binds the code as a value, so the same statement serves each step of the test.
    auto inserir = [&](int cod) {
        c.ExecutarComando("INSERT INTO BANCO (COD_BANCO, DES_BANCO) VALUES (:C, 'B')", true, {{"C", cod}});
    };
    auto existe = [&](int cod) { return texto("SELECT COUNT(*) FROM BANCO WHERE COD_BANCO = :C", {{"C", cod}}) == "1"; };

    // Two begins need two commits; both rows must be there once the outer one has finished.
    c.IniciarTransacao();
    inserir(1);
    c.IniciarTransacao();
    inserir(2);
    c.ConfirmarTransacao();
    c.ConfirmarTransacao();
    EXPECT_TRUE(existe(1));
    EXPECT_TRUE(existe(2));

    // An inner rollback undoes the whole transaction: the outer commit cannot report success.
    c.IniciarTransacao();
    inserir(3);
    c.IniciarTransacao();
    inserir(4);
    c.CancelarTransacao();
    // The inner cancel has already undone row 3 along with row 4, so the outer commit has nothing
    // left to confirm and must throw.
    EXPECT_THROW(c.ConfirmarTransacao(), EDatabaseError);
    EXPECT_FALSE(existe(3));
    EXPECT_FALSE(existe(4));

    // The framework names on the connection itself.
    c.adcnctnConexao().BeginTrans();
    inserir(5);
    c.adcnctnConexao().RollbackTrans();
    EXPECT_FALSE(existe(5));
    // After the rollback the nesting count must be back at zero, or the next transaction would
    // start as an inner one.
    EXPECT_FALSE(c.adcnctnConexao().InTransaction());
}

TEST_P(Conexao, ComandoComFalhaLevantaMensagemDoBanco)
{
    try {
        db.conexao().ExecutarComando("INSERT INTO TABELA_QUE_NAO_EXISTE (A) VALUES (1)");
        // Reached when no exception came; without it the test would pass silently.
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        // PostgreSQL folds unquoted names to lower case in its messages, so the comparison ignores
        // case.
        EXPECT_TRUE(e.message().contains("TABELA_QUE_NAO_EXISTE", Qt::CaseInsensitive)) << e.what();
    }
    // Nothing half-written: a failing row in a bound insert leaves the table as it was.
    db.conexao().ExecutarComando("INSERT INTO BANCO (COD_BANCO, DES_BANCO) VALUES (1, 'A')");
    // Code 1 is already taken, so the insert breaks the key and the first row must keep its text
    // 'A'.
    EXPECT_THROW(db.conexao().ExecutarComando("INSERT INTO BANCO (COD_BANCO, DES_BANCO) VALUES (:C, 'B')",
                                              true, {{"C", 1}}),
                 EDatabaseError);
    EXPECT_EQ(texto("SELECT DES_BANCO FROM BANCO WHERE COD_BANCO = 1"), "A");

    // A batch runs every statement, or none when one fails.
    db.conexao().ExecutarComando("UPDATE BANCO SET DES_BANCO = 'X'; INSERT INTO BANCO (COD_BANCO, DES_BANCO) VALUES (2, 'B')");
    // The update turned row 1 into 'X' before the insert added row 2 as 'B', so both rows match.
    EXPECT_EQ(texto("SELECT COUNT(*) FROM BANCO WHERE DES_BANCO IN ('X', 'B')"), "2");
    // The update succeeds on its own and the insert then fails on the repeated code 2. Finding no
    // 'Y' afterwards proves that the update was undone too.
    EXPECT_THROW(db.conexao().ExecutarComando("UPDATE BANCO SET DES_BANCO = 'Y'; INSERT INTO BANCO (COD_BANCO, DES_BANCO) VALUES (2, 'C')"),
                 EDatabaseError);
    EXPECT_EQ(texto("SELECT COUNT(*) FROM BANCO WHERE DES_BANCO = 'Y'"), "0");
}

TEST_P(Conexao, GetValueField)
{
    auto& c = db.conexao();
    c.ExecutarComando("INSERT INTO PESSOA (COD_PESSOA, DES_NOME, CPF_CNPJ) VALUES (7, 'ANA D''ÁVILA', '123')");
    c.ExecutarComando("INSERT INTO NCM (COD_NCM, PER_TRIB) VALUES ('0101', 12.5)");
    // A missing row and a null field both give empty text, so a caller cannot tell them apart from
    // this result. The quote-filled key finds nothing because it is bound as a value.
    struct Caso { QString tabela, chave, campo; QVariant valor; QString esperado; };
    const Caso casos[] = {
        {"PESSOA", "COD_PESSOA", "DES_NOME", 7, "ANA D'ÁVILA"},
        {"PESSOA", "COD_PESSOA", "DES_NOME", 8, ""},
        {"PESSOA", "COD_PESSOA", "DES_FANTASIA", 7, ""},          // null
        {"PESSOA", "CPF_CNPJ", "COD_PESSOA", QString("123"), "7"},
        {"PESSOA", "CPF_CNPJ", "COD_PESSOA", QString("' OR '1'='1"), ""}, // stays a value
        {"NCM", "COD_NCM", "PER_TRIB", QString("0101"), "12.5"},  // same text on both databases
    };
    for (const Caso& k : casos) {
        // The variant's type picks the overload, so integer and text keys are both exercised.
        const QString r = k.valor.typeId() == QMetaType::Int
            ? c.getValueField(k.tabela, k.chave, k.campo, k.valor.toInt())
            : c.getValueField(k.tabela, k.chave, k.campo, k.valor.toString());
        EXPECT_EQ(r, k.esperado) << k.campo.toStdString() << " " << k.valor.toString().toStdString();
    }
    // Table and field names go into the SQL text, so each must be a plain name. The count below
    // confirms that the refused calls left the row in place.
    EXPECT_THROW(c.getValueField("PESSOA; DELETE FROM PESSOA", "COD_PESSOA", "DES_NOME", 7), EVistroError);
    EXPECT_THROW(c.getValueField("PESSOA", "COD_PESSOA", "DES_NOME FROM PESSOA --", 7), EVistroError);
    EXPECT_EQ(texto("SELECT COUNT(*) FROM PESSOA"), "1");
}

TEST_P(Conexao, FuncoesDoBanco)
{
    auto& c = db.conexao();
    c.ExecutarComando("INSERT INTO NCM (COD_NCM, PER_TRIB) VALUES ('61091000', 31.45)");
    c.ExecutarComando("INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, DES_PRODUTO, DES_NCM) VALUES "
                      "(1, 'A', '61091000'), (2, 'B', NULL), (3, 'C', '99999999')");
    c.ExecutarComando("INSERT INTO FORMA_PAGAMENTO (COD_FORMA_PAGAMENTO, DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO) "
                      "VALUES (1, 'DINHEIRO', 0), (2, 'BOLETO', 1)");
    // The payments added next give each movement its case: 1 has 100 in cash and 200 on credit out
    // of 300, 2 has a zero total, 3 has 150 on credit against a total of 100, and 4 has 30 on
    // credit out of 90.
    c.ExecutarComando("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, VAL_MOVIMENTO) VALUES "
                      "(1, 1, 300), (2, 1, 0), (3, 1, 100), (4, 1, 90)");
    c.ExecutarComando("INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO, COD_FORMA_PAGAMENTO, VALOR) "
                      "VALUES (1, 1, 1, 100), (2, 1, 2, 100), (3, 1, 2, 100), (4, 3, 2, 150), (5, 4, 2, 30)");

    // The argument is a variant so that one table can hold text, integers and null.
    struct Caso { const char* sql; QVariant arg; double esperado; };
    // Repeated digits such as 00000000000000 and 11111111111 satisfy the check-digit sums and must
    // still be refused. 12345678909 is valid because its sums 210 and 255 give the digits 0 and 9,
    // so the same number ending in 00 fails.
    const Caso casos[] = {
        {"SELECT cnpj_valido(:A)", "11.222.333/0001-81", 1},
        {"SELECT cnpj_valido(:A)", "11222333000181", 1},
        {"SELECT cnpj_valido(:A)", "11222333000182", 0},
        {"SELECT cnpj_valido(:A)", "00000000000000", 0},
        {"SELECT cnpj_valido(:A)", "1122233300018", 0},
        {"SELECT cnpj_valido(:A)", "11a22333000181", 0},
        {"SELECT cnpj_valido(:A)", QVariant(), 0},
        {"SELECT cpf_valido(:A)", "123.456.789-09", 1},
        {"SELECT cpf_valido(:A)", "98765432100", 1},
        {"SELECT cpf_valido(:A)", "12345678900", 0},
        {"SELECT cpf_valido(:A)", "11111111111", 0},
        {"SELECT cpf_valido(:A)", "", 0},
        {"SELECT CEPVALIDO('SP', :A)", "01310-100", 1},
        {"SELECT CEPVALIDO('sp', :A)", "13010000", 1},
        {"SELECT CEPVALIDO('RJ', :A)", "01310-100", 0},       // another state's range
        {"SELECT CEPVALIDO('SP', :A)", "0131-0100", 1},        // punctuation anywhere
        {"SELECT CEPVALIDO('SP', :A)", "1310-100", 0},         // seven digits
        {"SELECT CEPVALIDO('SP', :A)", "01310-10A", 0},
        {"SELECT CEPVALIDO('AM', :A)", "69400-000", 1},        // a state with two ranges
        {"SELECT CEPVALIDO(NULL, :A)", "01310-100", 0},
        {"SELECT getibpTax(:A)", 1, 31.45},
        {"SELECT getibpTax(:A)", 2, 0},                         // no NCM
        {"SELECT getibpTax(:A)", 3, 0},                         // NCM without a row
        {"SELECT getibpTax(:A)", 99, 0},                        // no product
        {"SELECT getPerAprazoMovimento(:A)", 1, 66.67},         // 200 of 300
        {"SELECT getPerAvistaMovimento(:A)", 1, 33.33},
        {"SELECT getPerAprazoMovimento(:A)", 2, 0},             // no total
        {"SELECT getPerAvistaMovimento(:A)", 2, 100},
        {"SELECT getPerAprazoMovimento(:A)", 3, 100},           // more than the total is kept at 100
        {"SELECT getPerAprazoMovimento(:A)", 4, 33.33},
        {"SELECT getPerAvistaMovimento(:A)", 99, 100},          // unknown movement
    };
    for (const Caso& k : casos) {
        const QVariant v = db.session().Scalar(k.sql, {{"A", k.arg}});
        // The tolerance is far below a cent, so the functions must round to two places themselves:
        // 200 of 300 is 66.666..., which would miss 66.67 by about 0.003.
        EXPECT_NEAR(v.toDouble(), k.esperado, 1e-9) << k.sql << " " << k.arg.toString().toStdString();
    }
    // The functions read the caller's own uncommitted rows.
    c.IniciarTransacao();
    c.ExecutarComando("UPDATE NCM SET PER_TRIB = 10 WHERE COD_NCM = '61091000'");
    EXPECT_NEAR(db.session().Scalar("SELECT getibpTax(1)").toDouble(), 10, 1e-9);
    // Cancelling restores the old rate, so the next reading must be 31.45 again and not a
    // remembered 10.
    c.CancelarTransacao();
    EXPECT_NEAR(db.session().Scalar("SELECT getibpTax(1)").toDouble(), 31.45, 1e-9);
}

TEST_P(Conexao, FuncoesRegistradasEmTodaConexao)
{
    // SQLite holds functions written in the program per connection, so each new connection has to
    // register them; on PostgreSQL it has to look in the test's own schema.
    auto outra = db.abrirOutra();
    EXPECT_EQ(outra->adcnctnConexao().Scalar("SELECT cpf_valido('12345678909')").toInt(), 1);
}

TEST_P(Conexao, BancoSemTabelasGanhaEsquemaUmaVez)
{
    EXPECT_FALSE(db.conexao().BancoVazio());
    // Opening again does not run the schema a second time (it would fail on existing tables).
    auto outra = db.abrirOutra();
    // This row is there although no demo data was asked for, so it comes with the schema; a count
    // of 1 shows that it was inserted once.
    EXPECT_EQ(outra->adcnctnConexao().Scalar("SELECT COUNT(*) FROM PLANO_PARCELAMENTO WHERE COD_PLANO_PARCELAMENTO = -1").toInt(), 1);
}

// The demo data, checked by the rules the system applies to them.
TEST(DadosDemonstracao, ValidosPelasRegrasDoSistema)
{
    // Loops over the backends itself because this is a plain test; the trace adds the backend's
    // name to any failure message.
    for (Backend b : testsupport::backends()) {
        SCOPED_TRACE(testsupport::backendName(b));
        TestDatabase db(true, b);
        auto& s = db.session();
        EXPECT_EQ(s.Scalar("SELECT COUNT(*) FROM EMPRESA").toInt(), 1);
        EXPECT_EQ(s.Scalar("SELECT cnpj_valido(DES_CNPJ) FROM EMPRESA").toInt(), 1);
        EXPECT_EQ(s.Scalar("SELECT CEPVALIDO(C.UF, E.DES_CEP) FROM EMPRESA E JOIN CIDADE C ON C.COD_CIDADE = E.COD_CIDADE").toInt(), 1);
        EXPECT_EQ(s.Scalar("SELECT C.UF FROM EMPRESA E JOIN CIDADE C ON C.COD_CIDADE = E.COD_CIDADE").toString(), "SP");
        EXPECT_TRUE(Util::TValidaIE::ValidarIE(s.Scalar("SELECT IE FROM EMPRESA").toString(), "SP"));

        struct Pessoa { int tipo; QString doc, ie, uf, cep; };
        std::vector<Pessoa> pessoas;
        {
            // The inner joins keep only people who are clients and have a city, since the state
            // from the city is needed to check the IE and the CEP. The rows are copied out so that
            // the query is closed before the loop runs others on the same connection.
            QSqlQuery p = s.Exec("SELECT P.TIPO, P.CPF_CNPJ, P.IE, C.UF, P.CEP FROM PESSOA P "
                                 "JOIN CLIENTE CL ON CL.COD_CLIENTE = P.COD_PESSOA "
                                 "JOIN CIDADE C ON C.COD_CIDADE = P.COD_CIDADE");
            while (p.next())
                pessoas.push_back({p.value(0).toInt(), p.value(1).toString(), p.value(2).toString(),
                                   p.value(3).toString(), p.value(4).toString()});
        }
        std::set<QString> ufs;
        std::set<int> tipos;
        for (const Pessoa& p : pessoas) {
            tipos.insert(p.tipo);
            ufs.insert(p.uf);
            // Type 0 is checked as a CPF and any other type as a CNPJ; the comparison of types
            // below admits just 0 and 1.
            EXPECT_TRUE(p.tipo == 0 ? Util::ValidaCPF(p.doc) : Util::ValidaCNPJ(p.doc)) << p.doc.toStdString();
            // An empty IE is accepted; one that is filled in must fit the rules of the person's
            // own state.
            if (!p.ie.isEmpty())
                EXPECT_TRUE(Util::TValidaIE::ValidarIE(p.ie, p.uf)) << p.ie.toStdString();
            EXPECT_EQ(s.Scalar("SELECT CEPVALIDO(:U, :C)", {{"U", p.uf}, {"C", p.cep}}).toInt(), 1) << p.cep.toStdString();
        }
        // Guards against an empty or one-sided sample: both types must occur, and more than one
        // state, or the loop above would prove little.
        EXPECT_EQ(tipos, (std::set<int>{0, 1}));
        EXPECT_GT(ufs.size(), 1u);

        // Every product has its configuration for the company.
        EXPECT_EQ(s.Scalar("SELECT COUNT(*) FROM PRODUTO_SERVICO P WHERE NOT EXISTS (SELECT 1 FROM "
                           "PRODUTO_SERVICO_CONFIG C WHERE C.COD_PRODUTO_SERVICO = P.COD_PRODUTO_SERVICO "
                           "AND C.COD_EMPRESA = 1)").toInt(), 0);
        EXPECT_EQ(s.Scalar("SELECT COUNT(*) FROM SERIE_NF WHERE COD_EMPRESA = 1 AND COD_TDF = 30 AND PADRAO = 'S'").toInt(), 1);
        EXPECT_EQ(s.Scalar("SELECT DES_PLANO_PARCELAMENTO FROM PLANO_PARCELAMENTO WHERE COD_PLANO_PARCELAMENTO = -1").toString(),
                  "Personalizado");

        {
            QSqlQuery u = s.Exec("SELECT SENHA_SALT, SENHA_HASH, SUPERVISOR FROM USUARIO WHERE LOGIN = 'admin'");
            // Stops the test here if the user is missing, because the values below can be read
            // only while the query stands on a row.
            ASSERT_TRUE(u.next());
            EXPECT_TRUE(Util::ConferirSenha("admin", u.value(0).toString(), u.value(1).toString()));
            // The password is case-sensitive, so the capital letter must make it fail.
            EXPECT_FALSE(Util::ConferirSenha("Admin", u.value(0).toString(), u.value(1).toString()));
            EXPECT_EQ(u.value(2).toString(), "S");
        }

        // Keys drawn after the demo rows do not collide with them.
        EXPECT_EQ(db.conexao().GerarCodigo("COD_EMPRESA"), 2);
        // An untouched key starts at 1, so drawing 2 shows that the demo's existing row was taken
        // into account.
        EXPECT_EQ(db.conexao().GerarCodigo("COD_SERIE_NF"), 2);
    }
}

TEST(DividirScript, RespeitaAspasComentariosECorpos)
{
    // Semicolons appear here inside a literal, a literal with a doubled quote, both kinds of
    // comment and a $$ body. Splitting at any of these would cut a statement in two.
    const QString script =
        "CREATE TABLE A (X VARCHAR(10) DEFAULT ';');\n"
        "-- a comment; with a semicolon\n"
        "INSERT INTO A VALUES ('it''s; fine');\n"
        "/* block; comment */\n"
        "CREATE FUNCTION f() RETURNS INT LANGUAGE plpgsql AS $$ BEGIN RETURN 1; END $$;\n"
        "-- only a comment at the end;\n";
    const QStringList c = DividirScript(script);
    // Three statements are expected because the closing comment yields none. Stopping on a wrong
    // count also keeps the indexing below within range.
    ASSERT_EQ(c.size(), 3);
    // The text ends at the bracket, so the separating semicolon is not part of the returned
    // statement.
    EXPECT_TRUE(c[0].endsWith("DEFAULT ';')"));
    EXPECT_TRUE(c[1].contains("'it''s; fine'"));
    EXPECT_TRUE(c[2].contains("RETURN 1; END $$"));
}

TEST(DigitosCEP, Formatos)
{
    // Spaces, dots and hyphens are dropped and exactly eight digits must remain. A slash, or seven
    // digits as in the last case, gives empty text instead of a partial number.
    EXPECT_EQ(DigitosCEP("01310-100"), "01310100");
    EXPECT_EQ(DigitosCEP(" 01.310-100 "), "01310100");
    EXPECT_EQ(DigitosCEP("01310/100"), "");
    EXPECT_EQ(DigitosCEP("0131010"), "");
}
