#pragma once
#include "host/connection/Conexao.h"
#include "host/util/ScriptedDialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "tests/common/TestDatabase.h"
#include <gtest/gtest.h>
#include <memory>

// A fresh database from the schema (the default backend unless given) with a small fixture: company 1 in SP with its default
// NF-e series (code 1, series 2, last number 6), a series of another document type (code 3,
// series 7), company 2 with its own series (code 2); persons 10 (natural person, SP, two extra
// addresses: 100 in RJ, 101 in SP), 11 (legal entity, RJ), 12 (TIPO 5, no city); employee 1.
class NfeBanco {
public:
    explicit NfeBanco(testsupport::Backend aBackend = testsupport::defaultBackend());
    ~NfeBanco();

    TdtmdlConexao& conexao() { return m_db->conexao(); }
    testsupport::Backend backend() const { return m_db->backend(); }
    // Options that reach the same database from another connection.
    const TConexaoOpcoes& opcoes() const { return m_db->opcoes(); }
    void exec(const QString& sql, const QVariantMap& valores = {});
    QVariant valor(const QString& sql, const QVariantMap& valores = {});
    // A typed NF-e of person 10 with its NFE row on series 1; returns the movement code.
    int novaNfe(int status, const QString& processado = "N", const QString& numero = "00000",
                QVariant codSerie = 1);
    // A supervisor user "sup" with password "segredo".
    void criarSupervisor();

    std::shared_ptr<Util::ScriptedDialogs> dialogos = std::make_shared<Util::ScriptedDialogs>();

private:
    std::unique_ptr<testsupport::TestDatabase> m_db;
    std::unique_ptr<Util::ScopedDialogs> m_escopo;
};

// The engine with the document build and the archive load recorded instead of run.
class TdtmdlNFeTeste : public TdtmdlNFe {
public:
    using TdtmdlNFe::TdtmdlNFe;
    QStringList cargas;
    bool falharCarga = false;
    void GerarNfe() override;
    void CarregarNFe() override;
};

// The engine over the fixture database, once on each backend.
class NfeTeste : public ::testing::TestWithParam<testsupport::Backend> {
protected:
    NfeBanco banco{GetParam()};
    TdtmdlNFeTeste engine{nullptr, &banco.conexao()};
};
