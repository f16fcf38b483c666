#pragma once
#include "host/data/ADOQuery.h"
#include "host/data/DbSession.h"
#include "host/sqllist/SQLList.h"
#include <QString>
#include <QVariantMap>
#include <memory>

// How to reach the database. SQLite is the default: one file; PostgreSQL serves a shop whose
// stations share one database.
struct TConexaoOpcoes {
    DbDialect Dialeto = DbDialect::SQLite;
    QString Arquivo;                  // SQLite: the database file
    QString Host;                     // PostgreSQL: host name or socket folder
    int Porta = 5432;
    QString Banco;
    QString Usuario;
    QString Senha;
    QString Esquema;                  // PostgreSQL: the schema to work in (search_path)
    bool CriarEsquema = true;         // an empty database gets the schema
    bool DadosDemonstracao = false;   // ... and the demo data
    int TimeoutOcupadoMs = 15000;     // SQLite: how long a writer waits for another one

    static TConexaoOpcoes SQLite(const QString& arquivo);
    // "host=/socket/dir;port=5432;user=postgres;password=x;dbname=loja" (the keys as libpq names
    // them) and optionally "schema=loja1".
    static TConexaoOpcoes PostgreSQL(const QString& opcoes);
};

// The connection as the modules call it: the session with the framework's transaction names.
class TADOConnection : public DbSession {
public:
    using DbSession::DbSession;
    void BeginTrans() { Begin(); }
    void CommitTrans() { Commit(); }
    void RollbackTrans() { Rollback(); }
};

// The host's connection data module.
class TdtmdlConexao {
public:
    // Opens the database (a unique Qt connection name per instance); on an empty database
    // creates the schema and, when asked, the demo data. Raises EDatabaseError.
    explicit TdtmdlConexao(const TConexaoOpcoes& aOpcoes);
    ~TdtmdlConexao();
    TdtmdlConexao(const TdtmdlConexao&) = delete;
    TdtmdlConexao& operator=(const TdtmdlConexao&) = delete;

    TADOConnection& adcnctnConexao() { return *m_conexao; }
    DbDialect Dialeto() const { return m_conexao->dialect(); }
    const TConexaoOpcoes& Opcoes() const { return m_opcoes; }

    // Runs one statement, or a batch of several separated by ";" in order in one transaction;
    // the flag is kept for the callers' sake and means nothing. A failure raises
    // EDatabaseError with the database's message.
    void ExecutarComando(const QString& aSql, bool aFlag = true, const QVariantMap& aValores = {});
    void ExecutarComando(const TSQLFormatado& aSql, bool aFlag = true)
    {
        ExecutarComando(aSql.Sql, aFlag, aSql.Parametros);
    }
    // Runs a query and hands back the open dataset; the handle owns it. Values bind to the
    // query's :NAME parameters. (Inline: only callers need the dataset layer's code.)
    std::unique_ptr<TADOQuery> ExecutarConsulta(const QString& aSql, const QVariantMap& aValores = {})
    {
        auto q = std::make_unique<TADOQuery>(*m_conexao);
        q->SQL()->SetText(aSql);
        for (auto it = aValores.begin(); it != aValores.end(); ++it)
            q->Params()->ParamByName(it.key())->SetValue(it.value());
        q->Open();
        return q;
    }
    std::unique_ptr<TADOQuery> ExecutarConsulta(const TSQLFormatado& aSql)
    {
        return ExecutarConsulta(aSql.Sql, aSql.Parametros);
    }

    // Next value of a named key, never handed out twice, across processes and stations.
    int GerarCodigo(const QString& aChave);
    // The same; a key not drawn before starts from the table's current maximum of the column
    // of that name.
    int GerarCodigo(const QString& aChave, const QString& aTabela);

    // The result column of the row whose key column equals the value, as text; "" when there is
    // no row or the value is null. Table and column names must be plain identifiers.
    QString getValueField(const QString& aTabela, const QString& aCampoChave,
                          const QString& aCampoRetorno, int aValor);
    QString getValueField(const QString& aTabela, const QString& aCampoChave,
                          const QString& aCampoRetorno, const QString& aValor);

    void IniciarTransacao() { m_conexao->Begin(); }
    void ConfirmarTransacao() { m_conexao->Commit(); }
    void CancelarTransacao() { m_conexao->Rollback(); }

    // True when the database holds no table at all.
    bool BancoVazio();
    // Creates the schema (and the PostgreSQL functions), optionally the demo data, in one
    // transaction.
    void CriarEsquema(bool aDadosDemonstracao);
    // Runs a script of several statements separated by ";" in order (quotes, comments and
    // PostgreSQL dollar-quoted bodies are respected).
    void ExecutarScript(const QString& aScript);

private:
    QString valorTexto(const QString& aTabela, const QString& aCampoChave,
                       const QString& aCampoRetorno, const QVariant& aValor);

    TConexaoOpcoes m_opcoes;
    QString m_nomeConexao;
    std::unique_ptr<TADOConnection> m_conexao;
};

// The global instance the modules reach (set by the host application or by a test).
// Raises EVistroError when none is set.
TdtmdlConexao& dtmdlConexao();
void SetDtmdlConexao(TdtmdlConexao* aConexao);
bool TemDtmdlConexao();

// Splits a script into its statements (no empty ones, no trailing ";").
QStringList DividirScript(const QString& aScript);

// Strict identifier check for names spliced into SQL (letters, digits, "_", not starting with a digit).
bool IdentificadorValido(const QString& aNome);
