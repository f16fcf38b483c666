#include "host/data/ClientDataSet.h"
#include "host/data/Exceptions.h"
#include "tests/data/DataFixture.h"
#include <gtest/gtest.h>

using namespace datatest;

namespace {

struct Memory : ::testing::Test {
    TClientDataSet ds{"clntdtstTeste"};
    void SetUp() override
    {
        addField(ds, "CODIGO", ftInteger);
        addField(ds, "NOME", ftString, 5);
        addField(ds, "VALOR", ftCurrency);
        addField(ds, "ATIVO", ftBoolean, 1);
        addField(ds, "DATA", ftDateTime);
        TFieldDef q; q.Name = "QUANTIDADE"; q.DataType = ftFloat; q.Scale = 3;
        ds.AddField(q);
        ds.CreateDataSet();
        ds.Append();
    }
};

} // namespace

TEST_F(Memory, NullFieldsReadAsZeroOrEmpty)
{
    EXPECT_TRUE(ds.FieldByName("CODIGO")->IsNull());
    EXPECT_EQ(ds.FieldByName("CODIGO")->AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName("NOME")->AsString(), "");
    EXPECT_EQ(ds.FieldByName("VALOR")->AsCurrency(), Currency(0));
    EXPECT_FALSE(ds.FieldByName("DATA")->AsDateTime().isValid());
    EXPECT_FALSE(ds.FieldByName("ATIVO")->AsBoolean());
}

TEST_F(Memory, MoneyIsStoredAtFourDecimalsHalfToEven)
{
    const struct { const char* in; const char* stored; } cases[] = {
        {"1.23455", "1.2346"}, {"1.23445", "1.2344"}, {"-1.23455", "-1.2346"}, {"-0.00005", "0.0000"},
        {"0.00015", "0.0002"}, {"10,5", "10.5000"}, {"2.99999", "3.0000"},
    };
    TField* f = ds.FieldByName("VALOR");
    for (const auto& c : cases) {
        f->SetAsString(c.in);
        EXPECT_EQ(f->AsCurrency().toString(4), c.stored) << c.in;
    }
    f->SetAsFloat(0.1 + 0.2); // no binary drift reaches the stored value
    EXPECT_EQ(f->AsCurrency(), Currency::fromString("0.3"));
}

TEST_F(Memory, AssignmentsAreConvertedOrRefused)
{
    TField* cod = ds.FieldByName("CODIGO");
    cod->SetAsString("42");
    EXPECT_EQ(cod->AsInteger(), 42);
    EXPECT_THROW(cod->SetAsString("abc"), EVistroError);
    EXPECT_EQ(cod->AsInteger(), 42) << "a refused value leaves the old one";

    TField* nome = ds.FieldByName("NOME");
    nome->SetAsString("");
    EXPECT_TRUE(nome->IsNull()) << "empty text is stored as null";
    EXPECT_THROW(nome->SetAsString("123456"), EVistroError) << "text beyond the field's size";

    TField* ativo = ds.FieldByName("ATIVO");
    ativo->SetAsBoolean(true);
    EXPECT_EQ(ativo->AsString(), "S");
    ativo->SetAsString("n");
    EXPECT_EQ(ativo->AsString(), "N");
    EXPECT_THROW(ativo->SetAsString("talvez"), EVistroError);

    TField* q = ds.FieldByName("QUANTIDADE");
    q->SetAsFloat(1.23456);
    EXPECT_DOUBLE_EQ(q->AsFloat(), 1.235);

    TField* data = ds.FieldByName("DATA");
    data->SetAsString("2024-03-05 10:20:30");
    EXPECT_EQ(data->AsDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)));
    EXPECT_THROW(data->SetAsString("ontem"), EVistroError);
}

TEST_F(Memory, DisplayFormats)
{
    ds.FieldByName("VALOR")->SetAsString("1234567.891");
    ds.FieldByName("DATA")->SetAsDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4)));
    const struct { const char* field; const char* format; const char* text; } cases[] = {
        {"VALOR", ",0.00", "1.234.567,89"}, {"VALOR", "0.0000", "1234567,8910"}, {"VALOR", "R$ ,0.00", "R$ 1.234.567,89"},
        {"VALOR", "0.##", "1234567,89"}, {"DATA", "dd/mm/yyyy", "02/01/2024"}, {"DATA", "dd/mm/yy hh:nn", "02/01/24 03:04"},
        {"DATA", "dd/mm/yyyy hh:mm", "02/01/2024 03:04"}, {"VALOR", "000000000", "001234568"},
        {"VALOR", "00000000.0", "01234567,9"},
    };
    for (const auto& c : cases) {
        TField* f = ds.FieldByName(c.field);
        f->SetDisplayFormat(c.format);
        EXPECT_EQ(f->DisplayText(), QString::fromUtf8(c.text)) << c.format;
    }
}
