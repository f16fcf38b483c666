#pragma once
#include "host/data/Currency.h"
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// Conversions and texts shared by the modules. The date and money texts are for display and
// logs only: SQL always takes dates and amounts as bound values.
namespace Util {

// Null, empty and non-numeric values read as 0 (VarToInt) or as the default.
int VarToInt(const QVariant& v);
int VarToIntDef(const QVariant& v, int padrao);
// Null and empty read as 0 (VartoCurrency) or as the default; numeric texts accept "," or ".".
Currency VartoCurrency(const QVariant& v);
Currency VartoCurrencyDef(const QVariant& v, Currency padrao);

QString FormatarDataPortugues(const QDate& data);              // dd/MM/yyyy
QString FormatarDataIngles(const QDate& data);                 // MM/dd/yyyy
QString FormatarDataBancoDados(const QDate& data);             // yyyy-MM-dd
QString FormatarDataSqlServer(const QDate& data);              // yyyy-MM-dd
QString FormatarDataHoraSqlServer(const QDateTime& dataHora);  // yyyy-MM-dd HH:mm:ss

// "1.234,56": thousands with ".", two decimals with "," (rounded half to even).
QString FormatoMoeda(Currency valor);
// "1234.56": two decimals with ".", no thousands separator.
QString FormatoMoedaBanco(Currency valor);

enum class TLado { Esquerda, Direita };
// Pads texto with preenchimento on the given side up to comprimento characters; a longer
// text is returned as it is.
QString CompletarStr(const QString& texto, QChar preenchimento, TLado lado, int comprimento);
// The text with only its letters (accented ones too) and digits.
QString RemoverCaracterSpeciais(const QString& texto);
// Rounds to a power of ten by truncation toward zero: casas -2 keeps two decimals
// (1.239 -> 1.23, -1.239 -> -1.23); casas 0 keeps whole units; casas > 0 truncates at tens,
// hundreds, ...
Currency RoundTruncamento(Currency valor, int casas);
// A new GUID as 38 characters: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
QString GerarGUID();

// Integer codes of a list of texts ("12", " 15"); one that is not an integer is refused with
// "Código de <aOQue> inválido: \"x\".", so a code list never carries anything but integers.
std::vector<int> CodigosInteiros(const QStringList& aCodigos, const QString& aOQue);

} // namespace Util
