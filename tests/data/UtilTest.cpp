/*
 * Exercises the small helpers that work on client data sets. The first three tests build data sets
 * in memory and need no database; they cover opening and emptying a set, the check for required
 * fields and the typed readers. The parameterised test runs once per name from backends() and goes
 * through a Chain to a real MOVIMENTO row, so change detection and saving are checked against what
 * the database holds afterwards.
 */
#include "host/data/Exceptions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "tests/data/DataFixture.h"
#include <gtest/gtest.h>

using namespace datatest;

TEST(DataSetUtil, IniciarAndExcluirDataSet)
{
    TClientDataSet ds("clntdtstClienteEndereco");
    addField(ds, "CODIGO", ftInteger);
    IniciarDataSet(ds);
    EXPECT_TRUE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
    for (int i = 1; i <= 3; ++i) {
        ds.Append();
        ds.FieldByName("CODIGO")->SetAsInteger(i);
        ds.Post();
    }
    // Merging makes the three rows the baseline. Without it the log would still hold the inserts,
    // and the count of 3 below could not be put down to the deletions alone.
    ds.MergeChangeLog();
    ExcluirDataSet(ds);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.ChangeCount(), 3) << "every deletion is logged";
    // The row is left unposted on purpose: IniciarDataSet must drop both a pending insert and the
    // three logged deletions, and return to browsing.
    ds.Append();
    ds.FieldByName("CODIGO")->SetAsInteger(9);
    IniciarDataSet(ds);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(DataSetUtil, VerificarCamposRequeridos)
{
    TClientDataSet ds("clntdtstEmpresa");
    TFieldDef cod; cod.Name = "COD_EMPRESA"; cod.DataType = ftInteger; cod.Required = true;
    TFieldDef nome; nome.Name = "RAZAO_SOCIAL"; nome.DataType = ftString; nome.Size = 60; nome.Required = true;
    nome.DisplayLabel = "Razão social";
    ds.AddField(cod);
    ds.AddField(nome);
    ds.CreateDataSet();
    ds.Append();
    // Null and blank text count as missing, while 0 is a value. The message uses the display label
    // when there is one ("Razão social"), otherwise the field name.
    const struct { QVariant cod; QVariant nome; const char* missing; } cases[] = {
        {QVariant(), "Loja", "COD_EMPRESA"}, {0, "Loja", nullptr}, {1, "   ", "Razão social"}, {1, "Loja", nullptr},
    };
    for (const auto& c : cases) {
        ds.FieldByName("COD_EMPRESA")->SetValue(c.cod);
        ds.FieldByName("RAZAO_SOCIAL")->SetValue(c.nome);
        if (!c.missing) {
            EXPECT_NO_THROW(VerificarCamposRequeridos(ds));
            continue;
        }
        try {
            VerificarCamposRequeridos(ds);
            ADD_FAILURE() << "no error for " << c.missing;
        } catch (const EVistroError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.missing))) << e.message().toStdString();
        }
    }
}

TEST(DataSetUtil, DbutilReaders)
{
    TClientDataSet ds("ds");
    addField(ds, "NUMERO_DOC", ftString, 10);
    addField(ds, "VALOR", ftCurrency);
    addField(ds, "DATA", ftDateTime);
    ds.CreateDataSet();
    ds.Append();
    // Nothing is set on the new row yet, so each reader must turn null into its own empty value
    // instead of throwing.
    EXPECT_EQ(Dbutil::getInt(ds, "NUMERO_DOC"), 0);
    EXPECT_EQ(Dbutil::getString(ds, "NUMERO_DOC"), "");
    EXPECT_EQ(Dbutil::getCurrency(ds, "VALOR"), Currency(0));
    EXPECT_FALSE(Dbutil::getData(ds, "DATA").isValid());
    const struct { const char* text; int value; } cases[] = {{"00042", 42}, {"abc", 0}, {" 7 ", 7}};
    for (const auto& c : cases) {
        ds.FieldByName("NUMERO_DOC")->SetAsString(c.text);
        EXPECT_EQ(Dbutil::getInt(ds, "NUMERO_DOC"), c.value) << c.text;
    }
    EXPECT_THROW(Dbutil::getInt(ds, "NAO_EXISTE"), EVistroError);
}

class Gravar : public ::testing::TestWithParam<std::string> {};

TEST_P(Gravar, ModifiedAndSaveThroughTheHelpers)
{
    TestDb db(GetParam());
    Chain c(db.session(), "SELECT M.*, P.DES_NOME FROM MOVIMENTO M LEFT JOIN PESSOA P ON P.COD_PESSOA = M.COD_PESSOA");
    TDataSource src(&c.cds);
    c.cds.Open();
    EXPECT_FALSE(DataSetModifeied(c.cds));
    c.cds.Edit();
    EXPECT_FALSE(DataSetModifeied(c.cds)) << "entering edit changes nothing";
    // DES_NOME comes from the joined PESSOA, so editing it leaves nothing to write to MOVIMENTO.
    c.cds.FieldByName("DES_NOME")->SetAsString("Só na tela");
    EXPECT_FALSE(DataSetModifeied(c.cds)) << "a column that is never saved";
    c.cds.FieldByName("OBS")->SetAsString("alterado");
    EXPECT_TRUE(DataSetModifeied(c.cds)) << "an unposted edit counts";
    // The edit was never posted, so the helper has to post it as well as apply it.
    GravarDataset(src);
    EXPECT_FALSE(DataSetModifeied(c.cds));
    EXPECT_EQ(db.scalar("SELECT OBS FROM MOVIMENTO WHERE COD_MOVIMENTO = 10").toString(), "alterado");

    c.cds.Append();
    EXPECT_TRUE(DataSetModifeied(c.cds));
    c.cds.FieldByName("COD_MOVIMENTO")->SetAsInteger(10); // duplicate
    // Code 10 is the row saved above, so the key collides in the database itself.
    EXPECT_THROW(GravarDataset(c.cds), EDatabaseError);
    EXPECT_TRUE(DataSetModifeied(c.cds)) << "the log is kept after a failed save";
}

INSTANTIATE_TEST_SUITE_P(Backends, Gravar, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param; });
