/*
 * Builds the state the NF-e engine tests run against and takes it down again. The constructor
 * installs scripted dialogs, fills the shared configuration for company 1, then opens a database
 * and seeds it. Tests reach that database through exec and valor, and novaNfe adds notes on top of
 * the seeded rows. The engine subclass logs its two overridden steps in cargas, so a test can
 * check which of them ran.
 */
#include "host/util/Senha.h"
#include "NfeFixture.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "host/services/Login.h"

NfeBanco::NfeBanco(testsupport::Backend aBackend)
{
    m_escopo = std::make_unique<Util::ScopedDialogs>(dialogos);
    dialogos->SetAnswerOkMessages(true);
    TConfiguracao& cfg = TConfiguracao::GetInstance();
    // The configuration is a singleton, so it is cleared before the fixture's own values go in;
    // settings left by an earlier test would otherwise show through.
    cfg.Limpar();
    cfg.CodEmpresa = 1;
    cfg.UFEmpresa = "SP";
    cfg.CodFuncionarioLogado = 1;
    cfg.NomeFuncionarioLogado = "ANA";
    cfg.FormatoPreco = ",0.000";

    m_db = std::make_unique<testsupport::TestDatabase>(false, aBackend);
    // Neighbouring literals without a comma between them join into one statement. Cities come
    // before the persons that name them, and persons before their client and address rows.
    for (const char* sql : {
             "INSERT INTO CIDADE (COD_CIDADE, DES_CIDADE, UF, COD_CIDADE_IBGE) VALUES (1, 'São Paulo', 'SP', 3550308)",
             "INSERT INTO CIDADE (COD_CIDADE, DES_CIDADE, UF, COD_CIDADE_IBGE) VALUES (2, 'Rio de Janeiro', 'RJ', 3304557)",
             "INSERT INTO PESSOA (COD_PESSOA, DES_NOME, TIPO, ENDERECO, DES_NUMERO, BAIRRO, CEP, COD_CIDADE)"
             " VALUES (10, 'Maria', 0, 'Rua A', '10', 'Centro', '01001000', 1)",
             "INSERT INTO PESSOA (COD_PESSOA, DES_NOME, TIPO, COD_CIDADE) VALUES (11, 'Loja Ltda', 1, 2)",
             "INSERT INTO PESSOA (COD_PESSOA, DES_NOME, TIPO) VALUES (12, 'Outro', 5)",
             "INSERT INTO CLIENTE (COD_CLIENTE, STATUS) VALUES (10, 1)",
             "INSERT INTO CLIENTE (COD_CLIENTE, STATUS) VALUES (11, 1)",
             "INSERT INTO CLIENTE_ENDERECO (COD_CLIENTE_ENDERECO, COD_CLIENTE, DES_ENDERECO, DES_NUMERO, DES_BAIRRO,"
             " COD_CIDADE, DES_CEP) VALUES (100, 10, 'Av. Rio', '5', 'Lapa', 2, '20000000')",
             "INSERT INTO CLIENTE_ENDERECO (COD_CLIENTE_ENDERECO, COD_CLIENTE, DES_ENDERECO, COD_CIDADE)"
             " VALUES (101, 10, 'Rua B', 1)",
             "INSERT INTO FUNCIONARIO (COD_FUNCIONARIO, DES_NOME) VALUES (1, 'ANA')",
             "INSERT INTO SERIE_NF (COD_SERIE_NF, COD_EMPRESA, COD_TDF, SERIE, NUMERO_NF, PADRAO) VALUES (1, 1, 30, 2, 6, 'S')",
             "INSERT INTO SERIE_NF (COD_SERIE_NF, COD_EMPRESA, COD_TDF, SERIE, NUMERO_NF, PADRAO) VALUES (2, 2, 30, 1, 0, 'S')",
             "INSERT INTO SERIE_NF (COD_SERIE_NF, COD_EMPRESA, COD_TDF, SERIE, NUMERO_NF, PADRAO) VALUES (3, 1, 2, 7, 0, 'S')",
         })
        exec(sql);
}

NfeBanco::~NfeBanco()
{
    // Teardown order matters: the connection pointer is cleared first, then the database goes,
    // then the dialogs. Left to the reverse order of the members, the dialog scope would end
    // before the database.
    SetDtmdlConexao(nullptr);
    m_db.reset();
    m_escopo.reset();
}

void NfeBanco::exec(const QString& sql, const QVariantMap& valores) { conexao().ExecutarComando(sql, true, valores); }

QVariant NfeBanco::valor(const QString& sql, const QVariantMap& valores)
{
    return conexao().adcnctnConexao().Scalar(sql, valores);
}

int NfeBanco::novaNfe(int status, const QString& processado, const QString& numero, QVariant codSerie)
{
    const int cod = conexao().GerarCodigo("COD_MOVIMENTO");
    // The issue date is fixed because the tests count due dates from it: 30 days after 2024-03-05
    // is 2024-04-04.
    exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, COD_FUNCIONARIO, COD_PLANO_PARCELAMENTO,"
         " NUMERO_DOC, PROCESSADO, STATUS, COD_NATUREZA, DATA_EMISSAO) VALUES (:C, 1, 10, 1, -1, :N, :P, :S, 1, :D)",
         {{"C", cod}, {"N", numero}, {"P", processado}, {"S", status}, {"D", QDateTime(QDate(2024, 3, 5), QTime(0, 0))}});
    exec("INSERT INTO NFE (COD_MOVIMENTO, IND_OPER, COD_SERIE_NF) VALUES (:C, 1, :SER)",
         {{"C", cod}, {"SER", codSerie}});
    return cod;
}

void NfeBanco::criarSupervisor()
{
    // The salt is stored beside the hash, since checking a password has to repeat the same
    // calculation.
    const QString sal = Util::NovoSalt();
    exec("INSERT INTO USUARIO (COD_USUARIO, LOGIN, NOME, SENHA_HASH, SENHA_SALT, SUPERVISOR, ATIVO, COD_FUNCIONARIO)"
         " VALUES (1, 'sup', 'Supervisor', :H, :S, 'S', 'S', 1)",
         {{"H", Util::HashSenha("segredo", sal)}, {"S", sal}});
    TLogin::GetInstance().SetBanco(&conexao().adcnctnConexao());
}

void TdtmdlNFeTeste::GerarNfe()
{
    cargas << "GerarNfe";
}

void TdtmdlNFeTeste::CarregarNFe()
{
    // Logged before the throw, so a load that fails still shows up in cargas.
    cargas << "CarregarNFe";
    if (falharCarga)
        throw EVistroError("falha ao carregar");
}
