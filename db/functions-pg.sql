-- The application's scalar functions for PostgreSQL; SQLite gets the same functions from the
-- host connection (FuncoesBanco.cpp). Both must answer alike.

-- Rounds to the given decimals, halves to even (the rule for money in this system).
CREATE OR REPLACE FUNCTION vst_arredondar_par(v NUMERIC, casas INTEGER) RETURNS NUMERIC
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    f NUMERIC := power(10::NUMERIC, casas);
    x NUMERIC;
    piso NUMERIC;
    resto NUMERIC;
BEGIN
    IF v IS NULL THEN
        RETURN NULL;
    END IF;
    x := v * f;
    piso := floor(x);
    resto := x - piso;
    IF resto > 0.5 OR (resto = 0.5 AND mod(piso, 2) <> 0) THEN
        piso := piso + 1;
    END IF;
    RETURN round(piso / f, casas);
END
$$;

-- The bare digits of a document number written with ".", "-", "/" or blanks; NULL when anything
-- else is in it.
CREATE OR REPLACE FUNCTION vst_digitos_documento(t TEXT) RETURNS TEXT
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    IF t IS NULL OR btrim(t) ~ '[^0-9./ -]' THEN
        RETURN NULL;
    END IF;
    RETURN regexp_replace(t, '[^0-9]', '', 'g');
END
$$;

CREATE OR REPLACE FUNCTION cnpj_valido(a_cnpj TEXT) RETURNS INTEGER
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    d TEXT := vst_digitos_documento(a_cnpj);
    pesos1 INTEGER[] := ARRAY[5,4,3,2,9,8,7,6,5,4,3,2];
    pesos2 INTEGER[] := ARRAY[6,5,4,3,2,9,8,7,6,5,4,3,2];
    soma INTEGER;
    dv INTEGER;
    i INTEGER;
BEGIN
    IF d IS NULL OR length(d) <> 14 OR d ~ '^(.)\1*$' THEN
        RETURN 0;
    END IF;
    soma := 0;
    FOR i IN 1..12 LOOP
        soma := soma + substr(d, i, 1)::INTEGER * pesos1[i];
    END LOOP;
    dv := CASE WHEN soma % 11 < 2 THEN 0 ELSE 11 - soma % 11 END;
    IF dv <> substr(d, 13, 1)::INTEGER THEN
        RETURN 0;
    END IF;
    soma := 0;
    FOR i IN 1..13 LOOP
        soma := soma + substr(d, i, 1)::INTEGER * pesos2[i];
    END LOOP;
    dv := CASE WHEN soma % 11 < 2 THEN 0 ELSE 11 - soma % 11 END;
    RETURN CASE WHEN dv = substr(d, 14, 1)::INTEGER THEN 1 ELSE 0 END;
END
$$;

CREATE OR REPLACE FUNCTION cpf_valido(a_cpf TEXT) RETURNS INTEGER
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    d TEXT := vst_digitos_documento(a_cpf);
    soma INTEGER;
    dv INTEGER;
    i INTEGER;
BEGIN
    IF d IS NULL OR length(d) <> 11 OR d ~ '^(.)\1*$' THEN
        RETURN 0;
    END IF;
    soma := 0;
    FOR i IN 1..9 LOOP
        soma := soma + substr(d, i, 1)::INTEGER * (11 - i);
    END LOOP;
    dv := (soma * 10) % 11 % 10;
    IF dv <> substr(d, 10, 1)::INTEGER THEN
        RETURN 0;
    END IF;
    soma := 0;
    FOR i IN 1..10 LOOP
        soma := soma + substr(d, i, 1)::INTEGER * (12 - i);
    END LOOP;
    dv := (soma * 10) % 11 % 10;
    RETURN CASE WHEN dv = substr(d, 11, 1)::INTEGER THEN 1 ELSE 0 END;
END
$$;

-- 1 when the CEP has 8 digits (".", "-" and blanks allowed) inside one of the state's ranges.
CREATE OR REPLACE FUNCTION CEPVALIDO(a_uf TEXT, a_cep TEXT) RETURNS INTEGER
LANGUAGE plpgsql STABLE AS $$
DECLARE
    d TEXT;
BEGIN
    IF a_uf IS NULL OR a_cep IS NULL OR btrim(a_cep) ~ '[^0-9. -]' THEN
        RETURN 0;
    END IF;
    d := regexp_replace(a_cep, '[^0-9]', '', 'g');
    IF length(d) <> 8 THEN
        RETURN 0;
    END IF;
    RETURN CASE WHEN EXISTS (SELECT 1 FROM CEP_FAIXA_UF F
                             WHERE F.UF = upper(btrim(a_uf))
                               AND d::INTEGER BETWEEN F.CEP_INICIO AND F.CEP_FIM)
                THEN 1 ELSE 0 END;
END
$$;

-- Approximate tax rate (percent) of a product, from its NCM; 0 when there is none.
CREATE OR REPLACE FUNCTION getibpTax(a_produto BIGINT) RETURNS NUMERIC
LANGUAGE sql STABLE AS $$
    SELECT COALESCE((SELECT N.PER_TRIB FROM PRODUTO_SERVICO P
                     JOIN NCM N ON N.COD_NCM = P.DES_NCM
                     WHERE P.COD_PRODUTO_SERVICO = a_produto), 0)
$$;

-- Credit share of a sale in percent (two decimals, halves to even): the instalment-type payment
-- rows over the movement's total, kept within 0..100; no total or no rows give 0.
CREATE OR REPLACE FUNCTION getPerAprazoMovimento(a_movimento BIGINT) RETURNS NUMERIC
LANGUAGE plpgsql STABLE AS $$
DECLARE
    total NUMERIC;
    prazo NUMERIC;
    p NUMERIC;
BEGIN
    SELECT M.VAL_MOVIMENTO INTO total FROM MOVIMENTO M WHERE M.COD_MOVIMENTO = a_movimento;
    SELECT SUM(MF.VALOR) INTO prazo
      FROM MOVIMENTO_FINANCEIRO MF
      JOIN FORMA_PAGAMENTO FP ON FP.COD_FORMA_PAGAMENTO = MF.COD_FORMA_PAGAMENTO
     WHERE MF.COD_MOVIMENTO = a_movimento AND FP.TIPO_FORMA_PAGAMENTO = 1;
    IF total IS NULL OR total <= 0 OR prazo IS NULL OR prazo <= 0 THEN
        RETURN 0;
    END IF;
    p := vst_arredondar_par(prazo * 100 / total, 2);
    RETURN LEAST(p, 100);
END
$$;

CREATE OR REPLACE FUNCTION getPerAvistaMovimento(a_movimento BIGINT) RETURNS NUMERIC
LANGUAGE sql STABLE AS $$
    SELECT 100 - getPerAprazoMovimento(a_movimento)
$$;
