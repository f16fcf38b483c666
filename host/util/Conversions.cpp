/*
 * Converts loose values to integers and money, and formats dates, amounts and codes as text. The
 * VarTo functions fall back to a default where a value cannot be read, while CodigosInteiros
 * raises on the first bad code. Each function works on its arguments alone and keeps no state.
 */
#include "host/util/Conversions.h"
#include "host/data/Exceptions.h"
#include <QUuid>
#include <cmath>
#include <limits>

namespace Util {

int VarToInt(const QVariant& v)
{
    return VarToIntDef(v, 0);
}

int VarToIntDef(const QVariant& v, int padrao)
{
    if (!v.isValid() || v.isNull())
        return padrao;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        // Fractions are cut toward zero, so -2.9 gives -2. The range is tested before the cast
        // because converting an out-of-range double to int is undefined behaviour.
        const double d = std::trunc(v.toDouble());
        if (!std::isfinite(d) || d < std::numeric_limits<int>::min()
            || d > std::numeric_limits<int>::max())
            return padrao;
        return int(d);
    }
    default: {
        // raw() holds the amount times Scale, so the integer division drops the decimals.
        if (v.userType() == qMetaTypeId<Currency>())
            return int(v.value<Currency>().raw() / Currency::Scale);
        bool ok = false;
        // The whole trimmed text must be an integer: " 15 " gives 15, but "12,5" gives the
        // default, not 12.
        const int n = v.toString().trimmed().toInt(&ok);
        return ok ? n : padrao;
    }
    }
}

Currency VartoCurrency(const QVariant& v)
{
    return VartoCurrencyDef(v, Currency());
}

Currency VartoCurrencyDef(const QVariant& v, Currency padrao)
{
    if (!v.isValid() || v.isNull())
        return padrao;
    // Blank text is caught first so that it yields the default whatever fromVariant makes of it.
    if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
        return padrao;
    try {
        return Currency::fromVariant(v);
    } catch (const std::exception&) {
        return padrao;
    }
}

// An invalid date gives an empty text in these formats.
QString FormatarDataPortugues(const QDate& data) { return data.toString(QStringLiteral("dd/MM/yyyy")); }
QString FormatarDataIngles(const QDate& data) { return data.toString(QStringLiteral("MM/dd/yyyy")); }
QString FormatarDataBancoDados(const QDate& data) { return data.toString(QStringLiteral("yyyy-MM-dd")); }
QString FormatarDataSqlServer(const QDate& data) { return data.toString(QStringLiteral("yyyy-MM-dd")); }
QString FormatarDataHoraSqlServer(const QDateTime& dataHora)
{
    return dataHora.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString FormatoMoeda(Currency valor)
{
    const QString plano = valor.toString(2); // "-1234.56"
    const bool negativo = plano.startsWith('-');
    const QString semSinal = negativo ? plano.mid(1) : plano;
    const int ponto = int(semSinal.indexOf('.'));
    const QString inteiro = semSinal.left(ponto);
    QString agrupado;
    for (int i = 0; i < inteiro.size(); ++i) {
        // A dot goes in wherever the digits still to come are a multiple of three: "1234567" gets
        // one before the 2 (six left) and the 5 (three left), giving 1.234.567. The sign was taken
        // off first so that it is not counted as a digit.
        if (i > 0 && (inteiro.size() - i) % 3 == 0)
            agrupado += '.';
        agrupado += inteiro.at(i);
    }
    return (negativo ? QStringLiteral("-") : QString()) + agrupado + ',' + semSinal.mid(ponto + 1);
}

QString FormatoMoedaBanco(Currency valor)
{
    return valor.toString(2);
}

QString CompletarStr(const QString& texto, QChar preenchimento, TLado lado, int comprimento)
{
    if (texto.size() >= comprimento)
        return texto;
    // The side names where the filling goes, so Esquerda needs rightJustified: "42" filled with
    // '0' to 5 gives "00042".
    return lado == TLado::Esquerda ? texto.rightJustified(comprimento, preenchimento)
                                   : texto.leftJustified(comprimento, preenchimento);
}

QString RemoverCaracterSpeciais(const QString& texto)
{
    QString out;
    out.reserve(texto.size());
    // Walks whole code points, so a character stored as a surrogate pair is tested and copied as
    // one.
    for (char32_t c : texto.toUcs4()) {
        if (QChar::isLetter(c) || QChar::isDigit(c))
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

Currency RoundTruncamento(Currency valor, int casas)
{
    // casas is a power of ten: -2 keeps hundredths, 0 units, 2 hundreds.
    if (casas <= -4)
        return valor;
    if (casas < 0)
        return valor.truncateTo(-casas);
    // The unit is expressed in raw terms: for casas 2 it is 100 * Scale, and 1234.56 becomes 1200,
    // -1234.56 becomes -1200. The loop stops multiplying before the unit would overflow.
    int64_t unidade = Currency::Scale;
    for (int i = 0; i < casas && unidade <= std::numeric_limits<int64_t>::max() / 10; ++i)
        unidade *= 10;
    return Currency::fromRaw(valor.raw() / unidade * unidade);
}

QString GerarGUID()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

std::vector<int> CodigosInteiros(const QStringList& aCodigos, const QString& aOQue)
{
    std::vector<int> codigos;
    codigos.reserve(size_t(aCodigos.size()));
    for (const QString& texto : aCodigos) {
        bool ok = false;
        // Blank text fails here too, and one bad code refuses the whole list.
        const int c = texto.trimmed().toInt(&ok);
        if (!ok)
            throw EVistroError(QString("Código de %1 inválido: \"%2\".").arg(aOQue, texto.trimmed()));
        codigos.push_back(c);
    }
    return codigos;
}

} // namespace Util
