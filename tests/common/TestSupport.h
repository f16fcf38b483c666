#pragma once
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// Root of the source tree (for fixtures) and of the official NF-e schemas.
QString sourceDir();
QString schemasDir();
QString binDir();

// PostgreSQL connection options for the throwaway test server, empty when none runs.
// Format: "host=/path/to/socketdir;port=5432;user=postgres;dbname=postgres".
QString postgresOptions();

} // namespace testsupport
