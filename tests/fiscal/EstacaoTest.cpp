/*
 * Checks where the station's folders and key file come from: first the defaults, then the values
 * of the settings file. The fixture points VISTRO_DATA_DIR at a temporary folder for the test, so
 * the first read finds no settings and the second finds those written in between.
 */
#include "fiscal/NFeComponent.h"
#include "host/util/Folders.h"
#include "host/util/Segredo.h"
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The station's data folder for one test, with its settings file.
struct Estacao : ::testing::Test {
    QTemporaryDir dir;
    // Read when the fixture is built, before SetUp replaces the variable, so TearDown can put the
    // old value back.
    QByteArray anterior = qgetenv("VISTRO_DATA_DIR");
    void SetUp() override { qputenv("VISTRO_DATA_DIR", QFile::encodeName(dir.path())); }
    void TearDown() override
    {
        if (anterior.isEmpty()) qunsetenv("VISTRO_DATA_DIR");
        else qputenv("VISTRO_DATA_DIR", anterior);
    }
};

} // namespace

TEST_F(Estacao, FoldersAndFilesComeFromTheStationFileOrTheirDefaults)
{
    NFeComponentSettings padrao;
    AplicarConfiguracaoEstacao(padrao);
    EXPECT_TRUE(padrao.pastaCertificados.startsWith(dir.path())) << padrao.pastaCertificados.toStdString();
    EXPECT_TRUE(padrao.pastaCertificados.endsWith("NF-e/Certificados/"));
    EXPECT_TRUE(QFile::exists(padrao.pastaSchemas + "/nfe_v3.10.xsd")) << "the build's schema package";
    EXPECT_TRUE(Segredo::ArquivoChave().startsWith(dir.path()));

    {
        // The inner block matters: QSettings writes pending values to its file when it is
        // destroyed, and the read below needs them there.
        QSettings s(Util::RetornaArquivoEstacao(), QSettings::IniFormat);
        s.setValue("NFe/PastaCertificados", "/srv/certificados");
        s.setValue("NFe/PastaSchemas", "/srv/schemas");
        s.setValue("NFe/ArquivoEndpoints", "/srv/enderecos.json");
        s.setValue("NFe/CadeiaCA", "/srv/ca.pem");
        s.setValue("Seguranca/ArquivoChave", "/srv/compartilhado/vistro.key");
    }
    NFeComponentSettings c;
    AplicarConfiguracaoEstacao(c);
    EXPECT_EQ(c.pastaCertificados, "/srv/certificados");
    EXPECT_EQ(c.pastaSchemas, "/srv/schemas");
    EXPECT_EQ(c.arquivoEndpoints, "/srv/enderecos.json");
    EXPECT_EQ(c.cadeiaCA, "/srv/ca.pem");
    EXPECT_EQ(Segredo::ArquivoChave(), "/srv/compartilhado/vistro.key") << "stations share one key file";
}
