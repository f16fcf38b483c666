#include "host/data/ClientDataSet.h"
#include "host/data/Exceptions.h"
#include "tests/data/DataFixture.h"
#include <gtest/gtest.h>

using namespace datatest;

namespace {

struct Rules : ::testing::Test {
    TClientDataSet cab{"clntdtstCadastro"}, nfe{"clntdtstNfe"};
    TField *a = nullptr, *b = nullptr, *serie = nullptr, *status = nullptr;
    void SetUp() override
    {
        addField(cab, "A", ftInteger);
        addField(cab, "B", ftInteger);
        addField(cab, "SERIE", ftString, 3);
        cab.CreateDataSet();
        addField(nfe, "STATUS", ftInteger);
        nfe.CreateDataSet();
        a = cab.FieldByName("A");
        b = cab.FieldByName("B");
        serie = cab.FieldByName("SERIE");
        status = nfe.FieldByName("STATUS");
        cab.Append();
        a->SetAsInteger(1);
        b->SetAsInteger(1);
    }
};

} // namespace

TEST_F(Rules, TheRuleSeesTheProposedValueBeforeItIsStored)
{
    QVariant seenOwn, seenFromOther;
    b->OnValidate = [&](TField&) { seenFromOther = a->Value(); };
    a->OnValidate = [&](TField& f) {
        seenOwn = f.Value();
        b->SetAsInteger(f.AsInteger() * 10); // nested rule on another field
    };
    a->SetAsInteger(7);
    EXPECT_EQ(seenOwn.toInt(), 7);
    EXPECT_EQ(seenFromOther.toInt(), 7) << "nested rules see the outer proposal too";
    EXPECT_EQ(a->AsInteger(), 7);
    EXPECT_EQ(b->AsInteger(), 70);
}

TEST_F(Rules, AnExceptionAnywhereAbandonsTheOutermostAssignment)
{
    const struct { const char* name; std::function<void()> raise; } throwers[] = {
        {"error", [] { throw EVistroError("CNPJ Inválido!"); }},
        {"silent abort", [] { Abort(); }},
    };
    for (const auto& t : throwers) {
        b->OnValidate = [&](TField&) { t.raise(); };
        a->OnValidate = [&](TField& f) { b->SetAsInteger(f.AsInteger() + 1); };
        bool raised = false;
        try {
            a->SetAsInteger(5);
        } catch (...) {
            raised = true;
        }
        EXPECT_TRUE(raised) << t.name;
        EXPECT_EQ(a->AsInteger(), 1) << t.name;
        EXPECT_EQ(b->AsInteger(), 1) << t.name;
    }
}

TEST_F(Rules, ARulesOwnWriteWinsAndItsSwitchIsRestoredOnFailure)
{
    bool fail = false;
    serie->OnValidate = [&](TField& f) {
        THandlerDetach off(f.OnValidate); // the rule is off during its own run
        f.Clear();
        if (fail) throw EVistroError("Série inválida");
    };
    serie->SetAsString("1");
    EXPECT_TRUE(serie->IsNull()) << "the self-write replaces the proposed value";
    fail = true;
    EXPECT_THROW(serie->SetAsString("2"), EVistroError);
    EXPECT_TRUE(bool(serie->OnValidate)) << "switched back on after the exception";
}

TEST_F(Rules, EveryAssignmentRunsTheRuleAndOnChangeFailureUndoes)
{
    int runs = 0;
    a->OnValidate = [&](TField&) { ++runs; };
    a->SetAsInteger(1); // unchanged value
    a->SetAsInteger(1);
    EXPECT_EQ(runs, 2);

    b->OnChange = [&](TField& f) {
        EXPECT_EQ(f.AsInteger(), 9) << "OnChange runs after the store";
        throw EVistroError("recusado");
    };
    EXPECT_THROW(b->SetAsInteger(9), EVistroError);
    EXPECT_EQ(b->AsInteger(), 1);
}

TEST_F(Rules, RulesReachOtherDatasetsAndRunNested)
{
    std::vector<std::string> order;
    status->OnValidate = [&](TField&) { order.push_back("status rule"); };
    nfe.AfterInsert = [&](TDataSet&) { order.push_back("nfe append"); };
    a->OnValidate = [&](TField&) {
        order.push_back("a rule");
        nfe.Edit(); // empty: appends
        status->SetAsInteger(0);
        order.push_back("a rule end");
    };
    a->SetAsInteger(3);
    EXPECT_EQ(order, (std::vector<std::string>{"a rule", "nfe append", "status rule", "a rule end"}));
    EXPECT_EQ(nfe.State(), dsInsert);
    EXPECT_EQ(status->AsInteger(), 0);
    EXPECT_FALSE(status->IsNull());
}
