/*
 * Builds, checks and splits the 44-digit access key. semDigito() joins the fixed-width fields, and
 * Gerar() and chave() append a check digit, the first computing and storing it, the second using
 * the stored one. Parse() goes the other way and rejects a key whose digit does not match
 * DigitoModulo11().
 */
#include "fiscal/ChaveAcesso.h"
#include "fiscal/FiscalError.h"

#include <QRegularExpression>

namespace {

// Pads with zeros to the field's width: 55 at width 3 gives "055". Negative or too long values
// raise, because a shifted field would corrupt all those after it.
QString digits(qint64 value, int width, const char* part)
{
    QString s = QString::number(value);
    if (value < 0 || s.size() > width)
        throw EFiscalError(QStringLiteral("Chave de acesso: o campo %1 (%2) não cabe em %3 dígitos.")
                               .arg(QLatin1String(part)).arg(value).arg(width), QLatin1String(part));
    return s.rightJustified(width, '0');
}

} // namespace

int DigitoModulo11(const QString& text)
{
    int sum = 0;
    int weight = 2;
    for (int i = text.size() - 1; i >= 0; --i) {
        // Weights run 2 to 9 from the right and start over. For "123" the sum is 3x2 + 2x3 + 1x4 =
        // 16, the remainder 5 and the digit 6.
        sum += text.at(i).digitValue() * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

QString ChaveAcesso::semDigito() const
{
    QString cnpjDigits = cnpj;
    cnpjDigits.remove(QRegularExpression(QStringLiteral("\\D")));
    if (cnpjDigits.isEmpty() || cnpjDigits.size() > 14)
        throw EFiscalError(QStringLiteral("Chave de acesso: CNPJ/CPF do emitente inválido (\"%1\").").arg(cnpj), "CNPJ");
    if (mes < 1 || mes > 12)
        throw EFiscalError(QStringLiteral("Chave de acesso: mês de emissão inválido (%1).").arg(mes), "dhEmi");
    // The year may have two or four digits, as 2024 % 100 gives 24. An 11-digit CPF gets three
    // zeros in front.
    return digits(cUF, 2, "cUF") + digits(ano % 100, 2, "AA") + digits(mes, 2, "MM")
        + cnpjDigits.rightJustified(14, '0') + digits(modelo, 2, "mod") + digits(serie, 3, "serie")
        + digits(nNF, 9, "nNF") + digits(tpEmis, 1, "tpEmis") + digits(cNF, 8, "cNF");
}

QString ChaveAcesso::Gerar()
{
    const QString base = semDigito();
    cDV = DigitoModulo11(base);
    return base + QString::number(cDV);
}

QString ChaveAcesso::chave() const
{
    return semDigito() + QString::number(cDV);
}

ChaveAcesso ChaveAcesso::Parse(const QString& key)
{
    QString k = key.trimmed();
    if (k.startsWith(QLatin1String("NFe")))
        k = k.mid(3);
    static const QRegularExpression fortyFour(QStringLiteral("^\\d{44}$"));
    if (!fortyFour.match(k).hasMatch())
        throw EFiscalError(QStringLiteral("Chave de acesso inválida: \"%1\" não tem 44 dígitos.").arg(key.trimmed()), "chNFe");
    // The regular expression has already ensured 44 digits, so the fixed offsets below stay in
    // range.
    if (DigitoModulo11(k.left(43)) != k.at(43).digitValue())
        throw EFiscalError(QStringLiteral("Chave de acesso inválida: o dígito verificador de \"%1\" não confere.").arg(k), "chNFe");
    ChaveAcesso c;
    c.cUF = k.mid(0, 2).toInt();
    c.ano = k.mid(2, 2).toInt();
    c.mes = k.mid(4, 2).toInt();
    c.cnpj = k.mid(6, 14);
    c.modelo = k.mid(20, 2).toInt();
    c.serie = k.mid(22, 3).toInt();
    c.nNF = k.mid(25, 9).toLongLong();
    c.tpEmis = k.mid(34, 1).toInt();
    c.cNF = k.mid(35, 8).toLongLong();
    c.cDV = k.mid(43, 1).toInt();
    return c;
}

bool ChaveAcessoValida(const QString& key)
{
    try {
        ChaveAcesso::Parse(key);
        return true;
    } catch (const EFiscalError&) {
        return false;
    }
}

qint64 CodigoNumericoDe(qint64 numero)
{
    // 1234567890 gives 34567890. A negative number gives 0.
    return numero < 0 ? 0 : numero % 100000000;
}
