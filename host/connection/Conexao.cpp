/*
 * Opens and prepares one named Qt connection to SQLite or PostgreSQL and fills an empty database
 * with its schema from the script resources. Commands with values go through the session's Exec;
 * those without are split into statements by DividirScript and sent directly. Codes are drawn from
 * counters in GERADOR_CODIGO, and single fields are read as text in one form for both databases.
 * Modules reach the connection through a global pointer, which must be set before use and is
 * cleared when the instance it points to is destroyed.
 */
#include "host/connection/Conexao.h"
#include "host/connection/FuncoesBanco.h"
#include "host/data/Currency.h"
#include "host/data/Exceptions.h"
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <limits>

static void iniciarRecursos()
{
    // The schema scripts live in this library's resources.
    Q_INIT_RESOURCE(db);
}

TConexaoOpcoes TConexaoOpcoes::SQLite(const QString& arquivo)
{
    TConexaoOpcoes o;
    o.Dialeto = DbDialect::SQLite;
    o.Arquivo = arquivo;
    return o;
}

// Splits on ";" first and then at the first "=", so a value may contain "=" but not ";". Keys
// match in any letter case, unknown keys are ignored, and a key that is left out keeps its
// default, such as 5432 for the port.
TConexaoOpcoes TConexaoOpcoes::PostgreSQL(const QString& opcoes)
{
    TConexaoOpcoes o;
    o.Dialeto = DbDialect::PostgreSQL;
    for (const QString& parte : opcoes.split(';', Qt::SkipEmptyParts)) {
        const int eq = parte.indexOf('=');
        // Drops parts with no "=" (-1) and parts with nothing before it (0).
        if (eq <= 0)
            continue;
        const QString chave = parte.left(eq).trimmed().toLower();
        const QString valor = parte.mid(eq + 1).trimmed();
        if (chave == "host")
            o.Host = valor;
        else if (chave == "port")
            o.Porta = valor.toInt();
        else if (chave == "user")
            o.Usuario = valor;
        else if (chave == "password")
            o.Senha = valor;
        else if (chave == "dbname")
            o.Banco = valor;
        else if (chave == "schema")
            o.Esquema = valor;
    }
    return o;
}

// Prefers the database's own text; Qt's wording fills in when the failure came from the driver and
// the database said nothing.
static QString mensagem(const QSqlError& e)
{
    QString m = e.databaseText().trimmed();
    if (m.isEmpty())
        m = e.text().trimmed();
    return m;
}

// Statements without bound values go straight to the database: PostgreSQL cannot prepare DDL.
static void execDireto(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw EDatabaseError(mensagem(q.lastError()));
}

// Runs in two stages: open the Qt connection, then set up the session and perhaps the schema. The
// destructor does not run for a constructor that throws, so the failure paths here have to take
// the named connection out of Qt's registry themselves.
TdtmdlConexao::TdtmdlConexao(const TConexaoOpcoes& aOpcoes)
    : m_opcoes(aOpcoes)
    , m_nomeConexao("vistro-" + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    iniciarRecursos();
    const bool sqlite = m_opcoes.Dialeto == DbDialect::SQLite;
    {
        // This local handle ends with the block, so it is no longer around if the catch further
        // down removes the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? "QSQLITE" : "QPSQL", m_nomeConexao);
        if (sqlite) {
            if (m_opcoes.Arquivo.isEmpty()) {
                QSqlDatabase::removeDatabase(m_nomeConexao);
                throw EDatabaseError("Arquivo do banco de dados não informado.");
            }
            db.setDatabaseName(m_opcoes.Arquivo);
            // Connect options only take effect when set before open().
            db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(m_opcoes.TimeoutOcupadoMs));
        } else {
            db.setHostName(m_opcoes.Host);
            db.setPort(m_opcoes.Porta);
            db.setDatabaseName(m_opcoes.Banco);
            db.setUserName(m_opcoes.Usuario);
            db.setPassword(m_opcoes.Senha);
        }
        if (!db.open()) {
            const QString m = mensagem(db.lastError());
            // Qt expects no handle to a connection to be alive when it is removed, so this one is
            // emptied first. The message is read before that because it comes from the handle.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_nomeConexao);
            throw EDatabaseError("Não foi possível conectar ao banco de dados: " + m);
        }
        m_conexao = std::make_unique<TADOConnection>(db);
    }
    try {
        QSqlDatabase& db = m_conexao->db();
        if (sqlite) {
            execDireto(db, "PRAGMA journal_mode=WAL");
            // SQLite keeps this setting per connection and ignores a change inside a transaction,
            // so it is set on each open and before CriarEsquema starts one.
            execDireto(db, "PRAGMA foreign_keys=ON");
            execDireto(db, "PRAGMA synchronous=NORMAL");
            // Registered before the schema is created, so the scripts can already use these
            // functions.
            RegistrarFuncoesSQLite(db);
        } else {
            execDireto(db, "SET client_min_messages TO WARNING");
            if (!m_opcoes.Esquema.isEmpty()) {
                // SET takes no bound parameter, so the name is spliced into the text and must be a
                // plain identifier.
                if (!IdentificadorValido(m_opcoes.Esquema))
                    throw EVistroError(QString("Nome de esquema inválido: \"%1\".").arg(m_opcoes.Esquema));
                execDireto(db, QString("SET search_path TO %1").arg(m_opcoes.Esquema));
            }
        }
        // Must follow the search_path setting: on PostgreSQL both the emptiness check and the new
        // tables refer to the current schema.
        if (m_opcoes.CriarEsquema && BancoVazio())
            CriarEsquema(m_opcoes.DadosDemonstracao);
    } catch (...) {
        // The session object goes first because it works on the named connection that the next
        // line removes.
        m_conexao.reset();
        QSqlDatabase::removeDatabase(m_nomeConexao);
        throw;
    }
}

// Clears the global pointer only if it points here, so another registered instance stays in place.
// The connection is closed and released before its name is removed from Qt.
TdtmdlConexao::~TdtmdlConexao()
{
    if (TemDtmdlConexao() && &dtmdlConexao() == this)
        SetDtmdlConexao(nullptr);
    if (m_conexao) {
        m_conexao->db().close();
        m_conexao.reset();
    }
    QSqlDatabase::removeDatabase(m_nomeConexao);
}

// Text that comes with values is passed on as it is, without splitting; only text without values
// may be a batch.
void TdtmdlConexao::ExecutarComando(const QString& aSql, bool, const QVariantMap& aValores)
{
    if (!aValores.isEmpty()) {
        m_conexao->Exec(aSql, aValores);
        return;
    }
    // SQLite would run only the first statement of a batch and drop the rest unseen: a batch
    // runs statement by statement, all or nothing.
    const QStringList comandos = DividirScript(aSql);
    // A single statement runs without a transaction of its own, so commands that refuse to run
    // inside one, such as VACUUM, still work. The original text is sent, not the split one.
    if (comandos.size() <= 1) {
        execDireto(m_conexao->db(), aSql);
        return;
    }
    // An exception from one of the statements skips Commit, so the earlier ones do not stay.
    TransactionGuard t(*m_conexao);
    for (const QString& c : comandos)
        execDireto(m_conexao->db(), c);
    t.Commit();
}

int TdtmdlConexao::GerarCodigo(const QString& aChave)
{
    // Without a table the counter starts at 0, so the first code is 1.
    return GerarCodigo(aChave, QString());
}

// Tries to advance the counter, creates its row if there is none, then tries once more. With a
// table whose highest code is 41, the row is inserted with 41 and the second try returns 42.
int TdtmdlConexao::GerarCodigo(const QString& aChave, const QString& aTabela)
{
    const QString chave = aChave.trimmed();
    if (chave.isEmpty())
        throw EVistroError("Nome da chave não informado.");
    const QVariantMap nome{{"NOME", chave}};
    // Raising and reading the value in one statement leaves no gap in which another station could
    // read the same number.
    static const QString sqlProximo =
        "UPDATE GERADOR_CODIGO SET VALOR = VALOR + 1 WHERE NOME = :NOME RETURNING VALOR";

    // Returns false when the key has no row yet; a database failure raises instead.
    auto proximo = [&](QVariant& valor) {
        QSqlQuery q = m_conexao->Exec(sqlProximo, nome);
        if (!q.next())
            return false;
        valor = q.value(0);
        return true;
    };

    QVariant valor;
    if (!proximo(valor)) {
        // First draw of this key: create its row once (a racing station's insert wins quietly).
        if (aTabela.isEmpty()) {
            m_conexao->Exec("INSERT INTO GERADOR_CODIGO (NOME, VALOR) VALUES (:NOME, 0) "
                            "ON CONFLICT (NOME) DO NOTHING", nome);
        } else {
            // Here the key doubles as the column name, so it must be an identifier as well.
            // Without a table it is only bound as a value and may be any non-empty text.
            if (!IdentificadorValido(aTabela) || !IdentificadorValido(chave))
                throw EVistroError(QString("Nome de tabela ou campo inválido: \"%1.%2\".").arg(aTabela, chave));
            // MAX without GROUP BY yields one row even for an empty table, and COALESCE turns its
            // null into 0. The WHERE 1 = 1 is for SQLite, whose parser could otherwise take ON
            // CONFLICT for a join condition.
            m_conexao->Exec(QString("INSERT INTO GERADOR_CODIGO (NOME, VALOR) "
                                    "SELECT :NOME, COALESCE(MAX(%1), 0) FROM %2 WHERE 1 = 1 "
                                    "ON CONFLICT (NOME) DO NOTHING").arg(chave, aTabela), nome);
        }
        // The row now exists, whether this station or another inserted it, so a second miss is an
        // error.
        if (!proximo(valor))
            throw EDatabaseError(QString("Não foi possível gerar o código \"%1\".").arg(chave));
    }
    const qlonglong v = valor.toLongLong();
    // Checked in 64 bits before narrowing, since a value above 2147483647 would not fit the
    // returned int.
    if (v > std::numeric_limits<int>::max())
        throw EDatabaseError(QString("O código \"%1\" passou do limite.").arg(chave));
    return int(v);
}

// Accepts one to 63 characters, 63 being the longest name PostgreSQL keeps by default. A dot does
// not match, so a qualified name such as "loja.CFOP" is refused.
bool IdentificadorValido(const QString& aNome)
{
    static const QRegularExpression re("^[A-Za-z_][A-Za-z0-9_]{0,62}$");
    return re.match(aNome).hasMatch();
}

// One text form for both databases: numbers without trailing zeros, ISO dates.
static QString textoDoValor(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // Goes through Currency with four decimals, then trims: "12.5000" becomes "12.5" and
        // "10.0000" becomes "10". The test for a dot keeps a whole number such as "100" from
        // losing its zeros.
        QString s = Currency::fromVariant(v).toString(4);
        if (s.contains('.')) {
            while (s.endsWith('0'))
                s.chop(1);
            if (s.endsWith('.'))
                s.chop(1);
        }
        return s;
    }
    case QMetaType::QDateTime:
        return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
    case QMetaType::QDate:
        return v.toDate().toString("yyyy-MM-dd");
    default:
        break;
    }
    QString s = v.toString();
    // PostgreSQL hands NUMERIC back as text with its scale ("12.5000").
    static const QRegularExpression decimal("^-?\\d+\\.\\d+$");
    if (v.typeId() == QMetaType::QString && decimal.match(s).hasMatch()) {
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.'))
            s.chop(1);
    }
    return s;
}

// Names cannot be bound, so they are checked and spliced in, while the value is bound. If several
// rows match, the database chooses which one is returned, as the query has no ORDER BY.
QString TdtmdlConexao::valorTexto(const QString& aTabela, const QString& aCampoChave,
                                  const QString& aCampoRetorno, const QVariant& aValor)
{
    for (const QString& nome : {aTabela, aCampoChave, aCampoRetorno})
        if (!IdentificadorValido(nome))
            throw EVistroError(QString("Nome de tabela ou campo inválido: \"%1\".").arg(nome));
    QSqlQuery q = m_conexao->Exec(QString("SELECT %1 FROM %2 WHERE %3 = :VALOR LIMIT 1")
                                      .arg(aCampoRetorno, aTabela, aCampoChave),
                                  {{"VALOR", aValor}});
    if (!q.next())
        return QString();
    const QSqlRecord r = q.record();
    QVariant v = q.value(0);
    // PostgreSQL NUMERIC arrives as text: keep the same form SQLite gives.
    if (m_conexao->dialect() == DbDialect::PostgreSQL && r.field(0).metaType().id() == QMetaType::Double
        && !v.isNull())
        v = QVariant(v.toString());
    return textoDoValor(v);
}

QString TdtmdlConexao::getValueField(const QString& aTabela, const QString& aCampoChave,
                                     const QString& aCampoRetorno, int aValor)
{
    return valorTexto(aTabela, aCampoChave, aCampoRetorno, aValor);
}

QString TdtmdlConexao::getValueField(const QString& aTabela, const QString& aCampoChave,
                                     const QString& aCampoRetorno, const QString& aValor)
{
    return valorTexto(aTabela, aCampoChave, aCampoRetorno, aValor);
}

// A single table of any kind makes the database count as not empty, so the constructor never adds
// to one that already has tables.
bool TdtmdlConexao::BancoVazio()
{
    const QString sql = m_conexao->dialect() == DbDialect::SQLite
        ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"
        : "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = current_schema()";
    return m_conexao->Scalar(sql).toInt() == 0;
}

static QString lerRecurso(const QString& caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw EVistroError(QString("Script \"%1\" não encontrado.").arg(caminho));
    return QString::fromUtf8(f.readAll());
}

// The order matters: tables, then PostgreSQL functions, then demo rows that need the tables.
// SQLite skips the middle script because its functions are registered from C++ on each connection.
void TdtmdlConexao::CriarEsquema(bool aDadosDemonstracao)
{
    TransactionGuard t(*m_conexao);
    ExecutarScript(lerRecurso(":/db/schema.sql"));
    if (m_conexao->dialect() == DbDialect::PostgreSQL)
        ExecutarScript(lerRecurso(":/db/functions-pg.sql"));
    if (aDadosDemonstracao)
        ExecutarScript(lerRecurso(":/db/demo.sql"));
    t.Commit();
}

// Opens no transaction itself and stops at the first failure, leaving it to the caller to undo
// earlier statements, as CriarEsquema does with its guard. The error carries up to 300 characters
// of the failing statement.
void TdtmdlConexao::ExecutarScript(const QString& aScript)
{
    for (const QString& comando : DividirScript(aScript)) {
        try {
            execDireto(m_conexao->db(), comando);
        } catch (const EDatabaseError& e) {
            throw EDatabaseError(e.message() + "\n" + comando.left(300));
        }
    }
}

// Scans once, collecting text in atual until a ";" outside quotes, comments and dollar bodies
// closes the statement. Branches that take a longer piece leave i on its last character, because
// the loop's ++i then steps past it.
QStringList DividirScript(const QString& aScript)
{
    QStringList comandos;
    QString atual;
    const int n = aScript.size();
    auto fechar = [&] {
        const QString c = atual.trimmed();
        // A chunk of nothing but comments is not a statement.
        QString semComentarios;
        // The stripped copy only decides whether there is a statement; what gets stored keeps its
        // line comments.
        for (const QString& l : c.split('\n'))
            if (!l.trimmed().startsWith("--"))
                semComentarios += l;
        if (!semComentarios.trimmed().isEmpty())
            comandos << c;
        atual.clear();
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = aScript[i];
        if (c == '-' && i + 1 < n && aScript[i + 1] == '-') {
            // The comment is copied without its line break, which the next round adds as an
            // ordinary character, so the SQL after it stays on a new line.
            const int fim = aScript.indexOf('\n', i);
            const int ate = fim < 0 ? n : fim;
            atual += aScript.mid(i, ate - i);
            i = ate - 1;
        } else if (c == '/' && i + 1 < n && aScript[i + 1] == '*') {
            const int fim = aScript.indexOf("*/", i + 2);
            const int ate = fim < 0 ? n : fim + 2;
            i = ate - 1;
        } else if (c == '\'' || c == '"') {
            // A doubled quote is an escaped one and does not end the text: 'a'';b' stays whole,
            // including its ";". If the closing quote is missing, the rest of the script belongs
            // to this statement.
            int j = i + 1;
            while (j < n) {
                if (aScript[j] == c) {
                    if (j + 1 < n && aScript[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            atual += aScript.mid(i, j - i + 1);
            i = j;
        } else if (c == '$') {
            // \G ties the match to position i. "$$" and "$body$" open a body that is copied up to
            // the same tag, semicolons included, whereas "$1" does not match and is copied as
            // plain text.
            static const QRegularExpression tag("\\G\\$[A-Za-z_]*\\$");
            const auto m = tag.match(aScript, i);
            if (m.hasMatch()) {
                const QString t = m.captured(0);
                const int fim = aScript.indexOf(t, i + t.size());
                const int ate = fim < 0 ? n : fim + t.size();
                atual += aScript.mid(i, ate - i);
                i = ate - 1;
            } else {
                atual += c;
            }
        } else if (c == ';') {
            fechar();
        } else {
            atual += c;
        }
    }
    // Closes the last statement, which needs no ";" after it.
    fechar();
    return comandos;
}

// Not owned: whoever registers an instance also decides when it is destroyed.
static TdtmdlConexao* g_conexao = nullptr;

TdtmdlConexao& dtmdlConexao()
{
    if (!g_conexao)
        throw EVistroError("Nenhuma conexão com o banco de dados foi aberta.");
    return *g_conexao;
}

void SetDtmdlConexao(TdtmdlConexao* aConexao) { g_conexao = aConexao; }
bool TemDtmdlConexao() { return g_conexao != nullptr; }
