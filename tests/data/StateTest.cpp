#include "host/data/ClientDataSet.h"
#include "host/data/Exceptions.h"
#include "tests/data/DataFixture.h"
#include <gtest/gtest.h>

using namespace datatest;

namespace {

using Log = std::vector<std::string>;

void record(TDataSet& ds, Log& log)
{
    const std::string n = ds.Name().toStdString() + ".";
    auto on = [&log, n](const char* e) { return [&log, n, e](TDataSet&) { log.push_back(n + e); }; };
    ds.BeforeEdit = on("BeforeEdit");
    ds.AfterEdit = on("AfterEdit");
    ds.BeforeInsert = on("BeforeInsert");
    ds.OnNewRecord = on("OnNewRecord");
    ds.AfterInsert = on("AfterInsert");
    ds.BeforePost = on("BeforePost");
    ds.AfterPost = on("AfterPost");
    ds.BeforeDelete = on("BeforeDelete");
    ds.AfterDelete = on("AfterDelete");
}

struct States : ::testing::Test {
    TClientDataSet ds{"cds"};
    Log log;
    int ruleRuns = 0;
    void SetUp() override
    {
        addField(ds, "CODIGO", ftInteger);
        TFieldDef d; d.Name = "PROCESSADO"; d.DataType = ftString; d.Size = 1; d.DefaultValue = "N";
        ds.AddField(d)->OnValidate = [this](TField&) { ++ruleRuns; };
        TFieldDef r; r.Name = "NOME"; r.DataType = ftString; r.Size = 20; r.Required = true;
        ds.AddField(r);
        ds.CreateDataSet();
        record(ds, log);
    }
    void addRow(int cod)
    {
        ds.Append();
        ds.FieldByName("CODIGO")->SetAsInteger(cod);
        ds.FieldByName("NOME")->SetAsString("x");
        ds.Post();
    }
};

} // namespace

TEST_F(States, EditOnEmptyAppendsWithDefaultsAndNoRules)
{
    ds.Edit();
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(log, (Log{"cds.BeforeInsert", "cds.OnNewRecord", "cds.AfterInsert"}));
    EXPECT_EQ(ds.FieldByName("PROCESSADO")->AsString(), "N");
    EXPECT_EQ(ruleRuns, 0) << "defaults run no field rule";
    log.clear();
    ds.Edit();
    EXPECT_TRUE(log.empty()) << "Edit while editing does nothing";
}

TEST_F(States, EditFromBrowseFiresAfterEditOnEntry)
{
    addRow(1);
    log.clear();
    QVariant seen;
    ds.AfterEdit = [&](TDataSet&) { log.push_back("AfterEdit"); seen = ds.FieldByName("CODIGO")->Value(); };
    ds.Edit();
    EXPECT_EQ(log, (Log{"cds.BeforeEdit", "AfterEdit"}));
    EXPECT_EQ(seen.toInt(), 1);
    EXPECT_FALSE(ds.Modified());
}

TEST_F(States, PostRefusalsKeepTheRowInEdit)
{
    ds.Append();
    ds.FieldByName("CODIGO")->SetAsInteger(1);
    std::string postError;
    ds.OnPostError = [&](TDataSet&, const std::exception& e) { postError = e.what(); };
    EXPECT_THROW(ds.Post(), EVistroError) << "NOME is required";
    EXPECT_NE(postError.find("NOME"), std::string::npos);
    EXPECT_EQ(ds.State(), dsInsert);

    ds.FieldByName("NOME")->SetAsString("ok");
    ds.BeforePost = [](TDataSet&) { Abort(); };
    EXPECT_THROW(ds.Post(), ESilentAbort);
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(ds.RecordCount(), 0);

    ds.BeforePost = nullptr;
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(States, MovingTheCursorPostsTheEdit)
{
    addRow(1);
    addRow(2);
    ds.First();
    ds.Edit();
    ds.FieldByName("CODIGO")->SetAsInteger(5);
    ds.Next();
    EXPECT_EQ(ds.State(), dsBrowse);
    ds.First();
    EXPECT_EQ(ds.FieldByName("CODIGO")->AsInteger(), 5);
    EXPECT_EQ(ds.ChangeCount(), 2);
    ds.Close();
    ds.CreateDataSet();
    EXPECT_EQ(ds.ChangeCount(), 0) << "close drops the change log";
}

TEST_F(States, TheLockBlocksEveryWrite)
{
    addRow(1);
    ds.SetReadOnly(true);
    const struct { const char* what; std::function<void()> op; } ops[] = {
        {"Edit", [&] { ds.Edit(); }},
        {"Insert", [&] { ds.Insert(); }},
        {"Append", [&] { ds.Append(); }},
        {"Delete", [&] { ds.Delete(); }},
        {"assign", [&] { ds.FieldByName("CODIGO")->SetAsInteger(9); }},
    };
    for (const auto& o : ops) EXPECT_THROW(o.op(), EVistroError) << o.what;
    EXPECT_EQ(ds.FieldByName("CODIGO")->AsInteger(), 1);
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(States, LockingMidEditPostsOrDropsTheRowButAlwaysLocks)
{
    addRow(1);
    ds.Edit();
    ds.FieldByName("CODIGO")->SetAsInteger(2);
    ds.SetReadOnly(true);
    EXPECT_TRUE(ds.ReadOnly());
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("CODIGO")->AsInteger(), 2) << "the pending edit was posted";

    ds.SetReadOnly(false);
    ds.Append();
    ds.FieldByName("CODIGO")->SetAsInteger(3); // NOME missing: the post fails
    ds.SetReadOnly(true);
    EXPECT_TRUE(ds.ReadOnly());
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(States, DeleteIsLoggedAndAnInsertedRowJustGoes)
{
    addRow(1);
    ds.MergeChangeLog();
    addRow(2);
    ds.Last();
    ds.Delete();
    EXPECT_EQ(ds.ChangeCount(), 0) << "a row inserted and deleted leaves no trace";
    ds.First();
    ds.Delete();
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(log.back(), "cds.AfterDelete");
}

// The header's new-record opens the NF-e row, whose new-record edits the header again; entering
// edit on the NF-e row resets the header's status through the shared after-edit handler.
TEST(Cascades, HeaderAndNfeRowWithoutRecursion)
{
    TClientDataSet cab("cab"), nfe("nfe");
    addField(cab, "STATUS", ftInteger);
    addField(cab, "COD_MOVIMENTO", ftInteger);
    addField(nfe, "COD_MOVIMENTO", ftInteger);
    addField(nfe, "SER", ftString, 3);
    cab.CreateDataSet();
    nfe.CreateDataSet();
    Log log;
    record(cab, log);
    record(nfe, log);
    auto afterEdit = [&](TDataSet& ds) {
        log.push_back(ds.Name().toStdString() + ".AfterEdit");
        if (&ds == &nfe) cab.Edit();
        cab.FieldByName("STATUS")->SetAsInteger(0);
    };
    cab.AfterEdit = afterEdit;
    nfe.AfterEdit = afterEdit;
    cab.OnNewRecord = [&](TDataSet&) {
        log.push_back("cab.OnNewRecord");
        cab.FieldByName("COD_MOVIMENTO")->SetAsInteger(7);
        nfe.Edit();
        nfe.FieldByName("COD_MOVIMENTO")->SetAsInteger(7);
        log.push_back("cab.OnNewRecord end");
    };
    nfe.OnNewRecord = [&](TDataSet&) {
        log.push_back("nfe.OnNewRecord");
        cab.Edit(); // already inserting: nothing happens
    };
    cab.Append();
    EXPECT_EQ(log, (Log{"cab.BeforeInsert", "cab.OnNewRecord", "nfe.BeforeInsert", "nfe.OnNewRecord",
                        "nfe.AfterInsert", "cab.OnNewRecord end", "cab.AfterInsert"}));
    cab.Post();
    nfe.Post();
    cab.FieldByName("STATUS"); // browse now
    log.clear();
    cab.Edit();
    cab.FieldByName("STATUS")->SetAsInteger(4);
    cab.Post();
    log.clear();
    nfe.Edit();
    EXPECT_EQ(log, (Log{"nfe.BeforeEdit", "nfe.AfterEdit", "cab.BeforeEdit", "cab.AfterEdit"}));
    EXPECT_EQ(cab.FieldByName("STATUS")->AsInteger(), 0);
    EXPECT_EQ(nfe.FieldByName("COD_MOVIMENTO")->AsInteger(), 7);
}

TEST(Calculated, FollowsTheRowInEditAndAfterPost)
{
    TClientDataSet ds("clntdtstListaEnvioNFe");
    addField(ds, "COD_STATUS", ftInteger);
    TFieldDef calc; calc.Name = "STATUS"; calc.DataType = ftInteger; calc.Kind = fkCalculated;
    ds.AddField(calc);
    ds.OnCalcFields = [](TDataSet& d) {
        const int s = d.FieldByName("COD_STATUS")->AsInteger();
        if (s >= 1 && s <= 5) d.FieldByName("STATUS")->SetAsInteger(0);
        else if (s == 6) d.FieldByName("STATUS")->SetAsInteger(1);
    };
    ds.CreateDataSet();
    ds.Append();
    const struct { int code; QVariant shown; } cases[] = {{3, 0}, {6, 1}, {9, QVariant()}};
    for (const auto& c : cases) {
        ds.FieldByName("COD_STATUS")->SetAsInteger(c.code);
        EXPECT_EQ(ds.FieldByName("STATUS")->Value(), c.shown) << c.code;
    }
    ds.FieldByName("COD_STATUS")->SetAsInteger(6);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("STATUS")->AsInteger(), 1);
    EXPECT_THROW(ds.FieldByName("STATUS")->SetAsInteger(0), EVistroError);
}
