#pragma once
#include <QString>

class QSqlDatabase;

// The application's own scalar functions, registered on every SQLite connection (PostgreSQL
// gets the same functions from db/functions-pg.sql):
//   cnpj_valido(text), cpf_valido(text)      1 for valid check digits, else 0
//   CEPVALIDO(uf, cep)                        1 when the CEP has 8 digits inside the state's range
//   getibpTax(product)                        approximate tax rate in percent (NCM.PER_TRIB), 0 when none
//   getPerAprazoMovimento(movement)           percentage of the sale paid on credit (instalment forms)
//   getPerAvistaMovimento(movement)           100 minus the credit percentage
void RegistrarFuncoesSQLite(QSqlDatabase& db);

// The CEP's 8 digits, or empty when the text is anything but digits with optional ".", "-", " ".
QString DigitosCEP(const QString& cep);
