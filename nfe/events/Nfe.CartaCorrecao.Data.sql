-- Named SQL texts of the correction-letter module. Integer arguments are "%d"; every other value
-- is a bound :PARAM.

-- name: SQL_CARTA_CORRECAO
-- The latest letter of the movement: a movement keeps one row, moved to the next sequence on each
-- accepted letter.
SELECT C.COD_MOVIMENTO,
       C.COD_CORRECAO,
       C.DATA,
       C.DES_CORRECAO,
       C.COD_GPR_DOCUMENTO,
       C.ENVIADO
  FROM CARTA_CORRECAO_NFE C
 WHERE C.COD_MOVIMENTO = :COD_MOVIMENTO
 ORDER BY C.COD_CORRECAO DESC
 LIMIT 1

-- name: SQL_NFE
-- The key of the NF-e and the SEFAZ settings of the company of the movement.
SELECT N.CHV_NFE,
       M.STATUS,
       E.NFE_TIP_AMB,
       E.NFE_CERT_SENHA,
       E.NFE_CERT_NUMERO,
       E.DES_CNPJ,
       E.NFE_PROXY_HOST,
       E.NFE_PROXY_PORTA,
       E.NFE_PROXY_USUARIO,
       E.NFE_PROXY_SENHA,
       CI.UF
  FROM MOVIMENTO M
  LEFT JOIN NFE N ON N.COD_MOVIMENTO = M.COD_MOVIMENTO
  LEFT JOIN EMPRESA E ON E.COD_EMPRESA = M.COD_EMPRESA
  LEFT JOIN CIDADE CI ON CI.COD_CIDADE = E.COD_CIDADE
 WHERE M.COD_MOVIMENTO = :COD_MOVIMENTO

-- name: SQL_GRUPO_DOCUMENTO
SELECT G.COD_GPR_DOCUMENTO, G.DATA
  FROM GPR_DOCUMENTO G
 WHERE G.COD_GPR_DOCUMENTO = :COD_GPR_DOCUMENTO

-- name: SQL_DOCUMENTO
SELECT D.COD_DOCUMENTO, D.COD_GPR_DOCUMENTO, D.DOCUMENTO, D.DES_DOCUMENTO, D.DATA
  FROM DOCUMENTO D
 WHERE D.COD_GPR_DOCUMENTO = :COD_GPR_DOCUMENTO
 ORDER BY D.COD_DOCUMENTO

-- name: SQL_OBTEM_XML
-- The archived NF-e of the movement.
SELECT D.DOCUMENTO
  FROM NFE N
 INNER JOIN DOCUMENTO D ON D.COD_GPR_DOCUMENTO = N.COD_GPR_DOCUMENTO
 WHERE N.COD_MOVIMENTO = :COD_MOVIMENTO
 ORDER BY D.COD_DOCUMENTO

-- name: SQL_REQUISICAO_CARTA_CORRECAO
-- Server mode: the request for whatever serves the queue; the text is a bound value. A request
-- being processed or a pending cancellation is never replaced.
UPDATE NFE SET STATUS_ENVIO_NFE = %d, DES_JUSTIFICATIVA = '%s'
 WHERE (COD_MOVIMENTO IN (%s))
   AND COALESCE(STATUS_ENVIO_NFE, 0) NOT IN (3, 6)
