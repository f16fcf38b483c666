#include "host/util/Dbutil.h"

namespace Dbutil {

namespace {
// These readers never raise on a bad value: it reads as the type's empty value.
template <class F>
auto lenient(F read) -> decltype(read())
{
    try {
        return read();
    } catch (const std::exception&) {
        return {};
    }
}
} // namespace

int getInt(const TDataSet& ds, const QString& fieldName)
{
    const TField* f = ds.FieldByName(fieldName);
    return lenient([f] { return f->AsInteger(); });
}

QString getString(const TDataSet& ds, const QString& fieldName) { return ds.FieldByName(fieldName)->AsString(); }

Currency getCurrency(const TDataSet& ds, const QString& fieldName)
{
    const TField* f = ds.FieldByName(fieldName);
    return lenient([f] { return f->AsCurrency(); });
}

QDateTime getData(const TDataSet& ds, const QString& fieldName)
{
    const TField* f = ds.FieldByName(fieldName);
    return lenient([f] { return f->AsDateTime(); });
}

} // namespace Dbutil
