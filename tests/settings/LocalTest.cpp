/*
 * Exercises the reading, default filling, saving and XML conversion of a station's settings, kept
 * as name=value lines in a text file and held in a one-row dataset. A fixture gives each test a
 * fresh temporary directory and a dataset with its fields already declared. The tests put raw
 * bytes on disk, call AjusteLocal and then compare both the fields and the bytes left behind.
 * Because bytes are compared, line endings, line order and encoding are part of what is checked.
 */
#include "host/data/Exceptions.h"
#include "settings/Ajustes.Local.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The nine lines in the order, case and CRLF form that the writer must produce. The two printer
// names are empty but still have their lines. The saving test derives its expected file from this
// constant, so a new setting must be added here as well.
const QByteArray kPadrao =
    "IMP_TERM_PORTA=COM1\r\nIMP_TERM_MARCA=0\r\nIMP_TERM_VELOCIDADE=9600\r\nIMP_TERM_QTDE_COLUNAS=48\r\n"
    "IMP_ETI_PORTA=COM1\r\nIMP_ETI_MODELO=1\r\nIMP_ETI_DPI=0\r\nIMP_ETI_IMPRESSORA=\r\n"
    "IMP_ETI_NOME_IMPRESSORA=\r\n";

class settings_Local : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AjusteLocal::DeclararCampos(m_ds);
        // The folders in these paths do not exist yet, so the first-run test also covers their
        // creation by AjusteLocal.
        m_txt = m_dir.filePath("Vistro/loja/AjusteLocal.txt");
        m_xml = m_dir.filePath("Vistro/loja/AjusteLocal.xml");
    }
    void gravar(const QString& aArquivo, const QByteArray& aConteudo)
    {
        // QFile does not create missing folders. A failed assertion here ends only this helper,
        // not the test that called it.
        QDir().mkpath(QFileInfo(aArquivo).absolutePath());
        QFile f(aArquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(aConteudo);
    }
    QByteArray ler(const QString& aArquivo)
    {
        QFile f(aArquivo);
        // A missing file and an empty one both come back as an empty array, so tests that care
        // about the difference use QFileInfo::exists.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString campo(const char* aNome) { return m_ds.FieldByName(aNome)->AsString(); }

    QTemporaryDir m_dir;
    TClientDataSet m_ds{"clntdtstConfiguracaoLocal"};
    QString m_txt, m_xml;
};

TEST_F(settings_Local, PrimeiraExecucaoCriaPastaEGravaOsNovePadroes)
{
    AjusteLocal::Ler(m_ds, m_txt);
    EXPECT_EQ(ler(m_txt), kPadrao);
    EXPECT_EQ(m_ds.RecordCount(), 1);
    EXPECT_EQ(m_ds.FieldByName("IMP_TERM_VELOCIDADE")->AsInteger(), 9600);
}

TEST_F(settings_Local, LeituraDeArquivos)
{
    struct Caso {
        const char* nome;
        QByteArray conteudo;
        std::vector<std::pair<const char*, QString>> esperado;
    };
    // The two encodings are told apart by their bytes. In the Latin-1 case 0xE3 is followed by a
    // plain "o", which is not valid UTF-8, while 0xC3 0xA3 is the UTF-8 form of the same letter.
    const Caso casos[] = {
        {"nomes em minúsculas", "imp_term_porta=COM2\r\nImp_Eti_Dpi=2\r\n",
         {{"IMP_TERM_PORTA", "COM2"}, {"IMP_ETI_DPI", "2"}, {"IMP_TERM_QTDE_COLUNAS", "48"}}},
        {"linhas faltando ficam no padrão", "IMP_ETI_MODELO=4\n",
         {{"IMP_ETI_MODELO", "4"}, {"IMP_TERM_PORTA", "COM1"}, {"IMP_ETI_PORTA", "COM1"}}},
        {"nome repetido: vale o primeiro", "IMP_TERM_MARCA=1\r\nIMP_TERM_MARCA=2\r\n", {{"IMP_TERM_MARCA", "1"}}},
        {"valor com '='", "IMP_ETI_IMPRESSORA=\\\\srv\\fila=2\r\n", {{"IMP_ETI_IMPRESSORA", "\\\\srv\\fila=2"}}},
        {"linhas desconhecidas ignoradas", "OUTRA=1\r\nlixo\r\nIMP_TERM_VELOCIDADE=19200\r\n",
         {{"IMP_TERM_VELOCIDADE", "19200"}}},
        {"inteiro vazio fica no padrão", "IMP_TERM_QTDE_COLUNAS=\r\n", {{"IMP_TERM_QTDE_COLUNAS", "48"}}},
        {"arquivo antigo em Latin-1", "IMP_ETI_NOME_IMPRESSORA=Impressora Balc\xe3o\r\n",
         {{"IMP_ETI_NOME_IMPRESSORA", QString::fromUtf8("Impressora Balcão")}}},
        {"arquivo em UTF-8", "IMP_ETI_NOME_IMPRESSORA=Balc\xc3\xa3o\r\n",
         {{"IMP_ETI_NOME_IMPRESSORA", QString::fromUtf8("Balcão")}}},
    };
    // The cases share one dataset, so each read must replace the row and start again from the
    // defaults. The first case leaves IMP_TERM_PORTA at COM2, and the second, which has no such
    // line, expects COM1.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        gravar(m_txt, c.conteudo);
        AjusteLocal::Ler(m_ds, m_txt);
        ASSERT_EQ(m_ds.RecordCount(), 1);
        for (const auto& [nome, valor] : c.esperado)
            EXPECT_EQ(campo(nome), valor) << nome;
        EXPECT_EQ(ler(m_txt), c.conteudo) << "reading never rewrites the file";
    }
}

TEST_F(settings_Local, InteiroInvalidoFalhaSemTocarNoArquivo)
{
    const QByteArray conteudo = "IMP_TERM_VELOCIDADE=rapida\r\n";
    gravar(m_txt, conteudo);
    EXPECT_THROW(AjusteLocal::Ler(m_ds, m_txt), EVistroError);
    EXPECT_EQ(ler(m_txt), conteudo);
    // The failed read must not leave the dataset in the middle of an insert or edit.
    EXPECT_EQ(m_ds.State(), dsBrowse);
}

TEST_F(settings_Local, GravacaoCompletaAsLinhasEUsaNomesMaiusculos)
{
    gravar(m_txt, "imp_eti_porta=USB\r\n");
    AjusteLocal::Ler(m_ds, m_txt);
    m_ds.Edit();
    m_ds.FieldByName("IMP_ETI_NOME_IMPRESSORA")->SetAsString(QString::fromUtf8("Térmica 1"));
    m_ds.Post();
    AjusteLocal::Salvar(m_ds, m_txt);
    // The lower-case name in the file and the edited printer name are the only differences from
    // the defaults. The second search text includes the line end, so it matches only an empty
    // value.
    QByteArray esperado = kPadrao;
    esperado.replace("IMP_ETI_PORTA=COM1", "IMP_ETI_PORTA=USB");
    esperado.replace("IMP_ETI_NOME_IMPRESSORA=\r\n", "IMP_ETI_NOME_IMPRESSORA=T\xc3\xa9rmica 1\r\n");
    EXPECT_EQ(ler(m_txt), esperado);

    // Reading the saved file into a second dataset shows that all the fields survive the round
    // trip, accents included.
    TClientDataSet outro("outro");
    AjusteLocal::DeclararCampos(outro);
    AjusteLocal::Ler(outro, m_txt);
    for (int i = 0; i < m_ds.FieldCount(); ++i)
        EXPECT_EQ(outro.Fields(i)->AsString(), m_ds.Fields(i)->AsString()) << m_ds.Fields(i)->FieldName().toStdString();
}

TEST_F(settings_Local, XmlAntigoVenceOTextoEEhExcluido)
{
    gravar(m_txt, "IMP_TERM_PORTA=COM9\r\n");
    // QFile::copy neither creates the folder nor overwrites a file, so the folder has to be there
    // first.
    QDir().mkpath(QFileInfo(m_xml).absolutePath());
    ASSERT_TRUE(QFile::copy(QString(SETTINGS_FIXTURES_DIR) + "/AjusteLocal.xml", m_xml));
    EXPECT_TRUE(AjusteLocal::CorrigirXml(m_ds, m_xml, m_txt));
    EXPECT_FALSE(QFileInfo::exists(m_xml));
    AjusteLocal::Ler(m_ds, m_txt);
    // The text file said COM9. Reading COM3 shows that the converted XML replaced it.
    EXPECT_EQ(campo("IMP_TERM_PORTA"), "COM3");
    EXPECT_EQ(campo("IMP_TERM_VELOCIDADE"), "115200");
    EXPECT_EQ(campo("IMP_ETI_MODELO"), "3");
    EXPECT_EQ(campo("IMP_ETI_IMPRESSORA"), "\\\\balcao\\etiquetas");
    EXPECT_EQ(campo("IMP_ETI_NOME_IMPRESSORA"), "Zebra & Cia");
    EXPECT_FALSE(AjusteLocal::CorrigirXml(m_ds, m_xml, m_txt)) << "nothing left to convert";
}

TEST_F(settings_Local, XmlIlegivelFalhaEFicaNoLugar)
{
    // The first document is cut off inside a tag. The second is complete but takes its value from
    // an entity declared in a DOCTYPE, and is refused rather than expanded.
    const QByteArray casos[] = {
        "<DATAPACKET><ROWDATA><ROW IMP_TERM_PORTA=\"COM2\"",
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"COM2\">]><DATAPACKET><ROWDATA>"
        "<ROW IMP_TERM_PORTA=\"&e;\"/></ROWDATA></DATAPACKET>",
    };
    for (const QByteArray& xml : casos) {
        gravar(m_xml, xml);
        EXPECT_THROW(AjusteLocal::CorrigirXml(m_ds, m_xml, m_txt), EVistroError);
        EXPECT_EQ(ler(m_xml), xml);
        // No text file may appear after a failed conversion, or a later read would take it for the
        // station's settings.
        EXPECT_FALSE(QFileInfo::exists(m_txt));
    }
}

} // namespace
