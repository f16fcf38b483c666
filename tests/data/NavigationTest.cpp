#include "host/data/ClientDataSet.h"
#include "host/data/Exceptions.h"
#include "tests/data/DataFixture.h"
#include <gtest/gtest.h>

using namespace datatest;

namespace {

struct Rows : ::testing::Test {
    TClientDataSet ds{"clntdtstAvisosNFe"};
    void SetUp() override
    {
        addField(ds, "ORDEM", ftInteger);
        addField(ds, "SELECAO", ftString, 1);
        addField(ds, "DESCRICAO", ftString, 30);
        addField(ds, "VAL_TOTAL", ftCurrency);
        TFieldDef agg; agg.Name = "TTL_VAL_TOTAL"; agg.DataType = ftCurrency; agg.Kind = fkAggregate;
        agg.Expression = "SUM(VAL_TOTAL)";
        ds.AddField(agg);
        TFieldDef mx = agg; mx.Name = "MAX_ORDEM"; mx.DataType = ftInteger; mx.Expression = "MAX(ORDEM)";
        ds.AddField(mx);
        ds.CreateDataSet();
        const struct { QVariant ordem; const char* sel; const char* desc; const char* val; } rows[] = {
            {1, "S", "Caneta", "10.50"}, {2, "N", "Lápis", "2.25"}, {QVariant(), "S", "caderno", "7"}, {3, "S", "Borracha", "0.25"},
        };
        for (const auto& r : rows) {
            ds.Append();
            ds.FieldByName("ORDEM")->SetValue(r.ordem);
            ds.FieldByName("SELECAO")->SetAsString(r.sel);
            ds.FieldByName("DESCRICAO")->SetAsString(QString::fromUtf8(r.desc));
            ds.FieldByName("VAL_TOTAL")->SetAsString(r.val);
            ds.Post();
        }
    }
};

} // namespace

TEST_F(Rows, FiltersCountAndAggregateOverTheVisibleRows)
{
    const struct { const char* filter; int count; const char* sum; int max; qlonglong intSum; } cases[] = {
        {"", 4, "20.0000", 3, 6},
        {"SELECAO = 'S'", 3, "17.7500", 3, 4},
        {"ORDEM = 2", 1, "2.2500", 2, 2},
        {"ORDEM > 1 AND SELECAO = 'S'", 1, "0.2500", 3, 3},
        {"ORDEM IS NULL OR VAL_TOTAL >= 10", 2, "17.5000", 1, 1},
        {"ORDEM = 9", 0, "0.0000", 0, 0},
    };
    for (const auto& c : cases) {
        ds.SetFiltered(false);
        ds.SetFilter(c.filter);
        ds.SetFiltered(true);
        EXPECT_EQ(ds.RecordCount(), c.count) << c.filter;
        EXPECT_EQ(ds.FieldByName("TTL_VAL_TOTAL")->AsCurrency().toString(4), c.sum) << c.filter;
        EXPECT_EQ(ds.FieldByName("MAX_ORDEM")->AsInteger(), c.max) << c.filter;
        EXPECT_EQ(ds.Aggregate("SUM(ORDEM)").toLongLong(), c.intSum) << "integer fields add up too: " << c.filter;
        EXPECT_EQ(ds.FieldByName("TTL_VAL_TOTAL")->IsNull(), c.count == 0) << "no rows: null, read as 0";
    }
    ds.SetFiltered(false);
    for (const char* bad : {"ORDEM = = 1", "NAO_EXISTE = 1", "SELECAO = 'S"}) {
        ds.SetFilter(bad);
        EXPECT_THROW(ds.SetFiltered(true), EVistroError) << bad;
        EXPECT_FALSE(ds.Filtered());
        EXPECT_EQ(ds.RecordCount(), 4);
    }
}

TEST_F(Rows, LocateMovesOnlyOnAMatch)
{
    ds.First();
    ds.Next(); // on ORDEM 2
    const struct { const char* field; QVariant key; TLocateOptions opt; bool found; const char* desc; } cases[] = {
        {"ORDEM", 0, 0, false, "Lápis"},  // null never equals 0
        {"ORDEM", QVariant(), 0, true, "caderno"},
        {"DESCRICAO", "CADERNO", 0, false, "caderno"},
        {"DESCRICAO", "CADERNO", loCaseInsensitive, true, "caderno"},
        {"DESCRICAO", "Bor", loPartialKey, true, "Borracha"},
        {"ORDEM", "1", 0, true, "Caneta"},
        {"ORDEM", 42, 0, false, "Caneta"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ds.Locate(c.field, c.key, c.opt), c.found) << c.field << " " << c.key.toString().toStdString();
        EXPECT_EQ(ds.FieldByName("DESCRICAO")->AsString(), QString::fromUtf8(c.desc));
    }
    EXPECT_TRUE(ds.Locate("ORDEM;SELECAO", QVariantList{3, "S"}));
    EXPECT_EQ(ds.RecNo(), 4);
}

TEST_F(Rows, NavigationEofAndBookmarks)
{
    int visited = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) ++visited;
    EXPECT_EQ(visited, 4);
    ds.First();
    ds.Next();
    const TBookmark b = ds.GetBookmark();
    ds.Last();
    ds.GotoBookmark(b);
    EXPECT_EQ(ds.RecNo(), 2);
    // Deleting while walking ends the walk.
    int guard = 0;
    for (ds.First(); !ds.Eof() && guard < 10; ++guard)
        if (ds.FieldByName("SELECAO")->AsString() == "S") ds.Delete();
        else ds.Next();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(Rows, ACloneHasItsOwnCursorAndFilterOverTheSameRows)
{
    ds.MergeChangeLog();
    TClientDataSet clone("clone");
    clone.CloneCursor(ds);
    clone.SetFilter("SELECAO = 'N'");
    clone.SetFiltered(true);
    EXPECT_EQ(clone.RecordCount(), 1);
    EXPECT_EQ(ds.RecordCount(), 4);
    clone.Edit();
    clone.FieldByName("SELECAO")->SetAsString("S");
    clone.Post();
    EXPECT_EQ(clone.RecordCount(), 0) << "the edited row leaves the clone's filter";
    EXPECT_TRUE(ds.Locate("ORDEM", 2));
    EXPECT_EQ(ds.FieldByName("SELECAO")->AsString(), "S") << "the source sees the clone's edit";
    EXPECT_EQ(ds.ChangeCount(), 1) << "one change log for both";
}

namespace {
struct Counter : IDataSetListener {
    int data = 0, state = 0;
    void DataSetChanged(TDataSet&) override { ++data; }
    void CurrentChanged(TDataSet&) override { ++data; }
    void RecordChanged(TDataSet&, TField*) override { ++data; }
    void StateChanged(TDataSet&) override { ++state; }
};
} // namespace

TEST_F(Rows, DisabledControlsHearOneChangeWhenEnabled)
{
    Counter c;
    ds.AddListener(&c);
    {
        TControlsGuard guard(ds);
        for (ds.First(); !ds.Eof(); ds.Next()) {
            ds.Edit();
            ds.FieldByName("SELECAO")->SetAsString("N");
            ds.Post();
        }
        EXPECT_EQ(c.data, 0);
        EXPECT_GT(c.state, 0) << "state changes always pass";
    }
    EXPECT_EQ(c.data, 1);
    ds.RemoveListener(&c);
}
