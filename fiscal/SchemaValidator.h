#pragma once
#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <mutex>

// Validates documents against the official NF-e schema package kept in a folder (a setting;
// users install the package themselves). Each schema file is parsed once and kept.
class SchemaValidator {
public:
    explicit SchemaValidator(const QString& schemaFolder);
    ~SchemaValidator();

    QString schemaFolder() const { return m_folder; }

    // schemaFile is a file name inside the folder, e.g. "nfe_v3.10.xsd". Raises EFiscalError
    // with the schema's messages (element name and line) and field() = the first element at
    // fault; a missing folder or file, or a schema that does not parse, is a clear error too.
    void Validate(const QByteArray& xml, const QString& schemaFile) const;

private:
    struct Compiled;
    std::shared_ptr<Compiled> schema(const QString& schemaFile) const;

    QString m_folder;
    mutable std::mutex m_mutex;
    mutable std::map<QString, std::shared_ptr<Compiled>> m_cache;
};
