/*
 * Tests how edits held in a client dataset reach the database, on each backend. Rows travel from a
 * query through a provider into the dataset; edits collect in a change log until ApplyUpdates
 * turns them into SQL, which the fixture traces. The tests compare that trace, the log and the
 * stored rows, reading the last straight from the database. They also cover failures, which must
 * undo the whole save but keep the log, and saves that span several datasets or a master with
 * nested details.
 */
#include "host/data/ADOQuery.h"
#include "host/data/ClientDataSet.h"
#include "host/data/Exceptions.h"
#include "tests/data/DataFixture.h"
#include <gtest/gtest.h>

using namespace datatest;

namespace {

// The join adds a column that belongs to another table and must not be saved. The lower bound lets
// a test choose its rows: 0 loads both headers, 11 one, without changing the SQL.
const char* kHeaderSql =
    "SELECT M.*, P.DES_NOME FROM MOVIMENTO M LEFT JOIN PESSOA P ON P.COD_PESSOA = M.COD_PESSOA"
    " WHERE M.COD_MOVIMENTO >= :COD_MOVIMENTO ORDER BY M.COD_MOVIMENTO";

// The database is declared before the chain because the chain is built on its session, and it is
// destroyed after it.
struct Apply : ::testing::TestWithParam<std::string> {
    TestDb db{GetParam()};
    Chain cab{db.session(), kHeaderSql};
    std::vector<std::pair<TUpdateKind, QString>> reconciled;
    void SetUp() override
    {
        // A field kept in memory with no column behind it, added before Open so that it is part of
        // the opened dataset.
        TFieldDef memo; memo.Name = "PROBLEMAS"; memo.DataType = ftString; memo.Size = 1; memo.Kind = fkInternalCalc;
        cab.cds.AddField(memo);
        cab.cds.Params()->ParamByName("COD_MOVIMENTO")->SetAsInteger(0);
        // Records each reported failure with its kind, so a test can check which change was
        // refused and not just that an exception came.
        cab.cds.OnReconcileError = [this](TClientDataSet&, const EDatabaseError& e, TUpdateKind k) {
            reconciled.push_back({k, e.message()});
        };
        cab.cds.Open();
    }
    // Reads the stored value past the dataset, so pending edits cannot hide what was really
    // written. A missing row comes back as an invalid QVariant, which the tests use to prove a
    // deletion.
    QVariant col(const QString& column, int cod)
    {
        return db.scalar("SELECT " + column + " FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}});
    }
};

} // namespace

TEST_P(Apply, OpensTypedRowsThroughTheProviderWithForwardedParams)
{
    EXPECT_EQ(cab.cds.RecordCount(), 2);
    EXPECT_EQ(cab.cds.FieldByName("VAL_TOTAL")->DataType(), ftCurrency);
    EXPECT_EQ(cab.cds.FieldByName("VAL_TOTAL")->AsCurrency(), Currency::fromString("100.5"));
    EXPECT_EQ(cab.cds.FieldByName("DES_NOME")->AsString(), "Ana");
    EXPECT_FALSE(cab.cds.FieldByName("DES_NOME")->IsStored()) << "joined column";
    EXPECT_TRUE(cab.cds.FieldByName("COD_MOVIMENTO")->IsKey());
    // The new parameter value takes effect on the next Open, so the dataset is closed first.
    cab.cds.Close();
    cab.cds.Params()->ParamByName("COD_MOVIMENTO")->SetAsInteger(11);
    cab.cds.Open();
    EXPECT_EQ(cab.cds.RecordCount(), 1);
    EXPECT_EQ(cab.cds.FieldByName("COD_MOVIMENTO")->AsInteger(), 11);
}

TEST_P(Apply, AnExpressionColumnKeepsItsDecimalsWhenTheFirstRowIsWhole)
{
    TADOQuery q(db.session());
    // The descending order puts the whole number 2 first. If the column's type were taken from
    // that row as an integer, 0.75 and 1.50 would lose their decimals.
    q.SQL()->SetText("SELECT COD_MOVIMENTO_ITEM, COALESCE(VAL_UNITARIO, 0) AS PRECO FROM MOVIMENTO_ITEM"
                     " ORDER BY COD_MOVIMENTO_ITEM DESC");
    q.Open();
    const char* expected[] = {"2.0000", "0.7500", "1.5000"};
    for (const char* e : expected) {
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.FieldByName("PRECO")->AsCurrency().toString(4), e);
        q.Next();
    }
}

TEST_P(Apply, ParametersAfterACommentWithAnApostropheAreBound)
{
    TADOQuery q(db.session());
    // An apostrophe inside a comment must not open a string, or :COD would be taken for quoted
    // text and stay unbound. In turn, ':NAO' is inside a real string and must not become a
    // parameter.
    q.SQL()->SetText("SELECT COD_MOVIMENTO -- the header's code\n"
                     "FROM MOVIMENTO /* it's here */ WHERE COD_MOVIMENTO = :COD AND OBS <> ':NAO'");
    q.Params()->ParamByName("COD")->SetAsInteger(11);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("COD_MOVIMENTO")->AsInteger(), 11);
}

TEST_P(Apply, AnUpdateWritesOnlyTheChangedColumnsByKey)
{
    // Runs after the dataset was opened, so its copy of OBS is out of date. An update that wrote
    // all columns would put the old text back.
    db.exec("UPDATE MOVIMENTO SET OBS = 'externo' WHERE COD_MOVIMENTO = 10"); // another station's write
    cab.cds.Edit();
    cab.cds.FieldByName("STATUS")->SetAsInteger(5);
    // Currency keeps four decimals and rounds the tie to even, so 99.12345 is stored as 99.1234.
    cab.cds.FieldByName("VAL_TOTAL")->SetAsString("99.12345");
    cab.cds.Post();
    EXPECT_EQ(cab.cds.ApplyUpdates(0), 0);
    ASSERT_EQ(cab.trace.size(), 1);
    EXPECT_EQ(cab.trace[0], "UPDATE MOVIMENTO SET STATUS = ?, VAL_TOTAL = ? WHERE COD_MOVIMENTO = ?");
    EXPECT_EQ(col("STATUS", 10).toInt(), 5);
    EXPECT_EQ(Currency::fromVariant(col("VAL_TOTAL", 10)).toString(4), "99.1234");
    EXPECT_EQ(col("OBS", 10).toString(), "externo") << "a column written elsewhere survives the save";
    EXPECT_EQ(cab.cds.ChangeCount(), 0);
}

TEST_P(Apply, InsertAndDeleteByKey)
{
    cab.cds.Append();
    cab.cds.FieldByName("COD_MOVIMENTO")->SetAsInteger(12);
    cab.cds.FieldByName("OBS")->SetAsString("novo");
    // The joined column accepts a value in memory, but the INSERT traced below leaves it out.
    cab.cds.FieldByName("DES_NOME")->SetAsString("não é gravado");
    cab.cds.Post();
    ASSERT_TRUE(cab.cds.Locate("COD_MOVIMENTO", 11));
    cab.cds.Delete();
    cab.cds.ApplyUpdates(0);
    EXPECT_EQ(cab.trace, (QStringList{"INSERT INTO MOVIMENTO (COD_MOVIMENTO, OBS) VALUES (?, ?)",
                                      "DELETE FROM MOVIMENTO WHERE COD_MOVIMENTO = ?"}));
    EXPECT_EQ(col("OBS", 12).toString(), "novo");
    EXPECT_EQ(col("PROCESSADO", 12).toString(), "N") << "unset columns keep the database default";
    EXPECT_FALSE(col("OBS", 11).isValid());
}

TEST_P(Apply, ChangesToColumnsThatAreNotSavedWriteNothing)
{
    cab.cds.Edit();
    cab.cds.FieldByName("PROBLEMAS")->SetAsString("S");
    cab.cds.FieldByName("DES_NOME")->SetAsString("Outro nome");
    cab.cds.Post();
    // The log counts the edit although neither field has a column to save; HasStoredChanges tells
    // the two situations apart, and applying sends no SQL.
    EXPECT_EQ(cab.cds.ChangeCount(), 1);
    EXPECT_FALSE(cab.cds.HasStoredChanges());
    cab.cds.ApplyUpdates(0);
    EXPECT_TRUE(cab.trace.isEmpty());
}

TEST_P(Apply, AFailureRollsBackReportsRaisesAndKeepsTheLog)
{
    // The valid update goes first, so that it has already run when the duplicate key fails and the
    // rollback has something to undo.
    cab.cds.Edit();
    cab.cds.FieldByName("STATUS")->SetAsInteger(3);
    cab.cds.Post();
    cab.cds.Append();
    cab.cds.FieldByName("COD_MOVIMENTO")->SetAsInteger(11); // duplicate key
    cab.cds.Post();
    EXPECT_THROW(cab.cds.ApplyUpdates(0), EDatabaseError);
    ASSERT_EQ(reconciled.size(), 1u);
    EXPECT_EQ(reconciled[0].first, ukInsert);
    EXPECT_FALSE(reconciled[0].second.isEmpty()) << "the database's message";
    EXPECT_EQ(col("STATUS", 10).toInt(), 0) << "the earlier update was rolled back";
    EXPECT_EQ(cab.cds.ChangeCount(), 2);
    EXPECT_FALSE(db.session().InTransaction());

    // The appended row is last and still a pending insert. Correcting its key changes that insert,
    // so the retry writes the update of row 10 and a new row 13.
    cab.cds.Last();
    cab.cds.Edit();
    cab.cds.FieldByName("COD_MOVIMENTO")->SetAsInteger(13);
    cab.cds.Post();
    cab.cds.ApplyUpdates(0); // the retry writes the kept log
    EXPECT_EQ(col("STATUS", 10).toInt(), 3);
    EXPECT_TRUE(col("COD_MOVIMENTO", 13).isValid());
    EXPECT_EQ(cab.cds.ChangeCount(), 0);
}

TEST_P(Apply, WhereAllReportsARowChangedMeanwhile)
{
    // The key-only case runs first and stores 7. The second case tries 8, so finding 7 afterwards
    // proves that the refused update wrote nothing.
    const struct { TUpdateMode mode; bool conflict; } cases[] = {{upWhereKeyOnly, false}, {upWhereAll, true}};
    for (const auto& c : cases) {
        cab.provider.SetUpdateMode(c.mode);
        // Loads the current row before the outside write, so that write is the one difference
        // between the dataset and the table.
        cab.cds.Refresh();
        reconciled.clear();
        // Appending a character gives a new value in each round. With upWhereAll the old values
        // are part of the condition, so the stale OBS matches no row and the update is reported as
        // a conflict.
        db.exec("UPDATE MOVIMENTO SET OBS = OBS || '+' WHERE COD_MOVIMENTO = 10");
        cab.cds.Edit();
        cab.cds.FieldByName("STATUS")->SetAsInteger(c.mode == upWhereAll ? 8 : 7);
        cab.cds.Post();
        if (c.conflict) {
            EXPECT_THROW(cab.cds.ApplyUpdates(0), EDatabaseError);
            ASSERT_EQ(reconciled.size(), 1u);
            EXPECT_EQ(reconciled[0].first, ukModify);
            EXPECT_EQ(col("STATUS", 10).toInt(), 7) << "not overwritten";
        } else {
            cab.cds.ApplyUpdates(0);
            EXPECT_EQ(col("STATUS", 10).toInt(), 7);
        }
    }
}

TEST_P(Apply, ASaveOfSeveralDatasetsIsOneTransaction)
{
    Chain itens(db.session(), "SELECT * FROM MOVIMENTO_ITEM WHERE COD_MOVIMENTO = :COD_MOVIMENTO", "MOVIMENTO_ITEM");
    itens.cds.Params()->ParamByName("COD_MOVIMENTO")->SetAsInteger(10);
    itens.cds.Open();
    EXPECT_EQ(itens.cds.RecordCount(), 2);
    cab.cds.Edit();
    // Left unposted on purpose: ApplyUpdatesTogether has to post it before saving, as the change
    // count of 1 below confirms.
    cab.cds.FieldByName("STATUS")->SetAsInteger(9);
    itens.cds.Edit();
    itens.cds.FieldByName("QUANTIDADE")->SetAsInteger(4);
    itens.cds.Post();
    itens.cds.Append();
    itens.cds.FieldByName("COD_MOVIMENTO_ITEM")->SetAsInteger(103); // COD_MOVIMENTO left null: refused
    itens.cds.Post();
    // The header is listed first, so its update is already done when the item without a header
    // code is refused. Both must be undone, and both logs stay: one change for the header, two for
    // the items.
    EXPECT_THROW(ApplyUpdatesTogether({&cab.cds, &itens.cds}), EDatabaseError);
    EXPECT_EQ(col("STATUS", 10).toInt(), 0) << "the header rolled back with the items";
    EXPECT_EQ(cab.cds.ChangeCount(), 1) << "the header's pending edit was posted and kept";
    EXPECT_EQ(itens.cds.ChangeCount(), 2);

    // The cursor is still on the appended item, so filling in its header code is enough; the
    // second call posts the edit itself. Two stored items plus this one make three.
    itens.cds.Edit();
    itens.cds.FieldByName("COD_MOVIMENTO")->SetAsInteger(10);
    ApplyUpdatesTogether({&cab.cds, &itens.cds});
    EXPECT_EQ(col("STATUS", 10).toInt(), 9);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM MOVIMENTO_ITEM WHERE COD_MOVIMENTO = 10").toInt(), 3);
    EXPECT_EQ(Currency::fromVariant(db.scalar("SELECT QUANTIDADE FROM MOVIMENTO_ITEM WHERE COD_MOVIMENTO_ITEM = 100")),
              Currency(4));
    EXPECT_EQ(cab.cds.ChangeCount() + itens.cds.ChangeCount(), 0);
}

TEST_P(Apply, NestedDetailsFollowTheirMasterAndApplyInOneCall)
{
    Chain grupo(db.session(), "SELECT * FROM GPR_DOCUMENTO WHERE COD_GPR_DOCUMENTO >= :COD ORDER BY COD_GPR_DOCUMENTO");
    TADOQuery qdoc(db.session(), "adqryDocumento");
    // The parameter has the name of the link column, so the provider can fill it from each master
    // row.
    qdoc.SQL()->SetText("SELECT * FROM DOCUMENTO WHERE COD_GPR_DOCUMENTO = :COD_GPR_DOCUMENTO ORDER BY COD_DOCUMENTO");
    TDataSetProvider pdoc(&qdoc);
    grupo.provider.AddDetail("adqryDocumento", &pdoc, "COD_GPR_DOCUMENTO");
    grupo.cds.Params()->ParamByName("COD")->SetAsInteger(0);
    grupo.cds.Open();
    TClientDataSet doc("clntdtstDocumento");
    // The detail is not opened on its own: it takes its rows from the nested field of the current
    // master row and changes with it, from two documents to one on Next.
    doc.SetDataSetField(grupo.cds.FieldByName("adqryDocumento"));
    ASSERT_TRUE(doc.Active());
    EXPECT_EQ(doc.RecordCount(), 2);
    grupo.cds.Next();
    EXPECT_EQ(doc.RecordCount(), 1);
    EXPECT_EQ(doc.FieldByName("NOME")->AsString(), "c.xml");

    // A new group only through its detail: the master appends first.
    grupo.cds.Close();
    grupo.cds.Params()->ParamByName("COD")->SetAsInteger(99);
    grupo.cds.Open();
    ASSERT_TRUE(grupo.cds.IsEmpty());
    // Must be set before the detail is edited, since that edit appends the master, and the detail
    // copies its link value from the key assigned here.
    grupo.cds.OnNewRecord = [&](TDataSet& ds) { ds.FieldByName("COD_GPR_DOCUMENTO")->SetAsInteger(5); };
    // Both datasets are empty, so Edit turns into an insert on the detail and forces one on the
    // master too.
    doc.Edit();
    EXPECT_EQ(grupo.cds.State(), dsInsert);
    EXPECT_EQ(doc.State(), dsInsert);
    EXPECT_EQ(doc.FieldByName("COD_GPR_DOCUMENTO")->AsInteger(), 5) << "the link value comes from the master";
    doc.FieldByName("COD_DOCUMENTO")->SetAsInteger(50);
    doc.FieldByName("NOME")->SetAsString("novo.xml");
    grupo.cds.FieldByName("DESCRICAO")->SetAsString("Grupo 5");
    grupo.cds.Post(); // posts the detail first
    EXPECT_EQ(doc.State(), dsBrowse);
    grupo.cds.ApplyUpdates(0);
    // This trace holds the master's statement alone; the detail's insert is confirmed by reading
    // its table below.
    EXPECT_EQ(grupo.trace, (QStringList{"INSERT INTO GPR_DOCUMENTO (COD_GPR_DOCUMENTO, DESCRICAO) VALUES (?, ?)"}));
    EXPECT_EQ(db.scalar("SELECT NOME FROM DOCUMENTO WHERE COD_GPR_DOCUMENTO = 5").toString(), "novo.xml");
    EXPECT_EQ(grupo.cds.ChangeCount(), 0);
}

// The backend's name becomes the end of the test's name, so a failure shows which database it came
// from.
INSTANTIATE_TEST_SUITE_P(Backends, Apply, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param; });
