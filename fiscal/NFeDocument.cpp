/*
 * Builds the identifiers that tie NF-e documents, events and number voidings to SEFAZ's answers,
 * and holds the fixed CC-e text. The Id methods check each part's width before joining, because
 * the results are positional and a part of the wrong length would shift all that follows.
 */
#include "fiscal/NFeDocument.h"
#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"

// The standard's fixed text; the form without accents is the one every SEFAZ accepts.
const char* const kCCeCondicaoUso =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de "
    "dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de "
    "documento fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que determinam "
    "o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, quantidade, valor "
    "da operacao ou da prestacao; II - a correcao de dados cadastrais que implique mudanca do "
    "remetente ou do destinatario; III - a data de emissao ou de saida.";

QString NFe::chave() const
{
    // An Id that was read wins over the fields, so editing a loaded model does not change its key.
    // Without one, the key is computed anew from the current fields at each call.
    if (!Id.isEmpty())
        return SomenteDigitos(Id);
    return NFeChaveAcesso(*this).chave();
}

QString NFeEvento::Id() const
{
    const QString ch = SomenteDigitos(chNFe);
    if (ch.size() != 44)
        throw EFiscalError(QStringLiteral("Evento: a chave de acesso \"%1\" não tem 44 dígitos.").arg(chNFe), "chNFe");
    if (tpEvento < 100000 || tpEvento > 999999)
        throw EFiscalError(QStringLiteral("Evento: tipo de evento inválido (%1).").arg(tpEvento), "tpEvento");
    if (nSeqEvento < 1 || nSeqEvento > 20)
        throw EFiscalError(QStringLiteral("Evento: número de sequência inválido (%1); deve ser de 1 a 20.").arg(nSeqEvento),
                           "nSeqEvento");
    // Always 2+6+44+2 = 54 characters: a cancellation with sequence 1 gives "ID110111", the key,
    // then "01".
    return QStringLiteral("ID%1%2%3").arg(tpEvento).arg(ch).arg(nSeqEvento, 2, 10, QChar('0'));
}

QString NFeInut::Id() const
{
    const QString cnpj = SomenteDigitos(CNPJ);
    if (cnpj.size() != 14)
        throw EFiscalError(QStringLiteral("Inutilização: o CNPJ \"%1\" não tem 14 dígitos.").arg(CNPJ), "CNPJ");
    // Pads with zeros and raises instead of cutting: serie 1 becomes "001", while 1000 does not
    // fit in 3 digits and is refused with the field's name.
    auto part = [](qint64 v, int width, const char* field) {
        const QString s = QString::number(v);
        if (v < 0 || s.size() > width)
            throw EFiscalError(QStringLiteral("Inutilização: o campo %1 (%2) não cabe em %3 dígitos.")
                                   .arg(QLatin1String(field)).arg(v).arg(width), QLatin1String(field));
        return s.rightJustified(width, '0');
    };
    return "ID" + part(cUF, 2, "cUF") + part(ano % 100, 2, "ano") + cnpj + part(mod, 2, "mod") + part(serie, 3, "serie")
        + part(nNFIni, 9, "nNFIni") + part(nNFFin, 9, "nNFFin");
}
