#pragma once
// The item dialog of a return: the user marks the products to give back and may lower their
// quantities. Works on the return data module directly.
#include "host/forms/DialogoPadrao.h"
#include "host/forms/Grade.h"

class QAction;
class QLabel;
class QTableView;
class TdtmdlDevolucao;

// The return list as the grid shows it: a check box for the mark (posted at once), the sale's
// values read-only and the quantity to return editable; marked rows stand out.
class TModeloProdutosDevolucao : public TDataSetModel {
    Q_OBJECT
public:
    TModeloProdutosDevolucao(TdtmdlDevolucao& aDados, QTableView* aView, QObject* parent = nullptr);

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    bool marcada(int linha) const;
    TdtmdlDevolucao& m_dados;
    QTableView* m_view;
};

class TfrmNfeProdutosDevolucao : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmNfeProdutosDevolucao(TdtmdlDevolucao& aDados, QWidget* parent = nullptr);

    QTableView* tvProdutos;
    TModeloProdutosDevolucao* modelo;
    QLabel* lblLegenda;
    QAction* actnTodos;
    QAction* actnNenhum;

    void cxbtnOKClick() override;
    bool FormKeyPress(QKeyEvent* e) override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void irParaLinha(int linha);
    TdtmdlDevolucao& m_dados;
    bool m_sincronizando = false;
};
