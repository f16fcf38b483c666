#pragma once
// The return data module: the items of one earlier sale or purchase, one row per product, with
// the quantity to return and a selection mark. Created for one return and freed at its end; the
// list lives in memory only and is handed to the NF-e engine, which builds the return from the
// marked rows.
#include "host/data/ADOQuery.h"
#include "host/data/ClientDataSet.h"
#include "host/data/Currency.h"
#include "host/data/DataSource.h"
#include "host/sqllist/SQLList.h"
#include <QObject>

class TdtmdlConexao;

class TdtmdlDevolucao : public QObject {
    Q_OBJECT
public:
    // Works on the host connection (dtmdlConexao() when none is given).
    explicit TdtmdlDevolucao(QObject* aOwner = nullptr, TdtmdlConexao* aConexao = nullptr);
    ~TdtmdlDevolucao() override;

    static const TSQLList& SqlDevolucao();

    // Fills the list from a source movement; true when it listed any product.
    bool ListarPodutos(int aCodMovimento);
    // Marks or unmarks the current row and posts it (nothing on an empty list).
    void AlterarSelecaoItem(bool aSelecionado);
    // Marks or unmarks every row; the current row stays current.
    void SelecionarProduto(bool aTodos);
    // Marked rows, counted on a second cursor so the grid's row does not move.
    int QtdeSelecionados();
    // Refuses (message, then silent abort) marked products whose configuration for the current
    // company lacks the entry CSTs.
    void ValidarCSTProdutos();
    // Filters the list on the marked rows and removes the filter again.
    void ProcessarDevolucao();
    void clntdtstProdutosBeforePost(TDataSet& DataSet);

    // What is left to return of a row: sold minus already returned, never below 0.
    static Currency SaldoDevolucao(Currency aQuantidade, Currency aQtdeDevolvida);
    // A returned item's unit price: the line's price with the product's surcharge less its
    // discount spread over the quantity sold (four decimals, halves to even); unchanged when
    // nothing is returned.
    static Currency ValorUnitarioDevolucao(Currency aValUnitario, Currency aAcrescimo, Currency aDesconto,
                                           Currency aQuantidade, Currency aQtdeDevolucao);
    // The share of a base or tax amount of the quantity sold that the returned quantity carries
    // (two decimals, halves to even).
    static Currency ValorProporcional(Currency aValor, Currency aQuantidade, Currency aQtdeDevolucao);

    TdtmdlConexao& Conexao() const { return m_conexao; }

private:
    TdtmdlConexao& m_conexao;
    void criarCampos();
    void filtrarSelecionados(TClientDataSet& aCursor);

public:
    TADOQuery adqryItens;
    TADOQuery adqryDevolvidos;
    TADOQuery adqryValidarProduto;
    TClientDataSet clntdtstProdutos;
    TClientDataSet clntdtstTemp;
    TDataSource dtsrcProdutos;
};
