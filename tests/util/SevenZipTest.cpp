/*
 * Tests packing and unpacking of 7z archives, using the 7z command and libarchive as independent
 * partners. Helpers write and read files, run the command and build archives with chosen entry
 * names; each test works in its own temporary folder. Entries are stored and unpacked under bare
 * file names, so folder structure is lost both ways. The failure tests check what stays on disk as
 * well as the exception, because an earlier archive must survive a failed packing. The tests need
 * 7z installed.
 */
#include "host/data/Exceptions.h"
#include "host/util/SevenZip.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include "tests/util/QtPrint.h"
#include <gtest/gtest.h>

using namespace Util;

namespace {

void escrever(const QString& caminho, const QByteArray& dados)
{
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    // ASSERT leaves only this helper, not the calling test; the test is marked as failed but goes
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dados);
}

QByteArray ler(const QString& caminho)
{
    QFile f(caminho);
    // An unreadable file gives an empty array, so comparing with real content also proves that the
    // file exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the 7z command; returns its output, failing the test on a non-zero exit.
QString sete(const QStringList& args)
{
    const QString exe = QStandardPaths::findExecutable("7z");
    // EXPECT is used because ASSERT needs a function returning void.
    EXPECT_FALSE(exe.isEmpty()) << "7z not installed";
    QProcess p;
    p.start(exe, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    return out;
}

QByteArray xml(int n)
{
    QByteArray b = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe>";
    for (int i = 0; i < n; ++i)
        b += "<det nItem=\"" + QByteArray::number(i) + "\"><xProd>Produto " + QByteArray::number(i * 7919 % 1000) + "</xProd></det>";
    return b + "</NFe>";
}

struct Entrada {
    const char* nome;
    mode_t tipo;
    const char* conteudo; // link target for a link
};

// A 7z archive with whatever entry names the test wants, as a hostile database row could hold.
void criarArquivoHostil(const QString& caminho, const std::vector<Entrada>& entradas)
{
    // Uses libarchive directly, because packing through TSevenZip stores bare names and could not
    // produce these entries.
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_7zip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(caminho).constData()), ARCHIVE_OK);
    for (const Entrada& e : entradas) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.nome);
        archive_entry_set_filetype(en, e.tipo);
        archive_entry_set_perm(en, 0644);
        // Only regular files carry data. For a link, conteudo is the target and goes into the
        // header, so its size is 0.
        const size_t n = e.tipo == AE_IFREG ? strlen(e.conteudo) : 0;
        if (e.tipo == AE_IFLNK)
            archive_entry_set_symlink(en, e.conteudo);
        archive_entry_set_size(en, la_int64_t(n));
        ASSERT_EQ(archive_write_header(a, en), ARCHIVE_OK) << archive_error_string(a);
        if (n)
            archive_write_data(a, e.conteudo, n);
        archive_entry_free(en);
    }
    // Closing finishes the archive and can fail, so it is checked before the handle is freed.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

} // namespace

// Packed by us, read by 7-Zip; packed by 7-Zip, read by us; bare names both ways.
TEST(SevenZip, RoundTripWithThe7zCommand)
{
    QTemporaryDir dir;
    const QString nfe = dir.filePath("origem/a/NFe.xml"), cce = dir.filePath("origem/b/Cce.xml");
    const QByteArray grande = xml(5000); // several read blocks
    escrever(nfe, grande);
    escrever(cce, QByteArray("<evento>ção</evento>"));

    TSevenZip z;
    z.AddString(nfe);
    z.AddString(cce);
    const QString arq = dir.filePath("NFe.7z");
    z.Add(arq);
    EXPECT_LT(QFileInfo(arq).size(), grande.size() / 5); // really compressed

    const QString lista = sete({"l", "-slt", arq});
    EXPECT_TRUE(lista.contains("Path = NFe.xml")) << lista.toStdString();
    EXPECT_TRUE(lista.contains("Path = Cce.xml"));
    EXPECT_TRUE(lista.contains("Method = LZMA"));
    // The source folder's name must not get into the archive.
    EXPECT_FALSE(lista.contains("origem"));
    // 7z expects the output folder joined to -o without a space.
    sete({"x", "-y", "-o" + dir.filePath("pelo7z"), arq});
    EXPECT_EQ(ler(dir.filePath("pelo7z/NFe.xml")), grande);
    EXPECT_EQ(ler(dir.filePath("pelo7z/Cce.xml")), QByteArray("<evento>ção</evento>"));

    const QStringList escritos = z.Extract(arq, dir.filePath("nosso"));
    // The returned paths are full and follow the order in which the files were added.
    EXPECT_EQ(escritos, QStringList({dir.filePath("nosso/NFe.xml"), dir.filePath("nosso/Cce.xml")}));
    EXPECT_EQ(ler(dir.filePath("nosso/NFe.xml")), grande);

    // An archive 7-Zip made with folders inside unpacks flat.
    escrever(dir.filePath("src/sub/dir/a.xml"), "<a/>");
    QProcess p;
    // Running from src with a relative name makes 7z store the entry as sub/dir/a.xml.
    p.setWorkingDirectory(dir.filePath("src"));
    p.start(QStandardPaths::findExecutable("7z"), {"a", dir.filePath("deles.7z"), "sub/dir/a.xml"});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0);
    TSevenZip().Extract(dir.filePath("deles.7z"), dir.filePath("flat"));
    EXPECT_EQ(ler(dir.filePath("flat/a.xml")), QByteArray("<a/>"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("flat/sub")));

    // Compactar7z gives the same kind of archive.
    Compactar7z({cce}, dir.filePath("Inut 01-02-15.7z"));
    EXPECT_TRUE(sete({"l", "-slt", dir.filePath("Inut 01-02-15.7z")}).contains("Path = Cce.xml"));
}

TEST(SevenZip, HostileEntriesStayInTheFolder)
{
    QTemporaryDir dir, fora;
    const QString absoluto = fora.filePath("abs.xml");
    // The entries keep a raw pointer to this text, so it must outlive the list.
    const QByteArray absolutoNome = absoluto.toUtf8();
    const QString arq = dir.filePath("hostil.7z");
    // Of the eight entries five are unpacked, each under the last part of its name; a backslash
    // counts as a separator, so ..\win.xml becomes win.xml. The link, the folder and the entry
    // named only .. are skipped.
    criarArquivoHostil(arq, {
        {"../evil.xml", AE_IFREG, "<evil/>"},
        {"../../evil2.xml", AE_IFREG, "<evil2/>"},
        {absolutoNome.constData(), AE_IFREG, "<abs/>"},
        {"sub/dir/a.xml", AE_IFREG, "<a/>"},
        {"..\\win.xml", AE_IFREG, "<win/>"},
        {"link.xml", AE_IFLNK, "/etc/passwd"},
        {"sub/", AE_IFDIR, ""},
        {"..", AE_IFREG, "<dots/>"},
    });
    const QString alvo = dir.filePath("alvo");
    QDir().mkpath(alvo);
    // A link planted in the folder under an entry's name is replaced, not written through.
    const QString vitima = fora.filePath("vitima.txt");
    escrever(vitima, "intacto");
    // The planted link has the name that sub/dir/a.xml will get. Writing through it would change
    // vitima.txt, which is checked below.
    ASSERT_TRUE(QFile::link(vitima, alvo + "/a.xml"));

    const QStringList escritos = TSevenZip().Extract(arq, alvo);

    // QDir::System lists broken links and special files too, so a stray entry would show up in the
    // exact comparison.
    QStringList nomes = QDir(alvo).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    nomes.sort();
    EXPECT_EQ(nomes, QStringList({"a.xml", "abs.xml", "evil.xml", "evil2.xml", "win.xml"}));
    EXPECT_EQ(escritos.size(), 5);
    EXPECT_EQ(ler(alvo + "/evil.xml"), QByteArray("<evil/>"));
    EXPECT_EQ(ler(alvo + "/abs.xml"), QByteArray("<abs/>"));
    EXPECT_EQ(ler(alvo + "/a.xml"), QByteArray("<a/>"));
    EXPECT_FALSE(QFileInfo(alvo + "/a.xml").isSymLink());
    EXPECT_EQ(ler(vitima), QByteArray("intacto"));
    EXPECT_FALSE(QFileInfo::exists(absoluto));
    // Followed literally from alvo, ../evil.xml would land here, and ../../evil2.xml one folder
    // higher.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("evil.xml")));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir.path()).absolutePath() + "/evil2.xml"));
}

TEST(SevenZip, FailuresRaiseAndLeaveNoHalfArchive)
{
    QTemporaryDir dir;
    // Two files in different folders with the same bare name would collide in a flat archive,
    // which the second case below relies on.
    const QString a = dir.filePath("a/NFe.xml"), b = dir.filePath("b/NFe.xml");
    escrever(a, "<a/>");
    escrever(b, "<b/>");
    const QString arq = dir.filePath("NFe.7z");
    Compactar7z({a}, arq);
    const QByteArray anterior = ler(arq);
    EXPECT_LT(anterior.size(), 512); // no block padding after the 7z data

    // motivo is a piece of the expected message, so each case must fail for its own reason. The
    // first lists a good file before the missing one.
    const struct { QStringList arquivos; const char* motivo; } casos[] = {
        {{a, dir.filePath("nao-existe.xml")}, "não existe"},
        {{a, b}, "dois arquivos"},
        {{}, "nenhum arquivo"},
    };
    for (const auto& c : casos) {
        try {
            Compactar7z(c.arquivos, arq);
            ADD_FAILURE() << "no error for " << c.motivo;
        } catch (const EVistroError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.motivo))) << e.what();
        }
        // The earlier archive must be unchanged to the byte after each failure.
        EXPECT_EQ(ler(arq), anterior) << c.motivo;
    }
    // Shows that no temporary file is left beside the archive; a and b are folders and so not
    // listed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"NFe.7z"}));

    // A truncated or foreign file is refused with a message, not unpacked half-way.
    escrever(dir.filePath("cortado.7z"), anterior.left(anterior.size() / 2));
    escrever(dir.filePath("texto.7z"), "isto não é um arquivo 7z");
    for (const char* nome : {"cortado.7z", "texto.7z", "ausente.7z"}) {
        EXPECT_THROW(TSevenZip().Extract(dir.filePath(nome), dir.filePath("saida")), EVistroError) << nome;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("saida/NFe.xml"))) << nome;
    }
}

TEST(SevenZip, WorkFileGoesInAndComesBackAlone)
{
    QTemporaryDir dir;
    const QString xml = dir.filePath("NFe.xml");
    const QString arq = dir.filePath("NFe.7z");
    escrever(xml, "<NFe>um</NFe>\n");
    CompactarArquivoTrabalho(xml, arq);
    // Packing removes the work file once it is in the archive.
    EXPECT_FALSE(QFileInfo::exists(xml));
    ASSERT_TRUE(QFileInfo::exists(arq));

    // A stale copy is replaced; a stray entry of the archive is not left behind.
    const QString extra = dir.filePath("outro.txt");
    escrever(extra, "intruso");
    TSevenZip zip;
    // The stray file goes in first, so unpacking must pick the work file by name and not by
    // position.
    zip.AddString(extra);
    escrever(xml, "<NFe>um</NFe>\n");
    zip.AddString(xml);
    zip.Add(arq);
    QFile::remove(extra);
    escrever(xml, "velho");
    DescompactarArquivoTrabalho(arq, xml);
    EXPECT_EQ(ler(xml), QByteArray("<NFe>um</NFe>\n"));
    // After unpacking, the archive is gone too, and only the work file remains.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"NFe.xml"}));

    // A damaged archive raises, and neither it nor a stale work file stays.
    escrever(arq, "isto não é um arquivo 7z");
    // xml still exists from the step above and plays the stale work file here.
    EXPECT_THROW(DescompactarArquivoTrabalho(arq, xml), EVistroError);
    EXPECT_FALSE(QFileInfo::exists(xml));
    EXPECT_FALSE(QFileInfo::exists(arq));
    // Packing a missing work file fails.
    EXPECT_THROW(CompactarArquivoTrabalho(xml, arq), EVistroError);
}
