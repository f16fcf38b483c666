-- Named SQL texts of the return item selection. Every value is a bound :PARAM.

-- name: SQL_ITENS
-- Amounts are read as plain columns, so they keep their declared type on every database; the
-- list reads a null as 0.
-- The active lines of the source movement (a cancelled line was never sold, so it cannot come back),
-- in line order so that the first line of a product is the same on every database.
SELECT MI.COD_MOVIMENTO,
       MI.COD_PRODUTO_SERVICO,
       MI.SEQUENCIA,
       P.DES_PRODUTO,
       P.UNIDADE,
       P.CODIGO,
       MI.VAL_UNITARIO,
       MI.QUANTIDADE,
       MI.VAL_DESCONTO,
       MI.VAL_ACRESCIMO,
       MI.VAL_TOTAL,
       MI.ORIGEM,
       MI.CST_ICMS,
       MI.PER_ICMS,
       MI.VL_BC_ICMS,
       MI.VL_ICMS,
       MI.ALIQ_ST,
       MI.VL_BC_ICMS_ST,
       MI.VL_ICMS_ST,
       MI.CST_IPI,
       MI.PER_IPI,
       MI.VL_BC_IPI,
       MI.VL_IPI,
       MI.CST_PIS,
       MI.VL_BC_PIS,
       MI.ALIQ_PIS_PERC,
       MI.ALIQ_PIS_R,
       MI.VL_PIS,
       MI.CST_COFINS,
       MI.ALIQ_COFINS_PERC,
       MI.VL_BC_COFINS,
       MI.ALIQ_COFINS_R,
       MI.VL_COFINS,
       MI.pMVAST,
       'N' AS SELECAO,
       MI.QUANTIDADE AS QTDE_DEVOLUCAO,
       M.COD_EMPRESA
  FROM MOVIMENTO_ITEM MI
 INNER JOIN MOVIMENTO M ON M.COD_MOVIMENTO = MI.COD_MOVIMENTO
 INNER JOIN PRODUTO_SERVICO P ON P.COD_PRODUTO_SERVICO = MI.COD_PRODUTO_SERVICO
 WHERE (MI.COD_MOVIMENTO = :COD_MOVIMENTO)
   AND (COALESCE(MI.STATUS, 0) = 0)
 ORDER BY MI.SEQUENCIA, MI.COD_MOVIMENTO_ITEM

-- name: SQL_DEVOLVIDOS
-- The lines of earlier return NF-e of the source movement, summed per product in the module:
-- NF-e of the return finality (FIN_NFE 3) whose origin is the source, not cancelled, active
-- lines only. The origin is read as a set, so an NF-e listed twice as coming from the source
-- counts once.
SELECT MI.COD_PRODUTO_SERVICO,
       MI.QUANTIDADE
  FROM MOVIMENTO_ITEM MI
 INNER JOIN MOVIMENTO M ON M.COD_MOVIMENTO = MI.COD_MOVIMENTO
 INNER JOIN NFE N ON N.COD_MOVIMENTO = M.COD_MOVIMENTO
 WHERE MI.COD_MOVIMENTO IN (SELECT O.COD_NFE FROM NFE_ORIGEM O WHERE O.COD_MOVIMENTO = :COD_MOVIMENTO)
   AND (MI.COD_MOVIMENTO <> :COD_MOVIMENTO)
   AND (N.FIN_NFE = 3)
   AND (COALESCE(M.STATUS, 0) <> 5)
   AND (COALESCE(MI.STATUS, 0) = 0)

-- name: SQL_VALIDAR_PRODUTO
-- The fiscal configuration of one product for one company, with its ECF tax situation.
SELECT P.DES_PRODUTO,
       PC.VAL_CM_COMPRA,
       PC.VAL_CM_VENDA,
       PC.ORIGEM_ICMS,
       PC.CST_ICMS,
       PC.CST_COFINS,
       PC.CST_PIS,
       PC.CST_IPI,
       PC.CST_ICMS_ENTRADA,
       PC.CST_COFINS_ENTRADA,
       PC.CST_PIS_ENTRADA,
       PC.CST_IPI_ENTRADA,
       PC.PER_ICMS_ST,
       PC.PER_IPI,
       PC.PER_ICMS_REDBC,
       PC.PER_REDUCAO_ICMS,
       PC.SITUACAO_TRIBUTARIA
  FROM PRODUTO_SERVICO_CONFIG PC
 INNER JOIN PRODUTO_SERVICO P ON P.COD_PRODUTO_SERVICO = PC.COD_PRODUTO_SERVICO
 WHERE (PC.COD_PRODUTO_SERVICO = :COD_PRODUTO_SERVICO)
   AND (PC.COD_EMPRESA = :COD_EMPRESA)
