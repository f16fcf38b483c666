#pragma once
// Reading one column of a dataset's current row by name. Null, empty or non-numeric text
// read as 0 (getInt, getCurrency); null reads "" (getString) and an invalid date (getData).
#include "host/data/DataSet.h"

namespace Dbutil {
int getInt(const TDataSet& ds, const QString& fieldName);
QString getString(const TDataSet& ds, const QString& fieldName);
Currency getCurrency(const TDataSet& ds, const QString& fieldName);
QDateTime getData(const TDataSet& ds, const QString& fieldName);
} // namespace Dbutil
