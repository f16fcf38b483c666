#pragma once
#include "host/data/DataSet.h"
#include <QToolBar>

class QAction;

// A dataset navigator: first/prior/next/last, insert/delete/post/cancel. Buttons follow the
// dataset's state, position and lock; editing buttons can be left out.
class TNavegador : public QToolBar, private IDataSetListener {
    Q_OBJECT
public:
    enum Botao { nbPrimeiro, nbAnterior, nbProximo, nbUltimo, nbInserir, nbExcluir, nbGravar, nbCancelar };

    explicit TNavegador(QWidget* parent = nullptr, bool comEdicao = true);
    ~TNavegador() override;

    void SetDataSet(TDataSet* ds);
    TDataSet* DataSet() const { return m_dataSet; }
    QAction* Acao(Botao b) const { return m_acoes[b]; }
    // Recomputes which buttons are enabled.
    void Atualizar();

private:
    void DataSetChanged(TDataSet&) override { Atualizar(); }
    void CurrentChanged(TDataSet&) override { Atualizar(); }
    void RecordChanged(TDataSet&, TField*) override { Atualizar(); }
    void StateChanged(TDataSet&) override { Atualizar(); }
    void DataSetDestroyed(TDataSet&) override;

    TDataSet* m_dataSet = nullptr;
    QAction* m_acoes[8] = {};
};
