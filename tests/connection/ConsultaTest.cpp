/*
 * Runs the connection's query calls against each configured backend: named parameters, lists
 * spliced into stored SQL text, and the exception raised for a missing table.
 */
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "tests/common/TestDatabase.h"
#include <gtest/gtest.h>

using testsupport::Backend;
using testsupport::TestDatabase;

class Consulta : public ::testing::TestWithParam<Backend> {
protected:
    TestDatabase db{false, GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Bancos, Consulta, ::testing::ValuesIn(testsupport::backends()),
                         [](const auto& i) { return testsupport::backendName(i.param); });

TEST_P(Consulta, LinhasPorNomeDeColunaComValoresLigados)
{
    auto& c = db.conexao();
    c.ExecutarComando("INSERT INTO BANCO (COD_BANCO, DES_BANCO) VALUES (1, 'A'), (2, 'B'), (3, 'C')");
    // Rows 2 and 3 satisfy the bound minimum, so the cursor opens on 'B' and one Next reaches code
    // 3.
    auto q = c.ExecutarConsulta("SELECT COD_BANCO, DES_BANCO FROM BANCO WHERE COD_BANCO >= :MIN ORDER BY COD_BANCO",
                                {{"MIN", 2}});
    ASSERT_TRUE(q->Active());
    EXPECT_EQ(q->RecordCount(), 2);
    EXPECT_EQ(q->FieldByName("DES_BANCO")->AsString(), "B");
    q->Next();
    EXPECT_EQ(q->FieldByName("COD_BANCO")->AsInteger(), 3);

    TSQLList l;
    l.LoadFromText("-- name: SQL_X\nSELECT COUNT(*) AS N FROM BANCO WHERE DES_BANCO = '%s' OR COD_BANCO IN (%s)\n");
    // The quote inside the first value must stay data. If it closed the literal, the OR would
    // match all three rows; escaped, just the IN list matches, giving N = 1.
    auto n = c.ExecutarConsulta(l.SQLFormat("SQL_X", {QString("A' OR '1'='1"), std::vector<int>{3}}));
    EXPECT_EQ(n->FieldByName("N")->AsInteger(), 1);

    EXPECT_THROW(c.ExecutarConsulta("SELECT * FROM NAO_EXISTE"), EDatabaseError);
}
