#pragma once
// The item side on in-memory header, NF-e and item datasets over a real database from the
// schema: company 1 in SP (credit rate "1.25"), persons 10 (individual, SP) and 11 (company,
// RJ), nature 1 (5.102 / 6.102; CSOSN 201 gives 5.405 / 6.404), products 1 (normal regime:
// CST 00, IPI 50 at 10 %, PIS/COFINS 01, reductions 10 out / 5 in, weights 0.5 / 0.4, stock
// 10), 2 (no configuration), 3 (CSOSN 201 with margin 40, exit and entry CSTs differ).
#include "host/config/Configuracao.h"
#include "host/util/ScriptedDialogs.h"
#include "nfe/engine/Nfe.Itens.h"
#include "tests/common/TestDatabase.h"
#include <gtest/gtest.h>
#include <memory>

class ItensNFeTeste : public ::testing::TestWithParam<testsupport::Backend> {
protected:
    ItensNFeTeste();
    ~ItensNFeTeste() override;

    static Currency C(const char* t) { return Currency::fromString(QString::fromLatin1(t)); }
    Currency cab(const char* campo) const { return h.FieldByName(campo)->AsCurrency(); }
    Currency item(const char* campo) const { return i.FieldByName(campo)->AsCurrency(); }
    void exec(const QString& sql) { db.conexao().ExecutarComando(sql, true); }

    // The normal regime (TipoTributacao 1) or Simples Nacional (0).
    void regime(int aTipo) { TConfiguracao::GetInstance().TipoTributacao = aTipo; }
    // Appends an item with quantity and price (and product, when given) and posts it.
    void novoItem(const char* q, const char* p, int produto = 0);

    std::shared_ptr<Util::ScriptedDialogs> dialogos = std::make_shared<Util::ScriptedDialogs>();
    Util::ScopedDialogs escopo{dialogos};
    testsupport::TestDatabase db{false, GetParam()};
    TClientDataSet h{"clntdtstCadastro"}, n{"clntdtstNfe"}, i{"clntdtstItens"};
    bool interno = true;
    bool atualizandoIpi = false;
    std::unique_ptr<TItensNFe> itens;
};
