/*
 * Keeps named SQL texts and turns them into statements ready to run. Loading splits a text at its
 * marker lines into a map; SQLFormat looks a name up there and hands the text to Format, which
 * walks it once, character by character. Integers, integer lists and fragments are written into
 * the SQL, while other values become numbered parameters returned beside it. Quoted literals are
 * collected apart, since a parameter inside one changes how the whole literal must be written.
 */
#include "host/sqllist/SQLList.h"
#include "host/data/Exceptions.h"
#include <QFile>
#include <QRegularExpression>
#include <optional>

void TSQLList::LoadFromFile(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EVistroError(QString("Não foi possível abrir a lista de SQL \"%1\".").arg(aArquivo));
    LoadFromText(QString::fromUtf8(f.readAll()));
}

// The new map replaces m_itens only at the end, so a duplicate name raises and leaves the earlier
// list as it was. A successful load replaces the whole list and does not add to it.
void TSQLList::LoadFromText(const QString& aTexto)
{
    // The trailing \s* also accepts the '\r' left by Windows line ends, as the text is split at
    // '\n' only.
    static const QRegularExpression marcador(R"(^\s*--\s*name:\s*([A-Za-z_][A-Za-z0-9_]*)\s*$)");
    QMap<QString, QString> itens;
    QString nome;
    QStringList linhas;
    // Stores the text gathered so far under its name; before the first marker there is no name and
    // nothing to store.
    auto fechar = [&] {
        if (nome.isEmpty())
            return;
        if (itens.contains(nome))
            throw EVistroError(QString("SQL \"%1\" definido mais de uma vez.").arg(nome));
        itens.insert(nome, linhas.join('\n').trimmed());
    };
    for (const QString& linha : aTexto.split('\n')) {
        const auto m = marcador.match(linha);
        if (m.hasMatch()) {
            fechar();
            nome = m.captured(1);
            linhas.clear();
        } else if (!nome.isEmpty()) {
            // Lines ahead of the first marker are dropped, so a file may start with a heading.
            linhas << QString(linha).remove('\r');
        }
    }
    // The last text has no marker after it to close it.
    fechar();
    m_itens = itens;
}

QString TSQLList::SQL(const QString& aNome) const
{
    auto it = m_itens.constFind(aNome);
    if (it == m_itens.constEnd())
        throw EVistroError(QString("SQL \"%1\" não encontrado na lista.").arg(aNome));
    return it.value();
}

TSQLFormatado TSQLList::SQLFormat(const QString& aNome, std::initializer_list<SqlArg> aArgs) const
{
    return Format(SQL(aNome), std::vector<SqlArg>(aArgs), aNome);
}

TSQLFormatado TSQLList::SQLFormat(const QString& aNome, const std::vector<SqlArg>& aArgs) const
{
    return Format(SQL(aNome), aArgs, aNome);
}

static QString pad(const QString& s, int largura, bool esquerda)
{
    if (largura <= s.size())
        return s;
    const QString brancos(largura - s.size(), ' ');
    return esquerda ? s + brancos : brancos + s;
}

namespace {

// The pieces of one quoted literal of the text: characters, and the parameters that took the
// place of "%s" inside it.
struct Literal {
    struct Parte { bool parametro; QString texto; };
    std::vector<Parte> partes;

    // Neighbouring characters are merged into one piece, so two text pieces never stand side by
    // side; sql() relies on this when it reads only the first piece of a literal without
    // parameters.
    void texto(const QString& t)
    {
        if (partes.empty() || partes.back().parametro)
            partes.push_back({false, QString()});
        partes.back().texto += t;
    }
    void parametro(const QString& nome) { partes.push_back({true, nome}); }

    // Three outcomes: without parameters the literal is quoted again as it was; '%s' alone becomes
    // the bare parameter; a mix is concatenated, so '%%%s%%' gives ('%' || CAST(:SQLFMT_1 AS
    // VARCHAR(4000)) || '%').
    QString sql() const
    {
        bool temParametro = false;
        for (const Parte& p : partes)
            temParametro |= p.parametro;
        if (!temParametro)
            return "'" + (partes.empty() ? QString() : partes.front().texto) + "'";
        if (partes.size() == 1)
            return partes.front().texto;
        QStringList termos;
        for (const Parte& p : partes)
            termos << (p.parametro ? "CAST(" + p.texto + " AS VARCHAR(4000))" : "'" + p.texto + "'");
        return "(" + termos.join(" || ") + ")";
    }
};

} // namespace

TSQLFormatado TSQLList::Format(const QString& aSql, const std::vector<SqlArg>& aArgs, const QString& aNome)
{
    const QString onde = aNome.isEmpty() ? QString("no SQL") : QString("no SQL \"%1\"").arg(aNome);
    auto erro = [&](const QString& m) { return EVistroError(m + " " + onde + "."); };

    TSQLFormatado r;
    QString out;
    out.reserve(aSql.size() + 16);
    std::optional<Literal> literal;  // set while inside '...'
    // Sends text to the open literal or, outside quotes, straight to the output.
    auto emitir = [&](const QString& t) {
        if (literal)
            literal->texto(t);
        else
            out += t;
    };

    size_t proximo = 0;
    const int n = aSql.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = aSql[i];
        if (c == '\'') {
            if (!literal) {
                literal.emplace();
            } else if (i + 1 < n && aSql[i + 1] == '\'') {
                // A doubled quote is an escaped one and does not end the literal. Both characters
                // are kept, because sql() puts quotes around the piece without escaping it again.
                literal->texto("''");
                ++i;
            } else {
                out += literal->sql();
                literal.reset();
            }
            continue;
        }
        if (c != '%') {
            emitir(QString(c));
            continue;
        }
        if (i + 1 < n && aSql[i + 1] == '%') {
            emitir("%");
            ++i;
            continue;
        }
        // %[-][width][.prec]type
        int j = i + 1;
        bool esquerda = false;
        if (j < n && aSql[j] == '-') { esquerda = true; ++j; }
        int largura = 0;
        while (j < n && aSql[j].isDigit()) largura = largura * 10 + aSql[j++].digitValue();
        int precisao = -1;
        if (j < n && aSql[j] == '.') {
            ++j;
            precisao = 0;
            while (j < n && aSql[j].isDigit()) precisao = precisao * 10 + aSql[j++].digitValue();
        }
        if (j >= n)
            throw erro("Formato incompleto");
        const QChar tipo = aSql[j].toLower();
        if (!QString("dsfnmge").contains(tipo))
            throw erro(QString("Formato \"%1\" não suportado").arg(aSql.mid(i, j - i + 1)));
        if (proximo >= aArgs.size())
            throw erro("Faltam argumentos");
        // The index advances before the checks below, so their messages count arguments from 1.
        const SqlArg& a = aArgs[proximo++];
        i = j;
        if (a.kind() == SqlArg::Kind::Value) {
            if (tipo == 'd')
                throw erro(QString("O argumento %1 de \"%d\" deve ser um inteiro").arg(proximo));
            // Numbered by the parameters already made, not by argument position: in "%d, %s, %s"
            // with two values the names are SQLFMT_1 and SQLFMT_2. The map key leaves out the
            // colon. Width and precision have no effect on a bound value.
            const QString nome = QString(":SQLFMT_%1").arg(r.Parametros.size() + 1);
            r.Parametros.insert(nome.mid(1), a.value());
            if (literal)
                literal->parametro(nome);
            else
                out += nome;
            continue;
        }
        if (tipo != 'd' && tipo != 's')
            throw erro(QString("O argumento %1 de \"%%%2\" deve ser um valor").arg(proximo).arg(tipo));
        QString valor;
        if (tipo == 'd') {
            if (a.kind() != SqlArg::Kind::Integer)
                throw erro(QString("O argumento %1 de \"%d\" deve ser um inteiro").arg(proximo));
            const int64_t v = a.integer();
            // Precision counts digits without the sign, so "%.5d" turns -42 into -00042: the zeros
            // go in first, the minus after.
            valor = QString::number(v < 0 ? -v : v);
            if (precisao > valor.size())
                valor = QString(precisao - valor.size(), '0') + valor;
            if (v < 0)
                valor.prepend('-');
        } else {
            if (a.kind() == SqlArg::Kind::Integer)
                throw erro(QString("O argumento %1 de \"%s\" deve ser uma lista de códigos, um trecho de SQL ou um valor").arg(proximo));
            if (a.kind() == SqlArg::Kind::IntegerList) {
                // An empty list would leave "IN ()", which is not valid standard SQL, so it raises
                // here.
                if (a.list().empty())
                    throw erro("Lista de códigos vazia");
                QStringList partes;
                for (int64_t v : a.list())
                    partes << QString::number(v);
                valor = partes.join(',');
            } else {
                valor = a.text();
            }
            // For "%s" precision is a maximum length, and it cuts joined code lists and fragments
            // too.
            if (precisao >= 0 && precisao < valor.size())
                valor.truncate(precisao);
        }
        emitir(pad(valor, largura, esquerda));
    }
    if (literal)
        throw erro("Texto entre aspas sem fim");
    // Unused arguments raise as well, so a text and its call cannot drift apart unnoticed.
    if (proximo != aArgs.size())
        throw erro(QString("Sobram %1 argumento(s)").arg(aArgs.size() - proximo));
    r.Sql = out;
    return r;
}
