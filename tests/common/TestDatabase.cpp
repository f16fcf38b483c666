/*
 * Gives each test a database of its own and removes it afterwards. The constructor picks a file in
 * a temporary folder or a newly created PostgreSQL schema, opens the connection that builds the
 * tables, and publishes it as the global one. The options are kept so that further connections, or
 * a helper process given their text form, reach the same data. Administrative commands run on a
 * separate connection of their own.
 */
#include "tests/common/TestDatabase.h"
#include "host/data/Exceptions.h"
#include "tests/common/TestSupport.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace testsupport {

std::vector<Backend> backends()
{
    std::vector<Backend> b{Backend::SQLite};
    if (!postgresOptions().isEmpty())
        b.push_back(Backend::PostgreSQL);
    return b;
}

Backend defaultBackend()
{
    return postgresOptions().isEmpty() ? Backend::SQLite : Backend::PostgreSQL;
}

std::string backendName(Backend b)
{
    return b == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// One short-lived administrative connection to create or drop a test schema.
static void comandoAdministrativo(const TConexaoOpcoes& o, const QString& sql)
{
    // Qt keeps connections by name in a process-wide registry, so a random name avoids replacing
    // one that is already open.
    const QString nome = "vistro-test-admin-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // The inner scope ends this handle's life before removeDatabase, since Qt requires that no
        // handle or query still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", nome);
        db.setHostName(o.Host);
        db.setPort(o.Porta);
        db.setDatabaseName(o.Banco);
        db.setUserName(o.Usuario);
        db.setPassword(o.Senha);
        QString erro;
        if (!db.open())
            erro = db.lastError().text();
        else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                erro = q.lastError().text();
        }
        db.close();
        if (!erro.isEmpty()) {
            // Throwing would skip the normal removal below, so the handle is let go and the name
            // removed first.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(nome);
            throw EDatabaseError(erro);
        }
    }
    QSqlDatabase::removeDatabase(nome);
}

TestDatabase::TestDatabase(bool aDemo, Backend aBackend) : m_backend(aBackend)
{
    if (m_backend == Backend::SQLite) {
        if (!m_dir.isValid())
            throw EVistroError("Pasta temporária indisponível.");
        m_opcoes = TConexaoOpcoes::SQLite(m_dir.filePath("vistro.db"));
    } else {
        m_opcoes = TConexaoOpcoes::PostgreSQL(postgresOptions());
        // The prefix makes the name start with a letter and Id128 leaves out the dashes, so it
        // needs no quoting in SQL.
        m_esquema = "t_" + QUuid::createUuid().toString(QUuid::Id128);
        comandoAdministrativo(m_opcoes, "CREATE SCHEMA " + m_esquema);
        m_opcoes.Esquema = m_esquema;
    }
    m_opcoes.CriarEsquema = true;
    m_opcoes.DadosDemonstracao = aDemo;
    m_conexao = std::make_unique<TdtmdlConexao>(m_opcoes);
    // Further connections find the schema made and leave it alone.
    m_opcoes.DadosDemonstracao = false;
    SetDtmdlConexao(m_conexao.get());
}

TestDatabase::~TestDatabase()
{
    // The connection closes before the DROP, which would otherwise wait for any lock its session
    // still held.
    m_conexao.reset();
    if (!m_esquema.isEmpty()) {
        try {
            comandoAdministrativo(m_opcoes, "SET client_min_messages TO WARNING; DROP SCHEMA " + m_esquema + " CASCADE");
        } catch (...) {
            // A schema left behind dies with the throwaway server.
        }
    }
}

QString TestDatabase::opcoesTexto() const
{
    if (m_backend == Backend::SQLite)
        return "sqlite:" + m_opcoes.Arquivo;
    return "pg:" + postgresOptions() + ";schema=" + m_esquema;
}

std::unique_ptr<TdtmdlConexao> TestDatabase::abrirOutra() const
{
    return std::make_unique<TdtmdlConexao>(m_opcoes);
}

} // namespace testsupport
