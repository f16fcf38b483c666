#pragma once
#include <QString>

// A free text as SEFAZ receives it (justifications, corrections): the layout's text type
// refuses line breaks and tabs, so each becomes a blank; the ends are trimmed and the blanks
// inside stay as typed.
QString TextoSefaz(const QString& aTexto);
