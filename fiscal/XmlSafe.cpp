/*
 * Parses XML with libxml2 into owned trees, finds and reads nodes in them, and writes trees or
 * single elements back as UTF-8 bytes. ParseXmlSafe raises EFiscalError for text it refuses, so a
 * returned XmlDoc has a root. The node pointers lead into that tree and are valid only while its
 * XmlDoc lives; returned strings and byte arrays are copies. Lookups accept a null node and pass
 * it on, so they can be chained without checks between them.
 */
#include "fiscal/XmlSafe.h"
#include "fiscal/FiscalError.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

XmlDoc::~XmlDoc()
{
    if (m_doc)
        xmlFreeDoc(m_doc);
}

// The old tree is freed before the other's is taken over, which invalidates node pointers into it.
// Without the self-check, a self-move would free the tree it is about to keep.
XmlDoc& XmlDoc::operator=(XmlDoc&& other) noexcept
{
    if (this != &other) {
        if (m_doc)
            xmlFreeDoc(m_doc);
        m_doc = other.release();
    }
    return *this;
}

namespace {

// A DOCTYPE is refused before libxml2 sees it: outside documents have no business declaring
// entities or pointing at external definitions.
bool hasDoctype(const QByteArray& xml)
{
    // This is a plain byte search, so these words also cause a refusal inside a comment or CDATA
    // section.
    return xml.contains("<!DOCTYPE") || xml.contains("<!doctype") || xml.contains("<!ENTITY");
}

} // namespace

XmlDoc ParseXmlSafe(const QByteArray& xml)
{
    if (xml.trimmed().isEmpty())
        throw EFiscalError("Documento XML vazio.");
    if (hasDoctype(xml))
        throw EFiscalError("Documento XML recusado: declarações DOCTYPE ou ENTITY não são aceitas.");

    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw EFiscalError("Sem memória para ler o documento XML.");
    // No network, no entity substitution, no DTD loading or validation; errors kept, not printed.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, xml.constData(), int(xml.size()), nullptr, nullptr, options);
    QString message;
    // The error record belongs to the parser context, so its text is copied before the context is
    // freed.
    if (!doc || !ctxt->wellFormed) {
        const xmlError* err = xmlCtxtGetLastError(ctxt);
        message = err && err->message ? QString::fromUtf8(err->message).trimmed() : QStringLiteral("erro desconhecido");
        if (err && err->line > 0)
            message += QStringLiteral(" (linha %1)").arg(err->line);
    }
    xmlFreeParserCtxt(ctxt);
    // Ownership passes to result before the checks below, so the tree is freed when one of them
    // raises.
    XmlDoc result(doc);
    if (!message.isEmpty())
        throw EFiscalError(QStringLiteral("Documento XML inválido: %1.").arg(message));
    // Looks at the parsed tree, where a declaration shows up whatever encoding the text used.
    if (doc->intSubset || doc->extSubset)
        throw EFiscalError("Documento XML recusado: declarações DOCTYPE ou ENTITY não são aceitas.");
    if (!result.root())
        throw EFiscalError("Documento XML sem elemento raiz.");
    return result;
}

static bool isElement(xmlNodePtr n, const char* localName)
{
    // libxml2 keeps the prefix apart from name, so only the local name counts.
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST localName) == 0;
}

// Searches depth first and returns the first match in document order, starting with the node
// itself; its siblings are not visited.
xmlNodePtr XmlFindElement(xmlNodePtr from, const char* localName)
{
    if (!from)
        return nullptr;
    if (isElement(from, localName))
        return from;
    // Iterative walk: documents of 990 items nest deep enough without recursion costs.
    xmlNodePtr n = from->children;
    while (n) {
        if (isElement(n, localName))
            return n;
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        // At the end of a branch, climbs to the nearest ancestor with a next sibling. In a(b(c),
        // d), after c it climbs to b and goes on to d; reaching the starting node ends the search.
        while (n && !n->next) {
            n = n->parent;
            if (n == from)
                return nullptr;
        }
        if (n)
            n = n->next;
    }
    return nullptr;
}

// Looks at direct children only; XmlFindElement searches deeper.
xmlNodePtr XmlChild(xmlNodePtr parent, const char* localName)
{
    if (!parent)
        return nullptr;
    for (xmlNodePtr c = parent->children; c; c = c->next)
        if (isElement(c, localName))
            return c;
    return nullptr;
}

// Skips text and elements of other names, so a loop started with XmlChild visits each repeated
// element once.
xmlNodePtr XmlNextSibling(xmlNodePtr node)
{
    if (!node)
        return nullptr;
    for (xmlNodePtr c = node->next; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, node->name) == 0)
            return c;
    return nullptr;
}

QString XmlText(xmlNodePtr node)
{
    if (!node)
        return {};
    xmlChar* s = xmlNodeGetContent(node);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(s));
    xmlFree(s);
    return text;
}

// A missing child and an empty one both give an empty string.
QString XmlChildText(xmlNodePtr parent, const char* localName)
{
    return XmlText(XmlChild(parent, localName));
}

QString XmlAttribute(xmlNodePtr node, const char* name)
{
    if (!node)
        return {};
    xmlChar* s = xmlGetNoNsProp(node, BAD_CAST name);
    if (!s)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(s));
    xmlFree(s);
    return text;
}

QString XmlName(xmlNodePtr node)
{
    return node ? QString::fromUtf8(reinterpret_cast<const char*>(node->name)) : QString();
}

QByteArray XmlSerialize(const XmlDoc& doc)
{
    if (!doc)
        return {};
    xmlChar* buf = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &buf, &size, "UTF-8");
    // The size is passed explicitly, and the bytes are copied before libxml2's buffer is freed.
    QByteArray out(reinterpret_cast<const char*>(buf), size);
    xmlFree(buf);
    // libxml2 ends the declaration and the document with a line feed; SEFAZ wants none.
    const qsizetype decl = out.startsWith("<?xml") ? out.indexOf("?>") : -1;
    if (decl >= 0 && out.size() > decl + 2 && out.at(decl + 2) == '\n')
        out.remove(decl + 2, 1);
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

QByteArray XmlSerializeNode(xmlNodePtr node)
{
    if (!node)
        return {};
    // Copy into a document of its own: the copy declares the namespaces it took from ancestors
    // on its root. (xmlReconciliateNs is not used: it would add prefixed duplicates of default
    // namespaces, which changes the canonical form and breaks signatures.)
    XmlDoc copy(xmlNewDoc(BAD_CAST "1.0"));
    xmlNodePtr c = xmlDocCopyNode(node, copy.get(), 1);
    if (!c)
        throw EFiscalError("Sem memória para copiar o elemento XML.");
    // Attaching the copy makes the new document its owner, so both are freed together on return.
    xmlDocSetRootElement(copy.get(), c);
    xmlBufferPtr buf = xmlBufferCreate();
    // The zeros ask for no indentation, as added blanks would change signed content.
    xmlNodeDump(buf, copy.get(), c, 0, 0);
    QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return out;
}
