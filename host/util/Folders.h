#pragma once
#include <QString>

// Where the application keeps its files.
namespace Util {

// The process's private work folder (mode 0700), created on first use and removed with its
// contents when the process ends. Ends with a separator.
QString RetornaPastaTemporaria();

// The user's application-data folder, ending with a separator. The environment variable
// VISTRO_DATA_DIR overrides it (tests, stations with a shared data folder).
QString RetornaPastaDadosAplicativos();

// A folder that the system keeps "beside the executable" ("NF-e/PDF/", "NF-e/XML/"), placed
// under the application-data folder with the same relative layout and created with its parents.
// Ends with a separator. A relative path that climbs out ("..") or is absolute is refused.
QString RetornaPastaAplicativo(const QString& relativa);
// A file "beside the executable" ("NF-e/logoMarca.bmp"): its folder is created.
QString RetornaArquivoAplicativo(const QString& relativo);

// The station's settings file ("Vistro.ini" in the application-data folder): database, current
// company, certificate and schema folders, the key file of the stored secrets.
QString RetornaArquivoEstacao();

// The application's name (of the executable's path, without extension): "Vistro".
QString RetornaNomeAplicativo(const QString& executavel = {});
// The application's version text ("1.0.0.0").
QString RetornaVersaoSistema(const QString& executavel = {});

} // namespace Util
