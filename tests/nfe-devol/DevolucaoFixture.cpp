/*
 * Builds the database that the return tests start from: one sale of company 1, its earlier return,
 * and several movements that resemble returns but must not count. The constructor clears the
 * shared configuration, picks company 2, inserts the rows and then creates the data module on the
 * same connection, so a test body starts with everything in place. The destructor undoes this in
 * the opposite direction, and two small helpers let tests run extra SQL or move the cursor of the
 * product list.
 */
#include "DevolucaoFixture.h"
#include "host/config/Configuracao.h"

DevolucaoTeste::DevolucaoTeste()
{
    dialogos->SetAnswerOkMessages(true);
    TConfiguracao& cfg = TConfiguracao::GetInstance();
    // The configuration is a process-wide singleton, so values left by an earlier test would leak
    // in here without this call.
    cfg.Limpar();
    // The current company differs from the sale's company 1 on purpose: a lookup that mixes up the
    // two finds other CSTs for product 1, or none for product 4.
    cfg.CodEmpresa = 2;

    // Rows go in parents first, so a movement exists before its items and its NFE row. The numbers
    // are chosen so that a wrong count shows: product 2 sold 4 and returned 1, which leaves 3.
    // Counting the cancelled line of 2 would leave 1, and counting cancelled return 201 would
    // leave 0.
    for (const char* sql : {
             "INSERT INTO PESSOA (COD_PESSOA, DES_NOME) VALUES (10, 'Maria')",
             "INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, DES_PRODUTO, UNIDADE) VALUES"
             " (1, 101, 'CAMISETA', 'UN'), (2, 102, 'BERMUDA', 'UN'), (3, 103, 'BONÉ', 'UN'),"
             " (4, 104, 'MEIA', 'PAR')",
             "INSERT INTO PRODUTO_SERVICO_CONFIG (COD_PRODUTO_SERVICO, COD_EMPRESA, SITUACAO_TRIBUTARIA,"
             " CST_ICMS_ENTRADA, CST_IPI_ENTRADA, CST_PIS_ENTRADA, CST_COFINS_ENTRADA) VALUES"
             " (1, 1, 'T', '00', '49', '50', '50'),"
             " (1, 2, 'F', '00', '  ', '50', NULL),"
             " (4, 2, 'F', '00', '49', '50', '50')",
             // The sale.
             "INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, STATUS, ORIGEM, DATA_EMISSAO)"
             " VALUES (100, 1, 10, 0, 1, '2024-05-10 15:30:00')",
             "INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO,"
             " STATUS, QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, VAL_ACRESCIMO, VAL_TOTAL, ORIGEM, CST_ICMS,"
             " PER_ICMS, VL_BC_ICMS, VL_ICMS, CST_PIS, ALIQ_PIS_PERC, VL_BC_PIS, VL_PIS) VALUES"
             " (1, 100, 1, 1, 0, 3, 10, 1, 0.4, 29.4, '0', '00', 18, 30, 5.4, '01', 1.65, 30, 0.5),"
             " (2, 100, 2, 2, 0, 4, 25, 2, 0, 98, '0', '00', 18, 100, 18, '01', 1.65, 100, 1.65),"
             " (3, 100, 3, 3, 1, 1, 15, 0, 0, 15, '0', '00', 18, 15, 2.7, '01', 1.65, 15, 0.25),"
             " (4, 100, 4, 1, 0, 2, 12, 0.5, 0, 23.5, '1', '20', 12, 24, 2.88, '02', 2, 24, 0.48)",
             "INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO,"
             " QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, VAL_ACRESCIMO, VAL_TOTAL) VALUES"
             " (5, 100, 5, 4, 6, 3.5, NULL, NULL, NULL)",
             // The earlier return: authorised, one line of product 2 and a cancelled one.
             "INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, STATUS) VALUES (200, 1, 10, 3)",
             "INSERT INTO NFE (COD_MOVIMENTO, IND_OPER, FIN_NFE) VALUES (200, 0, 3)",
             "INSERT INTO NFE_ORIGEM (ID_NFE_ORIGEM, COD_NFE, COD_MOVIMENTO) VALUES ('o200', 200, 100)",
             "INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO,"
             " STATUS, QUANTIDADE, VAL_UNITARIO) VALUES (20, 200, 1, 2, 0, 1, 24.5), (21, 200, 2, 2, 1, 2, 24.5)",
             // A cancelled return of 3 u of product 2.
             "INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, STATUS) VALUES (201, 1, 10, 5)",
             "INSERT INTO NFE (COD_MOVIMENTO, IND_OPER, FIN_NFE) VALUES (201, 0, 3)",
             "INSERT INTO NFE_ORIGEM (ID_NFE_ORIGEM, COD_NFE, COD_MOVIMENTO) VALUES ('o201', 201, 100)",
             "INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO,"
             " STATUS, QUANTIDADE, VAL_UNITARIO) VALUES (30, 201, 1, 2, 0, 3, 24.5)",
             // The sale invoiced as an ordinary NF-e: not a return.
             "INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, STATUS) VALUES (202, 1, 10, 3)",
             "INSERT INTO NFE (COD_MOVIMENTO, IND_OPER, FIN_NFE) VALUES (202, 1, 0)",
             "INSERT INTO NFE_ORIGEM (ID_NFE_ORIGEM, COD_NFE, COD_MOVIMENTO) VALUES ('o202', 202, 100)",
             "INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO,"
             " STATUS, QUANTIDADE, VAL_UNITARIO) VALUES (40, 202, 1, 1, 0, 5, 10)",
             "INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, STATUS) VALUES (300, 1, 10, 0)",
         })
        exec(sql);
    dados = std::make_unique<TdtmdlDevolucao>(nullptr, &banco.conexao());
}

DevolucaoTeste::~DevolucaoTeste()
{
    // The data module works on the connection owned by banco, so it goes while that connection is
    // still open.
    dados.reset();
    TConfiguracao::GetInstance().Limpar();
}

void DevolucaoTeste::exec(const QString& sql) { banco.conexao().ExecutarComando(sql); }

void DevolucaoTeste::irPara(int aCodProduto)
{
    // A fatal assertion in a void helper returns from the helper alone. The calling test carries
    // on, with the cursor not on the wanted row.
    ASSERT_TRUE(dados->clntdtstProdutos.Locate("COD_PRODUTO_SERVICO", aCodProduto)) << aCodProduto;
}
