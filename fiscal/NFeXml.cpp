/*
 * Converts NF-e invoices, their events and number voidings between C++ records and the XML of the
 * SEFAZ layout. The writers append elements to one XmlOut buffer in the order the layout
 * prescribes, checking values on the way and throwing EFiscalError at the first one that does not
 * fit. The readers parse the bytes with ParseXmlSafe, walk the libxml2 tree through small field
 * helpers and keep the serialized source element beside the decoded fields. The assembly functions
 * join a signed request with its answer, once the identifying fields show that the two belong
 * together. Signed elements are copied there as nodes, not rebuilt from records, because a
 * signature covers the XML as it was signed.
 */
#include "fiscal/NFeXml.h"
#include "fiscal/FiscalError.h"
#include "fiscal/XmlSafe.h"

#include <QRegularExpression>
#include <QTimeZone>

// ============================================================================================
// Formats
// ============================================================================================

QString SomenteDigitos(const QString& text)
{
    // Works by ASCII range, so masks, letters and digits of other scripts all drop out:
    // "12.345/0001-99" gives "12345000199". Text without digits gives an empty string, which
    // callers take as "not filled in".
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

// Writes the clock time in the offset the value itself carries, followed by that offset. An
// invalid date gives an empty string, so XmlOut::dateTime tests validity first.
QString FormatNFeDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return {};
    // The offset comes in seconds and may be negative. The sign is split off before dividing, so
    // that hours and minutes are both positive: -12600 gives 210 minutes, written as "-03:30". A
    // zero offset becomes "+00:00", not "Z".
    const int offset = dt.offsetFromUtc();
    const QDateTime local = dt.toOffsetFromUtc(offset);
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? '-' : '+')
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar('0')).arg(minutes % 60, 2, 10, QChar('0'));
}

// Blank text gives an invalid date, which lets the readers pass absent optional elements through
// here; text that is present but unreadable throws.
QDateTime ParseNFeDateTime(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // Qt::ISODate keeps an offset found in the text, so FormatNFeDateTime writes the same offset
    // back. Text without an offset is taken as local time.
    QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid())
        throw EFiscalError(QStringLiteral("Data e hora inválida no documento: \"%1\".").arg(t));
    return dt;
}

namespace {

const QByteArray kNs = QByteArray(kNFeNamespace);

// ============================================================================================
// Writer
// ============================================================================================

// Line breaks become "|", as SEFAZ wants one-line texts; tabs become spaces.
QString cleanText(const QString& text)
{
    // The pair "\r\n" has to go first: "a\r\nb" becomes "a|b", while replacing single characters
    // first would give "a||b". Trimming comes last, so a line break at the end has already become
    // a "|" and stays.
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("|"));
    t.replace('\r', '|');
    t.replace('\n', '|');
    t.replace('\t', ' ');
    return t.trimmed();
}

// Goes over UTF-8 bytes. Those of a multi-byte character are all above the ASCII range, so they
// cannot be mistaken for a character to escape. Both quotes are escaped too, which lets attributes
// and element texts share this function.
void escapeInto(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

// Append-only XML builder. It does not track nesting or order: callers must pair open with close
// and call in the sequence of the layout, since the schema fixes the order of elements. A failed
// check throws in mid-document, so a partly filled buffer is abandoned with the object.
class XmlOut {
public:
    QByteArray out;
    // Set by WriteNFe before an item and cleared after the last one; fail adds it to the message
    // when it is not empty.
    QString where;  // "item 3" while writing an item, for the messages

    XmlOut() { out.reserve(4096); }

    // Being noreturn, it may end a branch that would otherwise have to supply a value, as in dec,
    // writeICMS and writePisCofins. The bare field name also goes to the exception as its second
    // argument, apart from the readable message.
    [[noreturn]] void fail(const QString& field, const QString& what) const
    {
        const QString at = where.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(where);
        // The three-argument arg fills its places in one pass, so a "%1" inside a user's text is
        // not replaced in turn. For xProd in item 3 the message starts with "Campo xProd (item 3):
        // ".
        throw EFiscalError(QStringLiteral("Campo %1%2: %3").arg(field, at, what), field);
    }

    void open(const char* tag) { out += '<'; out += tag; out += '>'; }
    // Writes one attribute, or two when attr2 is given. Values are escaped but the names are not,
    // so tag and attribute names must be plain literals.
    void openAttr(const char* tag, const char* attr, const QString& value, const char* attr2 = nullptr,
                  const QString& value2 = QString())
    {
        out += '<'; out += tag; out += ' '; out += attr; out += "=\"";
        escapeInto(out, value);
        out += '"';
        if (attr2) {
            out += ' '; out += attr2; out += "=\"";
            escapeInto(out, value2);
            out += '"';
        }
        out += '>';
    }
    void close(const char* tag) { out += "</"; out += tag; out += '>'; }

    // The base of the value writers: escapes, but neither cleans nor measures. An empty value
    // gives an open and a close tag with nothing between, which is how elements that must appear
    // even when blank are written.
    void raw(const char* tag, const QString& value)
    {
        open(tag);
        escapeInto(out, value);
        close(tag);
    }

    // A text of the layout: cleaned, length-checked, written even when empty if required.
    void text(const char* tag, const QString& value, int maxLen, bool required = true)
    {
        // The length is taken after cleaning and before escaping, as the limit concerns the text
        // and not its markup: "A & B" counts 5 although it is written as "A &amp; B". Too long a
        // text fails; it is not cut.
        const QString t = cleanText(value);
        if (t.isEmpty() && !required)
            return;
        if (t.size() > maxLen)
            fail(QLatin1String(tag), QStringLiteral("o texto tem %1 caracteres; o máximo é %2.").arg(t.size()).arg(maxLen));
        raw(tag, t);
    }
    void opt(const char* tag, const QString& value, int maxLen) { text(tag, value, maxLen, false); }

    // No range check: negative numbers and zero are written as they are.
    void num(const char* tag, qint64 value) { raw(tag, QString::number(value)); }
    // Restores the leading zeros that an integer cannot hold: 1234 with width 8 becomes
    // "00001234". A negative or too wide value fails, since cutting digits would yield a
    // different, plausible code.
    void padded(const char* tag, qint64 value, int width)
    {
        const QString s = QString::number(value);
        if (value < 0 || s.size() > width)
            fail(QLatin1String(tag), QStringLiteral("o valor %1 não cabe em %2 dígitos.").arg(value).arg(width));
        raw(tag, s.rightJustified(width, '0'));
    }

    // Common gate of amount, rate and fixed: a negative value stops the document, whatever the
    // tag. The test is made on the value as held, before it is shortened to the decimals asked
    // for.
    QString dec(const char* tag, Currency v, int decimals) const
    {
        if (v < Currency())
            fail(QLatin1String(tag), QStringLiteral("valor negativo (%1) não é aceito.").arg(v.toString(decimals)));
        return v.toString(decimals);
    }
    // Amounts [TDec_1302]; the Opc form leaves a zero out, as its pattern refuses 0.00.
    void amount(const char* tag, Currency v) { raw(tag, dec(tag, v, 2)); }
    // The zero test uses the value rounded to the two decimals that will be written; otherwise
    // 0.004 would pass as non-zero and come out as 0.00, which the optional pattern refuses.
    void amountOpc(const char* tag, Currency v)
    {
        if (!v.roundTo(2).isZero())
            amount(tag, v);
    }
    // Rates [TDec_0302a04]: two to four decimals, as many as the value needs.
    void rate(const char* tag, Currency v)
    {
        // The raw value counts ten-thousandths, so its remainders tell how many decimals matter:
        // 18 is 180000 and gives "18.00", 1.255 is 12550 and gives "1.255", 1.2345 is 12345 and
        // gives "1.2345".
        const int64_t r = v.raw();
        raw(tag, dec(tag, v, r % 100 == 0 ? 2 : (r % 10 == 0 ? 3 : 4)));
    }
    // The plain zero test is enough here, unlike in amountOpc, because rate writes up to four
    // decimals and does not round a small rate away.
    void rateOpc(const char* tag, Currency v)
    {
        if (!v.isZero())
            rate(tag, v);
    }
    void fixed(const char* tag, Currency v, int decimals) { raw(tag, dec(tag, v, decimals)); }
    // Rounds to the same number of decimals that will be written, so a weight of 0.0004 with three
    // decimals is left out and not sent as 0.000.
    void fixedOpc(const char* tag, Currency v, int decimals)
    {
        if (!v.roundTo(decimals).isZero())
            fixed(tag, v, decimals);
    }

    // The validity test turns a missing date into an error naming the field; FormatNFeDateTime
    // alone would give an empty element.
    void dateTime(const char* tag, const QDateTime& dt)
    {
        if (!dt.isValid())
            fail(QLatin1String(tag), QStringLiteral("data e hora não informada."));
        raw(tag, FormatNFeDateTime(dt));
    }
    // An invalid date stands for "not informed": an error when required, otherwise no element at
    // all.
    void date(const char* tag, const QDate& d, bool required = true)
    {
        if (!d.isValid()) {
            if (required)
                fail(QLatin1String(tag), QStringLiteral("data não informada."));
            return;
        }
        raw(tag, d.toString(Qt::ISODate));
    }

    // CNPJ (14 digits) or CPF (11 digits), by the digits the value holds.
    void cnpjCpf(const QString& value, bool required, const char* cnpjTag = "CNPJ", const char* cpfTag = "CPF")
    {
        // The digit count alone picks the tag: 14 writes CNPJ, 11 writes CPF, and masks are
        // ignored. A count in between fails even for an optional field, because something was
        // filled in; only a value with no digits may be left out silently, and only when it is not
        // required.
        const QString d = SomenteDigitos(value);
        if (d.isEmpty() && !required)
            return;
        if (d.size() == 14)
            raw(cnpjTag, d);
        else if (d.size() == 11)
            raw(cpfTag, d);
        else
            fail(QLatin1String(cnpjTag), QStringLiteral("\"%1\" não é um CNPJ (14 dígitos) nem um CPF (11 dígitos).").arg(value));
    }

    // IE: digits, or "ISENTO" where the field admits it.
    void ie(const char* tag, const QString& value, bool isentoAdmitted, bool required)
    {
        // "isento" in any letter case is written as "ISENTO" where admitted. Where it is not, the
        // word falls through to the digit filter, leaves nothing and is treated as blank.
        const QString t = value.trimmed();
        if (isentoAdmitted && t.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0) {
            raw(tag, QStringLiteral("ISENTO"));
            return;
        }
        const QString d = SomenteDigitos(t);
        // A blank registration still gives an empty element when required, and no element when
        // not.
        if (d.isEmpty()) {
            if (required)
                raw(tag, d);
            return;
        }
        if (d.size() > 14)
            fail(QLatin1String(tag), QStringLiteral("a inscrição estadual \"%1\" tem mais de 14 dígitos.").arg(value));
        raw(tag, d);
    }

    // Strips masks and omits the element when no digit is left. The length is not tested here.
    void digitsOpc(const char* tag, const QString& value)
    {
        const QString d = SomenteDigitos(value);
        if (!d.isEmpty())
            raw(tag, d);
    }
};

// Shared by issuer and recipient. The emitente flag makes the CEP unconditional, while a recipient
// without one simply has no CEP element.
void writeEndereco(XmlOut& w, const char* tag, const NFeEndereco& e, bool emitente)
{
    w.open(tag);
    w.text("xLgr", e.xLgr, 60);
    w.text("nro", e.nro, 60);
    w.opt("xCpl", e.xCpl, 60);
    w.text("xBairro", e.xBairro, 60);
    // Municipality code and CEP are held as integers, so padded puts back lost zeros: a CEP of
    // 1234567 is written as "01234567". A code that was left at 0 comes out as seven zeros.
    w.padded("cMun", e.cMun, 7);
    w.text("xMun", e.xMun, 60);
    w.text("UF", e.UF.trimmed().toUpper(), 2);
    if (emitente || e.CEP > 0)
        w.padded("CEP", e.CEP, 8);
    if (e.cPais > 0)
        w.num("cPais", e.cPais);
    w.opt("xPais", e.xPais, 60);
    w.digitsOpc("fone", e.fone);
    w.close(tag);
}

// Pickup and delivery places share this form. CNPJ or CPF is required, so a place recorded without
// either stops the whole document.
void writeLocal(XmlOut& w, const char* tag, const NFeLocal& l)
{
    w.open(tag);
    w.cnpjCpf(l.CNPJCPF, true);
    w.text("xLgr", l.xLgr, 60);
    w.text("nro", l.nro, 60);
    w.opt("xCpl", l.xCpl, 60);
    w.text("xBairro", l.xBairro, 60);
    w.padded("cMun", l.cMun, 7);
    w.text("xMun", l.xMun, 60);
    w.text("UF", l.UF.trimmed().toUpper(), 2);
    w.close(tag);
}

// Writes one referenced document, whose type selects the inner group. The index counts from zero
// and serves only to tell the user which row has no type.
void writeRef(XmlOut& w, const NFeRef& r, int index)
{
    w.open("NFref");
    switch (r.tipo) {
    case NFeRef::RefNFe:
    case NFeRef::RefCTe: {
        // NF-e and CT-e references differ only in the tag: both carry a 44-digit access key,
        // accepted with spaces or a mask and written as bare digits.
        const char* tag = r.tipo == NFeRef::RefNFe ? "refNFe" : "refCTe";
        const QString ch = SomenteDigitos(r.chave);
        if (ch.size() != 44)
            w.fail(QLatin1String(tag), QStringLiteral("a chave referenciada \"%1\" não tem 44 dígitos.").arg(r.chave));
        w.raw(tag, ch);
        break;
    }
    case NFeRef::RefNF:
    case NFeRef::RefNFP: {
        // The two paper notes share the group layout, but the producer's note also admits a CPF
        // and adds an IE. There "ISENTO" is accepted and a blank IE is written as an empty
        // element.
        const bool nf = r.tipo == NFeRef::RefNF;
        const char* group = nf ? "refNF" : "refNFP";
        w.open(group);
        w.padded("cUF", r.cUF, 2);
        w.raw("AAMM", r.AAMM.trimmed());
        if (nf) {
            const QString d = SomenteDigitos(r.CNPJCPF);
            w.raw("CNPJ", d);
        } else {
            w.cnpjCpf(r.CNPJCPF, true);
            w.ie("IE", r.IE, true, true);
        }
        // A blank model becomes "01" and a single digit is filled up, so "4" is written as "04".
        // Longer values go through as typed.
        QString mod = r.mod.trimmed();
        if (mod.isEmpty())
            mod = QStringLiteral("01");
        w.raw("mod", mod.size() == 1 ? mod.rightJustified(2, '0') : mod);
        w.num("serie", r.serie);
        w.num("nNF", r.nNF);
        w.close(group);
        break;
    }
    case NFeRef::RefECF:
        w.open("refECF");
        w.raw("mod", r.mod.trimmed());
        w.raw("nECF", SomenteDigitos(r.nECF));
        w.raw("nCOO", SomenteDigitos(r.nCOO));
        w.close("refECF");
        break;
    case NFeRef::Nenhum:
        // An empty reference would only fail the schema with no hint of which row it was.
        w.fail(QStringLiteral("NFref"), QStringLiteral("o documento referenciado nº %1 não tem tipo (NF-e, NF, NF de produtor, CT-e ou cupom fiscal).")
                                            .arg(index + 1));
    }
    w.close("NFref");
}

// The check digit arrives as an argument from the generated access key, and ide.cDV is not used,
// so the cDV element agrees with the key in the Id attribute.
void writeIde(XmlOut& w, const NFeIde& ide, int cDV)
{
    w.open("ide");
    w.padded("cUF", ide.cUF, 2);
    w.padded("cNF", ide.cNF, 8);
    w.text("natOp", ide.natOp, 60);
    w.num("indPag", ide.indPag);
    w.num("mod", ide.mod);
    w.num("serie", ide.serie);
    w.num("nNF", ide.nNF);
    w.dateTime("dhEmi", ide.dhEmi);
    // The exit time is tested here because dateTime treats an invalid date as an error, not as an
    // omission.
    if (ide.dhSaiEnt.isValid())
        w.dateTime("dhSaiEnt", ide.dhSaiEnt);
    w.num("tpNF", ide.tpNF);
    w.num("idDest", ide.idDest);
    w.padded("cMunFG", ide.cMunFG, 7);
    w.num("tpImp", ide.tpImp);
    w.num("tpEmis", ide.tpEmis);
    w.num("cDV", cDV);
    w.num("tpAmb", ide.tpAmb);
    w.num("finNFe", ide.finNFe);
    w.num("indFinal", ide.indFinal);
    w.num("indPres", ide.indPres);
    w.num("procEmi", ide.procEmi);
    w.text("verProc", ide.verProc, 20);
    // Contingency date and reason go together: either one filled in brings both. A reason without
    // a date therefore fails at dhCont, and a date without a reason writes an empty xJust.
    if (ide.dhCont.isValid() || !cleanText(ide.xJust).isEmpty()) {
        w.dateTime("dhCont", ide.dhCont);
        w.text("xJust", ide.xJust, 256);
    }
    for (int i = 0; i < ide.NFref.size(); ++i)
        writeRef(w, ide.NFref.at(i), i);
    w.close("ide");
}

// The tax regime is checked before the group is opened; the 0 that readNFeElement gives for an
// absent CRT is refused as well.
void writeEmit(XmlOut& w, const NFeEmit& e)
{
    if (e.CRT < 1 || e.CRT > 3)
        w.fail(QStringLiteral("CRT"), QStringLiteral("o regime tributário do emitente não foi definido (Simples Nacional ou regime normal)."));
    w.open("emit");
    w.cnpjCpf(e.CNPJCPF, true);
    w.text("xNome", e.xNome, 60);
    w.opt("xFant", e.xFant, 60);
    writeEndereco(w, "enderEmit", e.enderEmit, true);
    w.ie("IE", e.IE, true, true);
    w.ie("IEST", e.IEST, false, false);
    // The layout ties CNAE to the municipal registration, so without an IM the CNAE is left out
    // even when the record has one.
    if (!cleanText(e.IM).isEmpty()) {
        w.text("IM", e.IM, 15);
        w.digitsOpc("CNAE", e.CNAE);
    }
    w.num("CRT", e.CRT);
    w.close("emit");
}

// Chooses between the foreign identification and CNPJ or CPF, then writes the fields common to
// both kinds of recipient.
void writeDest(XmlOut& w, const NFeDest& d, int idDest)
{
    w.open("dest");
    // Either sign makes the recipient foreign: operation destination 3, or the state "EX" in the
    // address. Testing both covers a foreign recipient recorded without an address.
    const bool exterior = idDest == 3 || (d.enderDest && d.enderDest->UF.trimmed().toUpper() == QLatin1String("EX"));
    if (exterior) {
        // For a foreigner the CNPJ or CPF of the record is ignored. The element is written even
        // when the identification is blank, since it takes the place of those two.
        const QString id = cleanText(d.idEstrangeiro);
        if (id.size() > 20)
            w.fail(QStringLiteral("idEstrangeiro"), QStringLiteral("o documento estrangeiro tem mais de 20 caracteres."));
        w.raw("idEstrangeiro", id);
    } else {
        w.cnpjCpf(d.CNPJCPF, true);
    }
    w.opt("xNome", d.xNome, 60);
    if (d.enderDest)
        writeEndereco(w, "enderDest", *d.enderDest, false);
    w.num("indIEDest", d.indIEDest);
    // 3.10 admits only digits here: an "ISENTO" leaves the element out.
    w.ie("IE", d.IE, false, false);
    w.digitsOpc("ISUF", d.ISUF);
    w.opt("IM", d.IM, 15);
    w.opt("email", d.email, 60);
    w.close("dest");
}

// Writes the goods part of an item. Quantities and unit prices take four decimals and totals two;
// freight, insurance, discount and other costs appear only when they do not round to zero.
void writeProd(XmlOut& w, const NFeProd& p)
{
    w.open("prod");
    w.text("cProd", p.cProd, 60);
    // Uses raw so that the tag appears even without a barcode. Words such as "SEM GTIN" have no
    // digits and give an empty element; cEANTrib below works the same way.
    w.raw("cEAN", SomenteDigitos(p.cEAN));
    w.text("xProd", p.xProd, 120);
    w.raw("NCM", SomenteDigitos(p.NCM));
    w.digitsOpc("CEST", p.CEST);
    w.digitsOpc("EXTIPI", p.EXTIPI);
    w.raw("CFOP", SomenteDigitos(p.CFOP));
    w.text("uCom", p.uCom, 6);
    w.fixed("qCom", p.qCom, 4);
    w.fixed("vUnCom", p.vUnCom, 4);
    w.amount("vProd", p.vProd);
    w.raw("cEANTrib", SomenteDigitos(p.cEANTrib));
    w.text("uTrib", p.uTrib, 6);
    w.fixed("qTrib", p.qTrib, 4);
    w.fixed("vUnTrib", p.vUnTrib, 4);
    w.amountOpc("vFrete", p.vFrete);
    w.amountOpc("vSeg", p.vSeg);
    w.amountOpc("vDesc", p.vDesc);
    w.amountOpc("vOutro", p.vOutro);
    w.num("indTot", p.indTot);
    // One DI group for each import declaration. Both dates are required here, so an invalid one
    // stops the document with the item number in the message.
    for (const NFeDI& di : p.DI) {
        w.open("DI");
        w.text("nDI", di.nDI, 12);
        w.date("dDI", di.dDI);
        w.text("xLocDesemb", di.xLocDesemb, 60);
        w.text("UFDesemb", di.UFDesemb.trimmed().toUpper(), 2);
        w.date("dDesemb", di.dDesemb);
        w.num("tpViaTransp", di.tpViaTransp);
        w.amountOpc("vAFRMM", di.vAFRMM);
        w.num("tpIntermedio", di.tpIntermedio);
        w.digitsOpc("CNPJ", di.CNPJ);
        w.opt("UFTerceiro", di.UFTerceiro.trimmed().toUpper(), 2);
        w.text("cExportador", di.cExportador, 60);
        // A declaration must list at least one addition. The check names the declaration, which a
        // schema error would not do.
        if (di.adi.isEmpty())
            w.fail(QStringLiteral("adi"), QStringLiteral("a declaração de importação %1 não tem adição.").arg(di.nDI));
        for (const NFeAdi& a : di.adi) {
            w.open("adi");
            w.num("nAdicao", a.nAdicao);
            w.num("nSeqAdic", a.nSeqAdic);
            w.text("cFabricante", a.cFabricante, 60);
            w.amountOpc("vDescDI", a.vDescDI);
            w.digitsOpc("nDraw", a.nDraw);
            w.close("adi");
        }
        w.close("DI");
    }
    w.opt("xPed", p.xPed, 15);
    w.digitsOpc("nItemPed", p.nItemPed);
    // The fuel group is present only when the record has one. Its percentage and temperature
    // quantity are dropped at zero, while the product code and the state of consumption are
    // written in any case.
    if (p.comb) {
        const NFeComb& c = *p.comb;
        w.open("comb");
        w.padded("cProdANP", c.cProdANP, 9);
        w.fixedOpc("pMixGN", c.pMixGN, 4);
        w.digitsOpc("CODIF", c.CODIF);
        w.fixedOpc("qTemp", c.qTemp, 4);
        w.text("UFCons", c.UFCons.trimmed().toUpper(), 2);
        w.close("comb");
    }
    w.close("prod");
}

// The reason code decides, not the amount: with reason 0 nothing is written, whatever vICMSDeson
// holds, and with a reason even a zero amount appears, as 0.00.
void writeDeson(XmlOut& w, const NFeICMS& i)
{
    if (i.motDesICMS != 0) {
        w.amount("vICMSDeson", i.vICMSDeson);
        w.num("motDesICMS", i.motDesICMS);
    }
}

// Own-tax fields in the order where the base reduction comes before vBC. Groups that place an
// optional pRedBC after vBC, such as ICMS90 and ICMSSN900, cannot use this and write the fields
// themselves.
void writeOwn(XmlOut& w, const NFeICMS& i, bool withRedBC)
{
    w.num("modBC", i.modBC);
    if (withRedBC)
        w.rate("pRedBC", i.pRedBC);
    w.amount("vBC", i.vBC);
    w.rate("pICMS", i.pICMS);
    w.amount("vICMS", i.vICMS);
}

// Tax-substitution fields shared by several groups. Margin and base reduction are left out at
// zero; base, rate and tax are written even when zero.
void writeST(XmlOut& w, const NFeICMS& i)
{
    w.num("modBCST", i.modBCST);
    w.rateOpc("pMVAST", i.pMVAST);
    w.rateOpc("pRedBCST", i.pRedBCST);
    w.amount("vBCST", i.vBCST);
    w.rate("pICMSST", i.pICMSST);
    w.amount("vICMSST", i.vICMSST);
}

// Base and tax retained earlier form a pair: if either is non-zero both are written, otherwise
// neither, leaving the group with just origin and code.
void writeRetained(XmlOut& w, const NFeICMS& i)
{
    if (!i.vBCSTRet.isZero() || !i.vICMSSTRet.isZero()) {
        w.amount("vBCSTRet", i.vBCSTRet);
        w.amount("vICMSSTRet", i.vICMSSTRet);
    }
}

// ICMS00 … ICMS90, ICMSPart, ICMSST or ICMSSN101 … ICMSSN900 from the flat record.
void writeICMS(XmlOut& w, const NFeICMS& i)
{
    // A filled CSOSN wins over a CST, so a record holding both is written as a Simples Nacional
    // item. Exactly one group goes inside ICMS.
    const QString cst = i.CST.trimmed();
    const QString csosn = i.CSOSN.trimmed();
    w.open("ICMS");
    // Opens the group and writes the two fields that start each of them. It does not close it: the
    // branch records the group name, and the close after the chain uses it.
    auto group = [&](const char* name, const char* codeTag, const QString& code) {
        w.open(name);
        w.num("orig", i.orig);
        w.raw(codeTag, code);
    };
    if (!csosn.isEmpty()) {
        QByteArray name;
        if (csosn == "101") {
            group("ICMSSN101", "CSOSN", csosn);
            w.rate("pCredSN", i.pCredSN);
            w.amount("vCredICMSSN", i.vCredICMSSN);
            name = "ICMSSN101";
        } else if (csosn == "102" || csosn == "103" || csosn == "300" || csosn == "400") {
            // Several codes may share a group, so the element name can differ from the code: 103
            // is written inside ICMSSN102 with CSOSN 103. The same holds for 203 in ICMSSN202.
            group("ICMSSN102", "CSOSN", csosn);
            name = "ICMSSN102";
        } else if (csosn == "201") {
            group("ICMSSN201", "CSOSN", csosn);
            writeST(w, i);
            w.rate("pCredSN", i.pCredSN);
            w.amount("vCredICMSSN", i.vCredICMSSN);
            name = "ICMSSN201";
        } else if (csosn == "202" || csosn == "203") {
            group("ICMSSN202", "CSOSN", csosn);
            writeST(w, i);
            name = "ICMSSN202";
        } else if (csosn == "500") {
            group("ICMSSN500", "CSOSN", csosn);
            writeRetained(w, i);
            name = "ICMSSN500";
        } else if (csosn == "900") {
            group("ICMSSN900", "CSOSN", csosn);
            // Here vBC precedes the optional pRedBC, the reverse of writeOwn, and the schema
            // checks that order.
            w.num("modBC", i.modBC);
            w.amount("vBC", i.vBC);
            w.rateOpc("pRedBC", i.pRedBC);
            w.rate("pICMS", i.pICMS);
            w.amount("vICMS", i.vICMS);
            writeST(w, i);
            w.rate("pCredSN", i.pCredSN);
            w.amount("vCredICMSSN", i.vCredICMSSN);
            name = "ICMSSN900";
        } else {
            w.fail(QStringLiteral("CSOSN"), QStringLiteral("código de situação da operação no Simples Nacional desconhecido: \"%1\".").arg(csosn));
        }
        w.close(name.constData());
    } else if (!cst.isEmpty()) {
        QByteArray name;
        if (cst == "00") {
            group("ICMS00", "CST", cst);
            writeOwn(w, i, false);
            name = "ICMS00";
        } else if ((cst == "10" || cst == "90") && i.partilha) {
            // The shared-tax case must be tested before the plain codes 10 and 90; later in the
            // chain the flag would not be reached. It adds the share of the operation (pBCOp) and
            // the state that receives the substitution tax.
            group("ICMSPart", "CST", cst);
            w.num("modBC", i.modBC);
            w.amount("vBC", i.vBC);
            w.rateOpc("pRedBC", i.pRedBC);
            w.rate("pICMS", i.pICMS);
            w.amount("vICMS", i.vICMS);
            writeST(w, i);
            w.rate("pBCOp", i.pBCOp);
            w.text("UFST", i.UFST.trimmed().toUpper(), 2);
            name = "ICMSPart";
        } else if (cst == "10") {
            group("ICMS10", "CST", cst);
            writeOwn(w, i, false);
            writeST(w, i);
            name = "ICMS10";
        } else if (cst == "20") {
            group("ICMS20", "CST", cst);
            writeOwn(w, i, true);
            writeDeson(w, i);
            name = "ICMS20";
        } else if (cst == "30") {
            group("ICMS30", "CST", cst);
            writeST(w, i);
            writeDeson(w, i);
            name = "ICMS30";
        } else if (cst == "41" && i.repasseST) {
            // Code 41 leads to two groups, and the repasseST flag tells them apart. This branch
            // has to precede the one for 40, 41 and 50, which would otherwise take the item and
            // drop the four amounts.
            group("ICMSST", "CST", cst);
            w.amount("vBCSTRet", i.vBCSTRet);
            w.amount("vICMSSTRet", i.vICMSSTRet);
            w.amount("vBCSTDest", i.vBCSTDest);
            w.amount("vICMSSTDest", i.vICMSSTDest);
            name = "ICMSST";
        } else if (cst == "40" || cst == "41" || cst == "50") {
            // Codes 40, 41 and 50 carry no base or rate, so only a possible exemption amount with
            // its reason follows the code.
            group("ICMS40", "CST", cst);
            writeDeson(w, i);
            name = "ICMS40";
        } else if (cst == "51") {
            group("ICMS51", "CST", cst);
            w.num("modBC", i.modBC);
            w.rate("pRedBC", i.pRedBC);
            w.amount("vBC", i.vBC);
            w.rate("pICMS", i.pICMS);
            // The deferral details are left out at zero, while vICMS, the tax after deferral, is
            // written in any case.
            w.amountOpc("vICMSOp", i.vICMSOp);
            w.rateOpc("pDif", i.pDif);
            w.amountOpc("vICMSDif", i.vICMSDif);
            w.amount("vICMS", i.vICMS);
            name = "ICMS51";
        } else if (cst == "60") {
            group("ICMS60", "CST", cst);
            writeRetained(w, i);
            name = "ICMS60";
        } else if (cst == "70") {
            group("ICMS70", "CST", cst);
            writeOwn(w, i, true);
            writeST(w, i);
            writeDeson(w, i);
            name = "ICMS70";
        } else if (cst == "90") {
            group("ICMS90", "CST", cst);
            // Written field by field for the same reason as ICMSSN900: the optional reduction
            // comes after the base.
            w.num("modBC", i.modBC);
            w.amount("vBC", i.vBC);
            w.rateOpc("pRedBC", i.pRedBC);
            w.rate("pICMS", i.pICMS);
            w.amount("vICMS", i.vICMS);
            writeST(w, i);
            writeDeson(w, i);
            name = "ICMS90";
        } else {
            w.fail(QStringLiteral("CST"), QStringLiteral("código de situação tributária do ICMS desconhecido: \"%1\".").arg(cst));
        }
        w.close(name.constData());
    } else {
        // An item with neither code has no group to go in, so it stops the document here, with the
        // item number from w.where.
        w.fail(QStringLiteral("CST"), QStringLiteral("o item não tem CST nem CSOSN do ICMS."));
    }
    w.close("ICMS");
}

// Writes the IPI group, or nothing when the CST is blank, which marks an item outside this tax.
void writeIPI(XmlOut& w, const NFeIPI& ipi)
{
    const QString cst = ipi.CST.trimmed();
    if (cst.isEmpty())
        return;
    // The two lists are the full set of accepted codes and also choose the group: the first takes
    // IPITrib with amounts, the second IPINT with the code alone. Membership is by exact text, so
    // "0" is not taken for "00".
    static const QStringList trib = {"00", "49", "50", "99"};
    static const QStringList nt = {"01", "02", "03", "04", "05", "51", "52", "53", "54", "55"};
    if (!trib.contains(cst) && !nt.contains(cst))
        w.fail(QStringLiteral("CST"), QStringLiteral("código de situação tributária do IPI desconhecido: \"%1\".").arg(cst));
    w.open("IPI");
    w.opt("clEnq", ipi.clEnq, 5);
    w.digitsOpc("CNPJProd", ipi.CNPJProd);
    w.opt("cSelo", ipi.cSelo, 60);
    if (ipi.qSelo > 0)
        w.num("qSelo", ipi.qSelo);
    // A blank framing code is replaced by "999", because the element is compulsory.
    w.text("cEnq", ipi.cEnq.trimmed().isEmpty() ? QStringLiteral("999") : ipi.cEnq, 3);
    if (trib.contains(cst)) {
        w.open("IPITrib");
        w.raw("CST", cst);
        // A non-zero unit quantity selects taxation by unit (qUnid and vUnid); otherwise base and
        // rate are written. The two forms exclude each other, so with a quantity any vBC and pIPI
        // in the record are not sent.
        if (!ipi.qUnid.isZero()) {
            w.fixed("qUnid", ipi.qUnid, 4);
            w.fixed("vUnid", ipi.vUnid, 4);
        } else {
            w.amount("vBC", ipi.vBC);
            w.rate("pIPI", ipi.pIPI);
        }
        w.amount("vIPI", ipi.vIPI);
        w.close("IPITrib");
    } else {
        w.open("IPINT");
        w.raw("CST", cst);
        w.close("IPINT");
    }
    w.close("IPI");
}

// PIS or COFINS: the group by CST, with the tags of the tax (pPIS/vPIS or pCOFINS/vCOFINS).
void writePisCofins(XmlOut& w, const NFePISCOFINS& t, const char* tax)
{
    // A blank CST means no group for this tax; an unknown one fails with the name of the tax in
    // the message.
    const QString cst = t.CST.trimmed();
    if (cst.isEmpty())
        return;
    const QByteArray name(tax);
    // The tax name serves as outer tag, group prefix and field suffix. "COFINS" gives pCOFINS,
    // vCOFINS and groups such as COFINSAliq.
    const QByteArray pTag = "p" + name, vTag = "v" + name;
    // toInt gives 0 for text that is no number, which lies outside the range 4 to 9 tested below.
    // The size test is also needed there: "4" converts to the same number as "04" but is not a
    // valid code.
    const int code = cst.toInt();
    // The suffix chosen here drives the field choice further down: Aliq is by percentage, Qtde by
    // quantity, NT carries the code alone and Outr takes either form.
    QByteArray group;
    if (cst == "01" || cst == "02")
        group = name + "Aliq";
    else if (cst == "03")
        group = name + "Qtde";
    else if (code >= 4 && code <= 9 && cst.size() == 2)
        group = name + "NT";
    else if (QStringList{"49", "50", "51", "52", "53", "54", "55", "56", "60", "61", "62", "63", "64", "65", "66", "67",
                         "70", "71", "72", "73", "74", "75", "98", "99"}.contains(cst))
        group = name + "Outr";
    else
        w.fail(QStringLiteral("CST"), QStringLiteral("código de situação tributária do %1 desconhecido: \"%2\".")
                                          .arg(QLatin1String(tax), cst));
    w.open(tax);
    w.open(group.constData());
    w.raw("CST", cst);
    if (group.endsWith("Aliq")) {
        w.amount("vBC", t.vBC);
        w.rate(pTag.constData(), t.p);
        w.amount(vTag.constData(), t.v);
    } else if (group.endsWith("Qtde")) {
        w.fixed("qBCProd", t.qBCProd, 4);
        w.fixed("vAliqProd", t.vAliqProd, 4);
        w.amount(vTag.constData(), t.v);
    } else if (group.endsWith("Outr")) {
        // The residual group may be computed by quantity or by value; a non-zero quantity picks
        // the first, and then vBC and the rate are not written.
        if (!t.qBCProd.isZero()) {
            w.fixed("qBCProd", t.qBCProd, 4);
            w.fixed("vAliqProd", t.vAliqProd, 4);
        } else {
            w.amount("vBC", t.vBC);
            w.rate(pTag.constData(), t.p);
        }
        w.amount(vTag.constData(), t.v);
    }
    w.close(group.constData());
    w.close(tax);
}

// Gathers the taxes of one item in layout order. ICMS must have a group, IPI, PIS and COFINS drop
// out by themselves on a blank CST, and the others depend on the optional being set.
void writeImposto(XmlOut& w, const NFeImposto& im)
{
    w.open("imposto");
    // Presence is tested, not value: a total that is set to zero is written as 0.00, and an unset
    // one gives no element.
    if (im.vTotTrib)
        w.amount("vTotTrib", *im.vTotTrib);
    writeICMS(w, im.ICMS);
    writeIPI(w, im.IPI);
    if (im.II) {
        w.open("II");
        w.amount("vBC", im.II->vBC);
        w.amount("vDespAdu", im.II->vDespAdu);
        w.amount("vII", im.II->vII);
        w.amount("vIOF", im.II->vIOF);
        w.close("II");
    }
    writePisCofins(w, im.PIS, "PIS");
    writePisCofins(w, im.COFINS, "COFINS");
    if (im.ICMSUFDest) {
        const NFeICMSUFDest& u = *im.ICMSUFDest;
        w.open("ICMSUFDest");
        w.amount("vBCUFDest", u.vBCUFDest);
        w.rate("pFCPUFDest", u.pFCPUFDest);
        w.rate("pICMSUFDest", u.pICMSUFDest);
        // Compares the very text that will be written: 12 becomes "12.00" and passes, 17 becomes
        // "17.00" and is refused. Being already formatted, it then goes out through raw.
        const QString inter = u.pICMSInter.toString(2);
        if (inter != QLatin1String("4.00") && inter != QLatin1String("7.00") && inter != QLatin1String("12.00"))
            w.fail(QStringLiteral("pICMSInter"), QStringLiteral("a alíquota interestadual %1 não é 4.00, 7.00 nem 12.00.").arg(inter));
        w.raw("pICMSInter", inter);
        w.rate("pICMSInterPart", u.pICMSInterPart);
        w.amount("vFCPUFDest", u.vFCPUFDest);
        w.amount("vICMSUFDest", u.vICMSUFDest);
        w.amount("vICMSUFRemet", u.vICMSUFRemet);
        w.close("ICMSUFDest");
    }
    w.close("imposto");
}

// Writes the totals as the record holds them; nothing is added up or compared with the items here,
// so the caller must have computed them.
void writeTotal(XmlOut& w, const NFeICMSTot& t)
{
    w.open("total");
    w.open("ICMSTot");
    w.amount("vBC", t.vBC);
    w.amount("vICMS", t.vICMS);
    w.amount("vICMSDeson", t.vICMSDeson);
    // The interstate totals, like vTotTrib at the end, depend on being set, so a zero that was
    // informed is kept. The other totals are written in any case.
    if (t.vFCPUFDest)
        w.amount("vFCPUFDest", *t.vFCPUFDest);
    if (t.vICMSUFDest)
        w.amount("vICMSUFDest", *t.vICMSUFDest);
    if (t.vICMSUFRemet)
        w.amount("vICMSUFRemet", *t.vICMSUFRemet);
    w.amount("vBCST", t.vBCST);
    w.amount("vST", t.vST);
    w.amount("vProd", t.vProd);
    w.amount("vFrete", t.vFrete);
    w.amount("vSeg", t.vSeg);
    w.amount("vDesc", t.vDesc);
    w.amount("vII", t.vII);
    w.amount("vIPI", t.vIPI);
    w.amount("vPIS", t.vPIS);
    w.amount("vCOFINS", t.vCOFINS);
    w.amount("vOutro", t.vOutro);
    w.amount("vNF", t.vNF);
    if (t.vTotTrib)
        w.amount("vTotTrib", *t.vTotTrib);
    w.close("ICMSTot");
    w.close("total");
}

void writeVeiculo(XmlOut& w, const char* tag, const NFeVeiculo& v)
{
    w.open(tag);
    // Upper-casing must come before the filter, which keeps only A to Z and digits and would
    // delete small letters: "abc-1d23" becomes "ABC1D23".
    QString placa = v.placa.toUpper();
    placa.remove(QRegularExpression(QStringLiteral("[^A-Z0-9]")));
    w.raw("placa", placa);
    w.text("UF", v.UF.trimmed().toUpper(), 2);
    w.opt("RNTC", v.RNTC, 20);
    w.close(tag);
}

// Writes the freight mode in any case and the carrier, vehicle, trailers and volumes only as far
// as they were recorded.
void writeTransp(XmlOut& w, const NFeTransp& t)
{
    w.open("transp");
    w.num("modFrete", t.modFrete);
    if (t.transporta) {
        const NFeTransporta& c = *t.transporta;
        w.open("transporta");
        // Nothing about the carrier is compulsory, so a missing CNPJ or CPF is simply omitted. A
        // number with the wrong count of digits still fails.
        w.cnpjCpf(c.CNPJCPF, false);
        w.opt("xNome", c.xNome, 60);
        w.ie("IE", c.IE, true, false);
        w.opt("xEnder", c.xEnder, 60);
        w.opt("xMun", c.xMun, 60);
        w.opt("UF", c.UF.trimmed().toUpper(), 2);
        w.close("transporta");
    }
    if (t.veicTransp)
        writeVeiculo(w, "veicTransp", *t.veicTransp);
    if (t.reboque.size() > 5)
        w.fail(QStringLiteral("reboque"), QStringLiteral("no máximo 5 reboques."));
    for (const NFeVeiculo& r : t.reboque)
        writeVeiculo(w, "reboque", r);
    for (const NFeVol& v : t.vol) {
        w.open("vol");
        // A quantity of zero is taken as not informed; the volume itself is still written with its
        // other fields.
        if (v.qVol > 0)
            w.num("qVol", v.qVol);
        w.opt("esp", v.esp, 60);
        w.opt("marca", v.marca, 60);
        w.opt("nVol", v.nVol, 60);
        w.fixedOpc("pesoL", v.pesoL, 3);
        w.fixedOpc("pesoB", v.pesoB, 3);
        // Each seal number gets a lacres element of its own, not one element holding the list.
        for (const QString& l : v.lacres) {
            w.open("lacres");
            w.text("nLacre", l, 60);
            w.close("lacres");
        }
        w.close("vol");
    }
    w.close("transp");
}

// Writes invoice and instalments. With neither of them the whole group is left out, so no empty
// cobr appears.
void writeCobr(XmlOut& w, const NFeCobr& c)
{
    if (!c.fat && c.dup.isEmpty())
        return;
    if (c.dup.size() > 120)
        w.fail(QStringLiteral("dup"), QStringLiteral("a NF-e tem %1 parcelas; o máximo é 120.").arg(c.dup.size()));
    w.open("cobr");
    if (c.fat) {
        w.open("fat");
        w.opt("nFat", c.fat->nFat, 60);
        w.amountOpc("vOrig", c.fat->vOrig);
        w.amountOpc("vDesc", c.fat->vDesc);
        w.amountOpc("vLiq", c.fat->vLiq);
        w.close("fat");
    }
    for (const NFeDup& d : c.dup) {
        w.open("dup");
        w.opt("nDup", d.nDup, 60);
        // The due date is the one optional date of the instalment: an invalid date leaves the
        // element out instead of failing.
        w.date("dVenc", d.dVenc, false);
        w.amount("vDup", d.vDup);
        w.close("dup");
    }
    w.close("cobr");
}

// Applies the same cleaning to its emptiness test as opt does when writing, so the group is not
// opened for texts that would then vanish.
void writeInfAdic(XmlOut& w, const NFeInfAdic& a)
{
    if (cleanText(a.infAdFisco).isEmpty() && cleanText(a.infCpl).isEmpty() && a.obsCont.isEmpty() && a.obsFisco.isEmpty())
        return;
    w.open("infAdic");
    w.opt("infAdFisco", a.infAdFisco, 2000);
    w.opt("infCpl", a.infCpl, 5000);
    // Both observation lists obey the same rules, so one loop serves them. The pairs hold
    // pointers, which avoids copying the lists, and the order of the pairs is the order of the
    // layout.
    for (const auto& [tag, list] : {std::pair{"obsCont", &a.obsCont}, std::pair{"obsFisco", &a.obsFisco}}) {
        if (list->size() > 10)
            w.fail(QLatin1String(tag), QStringLiteral("no máximo 10 observações."));
        for (const NFeObs& o : *list) {
            // The name is measured after cleaning, as written. It becomes an attribute, so it does
            // not pass through text and needs its own length test.
            const QString campo = cleanText(o.xCampo);
            if (campo.isEmpty() || campo.size() > 20)
                w.fail(QLatin1String(tag), QStringLiteral("o nome do campo da observação deve ter de 1 a 20 caracteres."));
            w.openAttr(tag, "xCampo", campo);
            w.text("xTexto", o.xTexto, 60);
            w.close(tag);
        }
    }
    w.close("infAdic");
}

const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// XML admits a declaration only at the very start of a document, so one that comes with a signed
// event must go before the event is put inside a batch. Apart from blanks at the ends the
// remaining bytes stay as they were, which the signature needs.
QByteArray stripDeclaration(const QByteArray& xml)
{
    QByteArray t = xml.trimmed();
    if (t.startsWith("<?xml")) {
        const qsizetype end = t.indexOf("?>");
        if (end >= 0)
            t = t.mid(end + 2).trimmed();
    }
    return t;
}

// ============================================================================================
// Reader
// ============================================================================================

bool inNFeNamespace(xmlNodePtr n)
{
    // Compares the resolved namespace address, not the prefix, so a default declaration and a
    // prefixed one are equally accepted. An element without a namespace is refused.
    return n && n->ns && n->ns->href && kNs == reinterpret_cast<const char*>(n->ns->href);
}

QString txt(xmlNodePtr parent, const char* name)
{
    return XmlChildText(parent, name);
}

bool has(xmlNodePtr parent, const char* name)
{
    return XmlChild(parent, name) != nullptr;
}

// An absent element gives the default, but one that is present and not a number throws, an empty
// element included. Leading zeros are lost: "00001234" reads as 1234, and the writers restore them
// with padded.
int toInt(xmlNodePtr parent, const char* name, int def = 0)
{
    xmlNodePtr c = XmlChild(parent, name);
    if (!c)
        return def;
    bool ok = false;
    const QString t = XmlText(c).trimmed();
    const int v = t.toInt(&ok);
    if (!ok)
        throw EFiscalError(QStringLiteral("Campo %1: \"%2\" não é um número.").arg(QLatin1String(name), t), QLatin1String(name));
    return v;
}

// The same rules as toInt, for numbers that may exceed 32 bits, such as a batch number of up to 15
// digits. The value for an absent element is fixed at 0.
qint64 toInt64(xmlNodePtr parent, const char* name)
{
    xmlNodePtr c = XmlChild(parent, name);
    if (!c)
        return 0;
    bool ok = false;
    const QString t = XmlText(c).trimmed();
    const qint64 v = t.toLongLong(&ok);
    if (!ok)
        throw EFiscalError(QStringLiteral("Campo %1: \"%2\" não é um número.").arg(QLatin1String(name), t), QLatin1String(name));
    return v;
}

// An absent element reads as a default Currency, so afterwards it cannot be told from one that was
// present with zero. Where that difference matters, optCur is used.
Currency cur(xmlNodePtr parent, const char* name)
{
    xmlNodePtr c = XmlChild(parent, name);
    if (!c)
        return {};
    bool ok = false;
    const QString t = XmlText(c).trimmed();
    const Currency v = Currency::fromString(t, &ok);
    if (!ok)
        throw EFiscalError(QStringLiteral("Campo %1: \"%2\" não é um valor decimal.").arg(QLatin1String(name), t), QLatin1String(name));
    return v;
}

// Keeps "absent" apart from "zero", so that a document read and written again has the same
// optional totals.
std::optional<Currency> optCur(xmlNodePtr parent, const char* name)
{
    if (!has(parent, name))
        return std::nullopt;
    return cur(parent, name);
}

// Absent or blank elements give an invalid date rather than an error; the caller decides whether
// that matters.
QDateTime dateTime(xmlNodePtr parent, const char* name)
{
    return ParseNFeDateTime(txt(parent, name));
}

// Follows the same split as ParseNFeDateTime: blank gives an invalid date, unreadable text throws
// with the field name.
QDate date(xmlNodePtr parent, const char* name)
{
    const QString t = txt(parent, name).trimmed();
    if (t.isEmpty())
        return {};
    const QDate d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid())
        throw EFiscalError(QStringLiteral("Campo %1: data inválida \"%2\".").arg(QLatin1String(name), t), QLatin1String(name));
    return d;
}

// The presence of the CNPJ element decides, even if it is empty. Which tag was found is not kept;
// XmlOut::cnpjCpf tells the two apart again by the number of digits.
QString cnpjOrCpf(xmlNodePtr parent, const char* cnpj = "CNPJ", const char* cpf = "CPF")
{
    return has(parent, cnpj) ? txt(parent, cnpj) : txt(parent, cpf);
}

// Calls f in document order, and not at all when there is no such child. f is not told the
// element's name, so XmlNextSibling has to step to the next element of the same name.
template <typename F>
void eachChild(xmlNodePtr parent, const char* name, F f)
{
    for (xmlNodePtr c = XmlChild(parent, name); c; c = XmlNextSibling(c))
        f(c);
}

// Absent texts come back blank and absent numbers as 0, the value writeEndereco takes as "not
// informed" for the country code and for the recipient's CEP.
NFeEndereco readEndereco(xmlNodePtr n)
{
    NFeEndereco e;
    e.xLgr = txt(n, "xLgr");
    e.nro = txt(n, "nro");
    e.xCpl = txt(n, "xCpl");
    e.xBairro = txt(n, "xBairro");
    e.cMun = toInt(n, "cMun");
    e.xMun = txt(n, "xMun");
    e.UF = txt(n, "UF");
    e.CEP = toInt(n, "CEP");
    e.cPais = toInt(n, "cPais");
    e.xPais = txt(n, "xPais");
    e.fone = txt(n, "fone");
    return e;
}

NFeLocal readLocal(xmlNodePtr n)
{
    NFeLocal l;
    l.CNPJCPF = cnpjOrCpf(n);
    l.xLgr = txt(n, "xLgr");
    l.nro = txt(n, "nro");
    l.xCpl = txt(n, "xCpl");
    l.xBairro = txt(n, "xBairro");
    l.cMun = toInt(n, "cMun");
    l.xMun = txt(n, "xMun");
    l.UF = txt(n, "UF");
    return l;
}

// Reads the identification of the note. The check digit is stored as found and not compared with
// the access key.
NFeIde readIde(xmlNodePtr n)
{
    NFeIde i;
    i.cUF = toInt(n, "cUF");
    i.cNF = toInt64(n, "cNF");
    i.natOp = txt(n, "natOp");
    i.indPag = toInt(n, "indPag");
    // A document without these elements is read as model 55 here and as an operation of
    // destination 1 below, instead of 0.
    i.mod = toInt(n, "mod", 55);
    i.serie = toInt(n, "serie");
    i.nNF = toInt64(n, "nNF");
    i.dhEmi = dateTime(n, "dhEmi");
    // The missing hour becomes midnight in the local time zone of the machine that reads, so the
    // offset of such a date is not taken from the document.
    if (!i.dhEmi.isValid() && has(n, "dEmi"))  // 2.00 documents: date only
        i.dhEmi = QDateTime(date(n, "dEmi"), QTime(0, 0));
    i.dhSaiEnt = dateTime(n, "dhSaiEnt");
    i.tpNF = toInt(n, "tpNF");
    i.idDest = toInt(n, "idDest", 1);
    i.cMunFG = toInt(n, "cMunFG");
    i.tpImp = toInt(n, "tpImp");
    i.tpEmis = toInt(n, "tpEmis");
    i.cDV = toInt(n, "cDV");
    i.tpAmb = toInt(n, "tpAmb");
    i.finNFe = toInt(n, "finNFe");
    i.indFinal = toInt(n, "indFinal");
    i.indPres = toInt(n, "indPres");
    i.procEmi = toInt(n, "procEmi");
    i.verProc = txt(n, "verProc");
    i.dhCont = dateTime(n, "dhCont");
    i.xJust = txt(n, "xJust");
    // A reference holds one kind of document, so the first known child found decides the type and
    // the others are not looked at.
    eachChild(n, "NFref", [&](xmlNodePtr r) {
        NFeRef ref;
        if (xmlNodePtr c = XmlChild(r, "refNFe")) {
            ref.tipo = NFeRef::RefNFe;
            ref.chave = XmlText(c);
        } else if (xmlNodePtr c = XmlChild(r, "refCTe")) {
            ref.tipo = NFeRef::RefCTe;
            ref.chave = XmlText(c);
        } else if (xmlNodePtr c = XmlChild(r, "refECF")) {
            ref.tipo = NFeRef::RefECF;
            ref.mod = txt(c, "mod");
            ref.nECF = txt(c, "nECF");
            ref.nCOO = txt(c, "nCOO");
        } else {
            // Both paper notes are read by the same lines, since they share their field names; the
            // IE simply stays blank for refNF, whose group has none.
            xmlNodePtr nf = XmlChild(r, "refNF");
            xmlNodePtr nfp = XmlChild(r, "refNFP");
            if (xmlNodePtr g = nf ? nf : nfp) {
                ref.tipo = nf ? NFeRef::RefNF : NFeRef::RefNFP;
                ref.cUF = toInt(g, "cUF");
                ref.AAMM = txt(g, "AAMM");
                ref.CNPJCPF = cnpjOrCpf(g);
                ref.IE = txt(g, "IE");
                ref.mod = txt(g, "mod");
                ref.serie = toInt(g, "serie");
                ref.nNF = toInt64(g, "nNF");
            }
        }
        // Appended even if no known child was found, with tipo at its initial value, so the list
        // keeps the count and order of the XML.
        i.NFref.append(ref);
    });
    return i;
}

// Flattens whichever ICMS group is present into one record. A field that the group lacks reads as
// zero or blank, so no list of fields for each group is needed.
void readICMS(xmlNodePtr icms, NFeICMS& i)
{
    // The group's name varies with the tax code, so it is found as the first element child; the
    // loop steps over the text nodes that indented XML has between elements.
    xmlNodePtr g = icms ? icms->children : nullptr;
    while (g && g->type != XML_ELEMENT_NODE)
        g = g->next;
    if (!g)
        return;
    const QString name = XmlName(g);
    i.orig = toInt(g, "orig");
    i.CST = txt(g, "CST");
    i.CSOSN = txt(g, "CSOSN");
    // Passing the current value as the default keeps the record's initial modality when the group
    // has none; a plain toInt would put 0 there, which is a code of its own. The same is done for
    // modBCST.
    i.modBC = toInt(g, "modBC", i.modBC);
    i.pRedBC = cur(g, "pRedBC");
    i.vBC = cur(g, "vBC");
    i.pICMS = cur(g, "pICMS");
    i.vICMS = cur(g, "vICMS");
    i.modBCST = toInt(g, "modBCST", i.modBCST);
    i.pMVAST = cur(g, "pMVAST");
    i.pRedBCST = cur(g, "pRedBCST");
    i.vBCST = cur(g, "vBCST");
    i.pICMSST = cur(g, "pICMSST");
    i.vICMSST = cur(g, "vICMSST");
    i.vICMSDeson = cur(g, "vICMSDeson");
    i.motDesICMS = toInt(g, "motDesICMS");
    i.vICMSOp = cur(g, "vICMSOp");
    i.pDif = cur(g, "pDif");
    i.vICMSDif = cur(g, "vICMSDif");
    i.vBCSTRet = cur(g, "vBCSTRet");
    i.vICMSSTRet = cur(g, "vICMSSTRet");
    i.pCredSN = cur(g, "pCredSN");
    i.vCredICMSSN = cur(g, "vCredICMSSN");
    // Codes 10, 90 and 41 each occur in two groups, so the code alone would not tell them apart.
    // The group name is turned into a flag here and below for repasseST, and writeICMS uses the
    // flags to choose the same group again.
    i.partilha = name == QLatin1String("ICMSPart");
    i.pBCOp = cur(g, "pBCOp");
    i.UFST = txt(g, "UFST");
    i.repasseST = name == QLatin1String("ICMSST");
    i.vBCSTDest = cur(g, "vBCSTDest");
    i.vICMSSTDest = cur(g, "vICMSSTDest");
}

// The counterpart of writePisCofins: it takes the first element child whatever its suffix and
// reads the fields of all forms, those not present becoming zero. The caller supplies the rate and
// amount tags, which differ by tax.
void readPisCofins(xmlNodePtr tax, const char* pTag, const char* vTag, NFePISCOFINS& t)
{
    xmlNodePtr g = tax ? tax->children : nullptr;
    while (g && g->type != XML_ELEMENT_NODE)
        g = g->next;
    if (!g)
        return;
    t.CST = txt(g, "CST");
    t.vBC = cur(g, "vBC");
    t.p = cur(g, pTag);
    t.qBCProd = cur(g, "qBCProd");
    t.vAliqProd = cur(g, "vAliqProd");
    t.v = cur(g, vTag);
}

// Reads one item: goods, taxes and its additional text. Optional groups are set in the record only
// when their element exists, so the writer can leave them out again.
NFeDet readDet(xmlNodePtr n)
{
    NFeDet d;
    bool ok = false;
    // Unlike the toInt helper this does not throw: a missing or non-numeric nItem becomes 0, which
    // WriteNFe refuses because its range starts at 1.
    d.nItem = XmlAttribute(n, "nItem").toInt(&ok);
    xmlNodePtr p = XmlChild(n, "prod");
    NFeProd& pr = d.prod;
    pr.cProd = txt(p, "cProd");
    pr.cEAN = txt(p, "cEAN");
    pr.xProd = txt(p, "xProd");
    pr.NCM = txt(p, "NCM");
    pr.CEST = txt(p, "CEST");
    pr.EXTIPI = txt(p, "EXTIPI");
    pr.CFOP = txt(p, "CFOP");
    pr.uCom = txt(p, "uCom");
    pr.qCom = cur(p, "qCom");
    pr.vUnCom = cur(p, "vUnCom");
    pr.vProd = cur(p, "vProd");
    pr.cEANTrib = txt(p, "cEANTrib");
    pr.uTrib = txt(p, "uTrib");
    pr.qTrib = cur(p, "qTrib");
    pr.vUnTrib = cur(p, "vUnTrib");
    pr.vFrete = cur(p, "vFrete");
    pr.vSeg = cur(p, "vSeg");
    pr.vDesc = cur(p, "vDesc");
    pr.vOutro = cur(p, "vOutro");
    // Without the element the item counts as part of the total, hence the default of 1.
    pr.indTot = toInt(p, "indTot", 1);
    eachChild(p, "DI", [&](xmlNodePtr x) {
        NFeDI di;
        di.nDI = txt(x, "nDI");
        di.dDI = date(x, "dDI");
        di.xLocDesemb = txt(x, "xLocDesemb");
        di.UFDesemb = txt(x, "UFDesemb");
        di.dDesemb = date(x, "dDesemb");
        // Transport route and type of intermediary keep the record's initial values when absent,
        // as the modality fields in readICMS do.
        di.tpViaTransp = toInt(x, "tpViaTransp", di.tpViaTransp);
        di.vAFRMM = cur(x, "vAFRMM");
        di.tpIntermedio = toInt(x, "tpIntermedio", di.tpIntermedio);
        di.CNPJ = txt(x, "CNPJ");
        di.UFTerceiro = txt(x, "UFTerceiro");
        di.cExportador = txt(x, "cExportador");
        eachChild(x, "adi", [&](xmlNodePtr a) {
            NFeAdi ad;
            ad.nAdicao = toInt(a, "nAdicao");
            ad.nSeqAdic = toInt(a, "nSeqAdic");
            ad.cFabricante = txt(a, "cFabricante");
            ad.vDescDI = cur(a, "vDescDI");
            ad.nDraw = txt(a, "nDraw");
            di.adi.append(ad);
        });
        pr.DI.append(di);
    });
    pr.xPed = txt(p, "xPed");
    pr.nItemPed = txt(p, "nItemPed");
    if (xmlNodePtr c = XmlChild(p, "comb")) {
        NFeComb comb;
        comb.cProdANP = toInt64(c, "cProdANP");
        comb.pMixGN = cur(c, "pMixGN");
        comb.CODIF = txt(c, "CODIF");
        comb.qTemp = cur(c, "qTemp");
        comb.UFCons = txt(c, "UFCons");
        pr.comb = comb;
    }

    xmlNodePtr im = XmlChild(n, "imposto");
    NFeImposto& t = d.imposto;
    t.vTotTrib = optCur(im, "vTotTrib");
    readICMS(XmlChild(im, "ICMS"), t.ICMS);
    if (xmlNodePtr ipi = XmlChild(im, "IPI")) {
        t.IPI.clEnq = txt(ipi, "clEnq");
        t.IPI.CNPJProd = txt(ipi, "CNPJProd");
        t.IPI.cSelo = txt(ipi, "cSelo");
        t.IPI.qSelo = toInt64(ipi, "qSelo");
        t.IPI.cEnq = txt(ipi, "cEnq");
        // The taxed and the untaxed group are read by the same lines: IPINT holds just the CST, so
        // the amounts stay zero and writeIPI finds its way back by the code.
        xmlNodePtr g = XmlChild(ipi, "IPITrib");
        if (!g)
            g = XmlChild(ipi, "IPINT");
        t.IPI.CST = txt(g, "CST");
        t.IPI.vBC = cur(g, "vBC");
        t.IPI.pIPI = cur(g, "pIPI");
        t.IPI.qUnid = cur(g, "qUnid");
        t.IPI.vUnid = cur(g, "vUnid");
        t.IPI.vIPI = cur(g, "vIPI");
    }
    // Filled by position, so the values must stand in the order in which NFeII declares its
    // members.
    if (xmlNodePtr ii = XmlChild(im, "II"))
        t.II = NFeII{cur(ii, "vBC"), cur(ii, "vDespAdu"), cur(ii, "vII"), cur(ii, "vIOF")};
    readPisCofins(XmlChild(im, "PIS"), "pPIS", "vPIS", t.PIS);
    readPisCofins(XmlChild(im, "COFINS"), "pCOFINS", "vCOFINS", t.COFINS);
    if (xmlNodePtr u = XmlChild(im, "ICMSUFDest")) {
        NFeICMSUFDest x;
        x.vBCUFDest = cur(u, "vBCUFDest");
        x.pFCPUFDest = cur(u, "pFCPUFDest");
        x.pICMSUFDest = cur(u, "pICMSUFDest");
        x.pICMSInter = cur(u, "pICMSInter");
        x.pICMSInterPart = cur(u, "pICMSInterPart");
        x.vFCPUFDest = cur(u, "vFCPUFDest");
        x.vICMSUFDest = cur(u, "vICMSUFDest");
        x.vICMSUFRemet = cur(u, "vICMSUFRemet");
        t.ICMSUFDest = x;
    }
    d.infAdProd = txt(n, "infAdProd");
    return d;
}

// Filled by position as well: plate, state and RNTC must follow the member order of NFeVeiculo.
NFeVeiculo readVeiculo(xmlNodePtr n)
{
    return NFeVeiculo{txt(n, "placa"), txt(n, "UF"), txt(n, "RNTC")};
}

// Reads an authorization protocol. The infProt group is compulsory, but number, digest and receipt
// time may be absent and then stay blank or invalid.
NFeProtocolo readProt(xmlNodePtr prot)
{
    NFeProtocolo p;
    p.versao = XmlAttribute(prot, "versao");
    xmlNodePtr i = XmlChild(prot, "infProt");
    if (!i)
        throw EFiscalError("Protocolo da NF-e sem o grupo infProt.");
    p.Id = XmlAttribute(i, "Id");
    p.tpAmb = toInt(i, "tpAmb");
    p.verAplic = txt(i, "verAplic");
    p.chNFe = txt(i, "chNFe");
    p.dhRecbto = dateTime(i, "dhRecbto");
    p.nProt = txt(i, "nProt");
    p.digVal = txt(i, "digVal");
    p.cStat = toInt(i, "cStat");
    p.xMotivo = txt(i, "xMotivo");
    return p;
}

// Builds the whole record from an NFe element, signed or not. Only infNFe is demanded; other
// groups that are missing leave the initial values of the record in place or read as blank and
// zero.
NFe readNFeElement(xmlNodePtr nfeNode)
{
    xmlNodePtr inf = XmlChild(nfeNode, "infNFe");
    if (!inf)
        throw EFiscalError("O documento não é uma NF-e: falta o grupo infNFe.");
    NFe nfe;
    nfe.versao = XmlAttribute(inf, "versao");
    nfe.Id = XmlAttribute(inf, "Id");
    nfe.ide = readIde(XmlChild(inf, "ide"));
    if (xmlNodePtr e = XmlChild(inf, "emit")) {
        nfe.emit.CNPJCPF = cnpjOrCpf(e);
        nfe.emit.xNome = txt(e, "xNome");
        nfe.emit.xFant = txt(e, "xFant");
        nfe.emit.enderEmit = readEndereco(XmlChild(e, "enderEmit"));
        nfe.emit.IE = txt(e, "IE");
        nfe.emit.IEST = txt(e, "IEST");
        nfe.emit.IM = txt(e, "IM");
        nfe.emit.CNAE = txt(e, "CNAE");
        nfe.emit.CRT = toInt(e, "CRT");
    }
    if (xmlNodePtr d = XmlChild(inf, "dest")) {
        nfe.dest.CNPJCPF = cnpjOrCpf(d);
        nfe.dest.idEstrangeiro = txt(d, "idEstrangeiro");
        nfe.dest.xNome = txt(d, "xNome");
        if (xmlNodePtr e = XmlChild(d, "enderDest"))
            nfe.dest.enderDest = readEndereco(e);
        // An absent indicator keeps the value the new record starts with.
        nfe.dest.indIEDest = toInt(d, "indIEDest", nfe.dest.indIEDest);
        nfe.dest.IE = txt(d, "IE");
        nfe.dest.ISUF = txt(d, "ISUF");
        nfe.dest.IM = txt(d, "IM");
        nfe.dest.email = txt(d, "email");
    }
    if (xmlNodePtr r = XmlChild(inf, "retirada"))
        nfe.retirada = readLocal(r);
    if (xmlNodePtr r = XmlChild(inf, "entrega"))
        nfe.entrega = readLocal(r);
    eachChild(inf, "det", [&](xmlNodePtr d) { nfe.det.append(readDet(d)); });

    // Without a total group the inner call gives a null pointer, which goes on to the outer call
    // and to the readers below; this relies on the XmlSafe helpers accepting a null parent.
    xmlNodePtr tot = XmlChild(XmlChild(inf, "total"), "ICMSTot");
    NFeICMSTot& t = nfe.ICMSTot;
    t.vBC = cur(tot, "vBC");
    t.vICMS = cur(tot, "vICMS");
    t.vICMSDeson = cur(tot, "vICMSDeson");
    t.vFCPUFDest = optCur(tot, "vFCPUFDest");
    t.vICMSUFDest = optCur(tot, "vICMSUFDest");
    t.vICMSUFRemet = optCur(tot, "vICMSUFRemet");
    t.vBCST = cur(tot, "vBCST");
    t.vST = cur(tot, "vST");
    t.vProd = cur(tot, "vProd");
    t.vFrete = cur(tot, "vFrete");
    t.vSeg = cur(tot, "vSeg");
    t.vDesc = cur(tot, "vDesc");
    t.vII = cur(tot, "vII");
    t.vIPI = cur(tot, "vIPI");
    t.vPIS = cur(tot, "vPIS");
    t.vCOFINS = cur(tot, "vCOFINS");
    t.vOutro = cur(tot, "vOutro");
    t.vNF = cur(tot, "vNF");
    t.vTotTrib = optCur(tot, "vTotTrib");

    if (xmlNodePtr tr = XmlChild(inf, "transp")) {
        nfe.transp.modFrete = toInt(tr, "modFrete", nfe.transp.modFrete);
        // Positional again: the six values follow the member order of NFeTransporta.
        if (xmlNodePtr c = XmlChild(tr, "transporta"))
            nfe.transp.transporta = NFeTransporta{cnpjOrCpf(c), txt(c, "xNome"), txt(c, "IE"), txt(c, "xEnder"),
                                                  txt(c, "xMun"), txt(c, "UF")};
        if (xmlNodePtr v = XmlChild(tr, "veicTransp"))
            nfe.transp.veicTransp = readVeiculo(v);
        eachChild(tr, "reboque", [&](xmlNodePtr r) { nfe.transp.reboque.append(readVeiculo(r)); });
        eachChild(tr, "vol", [&](xmlNodePtr v) {
            NFeVol vol;
            vol.qVol = toInt64(v, "qVol");
            vol.esp = txt(v, "esp");
            vol.marca = txt(v, "marca");
            vol.nVol = txt(v, "nVol");
            vol.pesoL = cur(v, "pesoL");
            vol.pesoB = cur(v, "pesoB");
            eachChild(v, "lacres", [&](xmlNodePtr l) { vol.lacres.append(txt(l, "nLacre")); });
            nfe.transp.vol.append(vol);
        });
    }
    if (xmlNodePtr c = XmlChild(inf, "cobr")) {
        if (xmlNodePtr f = XmlChild(c, "fat"))
            nfe.cobr.fat = NFeFat{txt(f, "nFat"), cur(f, "vOrig"), cur(f, "vDesc"), cur(f, "vLiq")};
        eachChild(c, "dup", [&](xmlNodePtr d) {
            nfe.cobr.dup.append(NFeDup{txt(d, "nDup"), date(d, "dVenc"), cur(d, "vDup")});
        });
    }
    if (xmlNodePtr a = XmlChild(inf, "infAdic")) {
        nfe.infAdic.infAdFisco = txt(a, "infAdFisco");
        nfe.infAdic.infCpl = txt(a, "infCpl");
        eachChild(a, "obsCont", [&](xmlNodePtr o) { nfe.infAdic.obsCont.append(NFeObs{XmlAttribute(o, "xCampo"), txt(o, "xTexto")}); });
        eachChild(a, "obsFisco", [&](xmlNodePtr o) { nfe.infAdic.obsFisco.append(NFeObs{XmlAttribute(o, "xCampo"), txt(o, "xTexto")}); });
    }
    // Keeps the element itself as text, with parts that have no field above, such as the
    // signature. Rewriting the note from the fields would not bring those back.
    nfe.xmlNFe = XmlSerializeNode(nfeNode);
    return nfe;
}

// Decodes an event element and keeps its serialized text in xml, signature included.
NFeEvento readEventoElement(xmlNodePtr ev)
{
    xmlNodePtr i = XmlChild(ev, "infEvento");
    if (!i)
        throw EFiscalError("O documento não é um evento de NF-e: falta o grupo infEvento.");
    NFeEvento e;
    e.versao = XmlAttribute(ev, "versao");
    e.cOrgao = toInt(i, "cOrgao");
    e.tpAmb = toInt(i, "tpAmb");
    e.CNPJCPF = cnpjOrCpf(i);
    e.chNFe = txt(i, "chNFe");
    e.dhEvento = dateTime(i, "dhEvento");
    e.tpEvento = toInt(i, "tpEvento");
    e.nSeqEvento = toInt(i, "nSeqEvento");
    e.verEvento = txt(i, "verEvento");
    // The detail group differs by type of event. The fields of cancellation and correction letter
    // are both read, and those that do not apply stay blank.
    xmlNodePtr det = XmlChild(i, "detEvento");
    e.descEvento = txt(det, "descEvento");
    e.nProt = txt(det, "nProt");
    e.xJust = txt(det, "xJust");
    e.xCorrecao = txt(det, "xCorrecao");
    e.xCondUso = txt(det, "xCondUso");
    e.xml = XmlSerializeNode(ev);
    return e;
}

// Reads the answer to one event. A refusal may lack the event fields, which then read as 0, blank
// or an invalid date, matching what WriteRetEvento omits.
NFeRetEvento readRetEventoElement(xmlNodePtr ret)
{
    xmlNodePtr i = XmlChild(ret, "infEvento");
    if (!i)
        throw EFiscalError("Retorno de evento sem o grupo infEvento.");
    NFeRetEvento r;
    r.versao = XmlAttribute(ret, "versao");
    r.Id = XmlAttribute(i, "Id");
    r.tpAmb = toInt(i, "tpAmb");
    r.verAplic = txt(i, "verAplic");
    r.cOrgao = toInt(i, "cOrgao");
    r.cStat = toInt(i, "cStat");
    r.xMotivo = txt(i, "xMotivo");
    r.chNFe = txt(i, "chNFe");
    r.tpEvento = toInt(i, "tpEvento");
    r.xEvento = txt(i, "xEvento");
    r.nSeqEvento = toInt(i, "nSeqEvento");
    r.CNPJDest = txt(i, "CNPJDest");
    r.CPFDest = txt(i, "CPFDest");
    r.emailDest = txt(i, "emailDest");
    r.dhRegEvento = dateTime(i, "dhRegEvento");
    r.nProt = txt(i, "nProt");
    r.xml = XmlSerializeNode(ret);
    return r;
}

// A processed event is a pair, so both halves must exist. The readers of each half keep their own
// XML, and p.xml holds the pair as a whole.
NFeProcEvento readProcEventoElement(xmlNodePtr proc)
{
    NFeProcEvento p;
    p.versao = XmlAttribute(proc, "versao");
    xmlNodePtr ev = XmlChild(proc, "evento");
    xmlNodePtr ret = XmlChild(proc, "retEvento");
    if (!ev || !ret)
        throw EFiscalError("O documento procEventoNFe não tem o evento e o seu retorno.");
    p.evento = readEventoElement(ev);
    p.retEvento = readRetEventoElement(ret);
    p.xml = XmlSerializeNode(proc);
    return p;
}

// Reads a request to void a range of numbers, keeping the signed element's text beside the fields.
NFeInut readInutElement(xmlNodePtr inut)
{
    xmlNodePtr i = XmlChild(inut, "infInut");
    if (!i)
        throw EFiscalError("O pedido de inutilização não tem o grupo infInut.");
    NFeInut n;
    n.versao = XmlAttribute(inut, "versao");
    n.tpAmb = toInt(i, "tpAmb");
    n.cUF = toInt(i, "cUF");
    n.ano = toInt(i, "ano");
    n.CNPJ = txt(i, "CNPJ");
    n.mod = toInt(i, "mod");
    n.serie = toInt(i, "serie");
    n.nNFIni = toInt64(i, "nNFIni");
    n.nNFFin = toInt64(i, "nNFFin");
    n.xJust = txt(i, "xJust");
    n.xml = XmlSerializeNode(inut);
    return n;
}

// The counterpart for the answer. When it does not echo the range, CNPJ is blank and the numbers
// are 0; MontarProcInutNFe then finds that it does not match the request.
NFeRetInut readRetInutElement(xmlNodePtr ret)
{
    xmlNodePtr i = XmlChild(ret, "infInut");
    if (!i)
        throw EFiscalError("O retorno da inutilização não tem o grupo infInut.");
    NFeRetInut r;
    r.versao = XmlAttribute(ret, "versao");
    r.Id = XmlAttribute(i, "Id");
    r.tpAmb = toInt(i, "tpAmb");
    r.verAplic = txt(i, "verAplic");
    r.cStat = toInt(i, "cStat");
    r.xMotivo = txt(i, "xMotivo");
    r.cUF = toInt(i, "cUF");
    r.ano = toInt(i, "ano");
    r.CNPJ = txt(i, "CNPJ");
    r.mod = toInt(i, "mod");
    r.serie = toInt(i, "serie");
    r.nNFIni = toInt64(i, "nNFIni");
    r.nNFFin = toInt64(i, "nNFFin");
    r.dhRecbto = dateTime(i, "dhRecbto");
    r.nProt = txt(i, "nProt");
    r.xml = XmlSerializeNode(ret);
    return r;
}

// The element of that name: the root or the first one inside; a clear error otherwise.
xmlNodePtr required(const XmlDoc& doc, const char* name, const QString& what)
{
    // The search goes below the root, so an element wrapped in an outer envelope is found too. The
    // returned node points into the tree of doc, so callers keep the XmlDoc in a variable for as
    // long as they use the node.
    xmlNodePtr n = XmlFindElement(doc.root(), name);
    if (!n)
        throw EFiscalError(QStringLiteral("O documento não é %1 (elemento %2 não encontrado; raiz %3).")
                               .arg(what, QLatin1String(name), XmlName(doc.root())));
    return n;
}

} // namespace

// ============================================================================================
// Writers
// ============================================================================================

ChaveAcesso NFeChaveAcesso(const NFe& nfe)
{
    // Builds the access key from the fields that make it up. The issue date is indispensable, as
    // year and month are part of the key.
    const NFeIde& ide = nfe.ide;
    if (!ide.dhEmi.isValid())
        throw EFiscalError("Chave de acesso: a data de emissão não foi informada.", "dhEmi");
    // The key carries the year and month of the issue date as written (its own offset).
    const QDate d = ide.dhEmi.toOffsetFromUtc(ide.dhEmi.offsetFromUtc()).date();
    ChaveAcesso c;
    c.cUF = ide.cUF;
    // Two digits of the year, so 2024 gives 24. As the date was taken in its own offset, a note
    // issued on 31 January at 23:30 -03:00 keeps month 1, although it is already February in UTC.
    c.ano = d.year() % 100;
    c.mes = d.month();
    c.cnpj = SomenteDigitos(nfe.emit.CNPJCPF);
    c.modelo = ide.mod;
    c.serie = ide.serie;
    c.nNF = ide.nNF;
    c.tpEmis = ide.tpEmis;
    c.cNF = ide.cNF;
    // Has to come after the assignments above, since it works from them; WriteNFe then takes the
    // check digit and the Id from the result.
    c.Gerar();
    return c;
}

QByteArray WriteNFe(const NFe& nfe)
{
    // The key is generated first, because both the Id attribute and the cDV element depend on it.
    // The result has no signature: signing is a later step on these bytes.
    ChaveAcesso chave = NFeChaveAcesso(nfe);
    if (nfe.det.isEmpty())
        throw EFiscalError("A NF-e não tem itens.", "det");
    if (nfe.det.size() > 990)
        throw EFiscalError(QStringLiteral("A NF-e tem %1 itens; o máximo é 990.").arg(nfe.det.size()), "det");

    XmlOut w;
    // An estimate that spares reallocations in long notes; the buffer still grows if the text is
    // larger.
    w.out.reserve(2048 + 2048 * nfe.det.size());
    w.out += kDeclaration;
    w.openAttr("NFe", "xmlns", QString::fromLatin1(kNFeNamespace));
    // A record without a version gets the default layout version. The Id comes from the fresh key,
    // so nfe.Id is not used.
    w.openAttr("infNFe", "versao", nfe.versao.isEmpty() ? QString::fromLatin1(kNFeVersao) : nfe.versao, "Id", chave.id());
    writeIde(w, nfe.ide, chave.cDV);
    writeEmit(w, nfe.emit);
    writeDest(w, nfe.dest, nfe.ide.idDest);
    if (nfe.retirada)
        writeLocal(w, "retirada", *nfe.retirada);
    if (nfe.entrega)
        writeLocal(w, "entrega", *nfe.entrega);
    for (const NFeDet& d : nfe.det) {
        // From here on, errors raised in writeProd or writeImposto name this item. The number is
        // the one in the record, not the position in the list.
        w.where = QStringLiteral("item %1").arg(d.nItem);
        if (d.nItem < 1 || d.nItem > 990)
            w.fail(QStringLiteral("nItem"), QStringLiteral("número do item fora de 1 a 990."));
        w.openAttr("det", "nItem", QString::number(d.nItem));
        writeProd(w, d.prod);
        writeImposto(w, d.imposto);
        w.opt("infAdProd", d.infAdProd, 500);
        w.close("det");
    }
    // Without this an error in the totals or the transport would be blamed on the last item.
    w.where.clear();
    writeTotal(w, nfe.ICMSTot);
    writeTransp(w, nfe.transp);
    writeCobr(w, nfe.cobr);
    writeInfAdic(w, nfe.infAdic);
    w.close("infNFe");
    w.close("NFe");
    return w.out;
}

// Writes an unsigned event. Only cancellation and correction letter are supported, and the type is
// refused before any byte is written.
QByteArray WriteEvento(const NFeEvento& e)
{
    XmlOut w;
    const bool cancel = e.tpEvento == kEventoCancelamento;
    if (!cancel && e.tpEvento != kEventoCartaCorrecao)
        w.fail(QStringLiteral("tpEvento"), QStringLiteral("tipo de evento não suportado: %1.").arg(e.tpEvento));
    const QString id = e.Id();
    // Adds the lower limit that XmlOut::text does not know. It measures the cleaned text, as text
    // does, so blanks at the ends do not help a short reason reach 15 characters.
    auto checkLength = [&](const char* tag, const QString& text, int min, int max) {
        const int n = int(cleanText(text).size());
        if (n < min || n > max)
            w.fail(QLatin1String(tag), QStringLiteral("o texto deve ter de %1 a %2 caracteres (tem %3).").arg(min).arg(max).arg(n));
    };
    w.out += kDeclaration;
    w.openAttr("evento", "xmlns", QString::fromLatin1(kNFeNamespace), "versao", e.versao);
    w.openAttr("infEvento", "Id", id);
    w.padded("cOrgao", e.cOrgao, 2);
    w.num("tpAmb", e.tpAmb);
    w.cnpjCpf(e.CNPJCPF, true);
    w.raw("chNFe", SomenteDigitos(e.chNFe));
    w.dateTime("dhEvento", e.dhEvento);
    w.num("tpEvento", e.tpEvento);
    w.num("nSeqEvento", e.nSeqEvento);
    w.raw("verEvento", e.verEvento);
    w.openAttr("detEvento", "versao", e.verEvento);
    // The detail group depends on the type: a cancellation names the protocol it revokes and its
    // reason, a correction letter carries the corrected text and the conditions of use.
    if (cancel) {
        w.raw("descEvento", e.descEvento.isEmpty() ? QStringLiteral("Cancelamento") : e.descEvento);
        // Masks are removed before counting, and the message quotes the value as typed so that the
        // user can recognize it.
        const QString prot = SomenteDigitos(e.nProt);
        if (prot.size() != 15)
            w.fail(QStringLiteral("nProt"), QStringLiteral("o protocolo de autorização \"%1\" não tem 15 dígitos.").arg(e.nProt));
        w.raw("nProt", prot);
        checkLength("xJust", e.xJust, 15, 255);
        w.text("xJust", e.xJust, 255);
    } else {
        w.raw("descEvento", e.descEvento.isEmpty() ? QStringLiteral("Carta de Correcao") : e.descEvento);
        checkLength("xCorrecao", e.xCorrecao, 15, 1000);
        w.text("xCorrecao", e.xCorrecao, 1000);
        // The conditions of use are a fixed text supplied by default; a text in the record
        // replaces it and is sent as it stands, without cleaning.
        w.raw("xCondUso", e.xCondUso.isEmpty() ? QString::fromUtf8(kCCeCondicaoUso) : e.xCondUso);
    }
    w.close("detEvento");
    w.close("infEvento");
    w.close("evento");
    return w.out;
}

// Wraps signed events into one batch. The envelope is put together by hand since the events are
// finished XML: they go in as bytes, not parsed or escaped, so that their signatures still match.
QByteArray WriteEnvEvento(qint64 idLote, const QList<QByteArray>& signedEventos)
{
    if (signedEventos.isEmpty() || signedEventos.size() > 20)
        throw EFiscalError(QStringLiteral("Um lote de eventos deve ter de 1 a 20 eventos (tem %1).").arg(signedEventos.size()), "evento");
    // Accepts zero and up to 15 digits; the number is written without leading zeros.
    if (idLote < 0 || QString::number(idLote).size() > 15)
        throw EFiscalError(QStringLiteral("Número de lote de eventos inválido: %1.").arg(idLote), "idLote");
    QByteArray out = kDeclaration;
    out += "<envEvento xmlns=\"";
    out += kNFeNamespace;
    out += "\" versao=\"";
    out += kEventoVersao;
    out += "\"><idLote>" + QByteArray::number(idLote) + "</idLote>";
    for (const QByteArray& e : signedEventos)
        out += stripDeclaration(e);
    out += "</envEvento>";
    return out;
}

// Writes an unsigned request to void a range of numbers, with the checks done before the output
// starts.
QByteArray WriteInutNFe(const NFeInut& n)
{
    XmlOut w;
    const QString id = n.Id();
    // Numbers start at 1 and the range includes both ends, so 5 to 5 is valid and voids a single
    // number.
    if (n.nNFIni < 1 || n.nNFFin < n.nNFIni)
        w.fail(QStringLiteral("nNFFin"), QStringLiteral("faixa de numeração inválida (%1 a %2).").arg(n.nNFIni).arg(n.nNFFin));
    // Tested here because text, called further down, knows only the upper limit and would let a
    // short reason through.
    const int just = int(cleanText(n.xJust).size());
    if (just < 15 || just > 255)
        w.fail(QStringLiteral("xJust"), QStringLiteral("a justificativa deve ter de 15 a 255 caracteres (tem %1).").arg(just));
    w.out += kDeclaration;
    w.openAttr("inutNFe", "xmlns", QString::fromLatin1(kNFeNamespace), "versao", n.versao);
    w.openAttr("infInut", "Id", id);
    w.num("tpAmb", n.tpAmb);
    w.raw("xServ", QStringLiteral("INUTILIZAR"));
    w.padded("cUF", n.cUF, 2);
    // Accepts the year in either form: 2024 and 24 both give "24".
    w.padded("ano", n.ano % 100, 2);
    w.raw("CNPJ", SomenteDigitos(n.CNPJ));
    w.num("mod", n.mod);
    w.num("serie", n.serie);
    w.num("nNFIni", n.nNFIni);
    w.num("nNFFin", n.nNFFin);
    w.text("xJust", n.xJust, 255);
    w.close("infInut");
    w.close("inutNFe");
    return w.out;
}

// The counterpart of readProt, writing a protocol from its fields. Texts go through raw, so they
// are escaped but neither trimmed nor measured.
QByteArray WriteProtNFe(const NFeProtocolo& p)
{
    XmlOut w;
    w.out += kDeclaration;
    w.openAttr("protNFe", "xmlns", QString::fromLatin1(kNFeNamespace), "versao", p.versao);
    if (p.Id.isEmpty())
        w.open("infProt");
    else
        w.openAttr("infProt", "Id", p.Id);
    w.num("tpAmb", p.tpAmb);
    w.raw("verAplic", p.verAplic);
    w.raw("chNFe", p.chNFe);
    w.dateTime("dhRecbto", p.dhRecbto);
    // Number and digest are left out when blank, as an answer that does not authorize the note has
    // none to give.
    if (!p.nProt.isEmpty())
        w.raw("nProt", p.nProt);
    if (!p.digVal.isEmpty())
        w.raw("digVal", p.digVal);
    w.padded("cStat", p.cStat, 3);
    w.raw("xMotivo", p.xMotivo);
    w.close("infProt");
    w.close("protNFe");
    return w.out;
}

// Writes the answer to one event. Fields that readRetEventoElement gives back as blank or 0 are
// omitted, except the status fields, the organ and the registration time, which are written in any
// case.
QByteArray WriteRetEvento(const NFeRetEvento& r)
{
    XmlOut w;
    w.out += kDeclaration;
    w.openAttr("retEvento", "xmlns", QString::fromLatin1(kNFeNamespace), "versao", r.versao);
    if (r.Id.isEmpty())
        w.open("infEvento");
    else
        w.openAttr("infEvento", "Id", r.Id);
    w.num("tpAmb", r.tpAmb);
    w.raw("verAplic", r.verAplic);
    w.padded("cOrgao", r.cOrgao, 2);
    w.padded("cStat", r.cStat, 3);
    w.raw("xMotivo", r.xMotivo);
    if (!r.chNFe.isEmpty())
        w.raw("chNFe", r.chNFe);
    if (r.tpEvento > 0)
        w.num("tpEvento", r.tpEvento);
    if (!r.xEvento.isEmpty())
        w.raw("xEvento", r.xEvento);
    if (r.nSeqEvento > 0)
        w.num("nSeqEvento", r.nSeqEvento);
    // The recipient has one identification: a CNPJ takes precedence, and the CPF is written only
    // without it.
    if (!r.CNPJDest.isEmpty())
        w.raw("CNPJDest", r.CNPJDest);
    else if (!r.CPFDest.isEmpty())
        w.raw("CPFDest", r.CPFDest);
    if (!r.emailDest.isEmpty())
        w.raw("emailDest", r.emailDest);
    w.dateTime("dhRegEvento", r.dhRegEvento);
    if (!r.nProt.isEmpty())
        w.raw("nProt", r.nProt);
    w.close("infEvento");
    w.close("retEvento");
    return w.out;
}

// Writes the answer to a voiding request. Status, state and receipt time are compulsory; an
// invalid dhRecbto fails.
QByteArray WriteRetInutNFe(const NFeRetInut& r)
{
    XmlOut w;
    w.out += kDeclaration;
    w.openAttr("retInutNFe", "xmlns", QString::fromLatin1(kNFeNamespace), "versao", r.versao);
    if (r.Id.isEmpty())
        w.open("infInut");
    else
        w.openAttr("infInut", "Id", r.Id);
    w.num("tpAmb", r.tpAmb);
    w.raw("verAplic", r.verAplic);
    w.padded("cStat", r.cStat, 3);
    w.raw("xMotivo", r.xMotivo);
    w.padded("cUF", r.cUF, 2);
    // The range is echoed only when the request was understood.
    if (!r.CNPJ.isEmpty()) {
        // The CNPJ stands for the whole block: either all six elements are written or none, so a
        // blank CNPJ suppresses the range even if numbers are set.
        w.padded("ano", r.ano % 100, 2);
        w.raw("CNPJ", r.CNPJ);
        w.num("mod", r.mod);
        w.num("serie", r.serie);
        w.num("nNFIni", r.nNFIni);
        w.num("nNFFin", r.nNFFin);
    }
    w.dateTime("dhRecbto", r.dhRecbto);
    if (!r.nProt.isEmpty())
        w.raw("nProt", r.nProt);
    w.close("infInut");
    w.close("retInutNFe");
    return w.out;
}

// ============================================================================================
// Assembly
// ============================================================================================

QByteArray MontarNfeProc(const QByteArray& signedNFe, const QByteArray& protNFe)
{
    // Joins a signed note with its protocol into the nfeProc document. The status of the protocol
    // is not looked at, only whether it carries the key of this note.
    const XmlDoc nfeDoc = ParseXmlSafe(signedNFe);
    xmlNodePtr nfe = required(nfeDoc, "NFe", QStringLiteral("uma NF-e"));
    // The Id is the prefix "NFe" followed by the 44 digits, so keeping the digits gives the key in
    // the form used by chNFe.
    const QString chave = SomenteDigitos(XmlAttribute(XmlChild(nfe, "infNFe"), "Id"));
    const XmlDoc protDoc = ParseXmlSafe(protNFe);
    // The protocol of this key, when the answer holds several.
    xmlNodePtr prot = nullptr;
    // Goes through the first protNFe found and its siblings and stops at the first with the right
    // key; the order of the protocols does not matter.
    for (xmlNodePtr p = XmlFindElement(protDoc.root(), "protNFe"); p; p = XmlNextSibling(p)) {
        if (txt(XmlChild(p, "infProt"), "chNFe").trimmed() == chave) {
            prot = p;
            break;
        }
    }
    if (!prot) {
        // Names the key of the first protocol, so that the message shows what was received beside
        // what was expected.
        const QString other = txt(XmlChild(XmlFindElement(protDoc.root(), "protNFe"), "infProt"), "chNFe");
        throw EFiscalError(QStringLiteral("O protocolo (chave %1) não pertence à NF-e de chave %2.")
                               .arg(other.isEmpty() ? QStringLiteral("ausente") : other, chave), "chNFe");
    }
    QByteArray out = kDeclaration;
    out += "<nfeProc xmlns=\"";
    out += kNFeNamespace;
    out += "\" versao=\"";
    // The wrapper takes its version from the note it encloses, so an older note keeps its own
    // version.
    out += XmlAttribute(XmlChild(nfe, "infNFe"), "versao").toUtf8();
    out += "\">";
    out += XmlSerializeNode(nfe);
    out += XmlSerializeNode(prot);
    out += "</nfeProc>";
    return out;
}

QByteArray MontarProcEventoNFe(const QByteArray& signedEvento, const QByteArray& retEvento)
{
    // Joins a signed event with its answer. Like MontarNfeProc it tests that the two belong
    // together, not how the event was decided.
    const XmlDoc evDoc = ParseXmlSafe(signedEvento);
    xmlNodePtr ev = required(evDoc, "evento", QStringLiteral("um evento de NF-e"));
    const NFeEvento e = readEventoElement(ev);
    const XmlDoc retDoc = ParseXmlSafe(retEvento);
    xmlNodePtr match = nullptr;
    for (xmlNodePtr r = XmlFindElement(retDoc.root(), "retEvento"); r; r = XmlNextSibling(r)) {
        xmlNodePtr i = XmlChild(r, "infEvento");
        // All three fields are needed: a note can have several correction letters, which differ
        // only in the sequence number, besides a cancellation with the same key. An answer that
        // lacks type or sequence reads as 0 there.
        if (txt(i, "chNFe").trimmed() == SomenteDigitos(e.chNFe) && toInt(i, "tpEvento") == e.tpEvento
            && toInt(i, "nSeqEvento") == e.nSeqEvento) {
            match = r;
            break;
        }
    }
    if (!match)
        throw EFiscalError(QStringLiteral("O retorno não pertence ao evento %1 (chave %2, sequência %3).")
                               .arg(e.tpEvento).arg(e.chNFe).arg(e.nSeqEvento), "retEvento");
    QByteArray out = kDeclaration;
    out += "<procEventoNFe xmlns=\"";
    out += kNFeNamespace;
    out += "\" versao=\"";
    out += e.versao.toUtf8();
    out += "\">";
    out += XmlSerializeNode(ev);
    out += XmlSerializeNode(match);
    out += "</procEventoNFe>";
    return out;
}

QByteArray MontarProcInutNFe(const QByteArray& signedInut, const QByteArray& retInutNFe)
{
    // Joins a signed voiding request with its answer. There is one answer for one request, so the
    // first retInutNFe found is compared and no search among several is made.
    const XmlDoc inDoc = ParseXmlSafe(signedInut);
    xmlNodePtr in = required(inDoc, "inutNFe", QStringLiteral("um pedido de inutilização"));
    const NFeInut pedido = readInutElement(in);
    const XmlDoc retDoc = ParseXmlSafe(retInutNFe);
    xmlNodePtr ret = required(retDoc, "retInutNFe", QStringLiteral("um retorno de inutilização"));
    const NFeRetInut r = readRetInutElement(ret);
    // The range has no key of its own, so issuer, year, model, series and both ends must agree.
    // CNPJs are compared by digits to ignore masks. A refusal that does not echo the range ends
    // here too, as its fields are blank and 0.
    if (SomenteDigitos(r.CNPJ) != SomenteDigitos(pedido.CNPJ) || r.ano != pedido.ano || r.mod != pedido.mod
        || r.serie != pedido.serie || r.nNFIni != pedido.nNFIni || r.nNFFin != pedido.nNFFin)
        throw EFiscalError(QStringLiteral("O retorno da inutilização não corresponde ao pedido (série %1, números %2 a %3).")
                               .arg(pedido.serie).arg(pedido.nNFIni).arg(pedido.nNFFin), "retInutNFe");
    // The schema of the processed voiding names its root with a capital P.
    QByteArray out = kDeclaration;
    out += "<ProcInutNFe xmlns=\"";
    out += kNFeNamespace;
    out += "\" versao=\"";
    out += pedido.versao.toUtf8();
    out += "\">";
    out += XmlSerializeNode(in);
    out += XmlSerializeNode(ret);
    out += "</ProcInutNFe>";
    return out;
}

// ============================================================================================
// Readers
// ============================================================================================

NFe ReadNFe(const QByteArray& xml)
{
    // Accepts a bare NFe or the nfeProc wrapper and no other root. Another root leaves nfeNode
    // null, so it gets the same error as a note outside the NF-e namespace.
    const XmlDoc doc = ParseXmlSafe(xml);
    xmlNodePtr root = doc.root();
    const QString rootName = XmlName(root);
    xmlNodePtr nfeNode = nullptr;
    xmlNodePtr prot = nullptr;
    if (rootName == QLatin1String("NFe")) {
        nfeNode = root;
    } else if (rootName == QLatin1String("nfeProc")) {
        nfeNode = XmlChild(root, "NFe");
        prot = XmlChild(root, "protNFe");
    }
    if (!nfeNode || !inNFeNamespace(nfeNode))
        throw EFiscalError(QStringLiteral("O documento não é uma NF-e (elemento raiz %1).").arg(rootName));
    NFe nfe = readNFeElement(nfeNode);
    // The protocol is optional, even inside nfeProc. When present it is kept twice, decoded and as
    // XML text, like the note itself.
    if (prot) {
        nfe.protNFe = readProt(prot);
        nfe.xmlProtNFe = XmlSerializeNode(prot);
    }
    return nfe;
}

NFeEvento ReadEvento(const QByteArray& xml)
{
    // The root is checked because the search in required would find an evento at a depth where it
    // means something else. From a batch, only the first event is returned.
    const XmlDoc doc = ParseXmlSafe(xml);
    const QString rootName = XmlName(doc.root());
    if (rootName != QLatin1String("evento") && rootName != QLatin1String("envEvento")
        && rootName != QLatin1String("procEventoNFe"))
        throw EFiscalError(QStringLiteral("O documento não é um evento de NF-e (elemento raiz %1).").arg(rootName));
    return readEventoElement(required(doc, "evento", QStringLiteral("um evento de NF-e")));
}

NFeRetEnvEvento ReadRetEnvEvento(const QByteArray& xml)
{
    // The outer fields describe the batch and each retEvento has a status of its own, so a caller
    // must look at both. A batch refused as a whole leaves the list empty.
    const XmlDoc doc = ParseXmlSafe(xml);
    xmlNodePtr n = required(doc, "retEnvEvento", QStringLiteral("um retorno de lote de eventos"));
    NFeRetEnvEvento r;
    r.versao = XmlAttribute(n, "versao");
    r.idLote = toInt64(n, "idLote");
    r.tpAmb = toInt(n, "tpAmb");
    r.verAplic = txt(n, "verAplic");
    r.cOrgao = toInt(n, "cOrgao");
    r.cStat = toInt(n, "cStat");
    r.xMotivo = txt(n, "xMotivo");
    eachChild(n, "retEvento", [&](xmlNodePtr e) { r.retEvento.append(readRetEventoElement(e)); });
    return r;
}

NFeProcEvento ReadProcEventoNFe(const QByteArray& xml)
{
    const XmlDoc doc = ParseXmlSafe(xml);
    return readProcEventoElement(required(doc, "procEventoNFe", QStringLiteral("um evento processado (procEventoNFe)")));
}

NFeInut ReadInutNFe(const QByteArray& xml)
{
    const XmlDoc doc = ParseXmlSafe(xml);
    return readInutElement(required(doc, "inutNFe", QStringLiteral("um pedido de inutilização")));
}

NFeRetInut ReadRetInutNFe(const QByteArray& xml)
{
    const XmlDoc doc = ParseXmlSafe(xml);
    return readRetInutElement(required(doc, "retInutNFe", QStringLiteral("um retorno de inutilização")));
}

NFeProcInut ReadProcInutNFe(const QByteArray& xml)
{
    const XmlDoc doc = ParseXmlSafe(xml);
    xmlNodePtr root = doc.root();
    const QString rootName = XmlName(root);
    // The comparison ignores case because MontarProcInutNFe writes the root with a capital P, and
    // both spellings are to be read.
    if (rootName.compare(QLatin1String("procInutNFe"), Qt::CaseInsensitive) != 0)
        throw EFiscalError(QStringLiteral("O documento não é uma inutilização processada (elemento raiz %1).").arg(rootName));
    NFeProcInut p;
    p.versao = XmlAttribute(root, "versao");
    // Looked up as direct children, so each half comes from this wrapper; if either is missing the
    // document is refused before anything is decoded.
    xmlNodePtr in = XmlChild(root, "inutNFe");
    xmlNodePtr ret = XmlChild(root, "retInutNFe");
    if (!in || !ret)
        throw EFiscalError("A inutilização processada não tem o pedido e o seu retorno.");
    p.inutNFe = readInutElement(in);
    p.retInutNFe = readRetInutElement(ret);
    p.xml = XmlSerializeNode(root);
    return p;
}

NFeRetConsSit ReadRetConsSitNFe(const QByteArray& xml)
{
    // Reads the answer about one note: its status, the protocol if there is one, and the processed
    // events attached to it.
    const XmlDoc doc = ParseXmlSafe(xml);
    xmlNodePtr n = required(doc, "retConsSitNFe", QStringLiteral("um retorno de consulta de NF-e"));
    NFeRetConsSit r;
    r.versao = XmlAttribute(n, "versao");
    r.tpAmb = toInt(n, "tpAmb");
    r.verAplic = txt(n, "verAplic");
    r.cStat = toInt(n, "cStat");
    r.xMotivo = txt(n, "xMotivo");
    r.cUF = toInt(n, "cUF");
    r.dhRecbto = dateTime(n, "dhRecbto");
    r.chNFe = txt(n, "chNFe");
    // Without a protocol, protNFe keeps its initial value and xmlProtNFe stays as created, which
    // tells the caller that none was received.
    if (xmlNodePtr p = XmlChild(n, "protNFe")) {
        r.protNFe = readProt(p);
        r.xmlProtNFe = XmlSerializeNode(p);
    }
    eachChild(n, "procEventoNFe", [&](xmlNodePtr p) { r.procEventoNFe.append(readProcEventoElement(p)); });
    return r;
}

NFeProtocolo ReadProtNFe(const QByteArray& xml)
{
    // Takes the first protNFe in the document, alone or inside a wrapper; to pick one by key, see
    // the loop in MontarNfeProc.
    const XmlDoc doc = ParseXmlSafe(xml);
    return readProt(required(doc, "protNFe", QStringLiteral("um protocolo de NF-e")));
}
