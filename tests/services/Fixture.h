/*
 * Gives the service tests a small database built anew for each test, with scripted answers in
 * place of real dialogs. SetUp installs the dialogs, creates the database on the backend chosen by
 * Banco and inserts the base rows; tests then add their own through exec and movimento and check
 * results with scalar and count. The codes and names seeded here are repeated as literals in the
 * tests, so changing one means changing the tests that expect it.
 */
#pragma once
#include "host/data/Exceptions.h"
#include "host/util/ScriptedDialogs.h"
#include <QSqlQuery>
#include "tests/common/TestDatabase.h"
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

// A fresh database with a small shop: company 1 in São Paulo (SP), customers in SP and in
// Minas Gerais, two products, one stock place, payment forms and a nature of operation.
class ServicosTest : public ::testing::Test {
public:
    // The backend of the database SetUp builds.
    virtual testsupport::Backend Banco() const { return testsupport::defaultBackend(); }

    // The backend is asked for here and not in a constructor, because a virtual call made while
    // the base is being constructed would not reach an override in a derived fixture.
    void SetUp() override
    {
        dialogs = std::make_shared<Util::ScriptedDialogs>();
        dialogs->SetAnswerOkMessages(true);
        scoped = std::make_unique<Util::ScopedDialogs>(dialogs);
        db = std::make_unique<testsupport::TestDatabase>(false, Banco());
        // Cities come first, since the company, the persons and the delivery address below refer
        // to them by code.
        exec("INSERT INTO CIDADE (COD_CIDADE, DES_CIDADE, UF, COD_CIDADE_IBGE) VALUES "
             "(1, 'SÃO PAULO', 'SP', 3550308), (2, 'BELO HORIZONTE', 'MG', 3106200), (3, 'EXTERIOR', 'EX', 9999999)");
        exec("INSERT INTO EMPRESA (COD_EMPRESA, COD_CIDADE, DES_RAZAO, DES_FANTASIA, DES_CNPJ) "
             "VALUES (1, 1, 'LOJA TESTE LTDA', 'LOJA TESTE', '11222333000181')");
        exec("INSERT INTO PESSOA (COD_PESSOA, DES_NOME, TIPO, CPF_CNPJ, COD_CIDADE, DES_EMAIL) VALUES "
             "(10, 'CLIENTE SP', 0, '52998224725', 1, 'cliente.sp@example.com'), "
             "(11, 'CLIENTE MG', 1, '11444777000161', 2, 'cliente.mg@example.com')");
        // The customer lives in São Paulo but this address is in Minas Gerais, so a test can tell
        // which of the two decides the destination.
        exec("INSERT INTO CLIENTE_ENDERECO (COD_CLIENTE_ENDERECO, COD_CLIENTE, DES_ENDERECO, COD_CIDADE) "
             "VALUES (50, 10, 'RUA DE ENTREGA', 2)");
        exec("INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, DES_PRODUTO, UNIDADE) VALUES "
             "(100, 100, 'PARAFUSO', 'UN'), (101, 101, 'PORCA', 'UN')");
        exec("INSERT INTO LOCAL_ESTOQUE (COD_LOCAL_ESTOQUE, COD_EMPRESA, DES_LOCAL_ESTOQUE) VALUES (1, 1, 'LOJA')");
        exec("INSERT INTO FORMA_PAGAMENTO (COD_FORMA_PAGAMENTO, DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO) VALUES "
             "(1, 'DINHEIRO', 0), (2, 'BOLETO', 1)");
        // 6.949 is left out on purpose of this list: the CFOP tests rely on it being absent.
        exec("INSERT INTO CFOP (COD_CFOP, CFOP, DES_CFOP) VALUES (1, '5.102', 'VENDA'), (2, '6.102', 'VENDA FORA'), "
             "(3, '5.405', 'VENDA ST'), (4, '6.404', 'VENDA ST FORA'), (5, '7.102', 'EXPORTACAO'), "
             "(6, '1.102', 'COMPRA'), (7, '2.102', 'COMPRA FORA'), (8, '5.949', 'OUTRA')");
        // Natures 2 and 3 have no interstate CFOP, so one has to be derived: 1.102 leads to 2.102,
        // which exists, while 5.949 leads to 6.949, which does not.
        exec("INSERT INTO NATUREZA_LANCAMENTO (COD_NATUREZA, DES_NATUREZA, TIPO, COD_CFOP, COD_CFOP_FORA_UF) VALUES "
             "(1, 'VENDA', 1, 1, 2), (2, 'COMPRA', 0, 6, NULL), (3, 'OUTRAS', 1, 8, NULL)");
    }

    void exec(const QString& sql, const QVariantMap& valores = {}) { db->session().Exec(sql, valores); }
    QVariant scalar(const QString& sql, const QVariantMap& valores = {}) { return db->session().Scalar(sql, valores); }
    int count(const QString& tabela, const QString& onde = "1 = 1", const QVariantMap& valores = {})
    {
        // Table and condition become part of the SQL text; only valores are bound. Passing both to
        // a single arg call keeps a percent sign in the condition from being taken as a
        // placeholder.
        return scalar(QString("SELECT COUNT(*) FROM %1 WHERE %2").arg(tabela, onde), valores).toInt();
    }

    // A movement of the company with an NF-e row; IND_OPER 1 exit, 0 entry.
    void movimento(int cod, const QString& valor, int status = 0, int indOper = 1, int pessoa = 10)
    {
        // The document number is the code padded to five digits, so 1 becomes 00001. The nature is
        // 1 whatever the direction.
        exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, NUMERO_DOC, STATUS, DATA_EMISSAO, "
             "VAL_MOVIMENTO, COD_NATUREZA) VALUES (:C, 1, :P, :N, :S, '2024-03-10 10:00:00', :V, 1)",
             {{"C", cod}, {"P", pessoa}, {"N", QString("%1").arg(cod, 5, 10, QChar('0'))}, {"S", status}, {"V", valor}});
        exec("INSERT INTO NFE (COD_MOVIMENTO, IND_OPER) VALUES (:C, :O)", {{"C", cod}, {"O", indOper}});
    }

    // Members are destroyed in reverse order: the database goes first, then the scope that
    // installed the dialogs, then the dialogs themselves.
    std::shared_ptr<Util::ScriptedDialogs> dialogs;
    std::unique_ptr<Util::ScopedDialogs> scoped;
    std::unique_ptr<testsupport::TestDatabase> db;
};

using ServicosBancos = testsupport::NosBancos<ServicosTest>;
