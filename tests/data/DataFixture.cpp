#include "tests/data/DataFixture.h"
#include "tests/common/TestSupport.h"
#include <QSqlDatabase>
#include <QUuid>
#include <stdexcept>

namespace datatest {

std::vector<std::string> backends()
{
    std::vector<std::string> b{"sqlite"};
    if (!testsupport::postgresOptions().isEmpty()) b.push_back("postgres");
    return b;
}

static const char* kSchema[] = {
    "CREATE TABLE PESSOA (COD_PESSOA INTEGER PRIMARY KEY, DES_NOME VARCHAR(60))",
    "CREATE TABLE MOVIMENTO (COD_MOVIMENTO INTEGER PRIMARY KEY, COD_PESSOA INTEGER, STATUS INTEGER,"
    " OBS VARCHAR(60), VAL_TOTAL NUMERIC(15,4), DATA TIMESTAMP, PROCESSADO CHAR(1) DEFAULT 'N')",
    "CREATE TABLE MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM INTEGER PRIMARY KEY, COD_MOVIMENTO INTEGER NOT NULL,"
    " DESCRICAO VARCHAR(60), QUANTIDADE NUMERIC(15,4), VAL_UNITARIO NUMERIC(15,4))",
    "CREATE TABLE GPR_DOCUMENTO (COD_GPR_DOCUMENTO INTEGER PRIMARY KEY, DESCRICAO VARCHAR(40))",
    "CREATE TABLE DOCUMENTO (COD_DOCUMENTO INTEGER PRIMARY KEY, COD_GPR_DOCUMENTO INTEGER NOT NULL"
    " REFERENCES GPR_DOCUMENTO (COD_GPR_DOCUMENTO), NOME VARCHAR(40))",
    "INSERT INTO PESSOA VALUES (1, 'Ana'), (2, 'Bruno')",
    "INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_PESSOA, STATUS, OBS, VAL_TOTAL, PROCESSADO) VALUES"
    " (10, 1, 0, 'primeiro', 100.5, 'N'), (11, 2, 1, 'segundo', 20, 'N')",
    "INSERT INTO MOVIMENTO_ITEM VALUES (100, 10, 'Caneta', 2, 1.5), (101, 10, 'Lápis', 3, 0.75), (102, 11, 'Borracha', 1, 2)",
    "INSERT INTO GPR_DOCUMENTO VALUES (1, 'Grupo 1'), (2, 'Grupo 2')",
    "INSERT INTO DOCUMENTO VALUES (1, 1, 'a.xml'), (2, 1, 'b.xml'), (3, 2, 'c.xml')",
};

TestDb::TestDb(const std::string& backend)
{
    m_name = "datatest-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_pg = backend == "postgres";
    QSqlDatabase db = QSqlDatabase::addDatabase(m_pg ? "QPSQL" : "QSQLITE", m_name);
    if (m_pg) {
        for (const QString& kv : testsupport::postgresOptions().split(';', Qt::SkipEmptyParts)) {
            const QString k = kv.section('=', 0, 0).trimmed(), v = kv.section('=', 1).trimmed();
            if (k == "host") db.setHostName(v);
            else if (k == "port") db.setPort(v.toInt());
            else if (k == "user") db.setUserName(v);
            else if (k == "password") db.setPassword(v);
            else if (k == "dbname") db.setDatabaseName(v);
        }
    } else {
        db.setDatabaseName(m_dir.filePath("teste.db"));
    }
    if (!db.open()) throw std::runtime_error("cannot open the test database");
    m_session = std::make_unique<DbSession>(db);
    if (m_pg) {
        m_schema = "t_" + QUuid::createUuid().toString(QUuid::Id128);
        exec("CREATE SCHEMA " + m_schema);
        exec("SET search_path TO " + m_schema);
    } else {
        exec("PRAGMA foreign_keys = ON");
    }
    for (const char* s : kSchema) exec(QString::fromUtf8(s));
}

TestDb::~TestDb()
{
    if (m_pg) {
        try { exec("DROP SCHEMA " + m_schema + " CASCADE"); } catch (...) {}
    }
    m_session.reset();
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

void addField(TDataSet& ds, const QString& name, TFieldType type, int size)
{
    ds.AddField(TFieldDef::Of(name, type, size));
}

} // namespace datatest
