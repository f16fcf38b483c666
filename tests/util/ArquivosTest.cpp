#include "host/data/Exceptions.h"
#include "host/util/Arquivos.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "tests/util/QtPrint.h"
#include <gtest/gtest.h>

using namespace Util;

TEST(Arquivos, GravaCriandoAPastaESubstituiOConteudoInteiro)
{
    QTemporaryDir tmp;
    const QString caminho = tmp.filePath("a/b/doc.xml");
    GravarArquivo(caminho, "primeiro conteúdo, mais longo");
    GravarArquivo(caminho, "segundo");
    EXPECT_EQ(LerArquivo(caminho), QByteArray("segundo"));
    // Nothing but the target is left in the folder (the temporary name is renamed over it).
    EXPECT_EQ(QDir(tmp.filePath("a/b")).entryList(QDir::Files), QStringList{"doc.xml"});
}

TEST(Arquivos, FalhasLevantamErroComOCaminho)
{
    QTemporaryDir tmp;
    const QString ausente = tmp.filePath("nao-existe.xml");
    try {
        LerArquivo(ausente);
        FAIL() << "ler um arquivo ausente deveria falhar";
    } catch (const EVistroError& e) {
        EXPECT_TRUE(e.message().contains(ausente)) << e.what();
    }
    // A folder in the way of the target: the old content stays.
    QDir().mkpath(tmp.filePath("pasta"));
    EXPECT_THROW(GravarArquivo(tmp.filePath("pasta"), "x"), EVistroError);
    EXPECT_TRUE(QFileInfo(tmp.filePath("pasta")).isDir());
}
