#pragma once
#include "host/connection/Conexao.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

enum class Backend { SQLite, PostgreSQL };

// SQLite always; PostgreSQL too when the throwaway server runs (VISTRO_TEST_PG).
std::vector<Backend> backends();
// PostgreSQL when the throwaway server runs, else SQLite.
Backend defaultBackend();
std::string backendName(Backend b);

// A fresh database from db/schema.sql (and db/demo.sql when asked): a file in a temporary
// folder on SQLite, a schema of its own on PostgreSQL, dropped at the end. While it lives it is
// the global dtmdlConexao().
class TestDatabase {
public:
    explicit TestDatabase(bool aDemo = false, Backend aBackend = defaultBackend());
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    TdtmdlConexao& conexao() { return *m_conexao; }
    DbSession& session() { return m_conexao->adcnctnConexao(); }
    Backend backend() const { return m_backend; }
    // Options that reach the same database (another connection, another process).
    const TConexaoOpcoes& opcoes() const { return m_opcoes; }
    // The same options as one text, for a helper process: "sqlite:<file>" or "pg:<options>".
    QString opcoesTexto() const;
    // A second connection to the same database.
    std::unique_ptr<TdtmdlConexao> abrirOutra() const;

private:
    Backend m_backend;
    QTemporaryDir m_dir;
    TConexaoOpcoes m_opcoes;
    QString m_esquema;
    std::unique_ptr<TdtmdlConexao> m_conexao;
};

// A fixture whose SetUp builds its database on Banco(), run once per backend: the fixture's
// default turned into the test's parameter (VISTRO_BANCOS(Suite) instantiates the suite).
template <class Fixture>
class NosBancos : public Fixture, public ::testing::WithParamInterface<Backend> {
protected:
    Backend Banco() const override { return this->GetParam(); }
};

} // namespace testsupport

// Runs a value-parameterised suite on every backend of backends(), named by backend.
#define VISTRO_BANCOS(Suite)                                                                       \
    INSTANTIATE_TEST_SUITE_P(Bancos, Suite, ::testing::ValuesIn(testsupport::backends()),          \
                             [](const auto& i) { return testsupport::backendName(i.param); })
