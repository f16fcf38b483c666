/*
 * Flattens a text to one trimmed line; CRLF goes first, making one blank.
 */
#include "fiscal/TextoSefaz.h"

QString TextoSefaz(const QString& aTexto)
{
    QString t = aTexto;
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar c : {QChar('\r'), QChar('\n'), QChar('\t')})
        t.replace(c, QChar(' '));
    return t.trimmed();
}
