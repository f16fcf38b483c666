/*
 * Turns loose input into strict values for the writers: text into date-times, database columns
 * into Currency, and arbitrary paths into bare file names. The functions keep no changing state,
 * so they can be called in any order. Unreadable dates raise an error, whereas an unusable file
 * name comes back empty.
 */
#include "host/services/Servicos.Comum.h"
#include <QFileInfo>

namespace Servicos {

QDateTime LerDataHora(const QString& aTexto)
{
    const QString t = aTexto.trimmed();
    static const char* const formatos[] = {
        "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy", "yyyy-MM-dd HH:mm:ss",
        "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "d/M/yyyy", "d/M/yyyy H:mm:ss",
    };
    // The first format that matches the whole text wins; date-only formats give midnight.
    for (const char* f : formatos) {
        QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
        if (dt.isValid())
            return dt;
    }
    // Two-digit years are of this century.
    QDate d = QDate::fromString(t, "dd/MM/yy");
    if (d.isValid()) {
        // Qt reads "yy" as 19yy, so "05/03/24" parses as 1924 and becomes 2024.
        if (d.year() < 2000)
            d = d.addYears(100);
        return QDateTime(d, QTime(0, 0));
    }
    QDateTime iso = QDateTime::fromString(t, Qt::ISODate);
    if (iso.isValid())
        return iso;
    throw EVistroError(QString("Data inválida: \"%1\".").arg(aTexto));
}

Currency LerMoeda(const QVariant& v)
{
    return Currency::fromVariant(v);
}

QString NomeArquivoSeguro(const QString& aNome)
{
    QString nome = aNome;
    // QFileInfo splits on "\" only on Windows, so separators are unified first: "a\b:c.txt" gives
    // "bc.txt".
    nome.replace('\\', '/');
    nome = QFileInfo(nome).fileName().trimmed();
    QString limpo;
    for (QChar c : nome)
        if (c.unicode() >= 32 && c != ':' && c != '*' && c != '?' && c != '"' && c != '<' && c != '>' && c != '|')
            limpo += c;
    // Tested after the filter because removing characters can itself produce dots: ".:." becomes
    // "..".
    if (limpo == "." || limpo == "..")
        return {};
    return limpo;
}

} // namespace Servicos
