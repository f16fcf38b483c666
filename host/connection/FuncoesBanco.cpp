/*
 * Adds SQL functions to a SQLite connection: checks for CNPJ, CPF and CEP, a product's tax rate,
 * and the credit and cash shares of a sale. RegistrarFuncoesSQLite takes the native handle out of
 * Qt's driver and registers the callbacks, which SQLite then calls while it runs a statement.
 * Callbacks that need table data query it through Consulta and hand back either a value or an SQL
 * error.
 */
#include "host/connection/FuncoesBanco.h"
#include "host/data/Currency.h"
#include "host/data/Exceptions.h"
#include "host/util/Validators.h"
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

// "12.345-678" gives "12345678". Any other character, or a digit count other than 8, gives an
// empty text, which callers read as invalid.
QString DigitosCEP(const QString& cep)
{
    QString d;
    for (QChar c : cep.trimmed()) {
        if (c.isDigit())
            d += c;
        else if (c != '.' && c != '-' && c != ' ')
            return QString();
    }
    return d.size() == 8 ? d : QString();
}

namespace {

QString textoArg(sqlite3_value* v)
{
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)));
}

// A read query on the function's own connection (same transaction, so unsaved rows count).
class Consulta {
public:
    // If preparing fails, m_stmt stays null, which sqlite3_finalize accepts. Callers must check
    // ok() before they bind or step.
    Consulta(sqlite3_context* ctx, const char* sql) : m_db(sqlite3_context_db_handle(ctx))
    {
        m_ok = sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) == SQLITE_OK;
    }
    ~Consulta() { sqlite3_finalize(m_stmt); }
    bool ok() const { return m_ok; }
    const char* erro() const { return sqlite3_errmsg(m_db); }
    void bind(int i, sqlite3_value* v) { sqlite3_bind_value(m_stmt, i, v); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because callers pass temporaries that are gone
    // before step() runs.
    void bindText(int i, const QByteArray& t) { sqlite3_bind_text(m_stmt, i, t.constData(), t.size(), SQLITE_TRANSIENT); }
    void bindInt(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    int step() { return sqlite3_step(m_stmt); }
    // Reads the column as text and parses it, so that sums run in Currency rather than in double.
    // NULL counts as zero.
    Currency moeda(int col) const
    {
        if (sqlite3_column_type(m_stmt, col) == SQLITE_NULL)
            return Currency();
        return Currency::fromString(QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col))));
    }
private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_ok = false;
};

void resultadoMoeda(sqlite3_context* ctx, Currency c) { sqlite3_result_double(ctx, c.toDouble()); }

void fCnpjValido(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_int(ctx, Util::ValidaCNPJ(textoArg(argv[0])) ? 1 : 0);
}

void fCpfValido(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_int(ctx, Util::ValidaCPF(textoArg(argv[0])) ? 1 : 0);
}

// Answers 1 when the CEP lies in one of the state's ranges, both ends included, and 0 when either
// argument is missing or malformed.
void fCepValido(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const QString uf = textoArg(argv[0]).trimmed().toUpper();
    const QString cep = DigitosCEP(textoArg(argv[1]));
    if (uf.isEmpty() || cep.isEmpty()) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    Consulta q(ctx, "SELECT 1 FROM CEP_FAIXA_UF WHERE UF = ?1 AND ?2 BETWEEN CEP_INICIO AND CEP_FIM");
    if (!q.ok()) {
        sqlite3_result_error(ctx, q.erro(), -1);
        return;
    }
    q.bindText(1, uf.toUtf8());
    // Bound as a number, so leading zeros drop out: "01234567" is compared as 1234567.
    q.bindInt(2, cep.toLongLong());
    const int rc = q.step();
    // SQLITE_DONE only means that no range matched; other codes are failures and must not pass for
    // "invalid CEP".
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        sqlite3_result_error(ctx, q.erro(), -1);
        return;
    }
    sqlite3_result_int(ctx, rc == SQLITE_ROW ? 1 : 0);
}

// An unknown product, or one whose NCM is not in the table, gives 0 rather than NULL.
void fIbpTax(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    Consulta q(ctx, "SELECT N.PER_TRIB FROM PRODUTO_SERVICO P JOIN NCM N ON N.COD_NCM = P.DES_NCM "
                    "WHERE P.COD_PRODUTO_SERVICO = ?1");
    if (!q.ok()) {
        sqlite3_result_error(ctx, q.erro(), -1);
        return;
    }
    q.bind(1, argv[0]);
    const int rc = q.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        sqlite3_result_error(ctx, q.erro(), -1);
        return;
    }
    resultadoMoeda(ctx, rc == SQLITE_ROW ? q.moeda(0) : Currency());
}

// Credit share of a sale in percent with two decimals, halves to even: the instalment-type
// payment rows over the movement's total, kept within 0..100. No total or no rows: 0.
bool percentualAprazo(sqlite3_context* ctx, sqlite3_value* cod, Currency& out)
{
    Currency total;
    {
        Consulta q(ctx, "SELECT VAL_MOVIMENTO FROM MOVIMENTO WHERE COD_MOVIMENTO = ?1");
        if (!q.ok()) { sqlite3_result_error(ctx, q.erro(), -1); return false; }
        q.bind(1, cod);
        const int rc = q.step();
        if (rc == SQLITE_ROW)
            total = q.moeda(0);
        else if (rc != SQLITE_DONE) { sqlite3_result_error(ctx, q.erro(), -1); return false; }
    }
    Currency prazo;
    {
        Consulta q(ctx, "SELECT MF.VALOR FROM MOVIMENTO_FINANCEIRO MF "
                        "JOIN FORMA_PAGAMENTO FP ON FP.COD_FORMA_PAGAMENTO = MF.COD_FORMA_PAGAMENTO "
                        "WHERE MF.COD_MOVIMENTO = ?1 AND FP.TIPO_FORMA_PAGAMENTO = 1");
        if (!q.ok()) { sqlite3_result_error(ctx, q.erro(), -1); return false; }
        q.bind(1, cod);
        int rc;
        while ((rc = q.step()) == SQLITE_ROW)
            prazo += q.moeda(0);
        if (rc != SQLITE_DONE) { sqlite3_result_error(ctx, q.erro(), -1); return false; }
    }
    // Also keeps zero and negative totals away from the division below.
    if (total.raw() <= 0 || prazo.raw() <= 0) {
        out = Currency();
        return true;
    }
    // hundredths of a percent = 10000 * prazo / total
    int64_t centesimos = divRoundHalfEven(__int128(prazo.raw()) * 10000, total.raw());
    if (centesimos > 10000)
        centesimos = 10000;
    // Currency counts in ten-thousandths, so 3333 hundredths become 333300 raw units.
    out = Currency::fromRaw(centesimos * 100);
    return true;
}

void fPerAprazo(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    Currency p;
    // On false the SQL error is already set on the context, so no result may be written over it.
    if (percentualAprazo(ctx, argv[0], p))
        resultadoMoeda(ctx, p);
}

void fPerAvista(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    Currency p;
    // Taken as the remainder, so both shares add up to exactly 100: 33.33 on credit leaves 66.67.
    // A sale without credit payments gives 100.
    if (percentualAprazo(ctx, argv[0], p))
        resultadoMoeda(ctx, Currency(100) - p);
}

} // namespace

// SQLite keeps functions per connection, so this has to run for each one that is opened.
void RegistrarFuncoesSQLite(QSqlDatabase& db)
{
    const QVariant h = db.driver()->handle();
    // The type name is checked because the cast below trusts the variant to hold a sqlite3
    // pointer; data() gives the address of that pointer, hence the extra dereference.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        throw EDatabaseError("O driver SQLite não expôs a conexão nativa.");
    sqlite3* s = *static_cast<sqlite3* const*>(h.data());
    if (!s)
        throw EDatabaseError("Conexão SQLite não aberta.");
    struct F { const char* nome; int args; void (*f)(sqlite3_context*, int, sqlite3_value**); bool deterministica; };
    // SQLite enforces these argument counts, which is why the callbacks read argv without
    // checking. Only the first two depend on their arguments alone; the others read tables and so
    // must not be marked deterministic.
    const F funcoes[] = {
        {"cnpj_valido", 1, fCnpjValido, true},
        {"cpf_valido", 1, fCpfValido, true},
        {"CEPVALIDO", 2, fCepValido, false},
        {"getibpTax", 1, fIbpTax, false},
        {"getPerAprazoMovimento", 1, fPerAprazo, false},
        {"getPerAvistaMovimento", 1, fPerAvista, false},
    };
    for (const F& f : funcoes) {
        const int flags = SQLITE_UTF8 | (f.deterministica ? SQLITE_DETERMINISTIC : 0);
        if (sqlite3_create_function_v2(s, f.nome, f.args, flags, nullptr, f.f, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw EDatabaseError(QString("Não foi possível registrar a função %1: %2")
                                     .arg(f.nome, QString::fromUtf8(sqlite3_errmsg(s))));
    }
}
