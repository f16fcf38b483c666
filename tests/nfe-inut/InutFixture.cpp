/*
 * Gives each voiding test its own database, scripted dialogs, data folder and voiding module, plus
 * helpers that insert rows, count them and read stored documents. SetUp runs the base fixture
 * first, because the module's settings need the port of the simulator, and then CriarBanco builds
 * the database and the module as a pair. A test may call CriarBanco again to replace both on
 * another backend. Two clients talk to the same simulator: the module under test and the base
 * fixture's own component, which inutilizarNoSimulador uses to void numbers behind the module's
 * back.
 */
#include "tests/nfe-inut/InutFixture.h"

#include "host/config/Configuracao.h"
#include "tests/common/TestPki.h"


void InutTest::SetUp()
{
    SefazTest::SetUp();
    // The variable belongs to the whole process, so its former value is kept for TearDown to put
    // back.
    dadosAnterior = qgetenv("VISTRO_DATA_DIR");
    qputenv("VISTRO_DATA_DIR", dados.path().toUtf8());
    dialogs = std::make_shared<Util::ScriptedDialogs>();
    dialogs->SetAnswerOkMessages(true);
    escopo = std::make_unique<Util::ScopedDialogs>(dialogs);
    // The configuration is a singleton that outlives the test. It is cleared here and again in
    // TearDown, and company 1 must match the row CriarBanco inserts.
    TConfiguracao::GetInstance().Limpar();
    TConfiguracao::GetInstance().CodEmpresa = 1;
    CriarBanco(Banco());
}

void InutTest::TearDown()
{
    inu.reset();
    db.reset();
    escopo.reset();
    TConfiguracao::GetInstance().Limpar();
    // qgetenv returns an empty array both for an unset and for an empty variable, so either one
    // ends up unset.
    if (dadosAnterior.isEmpty())
        qunsetenv("VISTRO_DATA_DIR");
    else
        qputenv("VISTRO_DATA_DIR", dadosAnterior);
}

void InutTest::CriarBanco(testsupport::Backend aBackend)
{
    // The module was built with a pointer to the database's connection, so it has to go before the
    // database does.
    inu.reset();
    db.reset();
    db = std::make_unique<testsupport::TestDatabase>(false, aBackend);
    const testsupport::TestPki& pki = testsupport::testPki();
    exec("INSERT INTO CIDADE (COD_CIDADE, DES_CIDADE, UF, COD_CIDADE_IBGE) VALUES (1, 'SÃO PAULO', 'SP', 3550308)");
    // Company 1's CNPJ is stored with its punctuation: 11222333000181 would become
    // 11.222.333/0001-81. Company 2 has no certificate and only supplies notes that must not count
    // for company 1.
    exec("INSERT INTO EMPRESA (COD_EMPRESA, COD_CIDADE, DES_RAZAO, DES_FANTASIA, DES_CNPJ, NFE_TIP_AMB, "
         "NFE_TIP_FORMA_EMIS, NFE_CERT_NUMERO, NFE_CERT_SENHA) VALUES "
         "(1, 1, 'EMPRESA TESTE LTDA', 'EMPRESA TESTE', :CNPJ, 2, 1, :SERIE, :SENHA), "
         "(2, 1, 'OUTRA LTDA', 'OUTRA', '11444777000161', 2, 1, NULL, NULL)",
         {{"CNPJ", pki.clientCnpj.left(2) + "." + pki.clientCnpj.mid(2, 3) + "." + pki.clientCnpj.mid(5, 3) + "/"
                       + pki.clientCnpj.mid(8, 4) + "-" + pki.clientCnpj.mid(12)},
          {"SERIE", pki.clientSerial},
          {"SENHA", pki.clientPassword}});
    // For company 1 the row code equals the series number, and code 3 is series 1 of company 2.
    // The helper nota depends on both.
    exec("INSERT INTO SERIE_NF (COD_SERIE_NF, COD_EMPRESA, SERIE) VALUES (1, 1, 1), (2, 1, 2), (3, 2, 1)");

    inu = std::make_unique<TdtmdlNfeInutiliza>(nullptr, &db->conexao());
    NFeComponentSettings& c = inu->acbrnfNfe.configuracoes();
    // Only the settings copied below come from the simulator's set; the others stay as the
    // module's constructor left them.
    const NFeComponentSettings teste = sefaztest::Configuracoes(sim->porta());
    c.pastaCertificados = teste.pastaCertificados;
    c.pastaSchemas = teste.pastaSchemas;
    c.cadeiaCA = teste.cadeiaCA;
    c.urlServico = teste.urlServico;
    c.timeoutConexaoMs = teste.timeoutConexaoMs;
    c.timeoutMs = teste.timeoutMs;
}

void InutTest::exec(const QString& sql, const QVariantMap& valores)
{
    db->session().Exec(sql, valores);
}

int InutTest::contar(const QString& tabela, const QString& onde)
{
    return db->session().Scalar(QString("SELECT COUNT(*) FROM %1 WHERE %2").arg(tabela, onde)).toInt();
}

void InutTest::nota(int numero, int status, int serie, const QDateTime& emissao, int empresa, int indEmit)
{
    const int cod = proximoMovimento++;
    // Company 2 has a single series row, so the series argument is ignored for it.
    const int codSerie = empresa == 2 ? 3 : serie;
    // The number is stored as text padded to five digits, so 7 becomes 00007. An invalid date, the
    // default argument, means today at 10:00.
    exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, NUMERO_DOC, STATUS, DATA_EMISSAO, COD_TDF, IND_EMIT) "
         "VALUES (:C, :E, :N, :S, :D, 30, :I)",
         {{"C", cod}, {"E", empresa}, {"N", QString("%1").arg(numero, 5, 10, QChar('0'))}, {"S", status},
          {"D", emissao.isValid() ? emissao : hoje()}, {"I", indEmit}});
    exec("INSERT INTO NFE (COD_MOVIMENTO, COD_SERIE_NF) VALUES (:C, :S)", {{"C", cod}, {"S", codSerie}});
}

void InutTest::registrada(int numero, int serie, bool arquivada)
{
    // The group code comes from the number alone, so a number can be archived in one series only
    // per database.
    const int grupo = 900 + numero;
    if (arquivada)
        exec("INSERT INTO GPR_DOCUMENTO (COD_GPR_DOCUMENTO) VALUES (:G)", {{"G", grupo}});
    // The record's code mixes number and series: number 2 of series 1 gets 602. Codes stay
    // distinct while the numbers are below 100.
    exec("INSERT INTO NFE_INUTILIZACAO (COD_NFE_INUTILIZACAO, COD_EMPRESA, NUMERO, SERIE, TIPO_DOC, STATUS, "
         "COD_GPR_DOCUMENTO, DATA) VALUES (:C, 1, :N, :S, 55, 0, :G, :D)",
         {{"C", 500 + numero + 100 * serie}, {"N", numero}, {"S", serie},
          {"G", arquivada ? QVariant(grupo) : QVariant()}, {"D", hoje()}});
}

RetornoInutilizacao InutTest::inutilizarNoSimulador(int ini, int fim, int serie, bool naPastaDoModulo)
{
    // The folder is set on each call, so the choice made by one call does not carry over to the
    // next.
    nfe->configuracoes().pastaInutilizacao = naPastaDoModulo ? inu->PastaInutilizacao() : QString();
    return nfe->Inutiliza(testsupport::testPki().clientCnpj, "Numeração pulada por falha do sistema",
                          QDate::currentDate().year(), 55, serie, ini, fim);
}

QStringList InutTest::mensagens() const
{
    QStringList r;
    for (const auto& m : dialogs->messages())
        r << m.texto;
    return r;
}

QByteArray InutTest::documento(int grupo)
{
    return db->session().Scalar("SELECT DOCUMENTO FROM DOCUMENTO WHERE COD_GPR_DOCUMENTO = :G", {{"G", grupo}})
        .toByteArray();
}
