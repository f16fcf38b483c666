/*
 * Builds the world a settings test runs in and takes it down again: a temporary data folder,
 * scripted dialogs, a seeded database and the process-wide configuration, set to company 1 and
 * employee 1. The store is left out of the setup and built on first request over the same database
 * connection that the SQL helpers' session belongs to, so tests can seed rows before it loads
 * anything.
 */
#include "tests/settings/AjustesFixture.h"
#include "host/config/Configuracao.h"
#include "host/util/Segredo.h"

void AjustesFixture::SetUp()
{
    ASSERT_TRUE(m_dados.isValid());
    m_dadosAntes = qgetenv("VISTRO_DATA_DIR");
    qputenv("VISTRO_DATA_DIR", m_dados.path().toUtf8());
    Segredo::SetArquivoChave(m_dados.filePath("estacao.key"));
    m_escopo = std::make_unique<Util::ScopedDialogs>(m_dialogos);
    m_dialogos->SetAnswerOkMessages(true);
    m_db = std::make_unique<testsupport::TestDatabase>(false, Banco());
    exec("INSERT INTO CIDADE (COD_CIDADE, DES_CIDADE, UF, COD_CIDADE_IBGE) VALUES "
         "(10, 'SÃO PAULO', 'SP', 3550308), (20, 'RIO DE JANEIRO', 'RJ', 3304557)");
    // Cities and employee go in first because criarEmpresa writes city 10 and employee 1 into its
    // rows.
    exec("INSERT INTO FUNCIONARIO (COD_FUNCIONARIO, DES_NOME) VALUES (1, 'GERENTE')");
    criarEmpresa(1, "LOJA UM");
    TConfiguracao& cfg = TConfiguracao::GetInstance();
    cfg.Limpar();
    cfg.CodEmpresa = 1;
    cfg.CodFuncionarioLogado = 1;
}

void AjustesFixture::TearDown()
{
    // The store was given a pointer to the database's connection, so it must go before the
    // database.
    m_store.reset();
    m_db.reset();
    m_escopo.reset();
    Segredo::SetArquivoChave({});
    TConfiguracao::GetInstance().Limpar();
    // qgetenv gives an empty array both for an unset variable and for an empty one, so either ends
    // up unset.
    if (m_dadosAntes.isEmpty())
        qunsetenv("VISTRO_DATA_DIR");
    else
        qputenv("VISTRO_DATA_DIR", m_dadosAntes);
}

void AjustesFixture::exec(const QString& aSql, const QVariantMap& aValores)
{
    m_db->session().Exec(aSql, aValores);
}

QVariant AjustesFixture::valor(const QString& aSql, const QVariantMap& aValores)
{
    return m_db->session().Scalar(aSql, aValores);
}

void AjustesFixture::criarEmpresa(int aCodEmpresa, const QString& aFantasia)
{
    exec("INSERT INTO EMPRESA (COD_EMPRESA, COD_CIDADE, DES_RAZAO, DES_FANTASIA, DES_CNPJ) "
         "VALUES (:C, 10, :R, :F, '11222333000181')",
         {{"C", aCodEmpresa}, {"R", aFantasia + " LTDA"}, {"F", aFantasia}});
    exec("INSERT INTO EMPRESA_CONFIGURACAO (COD_EMPRESA) VALUES (:C)", {{"C", aCodEmpresa}});
    exec("INSERT INTO FUNCIONARIO_EMPRESA (COD_FUNCIONARIO, COD_EMPRESA) VALUES (1, :C)", {{"C", aCodEmpresa}});
}

TdtmdlAjustes& AjustesFixture::store()
{
    if (!m_store) {
        m_store = std::make_unique<TdtmdlAjustes>(nullptr, &m_db->conexao());
        m_store->ListarInformacoesEmpresa(1);
    }
    return *m_store;
}
