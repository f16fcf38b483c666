#pragma once
#include <QString>
#include <QStringList>

// Real 7z archives (LZMA). Each file is stored under its bare name, and unpacking writes each
// entry by its bare name into the target folder only, whatever the archive says.
namespace Util {

class TSevenZip {
public:
    // The files to pack.
    void AddString(const QString& caminho) { m_arquivos << caminho; }
    void Clear() { m_arquivos.clear(); }
    const QStringList& Arquivos() const { return m_arquivos; }

    // Packs the listed files into the archive (replacing it). Written to a temporary name
    // and renamed, so a failure leaves no half-written archive. Raises EVistroError.
    void Add(const QString& arquivo7z) const;
    // Unpacks every regular file entry into the folder by its bare name; returns the paths
    // written. Links, devices and entries without a usable name are skipped. Raises EVistroError.
    QStringList Extract(const QString& arquivo7z, const QString& pasta) const;

private:
    QStringList m_arquivos;
};

// Packs the files into one archive.
void Compactar7z(const QStringList& arquivos, const QString& arquivo7z);

// Work files: one file passed to and from the database as a 7z archive.
// Packs aArquivo into aArquivo7z (replacing it); aArquivo is removed whatever happens.
void CompactarArquivoTrabalho(const QString& aArquivo, const QString& aArquivo7z);
// Unpacks aArquivo7z's entry named like aArquivo into aArquivo's folder: a stale aArquivo is
// removed first, the other entries are dropped and the archive is removed whatever happens.
// Raises EVistroError on a damaged archive; an archive without the entry leaves no aArquivo.
void DescompactarArquivoTrabalho(const QString& aArquivo7z, const QString& aArquivo);

} // namespace Util
