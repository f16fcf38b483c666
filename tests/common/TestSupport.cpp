/*
 * Resolves the folders and the PostgreSQL options the tests use. A non-empty environment variable
 * wins over the path compiled in; the PostgreSQL options have no fallback, so an unset variable
 * yields empty text.
 */
#include "tests/common/TestSupport.h"
#include <QDir>

namespace testsupport {

static QString envOr(const char* name, const QString& fallback)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

QString sourceDir() { return envOr("VISTRO_SOURCE_DIR", QStringLiteral(VISTRO_SOURCE_DIR_DEFAULT)); }
QString schemasDir() { return envOr("VISTRO_SCHEMAS_DIR", QStringLiteral(VISTRO_SCHEMAS_DIR_DEFAULT)); }
QString binDir() { return envOr("VISTRO_BIN_DIR", QStringLiteral(VISTRO_BIN_DIR_DEFAULT)); }
QString postgresOptions() { return qEnvironmentVariable("VISTRO_TEST_PG"); }

} // namespace testsupport
