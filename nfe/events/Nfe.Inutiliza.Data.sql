-- Named SQL texts of the number voiding module. Integer arguments are "%d"; dates and texts are
-- "%s" and become bound parameters. Condition fragments are fixed texts of this file.

-- name: SQL_EMITENTE
-- The issuer row of a company with its SEFAZ settings; a company without a city yields no row.
SELECT E.DES_CNPJ, E.IE, E.DES_RAZAO, E.DES_FANTASIA, E.DES_FONE, E.DES_CEP, E.DES_ENDERECO,
       E.DES_NUMERO, E.DES_BAIRRO, E.LOGO, E.NFE_PROXY_HOST, E.NFE_PROXY_PORTA, E.NFE_PROXY_USUARIO,
       E.NFE_PROXY_SENHA, E.NFE_CERT_NUMERO, E.NFE_CERT_SENHA, E.NFE_TIP_AMB, E.NFE_TIP_DANFE,
       E.NFE_TIP_FORMA_EMIS, E.NFE_TIP_PROCESSAMENTO, E.NFE_DES_OBS_PADRAO,
       C.COD_CIDADE_IBGE, C.DES_CIDADE, C.UF, U.COD_UF_IBGE
  FROM EMPRESA E
 INNER JOIN CIDADE C ON C.COD_CIDADE = E.COD_CIDADE
 INNER JOIN UNIFEDERACAO U ON U.UF = C.UF
 WHERE E.COD_EMPRESA = :COD_EMPRESA

-- name: SQL_SERIES
-- Every series that an NF-e was issued in.
SELECT DISTINCT COALESCE(S.SERIE, 1) AS SERIE
  FROM MOVIMENTO M
 INNER JOIN NFE N ON N.COD_MOVIMENTO = M.COD_MOVIMENTO
  LEFT JOIN SERIE_NF S ON S.COD_SERIE_NF = N.COD_SERIE_NF
 ORDER BY 1

-- name: SQL_PADRAO
SELECT 1 SELECIONADO, I.*
  FROM NFE_INUTILIZACAO I
 WHERE I.COD_NFE_INUTILIZACAO = 0

-- name: SQL_INI_FIM
-- Lowest and highest number authorised or cancelled in the period (end exclusive) of a series.
SELECT COALESCE(MIN(CAST(M.NUMERO_DOC AS INTEGER)), 0) AS INI,
       COALESCE(MAX(CAST(M.NUMERO_DOC AS INTEGER)), 0) AS FIM
  FROM MOVIMENTO M
 INNER JOIN NFE N ON N.COD_MOVIMENTO = M.COD_MOVIMENTO
  LEFT JOIN SERIE_NF S ON S.COD_SERIE_NF = N.COD_SERIE_NF
 WHERE M.COD_EMPRESA = %d
   AND M.DATA_EMISSAO >= %s AND M.DATA_EMISSAO < %s
   AND S.SERIE = %d
   AND M.STATUS IN (3, 5)
   AND M.COD_TDF = 30
   AND M.IND_EMIT = 0

-- name: SQL_NUMERO
-- The numbers authorised or cancelled in the period (end exclusive) of a series.
SELECT CAST(M.NUMERO_DOC AS INTEGER) AS NUMERO
  FROM MOVIMENTO M
 INNER JOIN NFE N ON N.COD_MOVIMENTO = M.COD_MOVIMENTO
  LEFT JOIN SERIE_NF S ON S.COD_SERIE_NF = N.COD_SERIE_NF
 WHERE M.COD_EMPRESA = %d
   AND M.DATA_EMISSAO >= %s AND M.DATA_EMISSAO < %s
   AND S.SERIE = %d
   AND M.STATUS IN (3, 5)
   AND M.COD_TDF = 30
   AND M.IND_EMIT = 0

-- name: SQL_CONSULTA
SELECT *
  FROM NFE_INUTILIZACAO
 WHERE %s
 ORDER BY NUMERO, SERIE

-- name: WHERE_DATA
(COD_EMPRESA = %d) AND (DATA >= %s AND DATA < %s)

-- name: WHERE_NUMERO
(COD_EMPRESA = %d) AND (NUMERO BETWEEN %d AND %d) AND (SERIE = %d)

-- name: WHERE_NUMERO_LISTA
(COD_EMPRESA = %d) AND (NUMERO BETWEEN %d AND %d)

-- name: WHERE_ARQUIVADA
 AND (COD_GPR_DOCUMENTO IS NOT NULL)

-- name: SQL_INU_NUMERO
SELECT 1 SELECIONADO, I.*
  FROM NFE_INUTILIZACAO I
 WHERE I.COD_EMPRESA = %d
   AND I.SERIE = %d
   AND I.NUMERO = %d

-- name: SQL_INU_FAIXA
-- The recorded numbers of a range, read once before a range is recorded.
SELECT COD_NFE_INUTILIZACAO, NUMERO
  FROM NFE_INUTILIZACAO
 WHERE COD_EMPRESA = %d
   AND SERIE = %d
   AND NUMERO BETWEEN %d AND %d

-- name: SQL_ATUALIZA_GRUPO
UPDATE NFE_INUTILIZACAO
   SET COD_GPR_DOCUMENTO = %d
 WHERE COD_EMPRESA = %d
   AND SERIE = %d
   AND NUMERO BETWEEN %d AND %d

-- name: XML_INUTILIZACAO
<?xml version="1.0" encoding="UTF-8"?><retInutNFe versao="%1" xmlns="%2"><infInut><tpAmb>%3</tpAmb><verAplic>%4</verAplic><cStat>102</cStat><xMotivo>Inutilizacao de numero homologado</xMotivo><cUF>%5</cUF><ano>%6</ano><CNPJ>%7</CNPJ><mod>55</mod><serie>%8</serie><nNFIni>%9</nNFIni><nNFFin>%10</nNFFin><dhRecbto>%11</dhRecbto><nProt>%12</nProt></infInut></retInutNFe>
