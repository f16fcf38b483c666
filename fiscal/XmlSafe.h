#pragma once
#include <QByteArray>
#include <QString>
#include <libxml/tree.h>

// Owns one libxml2 document. Move-only.
class XmlDoc {
public:
    XmlDoc() = default;
    explicit XmlDoc(xmlDocPtr doc) : m_doc(doc) {}
    ~XmlDoc();
    XmlDoc(XmlDoc&& other) noexcept : m_doc(other.release()) {}
    XmlDoc& operator=(XmlDoc&& other) noexcept;
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;

    xmlDocPtr get() const { return m_doc; }
    xmlNodePtr root() const { return m_doc ? xmlDocGetRootElement(m_doc) : nullptr; }
    explicit operator bool() const { return m_doc != nullptr; }
    xmlDocPtr release() { xmlDocPtr d = m_doc; m_doc = nullptr; return d; }

private:
    xmlDocPtr m_doc = nullptr;
};

// Parses XML that comes from a file, the database or the network: no DTD is loaded,
// no entity is expanded, nothing is fetched, and a document with a DOCTYPE is refused.
// Raises EFiscalError with libxml2's message when the text is not well-formed.
XmlDoc ParseXmlSafe(const QByteArray& xml);

// Small helpers over libxml2 nodes; names are local names (any namespace).
// First element named localName: the node itself or a descendant, in document order.
xmlNodePtr XmlFindElement(xmlNodePtr from, const char* localName);
// First direct child element named localName.
xmlNodePtr XmlChild(xmlNodePtr parent, const char* localName);
// Next sibling element with the same local name as node (for repeated groups).
xmlNodePtr XmlNextSibling(xmlNodePtr node);
// Text content of a node (empty for null), and of its first child named localName.
QString XmlText(xmlNodePtr node);
QString XmlChildText(xmlNodePtr parent, const char* localName);
// Attribute value (no namespace), empty when absent.
QString XmlAttribute(xmlNodePtr node, const char* name);
// Local name of an element as QString.
QString XmlName(xmlNodePtr node);

// The document as UTF-8 bytes, with the XML declaration, no added whitespace.
QByteArray XmlSerialize(const XmlDoc& doc);
// One element and its subtree (namespace declarations it needs included), no declaration.
QByteArray XmlSerializeNode(xmlNodePtr node);
