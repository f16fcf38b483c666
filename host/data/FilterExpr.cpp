/*
 * Compiles a filter text into a tree of nodes and evaluates that tree against the values of a row.
 * Lexer splits the text, Parser builds the tree with one method per precedence level, and eval
 * walks it. Field names are resolved to value positions while parsing, so evaluation needs only
 * the row. Null stands for unknown throughout, and Test accepts a row only when the result is
 * definitely true. AggregateExpr reuses the same parser for the argument of functions such as SUM.
 */
#include "host/data/DataSetPrivate.h"
#include "host/data/Exceptions.h"
#include <QDateTime>

// A small recursive-descent parser for the filter texts the modules write:
// comparisons of fields with literals, AND/OR/NOT, parentheses, IS [NOT] NULL and + - * /.
// Numbers compare as Currency, texts exactly (case-sensitive), dates as date-times.

namespace {

enum class Tok { End, Ident, Number, String, Op, LParen, RParen, Comma };

struct Token {
    Tok kind = Tok::End;
    QString text;
};

class Lexer {
public:
    explicit Lexer(const QString& s) : m_s(s) {}
    // Returns one token per call and goes on returning End once the text is used up.
    Token next()
    {
        while (m_i < m_s.size() && m_s[m_i].isSpace()) ++m_i;
        if (m_i >= m_s.size()) return {Tok::End, {}};
        const QChar c = m_s[m_i];
        if (c == '(') { ++m_i; return {Tok::LParen, "("}; }
        if (c == ')') { ++m_i; return {Tok::RParen, ")"}; }
        if (c == ',') { ++m_i; return {Tok::Comma, ","}; }
        if (c == '\'') {
            QString out;
            ++m_i;
            for (;;) {
                if (m_i >= m_s.size()) throw EVistroError("Filtro inválido: texto sem aspas de fechamento.");
                if (m_s[m_i] == '\'') {
                    // A doubled quote inside a text stands for one quote: 'D''AGUA' yields D'AGUA.
                    if (m_i + 1 < m_s.size() && m_s[m_i + 1] == '\'') { out += '\''; m_i += 2; continue; }
                    ++m_i;
                    break;
                }
                out += m_s[m_i++];
            }
            return {Tok::String, out};
        }
        // A number may start with a point, as in .5. The run takes all digits and points, and
        // Currency::fromString later decides whether it is a valid number. A minus sign is never
        // part of it; parseUnary handles that.
        if (c.isDigit() || (c == '.' && m_i + 1 < m_s.size() && m_s[m_i + 1].isDigit())) {
            const qsizetype st = m_i;
            while (m_i < m_s.size() && (m_s[m_i].isDigit() || m_s[m_i] == '.')) ++m_i;
            return {Tok::Number, m_s.mid(st, m_i - st)};
        }
        if (c.isLetter() || c == '_' || c == '[') {
            if (c == '[') {
                // Everything up to the closing bracket is the name, so it may hold spaces or
                // signs.
                const qsizetype end = m_s.indexOf(']', m_i);
                if (end < 0) throw EVistroError("Filtro inválido: nome de campo sem ']'.");
                QString name = m_s.mid(m_i + 1, end - m_i - 1);
                m_i = end + 1;
                return {Tok::Ident, name};
            }
            // A point belongs to the name, so a qualified name reaches FindField as one piece.
            const qsizetype st = m_i;
            while (m_i < m_s.size() && (m_s[m_i].isLetterOrNumber() || m_s[m_i] == '_' || m_s[m_i] == '.')) ++m_i;
            return {Tok::Ident, m_s.mid(st, m_i - st)};
        }
        // The two-character operators come first; otherwise "<=" would be read as "<" followed by
        // "=".
        static const char* ops[] = {"<>", "<=", ">=", "!=", "=", "<", ">", "+", "-", "*", "/"};
        for (const char* op : ops) {
            const QString o = QString::fromLatin1(op);
            if (m_s.mid(m_i, o.size()) == o) { m_i += o.size(); return {Tok::Op, o}; }
        }
        throw EVistroError(QString("Filtro inválido: caractere inesperado '%1'.").arg(c));
    }
private:
    QString m_s;
    qsizetype m_i = 0;
};

} // namespace

// One operation or operand of the tree. Literal uses literal; Field uses index and type; Cmp and
// Arith use op with both children. Not, Neg and IsNull have only the child a, and negated turns
// IsNull into IS NOT NULL.
struct FilterExpr::Node {
    enum Kind { Literal, Field, Not, Neg, And, Or, Cmp, Arith, IsNull } kind = Literal;
    QVariant literal;
    int index = -1;
    TFieldType type = ftString;
    QString op;
    bool negated = false;
    std::shared_ptr<Node> a, b;
};

namespace {

using NodeP = std::shared_ptr<FilterExpr::Node>;

class Parser {
public:
    // Loads the first token, because every parse method expects its starting token in m_tok and
    // leaves the first one it did not use there.
    Parser(const QString& text, const TDataSet& ds) : m_lex(text), m_ds(ds), m_text(text) { advance(); }

    NodeP parseAll()
    {
        NodeP n = parseOr();
        // Leftover tokens make the filter invalid, so "A = 1 B" fails instead of losing its tail.
        if (m_tok.kind != Tok::End) fail();
        return n;
    }
    // OR binds loosest: "A = 1 OR B = 2 AND C = 3" is read as A = 1 OR (B = 2 AND C = 3).
    NodeP parseOr()
    {
        NodeP l = parseAnd();
        while (isKeyword("OR")) {
            advance();
            auto n = std::make_shared<FilterExpr::Node>();
            n->kind = FilterExpr::Node::Or; n->a = l; n->b = parseAnd();
            l = n;
        }
        return l;
    }
    const Token& token() const { return m_tok; }
    void advance() { m_tok = m_lex.next(); }
    [[noreturn]] void fail() const { throw EVistroError(QString("Filtro inválido: \"%1\".").arg(m_text)); }

private:
    bool isKeyword(const char* kw) const { return m_tok.kind == Tok::Ident && m_tok.text.compare(kw, Qt::CaseInsensitive) == 0; }

    NodeP parseAnd()
    {
        NodeP l = parseNot();
        while (isKeyword("AND")) {
            advance();
            auto n = std::make_shared<FilterExpr::Node>();
            n->kind = FilterExpr::Node::And; n->a = l; n->b = parseNot();
            l = n;
        }
        return l;
    }
    // NOT takes a whole comparison, so "NOT A = 1" negates the result of A = 1, and repeated NOTs
    // nest.
    NodeP parseNot()
    {
        if (isKeyword("NOT")) {
            advance();
            auto n = std::make_shared<FilterExpr::Node>();
            n->kind = FilterExpr::Node::Not; n->a = parseNot();
            return n;
        }
        return parseCmp();
    }
    // Accepts one comparison at most: in "A < B < C" the second sign is left over and parseAll
    // rejects the text.
    NodeP parseCmp()
    {
        NodeP l = parseAdd();
        if (isKeyword("IS")) {
            advance();
            auto n = std::make_shared<FilterExpr::Node>();
            n->kind = FilterExpr::Node::IsNull; n->a = l;
            if (isKeyword("NOT")) { n->negated = true; advance(); }
            if (!isKeyword("NULL")) fail();
            advance();
            return n;
        }
        if (m_tok.kind == Tok::Op && (m_tok.text == "=" || m_tok.text == "<>" || m_tok.text == "!=" || m_tok.text == "<"
                                      || m_tok.text == ">" || m_tok.text == "<=" || m_tok.text == ">=")) {
            auto n = std::make_shared<FilterExpr::Node>();
            // Both spellings of "not equal" are stored as "<>", the only one eval tests for.
            n->kind = FilterExpr::Node::Cmp; n->op = m_tok.text == "!=" ? "<>" : m_tok.text; n->a = l;
            advance();
            n->b = parseAdd();
            return n;
        }
        return l;
    }
    NodeP parseAdd()
    {
        NodeP l = parseMul();
        // The loop groups from the left: 10 - 4 - 3 is (10 - 4) - 3, which gives 3.
        while (m_tok.kind == Tok::Op && (m_tok.text == "+" || m_tok.text == "-")) {
            auto n = std::make_shared<FilterExpr::Node>();
            n->kind = FilterExpr::Node::Arith; n->op = m_tok.text; n->a = l;
            advance();
            n->b = parseMul();
            l = n;
        }
        return l;
    }
    NodeP parseMul()
    {
        NodeP l = parseUnary();
        while (m_tok.kind == Tok::Op && (m_tok.text == "*" || m_tok.text == "/")) {
            auto n = std::make_shared<FilterExpr::Node>();
            n->kind = FilterExpr::Node::Arith; n->op = m_tok.text; n->a = l;
            advance();
            n->b = parseUnary();
            l = n;
        }
        return l;
    }
    NodeP parseUnary()
    {
        if (m_tok.kind == Tok::Op && m_tok.text == "-") {
            advance();
            auto n = std::make_shared<FilterExpr::Node>();
            // Recursion allows repeated signs, and the minus applies before any multiplication.
            n->kind = FilterExpr::Node::Neg; n->a = parseUnary();
            return n;
        }
        return parsePrimary();
    }
    NodeP parsePrimary()
    {
        auto n = std::make_shared<FilterExpr::Node>();
        switch (m_tok.kind) {
        case Tok::LParen: {
            advance();
            // Parentheses restart at the loosest level, so a whole condition may stand inside
            // them.
            NodeP inner = parseOr();
            if (m_tok.kind != Tok::RParen) fail();
            advance();
            return inner;
        }
        case Tok::Number: {
            bool ok = false;
            const Currency c = Currency::fromString(m_tok.text, &ok);
            if (!ok) fail();
            n->kind = FilterExpr::Node::Literal; n->literal = QVariant::fromValue(c);
            advance();
            return n;
        }
        case Tok::String:
            n->kind = FilterExpr::Node::Literal; n->literal = m_tok.text;
            advance();
            return n;
        case Tok::Ident: {
            // The node keeps its null literal, so "A = NULL" is unknown for every row; IS NULL is
            // the test that works.
            if (isKeyword("NULL")) { n->kind = FilterExpr::Node::Literal; advance(); return n; }
            if (isKeyword("TRUE") || isKeyword("FALSE")) {
                n->kind = FilterExpr::Node::Literal; n->literal = isKeyword("TRUE"); advance(); return n;
            }
            TField* f = m_ds.FindField(m_tok.text);
            if (!f) throw EVistroError(QString("Filtro inválido: campo \"%1\" não encontrado.").arg(m_tok.text));
            // The position is fixed here, so the tree fits only rows laid out as the dataset's
            // fields were at parse time.
            n->kind = FilterExpr::Node::Field; n->index = f->Index(); n->type = f->DataType();
            advance();
            return n;
        }
        default:
            fail();
        }
    }

    Lexer m_lex;
    const TDataSet& m_ds;
    QString m_text;
    Token m_tok;
};

// Evaluation values: null, bool, Currency (numbers), QString, QDateTime, QByteArray.
QVariant fieldToEval(const QVariant& v, TFieldType t)
{
    if (!v.isValid() || v.isNull()) return {};
    switch (t) {
    case ftInteger: case ftSmallint: return QVariant::fromValue(Currency((long long)v.toLongLong()));
    case ftCurrency: return QVariant::fromValue(Currency::fromVariant(v));
    // Floats are compared with the four decimals of Currency, not as raw doubles.
    case ftFloat: return QVariant::fromValue(Currency(v.toDouble()));
    case ftDateTime: return v.toDateTime();
    case ftBlob: return v.toByteArray();
    default: return v.toString();
    }
}

bool isCurrency(const QVariant& v) { return v.userType() == qMetaTypeId<Currency>(); }

// Brings two operands to one type; false when they cannot be compared.
bool unify(QVariant& a, QVariant& b)
{
    if (a.userType() == b.userType()) return true;
    auto toCur = [](QVariant& s) {
        bool ok = false;
        Currency c = Currency::fromString(s.toString(), &ok);
        if (ok) s = QVariant::fromValue(c);
        return ok;
    };
    // Text next to a number is compared as a number, so '10' is greater than 9; text that is not
    // numeric makes the pair incomparable.
    if (isCurrency(a) && b.typeId() == QMetaType::QString) return toCur(b);
    if (isCurrency(b) && a.typeId() == QMetaType::QString) return toCur(a);
    auto toDate = [](QVariant& s) {
        QDateTime d = VariantToDateTime(s, QString());
        s = d;
        return d.isValid();
    };
    // A text that is no date makes the operands incomparable instead of raising in the middle of
    // filtering.
    try {
        if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QString) return toDate(b);
        if (b.typeId() == QMetaType::QDateTime && a.typeId() == QMetaType::QString) return toDate(a);
    } catch (const EVistroError&) {
        return false;
    }
    if (a.typeId() == QMetaType::Bool && isCurrency(b)) { a = QVariant::fromValue(Currency(a.toBool() ? 1 : 0)); return true; }
    if (b.typeId() == QMetaType::Bool && isCurrency(a)) { b = QVariant::fromValue(Currency(b.toBool() ? 1 : 0)); return true; }
    return false;
}

// Needs operands that unify has accepted, because only the type of the first one chooses the
// comparison. The result is negative, zero or positive.
int compareEval(const QVariant& a, const QVariant& b)
{
    if (isCurrency(a)) {
        const Currency x = a.value<Currency>(), y = b.value<Currency>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::Bool) return int(a.toBool()) - int(b.toBool());
    if (a.typeId() == QMetaType::QByteArray) return a.toByteArray() < b.toByteArray() ? -1 : (a.toByteArray() == b.toByteArray() ? 0 : 1);
    return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
}

QVariant eval(const FilterExpr::Node& n, const QVector<QVariant>& values);

// Three-valued logic: QVariant() is unknown.
QVariant truth(const QVariant& v)
{
    if (v.isNull() || !v.isValid()) return {};
    if (v.typeId() == QMetaType::Bool) return v;
    if (isCurrency(v)) return !v.value<Currency>().isZero();
    return !v.toString().isEmpty();
}

// Evaluates the children first and combines their results. An empty QVariant means null or unknown
// and passes up through most operations.
QVariant eval(const FilterExpr::Node& n, const QVector<QVariant>& values)
{
    using N = FilterExpr::Node;
    switch (n.kind) {
    case N::Literal: return n.literal;
    // A row shorter than the field position reads as null.
    case N::Field: return n.index < values.size() ? fieldToEval(values[n.index], n.type) : QVariant();
    case N::Not: {
        const QVariant t = truth(eval(*n.a, values));
        // The negation of unknown is still unknown, so NOT does not let in rows with nulls.
        return t.isNull() ? QVariant() : QVariant(!t.toBool());
    }
    case N::Neg: {
        const QVariant v = eval(*n.a, values);
        if (v.isNull() || !isCurrency(v)) return {};
        return QVariant::fromValue(-v.value<Currency>());
    }
    case N::And: {
        const QVariant l = truth(eval(*n.a, values));
        // One false side settles AND, even beside an unknown one, and a false left side skips the
        // right. Only without a false side does an unknown make the result unknown.
        if (!l.isNull() && !l.toBool()) return false;
        const QVariant r = truth(eval(*n.b, values));
        if (!r.isNull() && !r.toBool()) return false;
        if (l.isNull() || r.isNull()) return {};
        return true;
    }
    case N::Or: {
        const QVariant l = truth(eval(*n.a, values));
        // The mirror of AND: one true side settles it, so true OR unknown is true, while false OR
        // unknown stays unknown.
        if (!l.isNull() && l.toBool()) return true;
        const QVariant r = truth(eval(*n.b, values));
        if (!r.isNull() && r.toBool()) return true;
        if (l.isNull() || r.isNull()) return {};
        return false;
    }
    case N::IsNull: {
        const QVariant v = eval(*n.a, values);
        const bool isNull = v.isNull() || !v.isValid();
        // Gives a definite true or false, unlike a comparison with null.
        return n.negated ? !isNull : isNull;
    }
    case N::Cmp: {
        QVariant a = eval(*n.a, values), b = eval(*n.b, values);
        // This covers "<>" as well: a row where A is null does not pass "A <> 1".
        if (a.isNull() || b.isNull()) return {};
        // Values that share no type count as different, so "<>" holds and every other operator is
        // false.
        if (!unify(a, b)) return n.op == "<>" ? QVariant(true) : QVariant(false);
        const int c = compareEval(a, b);
        if (n.op == "=") return c == 0;
        if (n.op == "<>") return c != 0;
        if (n.op == "<") return c < 0;
        if (n.op == ">") return c > 0;
        if (n.op == "<=") return c <= 0;
        return c >= 0;
    }
    case N::Arith: {
        QVariant a = eval(*n.a, values), b = eval(*n.b, values);
        if (a.isNull() || b.isNull()) return {};
        // Two texts are joined, so '1' + '2' gives '12'; with a number on one side, 1 + '2' is
        // added and gives 3.
        if (n.op == "+" && a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
            return a.toString() + b.toString();
        // Arithmetic works on numbers alone; two dates share a type but still give null.
        if (!unify(a, b) || !isCurrency(a)) return {};
        const Currency x = a.value<Currency>(), y = b.value<Currency>();
        if (n.op == "+") return QVariant::fromValue(x + y);
        if (n.op == "-") return QVariant::fromValue(x - y);
        if (n.op == "*") return QVariant::fromValue(x * y);
        // Division by zero gives null, so such a row fails its comparison without an error.
        if (y.isZero()) return {};
        return QVariant::fromValue(x / y);
    }
    }
    return {};
}

} // namespace

FilterExpr::~FilterExpr() = default;

std::shared_ptr<FilterExpr> FilterExpr::Parse(const QString& text, const TDataSet& ds)
{
    Parser p(text, ds);
    auto e = std::make_shared<FilterExpr>();
    e->m_root = p.parseAll();
    return e;
}

bool FilterExpr::Test(const QVector<QVariant>& values) const
{
    const QVariant t = truth(eval(*m_root, values));
    // Unknown counts as not matching.
    return !t.isNull() && t.toBool();
}

// Returns the plain value without reducing it to true or false as Test does.
QVariant FilterExpr::Evaluate(const QVector<QVariant>& values) const
{
    return eval(*m_root, values);
}

// Gives the field's position when the whole expression is one field, even in parentheses, since
// those leave no node. Otherwise the result is -1 and type is left untouched.
int FilterExpr::SimpleField(TFieldType* type) const
{
    if (!m_root || m_root->kind != Node::Field) return -1;
    if (type) *type = m_root->type;
    return m_root->index;
}

AggregateExpr AggregateExpr::Parse(const QString& text, const TDataSet& ds)
{
    const QString t = text.trimmed();
    // The first opening and the last closing parenthesis delimit the argument, so it may contain
    // others, as in SUM(A * (B + C)). In "SUM(VAL_TOTAL)" open is 3 and the length 14, so the
    // argument is the 9 characters from position 4.
    const qsizetype open = t.indexOf('(');
    if (open <= 0 || !t.endsWith(')'))
        throw EVistroError(QString("Agregado inválido: \"%1\".").arg(text));
    const QString fn = t.left(open).trimmed().toUpper();
    const QString inner = t.mid(open + 1, t.size() - open - 2).trimmed();
    AggregateExpr a;
    if (fn == "SUM") a.func = Sum;
    else if (fn == "MAX") a.func = Max;
    else if (fn == "MIN") a.func = Min;
    else if (fn == "COUNT") a.func = Count;
    else if (fn == "AVG") a.func = Avg;
    else throw EVistroError(QString("Agregado inválido: \"%1\".").arg(text));
    // COUNT(*) has no argument and leaves arg unset. The star is accepted nowhere else: SUM(*)
    // goes to the filter parser, which rejects it.
    if (!(a.func == Count && inner == "*"))
        a.arg = FilterExpr::Parse(inner, ds);
    return a;
}
