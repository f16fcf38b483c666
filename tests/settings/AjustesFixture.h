#pragma once
#include "host/util/ScriptedDialogs.h"
#include "settings/Ajustes.Data.h"
#include "tests/common/TestDatabase.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A fresh database from the schema with one company (1, São Paulo) that employee 1 may use,
// a private application-data folder (station file, key file) and scripted dialogs.
class AjustesFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The backend of the database SetUp builds.
    virtual testsupport::Backend Banco() const { return testsupport::defaultBackend(); }

    void exec(const QString& aSql, const QVariantMap& aValores = {});
    QVariant valor(const QString& aSql, const QVariantMap& aValores = {});
    // A company of employee 1 with its configuration row.
    void criarEmpresa(int aCodEmpresa, const QString& aFantasia);
    // The store, created on first use and opened on company 1.
    TdtmdlAjustes& store();

    QTemporaryDir m_dados;
    std::unique_ptr<testsupport::TestDatabase> m_db;
    std::shared_ptr<Util::ScriptedDialogs> m_dialogos = std::make_shared<Util::ScriptedDialogs>();
    std::unique_ptr<Util::ScopedDialogs> m_escopo;
    std::unique_ptr<TdtmdlAjustes> m_store;
    QByteArray m_dadosAntes;
};
using AjustesBancos = testsupport::NosBancos<AjustesFixture>;
