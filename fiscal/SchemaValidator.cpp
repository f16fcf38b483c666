/*
 * Checks an XML document against an XSD schema with libxml2 and turns the problems found into one
 * EFiscalError. Validate first gets the compiled schema, from the cache or parsed on first use,
 * then parses the document and runs it through a validation context. Schema parsing and validation
 * report through the same callback, which fills a Collected on the caller's stack. The cache may
 * be shared between threads, so lookups and inserts happen under the mutex.
 */
#include "fiscal/SchemaValidator.h"
#include "fiscal/FiscalError.h"
#include "fiscal/XmlSafe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <libxml/xmlschemas.h>

struct SchemaValidator::Compiled {
    xmlSchemaPtr schema = nullptr;
    ~Compiled() { if (schema) xmlSchemaFree(schema); }
};

namespace {

struct Collected {
    QStringList messages;
    QString firstField;
    int count = 0;
};

// libxml2 hands every problem here; the node names the element the schema rejected.
#if LIBXML_VERSION >= 21200
using XmlErrorArg = const xmlError*;
#else
using XmlErrorArg = xmlErrorPtr;
#endif

void collect(void* userData, XmlErrorArg error)
{
    auto* c = static_cast<Collected*>(userData);
    if (!error)
        return;
    // Counted before the limit below, so Validate can tell how many messages were dropped: 25
    // problems give 20 messages and "mais 5 erros".
    ++c->count;
    if (c->messages.size() >= 20)
        return;
    QString field;
    if (error->node) {
        auto* node = static_cast<xmlNodePtr>(error->node);
        // An attribute node shares its leading fields, type and name among them, with xmlNode, so
        // the cast holds for both kinds.
        if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE)
            field = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
    }
    // Problems without a named node leave this empty, so a later one can still fill it.
    if (c->firstField.isEmpty())
        c->firstField = field;
    QString text = error->message ? QString::fromUtf8(error->message).trimmed() : QStringLiteral("erro sem descrição");
    if (!field.isEmpty())
        text = QStringLiteral("Campo %1: %2").arg(field, text);
    if (error->line > 0)
        text += QStringLiteral(" (linha %1)").arg(error->line);
    c->messages << text;
}

} // namespace

SchemaValidator::SchemaValidator(const QString& schemaFolder) : m_folder(schemaFolder) {}

SchemaValidator::~SchemaValidator() = default;

std::shared_ptr<SchemaValidator::Compiled> SchemaValidator::schema(const QString& schemaFile) const
{
    // Held through parsing too, so two threads asking for the same new schema do not compile it
    // twice.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_cache.find(schemaFile);
    if (it != m_cache.end())
        return it->second;

    // Reached only on a cache miss. Every failure from here on throws before emplace, so nothing
    // bad is cached and a later call tries again.
    if (m_folder.trimmed().isEmpty() || !QFileInfo(m_folder).isDir())
        throw EFiscalError(QStringLiteral("A pasta dos schemas da NF-e não foi encontrada: \"%1\". "
                                          "Verifique a pasta de schemas nas configurações.").arg(m_folder));
    // Accepts a plain file name only, which keeps the path inside the folder.
    if (schemaFile.contains('/') || schemaFile.contains('\\') || schemaFile.contains(".."))
        throw EFiscalError(QStringLiteral("Nome de schema inválido: \"%1\".").arg(schemaFile));
    const QString path = QDir(m_folder).filePath(schemaFile);
    if (!QFileInfo(path).isFile())
        throw EFiscalError(QStringLiteral("O schema \"%1\" não foi encontrado na pasta \"%2\".").arg(schemaFile, m_folder));

    Collected errors;
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(QFile::encodeName(path).constData());
    if (!pctxt)
        throw EFiscalError(QStringLiteral("Não foi possível ler o schema \"%1\".").arg(schemaFile));
    xmlSchemaSetParserStructuredErrors(pctxt, collect, &errors);
    auto compiled = std::make_shared<Compiled>();
    compiled->schema = xmlSchemaParse(pctxt);
    xmlSchemaFreeParserCtxt(pctxt);
    if (!compiled->schema)
        throw EFiscalError(QStringLiteral("O schema \"%1\" é inválido: %2").arg(schemaFile, errors.messages.join('\n')));
    m_cache.emplace(schemaFile, compiled);
    return compiled;
}

void SchemaValidator::Validate(const QByteArray& xml, const QString& schemaFile) const
{
    const auto compiled = schema(schemaFile);
    const XmlDoc doc = ParseXmlSafe(xml);

    Collected errors;
    xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(compiled->schema);
    if (!vctxt)
        throw EFiscalError("Sem memória para validar o documento XML.");
    xmlSchemaSetValidStructuredErrors(vctxt, collect, &errors);
    const int rc = xmlSchemaValidateDoc(vctxt, doc.get());
    xmlSchemaFreeValidCtxt(vctxt);
    // 0 means valid, a positive value a schema error and -1 an internal failure, which may come
    // without any message; hence the fallback text below.
    if (rc == 0)
        return;
    if (errors.messages.isEmpty())
        errors.messages << QStringLiteral("erro interno do validador (código %1)").arg(rc);
    QString message = QStringLiteral("O documento não é válido pelo schema %1:\n%2").arg(schemaFile, errors.messages.join('\n'));
    if (errors.count > errors.messages.size())
        message += QStringLiteral("\n(mais %1 erros)").arg(errors.count - errors.messages.size());
    throw EFiscalError(message, errors.firstField);
}
