#pragma once
#include "host/util/ScriptedDialogs.h"
#include "nfe/events/Nfe.Devolucao.Data.h"
#include "tests/common/TestDatabase.h"
#include <gtest/gtest.h>
#include <memory>

// A sale (movement 100, company 1) and what happened to it afterwards:
//   line 1  product 1, 3 u at 10.00, discount 1.00, surcharge 0.40, ICMS 18 % on 30.00 = 5.40
//   line 2  product 2, 4 u at 25.00, discount 2.00
//   line 3  product 3, cancelled (never sold)
//   line 4  product 1, 2 u at 12.00, discount 0.50, ICMS 12 % on 24.00 = 2.88
//   line 5  product 4, money columns left null
// Return NF-e 200 (authorised) gave back 1 u of product 2 (a second, cancelled line of 2 u
// does not count); return NF-e 201 (cancelled) and the invoice NF-e 202 (not a return) do not
// count either. Movement 300 has no lines.
// Product configuration: company 1 has product 1 with ECF situation "T" and complete entry
// CSTs; company 2 (the current company) has product 1 without the entry CSTs of IPI and COFINS
// and product 4 complete; product 2 has no configuration anywhere.
class DevolucaoTeste : public ::testing::Test {
protected:
    DevolucaoTeste();
    ~DevolucaoTeste() override;

    void exec(const QString& sql);
    // Moves the list's cursor to the product's row (fails the test when missing).
    void irPara(int aCodProduto);

    std::shared_ptr<Util::ScriptedDialogs> dialogos = std::make_shared<Util::ScriptedDialogs>();
    Util::ScopedDialogs escopo{dialogos};
    testsupport::TestDatabase banco;
    std::unique_ptr<TdtmdlDevolucao> dados;
};
