/*
 * Checks where the application puts its files: a temporary folder private to the process, and a
 * data folder that VISTRO_DATA_DIR can redirect. The temporary folder test starts this same test
 * program again as a child, to prove that two processes never share a folder and that the child's
 * is removed when it exits. The data folder test works inside a QTemporaryDir, so it does not
 * touch real data.
 */
#include "host/data/Exceptions.h"
#include "host/util/Folders.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include "tests/util/QtPrint.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Util;

namespace {
int modo(const QString& caminho)
{
    struct stat st {};
    // -1 can equal no masked mode, so a missing path fails the comparison.
    if (stat(QFile::encodeName(caminho).constData(), &st) != 0)
        return -1;
    // The mask drops the file type but keeps setuid, setgid and sticky along with the permissions,
    // so a match with 0700 rules those out too.
    return int(st.st_mode & 07777);
}

// Points the application-data folder elsewhere for one test.
class DadosEm {
public:
    // The old value is saved in the initialiser, before the body overwrites it.
    explicit DadosEm(const QString& pasta) : m_anterior(qgetenv("VISTRO_DATA_DIR"))
    {
        qputenv("VISTRO_DATA_DIR", QFile::encodeName(pasta));
    }
    ~DadosEm()
    {
        if (m_anterior.isEmpty())
            qunsetenv("VISTRO_DATA_DIR");
        else
            qputenv("VISTRO_DATA_DIR", m_anterior);
    }

private:
    QByteArray m_anterior;
};
} // namespace

// Run by PrivateTempFolder in a child process: prints its folder and leaves a file in it.
TEST(FoldersChild, DISABLED_PrintTempFolder)
{
    const QString pasta = RetornaPastaTemporaria();
    QFile f(pasta + "NFe.xml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<NFe/>");
    f.close();
    // The PASTA= mark lets the parent find this line among the test framework's own output.
    printf("PASTA=%s\n", QFile::encodeName(pasta).constData());
}

TEST(Folders, PrivateTempFolder)
{
    const QString pasta = RetornaPastaTemporaria();
    EXPECT_TRUE(pasta.endsWith('/'));
    EXPECT_EQ(RetornaPastaTemporaria(), pasta);
    EXPECT_TRUE(QFileInfo(pasta).isDir());
    EXPECT_EQ(modo(pasta), 0700);
    EXPECT_TRUE(pasta.startsWith(QDir::tempPath() + '/'));
    EXPECT_NE(QDir(pasta).dirName(), QStringLiteral("vistro"));

    // Another process gets a folder of its own, and it is gone when that process ends.
    QProcess filho;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    filho.setProcessEnvironment(env);
    // Both flags are needed: the filter alone would still skip a disabled test.
    filho.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=FoldersChild.DISABLED_PrintTempFolder"});
    ASSERT_TRUE(filho.waitForFinished(30000));
    ASSERT_EQ(filho.exitCode(), 0);
    const QString saida = QString::fromLocal8Bit(filho.readAllStandardOutput());
    const int i = int(saida.indexOf("PASTA="));
    ASSERT_GE(i, 0) << saida.toStdString();
    // Skips the six characters of "PASTA=" and takes the rest of that line.
    const QString deleA = saida.mid(i + 6).section('\n', 0, 0).trimmed();
    EXPECT_NE(deleA, pasta);
    EXPECT_FALSE(deleA.isEmpty());
    // The child left NFe.xml inside, so the folder must be removed with its contents.
    EXPECT_FALSE(QFileInfo::exists(deleA)) << deleA.toStdString();
}

TEST(Folders, DataFolderAndFoldersBesideTheExecutable)
{
    QTemporaryDir raiz;
    const QString dados = raiz.filePath("dados");
    // Declared after raiz, so the variable is restored before the temporary folder is deleted.
    DadosEm d(dados);
    EXPECT_EQ(RetornaPastaDadosAplicativos(), dados + '/');
    EXPECT_TRUE(QFileInfo(dados).isDir());

    const QString pdf = RetornaPastaAplicativo("NF-e/PDF/");
    EXPECT_TRUE(pdf.startsWith(dados + '/'));
    EXPECT_TRUE(pdf.endsWith("/NF-e/PDF/"));
    EXPECT_TRUE(QFileInfo(pdf).isDir());
    const QString xml = RetornaPastaAplicativo("NF-e\\XML\\");
    // Backslashes work as separators: XML and PDF end up under the same parent.
    EXPECT_EQ(QDir::cleanPath(xml + ".."), QDir::cleanPath(pdf + ".."));
    EXPECT_TRUE(QFileInfo(xml).isDir());

    const QString logo = RetornaArquivoAplicativo("NF-e\\logoMarca.bmp");
    EXPECT_TRUE(logo.endsWith("/NF-e/logoMarca.bmp"));
    // For a file, its folder is created.
    EXPECT_TRUE(QFileInfo(QFileInfo(logo).absolutePath()).isDir());

    for (const char* ruim : {"../fora", "NF-e/../../fora", "/etc", "C:\\Windows"})
        EXPECT_THROW(RetornaPastaAplicativo(ruim), EVistroError) << ruim;
    // A refused path must not leave a folder beside dados either.
    EXPECT_FALSE(QFileInfo::exists(raiz.filePath("fora")));

    EXPECT_FALSE(RetornaNomeAplicativo().isEmpty());
    EXPECT_EQ(RetornaNomeAplicativo("/opt/vistro/Vistro.exe"), "Vistro");
    EXPECT_FALSE(RetornaVersaoSistema().isEmpty());
}
