#include "tests/common/TestSupport.h"
#include <QDir>

namespace testsupport {

static QString envOr(const char* name, const QString& fallback)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

QString sourceDir() { return envOr("VISTRO_SOURCE_DIR", QDir::currentPath()); }
QString schemasDir() { return envOr("VISTRO_SCHEMAS_DIR", sourceDir() + "/../shared/schemas/nfe-3.10"); }
QString binDir() { return envOr("VISTRO_BIN_DIR", QDir::currentPath()); }
QString postgresOptions() { return qEnvironmentVariable("VISTRO_TEST_PG"); }

} // namespace testsupport
