#pragma once
#include <QString>

// The NF-e's 44-digit access key: cUF(2) AAMM(4) CNPJ(14) mod(2) serie(3) nNF(9) tpEmis(1)
// cNF(8) cDV(1, modulus 11 with weights 2..9 from the right).
struct ChaveAcesso {
    int cUF = 0;
    int ano = 0;          // two digits of the year (AA)
    int mes = 0;          // MM
    QString cnpj;         // 14 digits (a CPF issuer is zero-padded on the left)
    int modelo = 55;
    int serie = 0;
    qint64 nNF = 0;
    int tpEmis = 1;
    qint64 cNF = 0;       // 8 digits
    int cDV = 0;

    // The 43 digits before the check digit; raises EFiscalError when a part does not fit.
    QString semDigito() const;
    // semDigito() with the check digit computed now (cDV is set to it).
    QString Gerar();
    QString chave() const;                 // semDigito() + cDV as stored
    QString id() const { return "NFe" + chave(); }

    // Parses a key ("NFe" prefix allowed); raises EFiscalError when it is not 44 digits or
    // its check digit is wrong.
    static ChaveAcesso Parse(const QString& key);
};

// Modulus-11 check digit of a digit string (remainder 0 or 1 gives 0).
int DigitoModulo11(const QString& digits);
// True for 44 digits (optionally prefixed "NFe") with a correct check digit.
bool ChaveAcessoValida(const QString& key);
// The code NF-e keys use for cNF when a document number has more than 8 digits: its last 8.
qint64 CodigoNumericoDe(qint64 numero);
