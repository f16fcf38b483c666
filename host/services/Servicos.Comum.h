#pragma once
#include "host/connection/Conexao.h"
#include "host/data/Currency.h"
#include "host/data/Exceptions.h"
#include <QDateTime>
#include <QString>

// Helpers shared by the host's writers and services.
namespace Servicos {

// The connection a writer works on: the one it was given, else the host's.
inline TdtmdlConexao& Conexao(TdtmdlConexao* aConexao) { return aConexao ? *aConexao : dtmdlConexao(); }

// A date-time text as the callers hand it: "dd/MM/yyyy[ HH:mm[:ss]]", "dd/MM/yy",
// "yyyy-MM-dd[ HH:mm:ss]" or ISO with "T". Raises EVistroError naming the text otherwise.
QDateTime LerDataHora(const QString& aTexto);

// Currency of a column read from the database (null = 0).
Currency LerMoeda(const QVariant& v);

// A bare file name for writing into a folder: no folders, no "..", no control characters.
// Empty when nothing usable remains.
QString NomeArquivoSeguro(const QString& aNome);

} // namespace Servicos
