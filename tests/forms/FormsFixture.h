/*
 * Gives each test five rows with no pending changes, scripted answers in place of real dialogs,
 * and a database built when first asked for. A derived fixture has to call SetUp before it uses
 * the rows. The test framework builds a new fixture for each test, so rows, messages and database
 * do not carry over.
 */
#pragma once
#include "host/connection/Conexao.h"
#include "host/data/ClientDataSet.h"
#include "host/util/ScriptedDialogs.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// An in-memory dataset of five rows (CODIGO 1..5, NOME, QTD, VALOR 10..50, GRUPO 'A'/'B',
// OBS) and the scripted dialogs service; a fresh SQLite database from the schema on request.
class FormsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg->SetAnswerOkMessages(true);
        auto campo = [&](const char* nome, TFieldType tipo, int tamanho = 0) {
            TFieldDef d;
            d.Name = nome;
            d.DataType = tipo;
            d.Size = tamanho;
            d.Kind = fkInternalCalc;
            return ds.AddField(d);
        };
        campo("CODIGO", ftInteger);
        campo("NOME", ftString, 20);
        campo("QTD", ftInteger);
        campo("VALOR", ftCurrency)->SetDisplayFormat(",0.00");
        campo("GRUPO", ftString, 1);
        campo("OBS", ftMemo);
        campo("ITEM_EM_LISTA", ftString, 1);
        ds.CreateDataSet();
        for (int i = 1; i <= 5; ++i) {
            ds.Append();
            ds.FieldByName("CODIGO")->SetAsInteger(i);
            ds.FieldByName("NOME")->SetAsString(QStringLiteral("Item %1").arg(i));
            ds.FieldByName("QTD")->SetAsInteger(i);
            ds.FieldByName("VALOR")->SetAsCurrency(Currency::fromString(QString::number(i * 10)));
            // Odd codes go to A and even ones to B: three rows against two.
            ds.FieldByName("GRUPO")->SetAsString(i % 2 ? "A" : "B");
            // Row 2 alone has a memo, with four lines.
            ds.FieldByName("OBS")->SetAsString(i == 2 ? "linha 1\nlinha 2\nlinha 3\nlinha 4" : "");
            ds.Post();
        }
        // Makes the five appends the starting state; otherwise they would count as changes waiting
        // to be saved.
        ds.MergeChangeLog();
        ds.First();
    }

    TdtmdlConexao& Banco()
    {
        if (!m_banco) {
            TConexaoOpcoes o = TConexaoOpcoes::SQLite(m_dir.filePath("teste.db"));
            o.DadosDemonstracao = false;
            m_banco = std::make_unique<TdtmdlConexao>(o);
        }
        return *m_banco;
    }

    std::shared_ptr<Util::ScriptedDialogs> dlg = std::make_shared<Util::ScriptedDialogs>();
    // Built from dlg, so it has to be declared after it.
    Util::ScopedDialogs escopo{dlg};
    TClientDataSet ds{"clntdtstTeste"};

private:
    // Declared before m_banco so that it is destroyed after it: the database goes before its
    // folder is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<TdtmdlConexao> m_banco;
};
