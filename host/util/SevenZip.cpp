/*
 * Packs files into 7z archives and unpacks them through libarchive, with QSaveFile as the output
 * on both sides. Add validates the whole list before it touches the target, then streams each file
 * through the escrever callback and commits once the archive is closed. Extract walks the entries
 * and commits one file per accepted entry. The free functions at the end wrap both for one-off
 * use, and the two work-file functions also delete the file they consumed. libarchive failures
 * become EVistroError carrying the text from erroDe.
 */
#include "host/util/SevenZip.h"
#include "host/data/Exceptions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace Util {

namespace {

struct ArchiveWriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

QString erroDe(archive* a)
{
    // libarchive returns null here when it has recorded no message for the handle.
    const char* e = archive_error_string(a);
    return e ? QString::fromUtf8(e) : QStringLiteral("erro desconhecido");
}

// libarchive writes through these into a QSaveFile, which only replaces the target on commit.
la_ssize_t escrever(archive*, void* destino, const void* dados, size_t n)
{
    auto* f = static_cast<QSaveFile*>(destino);
    const qint64 w = f->write(static_cast<const char*>(dados), qint64(n));
    // A negative result makes libarchive fail the call that was writing; a short count makes it
    // call again with the remaining bytes.
    return w < 0 ? -1 : la_ssize_t(w);
}
// Does nothing on purpose: the QSaveFile must stay open until Add has checked the result of the
// close and commits it.
int fechar(archive*, void*) { return ARCHIVE_OK; }

// The bare file name of an entry: whatever follows its last separator; "", "." and ".." have none.
QString nomeSimples(const QString& caminho)
{
    QString nome = caminho;
    // Both separators count on every platform: "a\b/c.txt" gives "c.txt", and "a/b/" gives an
    // empty name, which is refused.
    nome.replace('\\', '/');
    nome = nome.mid(nome.lastIndexOf('/') + 1);
    // A colon is refused because on Windows it introduces a drive or an alternate data stream
    // rather than being part of a plain name.
    if (nome.isEmpty() || nome == QLatin1String(".") || nome == QLatin1String("..")
        || nome.contains(QChar(0)) || nome.contains(':'))
        return {};
    return nome;
}

} // namespace

void TSevenZip::Add(const QString& arquivo7z) const
{
    // Builds the exception without throwing it, so the throw stays visible at each point of
    // failure.
    const auto falha = [&](const QString& motivo) {
        return EVistroError(QStringLiteral("Erro ao compactar o arquivo \"%1\": %2").arg(arquivo7z, motivo));
    };
    if (m_arquivos.isEmpty())
        throw falha(QStringLiteral("nenhum arquivo foi informado."));
    QSet<QString> nomes;
    for (const QString& caminho : m_arquivos) {
        const QFileInfo fi(caminho);
        if (!fi.isFile())
            throw falha(QStringLiteral("o arquivo \"%1\" não existe.").arg(caminho));
        // Entries are stored without their folder, so "a/x.xml" and "b/x.xml" would become two
        // entries with the same name.
        if (nomes.contains(fi.fileName()))
            throw falha(QStringLiteral("há dois arquivos com o nome \"%1\".").arg(fi.fileName()));
        nomes.insert(fi.fileName());
    }

    // Declared before the archive handle so that it is destroyed after it: on an exception
    // archive_write_free may still flush through escrever into this object. Destroyed without a
    // commit, it discards the temporary file and leaves an existing archive untouched.
    QSaveFile destino(arquivo7z);
    if (!destino.open(QIODevice::WriteOnly))
        throw falha(destino.errorString());

    std::unique_ptr<archive, ArchiveWriteDeleter> a(archive_write_new());
    if (archive_write_set_format_7zip(a.get()) != ARCHIVE_OK
        || archive_write_set_format_option(a.get(), "7zip", "compression", "lzma1") != ARCHIVE_OK)
        throw falha(erroDe(a.get()));
    // No block padding: the archive ends where the 7z data ends.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open2(a.get(), &destino, nullptr, escrever, fechar, nullptr) != ARCHIVE_OK)
        throw falha(erroDe(a.get()));

    for (const QString& caminho : m_arquivos) {
        QFile origem(caminho);
        if (!origem.open(QIODevice::ReadOnly))
            throw falha(origem.errorString());
        const QFileInfo fi(caminho);
        std::unique_ptr<archive_entry, EntryDeleter> e(archive_entry_new());
        archive_entry_set_pathname_utf8(e.get(), fi.fileName().toUtf8().constData());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        archive_entry_set_size(e.get(), origem.size());
        archive_entry_set_mtime(e.get(), fi.lastModified().toSecsSinceEpoch(), 0);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK)
            throw falha(erroDe(a.get()));
        while (!origem.atEnd()) {
            const QByteArray bloco = origem.read(1 << 16);
            // An empty block alone does not tell the end of the file from a failed read; the error
            // state does.
            if (bloco.isEmpty() && origem.error() != QFileDevice::NoError)
                throw falha(origem.errorString());
            if (archive_write_data(a.get(), bloco.constData(), size_t(bloco.size())) < 0)
                throw falha(erroDe(a.get()));
        }
        if (archive_write_finish_entry(a.get()) != ARCHIVE_OK)
            throw falha(erroDe(a.get()));
    }
    // The 7z header is written on close.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        throw falha(erroDe(a.get()));
    if (!destino.commit())
        throw falha(destino.errorString());
}

QStringList TSevenZip::Extract(const QString& arquivo7z, const QString& pasta) const
{
    const auto falha = [&](const QString& motivo) {
        return EVistroError(QStringLiteral("Erro ao descompactar o arquivo \"%1\": %2").arg(arquivo7z, motivo));
    };
    if (!QFileInfo(arquivo7z).isFile())
        throw falha(QStringLiteral("o arquivo não existe."));
    if (!QDir().mkpath(pasta))
        throw falha(QStringLiteral("não foi possível criar a pasta \"%1\".").arg(pasta));
    const QDir destino(pasta);

    std::unique_ptr<archive, ArchiveReadDeleter> a(archive_read_new());
    archive_read_support_format_7zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(arquivo7z).constData(), 1 << 16) != ARCHIVE_OK)
        throw falha(erroDe(a.get()));

    QStringList escritos;
    archive_entry* e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF)
            break;
        // ARCHIVE_WARN still delivers a usable entry, so only the worse results stop the
        // extraction.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            throw falha(erroDe(a.get()));
        // Only regular files, each by its bare name: no folders, links or devices, and no
        // entry name can place a file outside the target folder.
        const char* caminhoUtf8 = archive_entry_pathname_utf8(e);
        // The UTF-8 name is null when libarchive cannot convert it; the raw name is then read in
        // the local encoding.
        const QString nome = nomeSimples(caminhoUtf8 ? QString::fromUtf8(caminhoUtf8)
                                                     : QString::fromLocal8Bit(archive_entry_pathname(e)));
        if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e)
            || archive_entry_symlink(e) || nome.isEmpty()) {
            archive_read_data_skip(a.get());
            continue;
        }
        const QString alvo = destino.filePath(nome);
        // A link planted under that name is replaced, never followed.
        if (QFileInfo(alvo).isSymLink() && !QFile::remove(alvo))
            throw falha(QStringLiteral("não foi possível substituir \"%1\".").arg(alvo));
        // Each file is committed on its own, so a failure in a later entry leaves the files
        // already extracted in the folder.
        QSaveFile saida(alvo);
        if (!saida.open(QIODevice::WriteOnly))
            throw falha(saida.errorString());
        char bloco[1 << 16];
        for (;;) {
            // Returns the bytes read, 0 at the end of this entry and a negative value on damage,
            // so the loop needs no declared size.
            const la_ssize_t n = archive_read_data(a.get(), bloco, sizeof bloco);
            if (n == 0)
                break;
            if (n < 0)
                throw falha(erroDe(a.get()));
            if (saida.write(bloco, n) != n)
                throw falha(saida.errorString());
        }
        if (!saida.commit())
            throw falha(saida.errorString());
        // Entries such as "a/x" and "b/x" land on the same path: the later one replaces the
        // earlier, and the path is listed once.
        if (!escritos.contains(alvo))
            escritos << alvo;
    }
    return escritos;
}

namespace {

void removerSeExiste(const QString& aArquivo)
{
    if (QFile::exists(aArquivo))
        QFile::remove(aArquivo);
}

} // namespace

void CompactarArquivoTrabalho(const QString& aArquivo, const QString& aArquivo7z)
{
    // The deletion sits in a destructor so that it also runs when Add throws.
    struct Remover {
        QString arquivo;
        ~Remover() { removerSeExiste(arquivo); }
    } remover{aArquivo};
    TSevenZip zip;
    zip.AddString(aArquivo);
    zip.Add(aArquivo7z);
}

void DescompactarArquivoTrabalho(const QString& aArquivo7z, const QString& aArquivo)
{
    struct Remover {
        QString arquivo;
        ~Remover() { removerSeExiste(arquivo); }
    } remover{aArquivo7z};
    // With the old file gone, finding aArquivo afterwards proves that it came from this archive;
    // TdtmdlNFe::CarregarNFe relies on that.
    removerSeExiste(aArquivo);
    const QString nome = QFileInfo(aArquivo).fileName();
    for (const QString& e : TSevenZip().Extract(aArquivo7z, QFileInfo(aArquivo).absolutePath()))
        if (QFileInfo(e).fileName() != nome)
            removerSeExiste(e);
}

// Unlike CompactarArquivoTrabalho, this leaves the source files in place.
void Compactar7z(const QStringList& arquivos, const QString& arquivo7z)
{
    TSevenZip z;
    for (const QString& f : arquivos)
        z.AddString(f);
    z.Add(arquivo7z);
}

} // namespace Util
