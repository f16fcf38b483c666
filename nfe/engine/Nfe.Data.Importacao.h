#pragma once
// What the movement import and the return build share: their SQL texts, the source list's
// refill and one source row as both read it.
#include "host/data/ADOQuery.h"
#include "host/data/ClientDataSet.h"
#include "host/data/Currency.h"
#include "host/sqllist/SQLList.h"
#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace Origens {

const TSQLList& SqlImportacao();

// Gives the list's query the text and reopens the list with the bound values.
void Abrir(TADOQuery& aQuery, TClientDataSet& aLista, const QString& aSql, const QVariantMap& aValores);

// Period bounds: from 00:00 of the first day to 00:00 of the day after the last (exclusive).
QDateTime InicioDoDia(const QDateTime& aData);
QDateTime FimExclusivo(const QDateTime& aData);

// One row of the source list.
struct ROrigem {
    int Tipo = 0;
    int Codigo = 0;
    int CodOrcamento = 0;
    int CodOs = 0;
    int CodVenda = 0;
    int CodPessoa = 0;
    int CodFuncionario = 0;
    int Status = 0;
    QString DesNome;
    QString Uf;
    QString Documento;
    QDateTime DataEmissao;
    Currency Desconto;
    Currency Frete;
    Currency Despesas;
    Currency Seguro;
};
ROrigem Ler(const TDataSet& aLista);

// "<prefix>-<document> Emissão: <date>".
QString Observacao(const char* aPrefixo, const QString& aDocumento, const QDateTime& aData);

} // namespace Origens
