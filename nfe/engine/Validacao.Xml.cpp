/*
 * Reads and edits a validation report directly in its libxml2 tree. GetValidacao, LoadValidacao
 * and NewValidacao all end in the TXMLValidacaoType constructor, which checks the root. That
 * object holds a share of the document, while the notice and list objects carry bare node pointers
 * into it, so they must not outlive the last holder. No value is cached: getters search the
 * children at each call, and setters change the tree that XML() serialises.
 */
#include "nfe/engine/Validacao.Xml.h"
#include "fiscal/XmlSafe.h"
#include "host/data/Exceptions.h"
#include <QFile>
#include <QRegularExpression>
#include <libxml/tree.h>

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The first match wins when a name is repeated, and namespaces are not compared. A null parent
// gives null, like a missing child.
xmlNodePtr filhoDireto(xmlNodePtr aPai, const char* aNome)
{
    for (xmlNodePtr n = aPai ? aPai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, X(aNome)) == 0)
            return n;
    return nullptr;
}

QString texto(xmlNodePtr aPai, const char* aNome)
{
    xmlNodePtr n = filhoDireto(aPai, aNome);
    return n ? XmlText(n) : QString();
}

// Blanks around the number are accepted, so " 12 " reads 12, but "12.0" and an element with no
// text both raise, because toInt rejects them.
int inteiro(xmlNodePtr aPai, const char* aNome)
{
    xmlNodePtr n = filhoDireto(aPai, aNome);
    if (!n)
        throw EVistroError(QString("Relatório de validação sem o elemento \"%1\".").arg(aNome));
    bool ok = false;
    const QString valor = XmlText(n).trimmed();
    const int v = valor.toInt(&ok);
    if (!ok)
        throw EVistroError(QString("Valor \"%1\" de \"%2\" do relatório de validação não é um número inteiro.")
                               .arg(valor, aNome));
    return v;
}

void gravar(xmlNodePtr aPai, const char* aNome, const QString& aValor)
{
    xmlNodePtr n = filhoDireto(aPai, aNome);
    if (!n)
        n = xmlNewChild(aPai, nullptr, X(aNome), nullptr);
    // xmlNodeAddContent appends, so the old content is cleared first. The value is added this way
    // because xmlNodeSetContent expects text that is already escaped and would misread a raw "&".
    xmlNodeSetContent(n, nullptr);
    xmlNodeAddContent(n, X(aValor.toUtf8().constData()));
}

// The list is rebuilt in document order at each call, so an index holds only until the next
// insertion. Other children of the root, such as CodMovimento, take no position.
QList<xmlNodePtr> avisos(xmlNodePtr aRaiz)
{
    QList<xmlNodePtr> lista;
    for (xmlNodePtr n = aRaiz->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, X("Aviso")) == 0)
            lista << n;
    return lista;
}

} // namespace

int TXMLAvisoType::Codigo() const { return inteiro(m_no, "Codigo"); }
int TXMLAvisoType::Ordem() const { return inteiro(m_no, "Ordem"); }
QString TXMLAvisoType::Campo() const { return texto(m_no, "Campo"); }
QString TXMLAvisoType::Categoria() const { return texto(m_no, "Categoria"); }
QString TXMLAvisoType::Descricao() const { return texto(m_no, "Descricao"); }
QString TXMLAvisoType::Solucao() const { return texto(m_no, "Solucao"); }
void TXMLAvisoType::SetCodigo(int aValor) { gravar(m_no, "Codigo", QString::number(aValor)); }
void TXMLAvisoType::SetOrdem(int aValor) { gravar(m_no, "Ordem", QString::number(aValor)); }
void TXMLAvisoType::SetCampo(const QString& aValor) { gravar(m_no, "Campo", aValor); }
void TXMLAvisoType::SetCategoria(const QString& aValor) { gravar(m_no, "Categoria", aValor); }
void TXMLAvisoType::SetDescricao(const QString& aValor) { gravar(m_no, "Descricao", aValor); }
void TXMLAvisoType::SetSolucao(const QString& aValor) { gravar(m_no, "Solucao", aValor); }

int TXMLAvisoTypeList::Count() const { return int(avisos(m_raiz).size()); }

TXMLAvisoType TXMLAvisoTypeList::Items(int aIndice) const
{
    const QList<xmlNodePtr> lista = avisos(m_raiz);
    if (aIndice < 0 || aIndice >= lista.size())
        throw EVistroError(QString("Aviso %1 inexistente no relatório de validação.").arg(aIndice));
    return TXMLAvisoType(lista.at(aIndice));
}

// The new notice has no children yet: its texts read "", but Codigo() and Ordem() raise until they
// have been set.
TXMLAvisoType TXMLAvisoTypeList::Add()
{
    return TXMLAvisoType(xmlNewChild(m_raiz, nullptr, X("Aviso"), nullptr));
}

// An index outside the list appends instead of raising, unlike Items. With two notices, Insert(1)
// puts the new one between them, while Insert(2) and Insert(-1) put it last.
TXMLAvisoType TXMLAvisoTypeList::Insert(int aIndice)
{
    const QList<xmlNodePtr> lista = avisos(m_raiz);
    if (aIndice < 0 || aIndice >= lista.size())
        return Add();
    xmlNodePtr novo = xmlNewNode(nullptr, X("Aviso"));
    xmlAddPrevSibling(lista.at(aIndice), novo);
    return TXMLAvisoType(novo);
}

// m_raiz is read from m_documento, not from the moved-from parameter, so m_documento must stay
// declared first in the class.
TXMLValidacaoType::TXMLValidacaoType(std::shared_ptr<XmlDoc> aDocumento)
    : m_documento(std::move(aDocumento)), m_raiz(m_documento->root())
{
    if (!m_raiz || XmlName(m_raiz) != "Validacao" || m_raiz->ns)
        throw EVistroError("O documento informado não é um relatório de validação (Validacao).");
}

int TXMLValidacaoType::CodMovimento() const { return inteiro(m_raiz, "CodMovimento"); }
void TXMLValidacaoType::SetCodMovimento(int aValor) { gravar(m_raiz, "CodMovimento", QString::number(aValor)); }
QByteArray TXMLValidacaoType::XML() const { return XmlSerialize(*m_documento); }

TXMLValidacaoType GetValidacao(const QByteArray& aXml)
{
    // Stored text is UTF-8 whatever its declaration says.
    QByteArray xml = aXml;
    static const QRegularExpression declaracao(QStringLiteral("^\\s*<\\?xml[^>]*\\?>"));
    const QRegularExpressionMatch m = declaracao.match(QString::fromUtf8(xml.left(200)));
    // The match is counted in characters, so it is encoded back to UTF-8 to find how many bytes to
    // cut. With no declaration left the parser falls back to UTF-8, so a text that declares
    // ISO-8859-1 is not decoded as such.
    if (m.hasMatch())
        xml = xml.mid(m.captured(0).toUtf8().size());
    return TXMLValidacaoType(std::make_shared<XmlDoc>(ParseXmlSafe(xml)));
}

TXMLValidacaoType LoadValidacao(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EVistroError(QString("Não foi possível ler o arquivo \"%1\".").arg(aArquivo));
    return GetValidacao(f.readAll());
}

// CodMovimento is not created here, so reading it raises until SetCodMovimento has run.
TXMLValidacaoType NewValidacao()
{
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlDocSetRootElement(doc, xmlNewNode(nullptr, X("Validacao")));
    return TXMLValidacaoType(std::make_shared<XmlDoc>(doc));
}
