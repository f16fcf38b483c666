#pragma once
// The engine over a fresh database with sources to import: company 1 (SP, CNPJ 11222333000181),
// nature 1 "VENDA", products 1 "Caneta" (code 101), 12 "Lápis" (112), 9 a service (type 9) and
// 5 without a product code, all configured for company 1; payment forms 1 cash and 2
// instalments; fiscal printer "FAB1" number 3. Sources are added by each test.
#include "NfeFixture.h"
#include "host/config/Configuracao.h"
#include <QDateTime>

class ImportaTeste : public NfeTeste {
protected:
    ImportaTeste();

    static Currency C(const char* t) { return Currency::fromString(QString::fromLatin1(t)); }
    static QDateTime D(int dia, int mes, int hora = 10, int min = 0, int seg = 0)
    {
        return QDateTime(QDate(2024, mes, dia), QTime(hora, min, seg));
    }

    // A sale (movement with its VENDA row) of person aPessoa; returns the movement code.
    int venda(const QString& aNumero, const QDateTime& aData, const char* aDesconto = "0", int aTdf = 4,
              int aOrigem = 1, int aPessoa = 10, int aStatus = 0);
    void itemVenda(int aMovimento, int aProduto, const char* aQtde, const char* aUnitario, const char* aDesconto = "0",
                   const char* aAcrescimo = "0", int aStatus = 0);
    void orcamento(int aCodigo, int aNumero, const QDateTime& aData, int aStatus = 0, const QString& aAlternativo = {});
    void itemOrcamento(int aOrcamento, int aProduto, const char* aQtde, const char* aUnitario,
                       const QString& aPedItem = {});
    void os(int aCodigo, int aNumero, const QDateTime& aLancamento, const QVariant& aFim = {});
    void itemOs(int aOs, int aProduto, const char* aQtde, const char* aUnitario);
    void preVenda(int aCodigo, int aNumero, const QDateTime& aData, const char* aDesconto = "0");
    void itemPreVenda(int aPreVenda, int aProduto, const char* aQtde, const char* aUnitario);
    // An NF-e made from a source (column of NFE_ORIGEM and code) carrying one item.
    int nfeEmitida(const char* aColunaOrigem, int aCodigo, int aProduto, const char* aQtde, int aStatus = 0,
                   int aFinalidade = 0);

    // Marks the listed rows "tipo:codigo" of the source list.
    void marcar(const QStringList& aOrigens);
    // The source list as "tipo:DOCUMENTO", in list order.
    QStringList origens();
    // The NF-e items as "produto@unitario x quantidade".
    QStringList itens();
    // The editor's datasets saved together, as the editing screen does.
    void gravar();
    int mensagens(Util::TMsgDlgType aTipo, const QString& aTrecho = {}) const;
};
