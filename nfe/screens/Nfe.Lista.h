#pragma once
#include <QWidget>

class QTableWidget;

// The company's NF-e, newest first; a double click or "Abrir" opens one through the
// controller. It stands in the list screen's place until that screen exists.
class TfrmNfeLista : public QWidget {
    Q_OBJECT
public:
    explicit TfrmNfeLista(QWidget* parent = nullptr);
    void Atualizar();
    // The movement code of the selected row, 0 when none.
    int CodMovimentoSelecionado() const;

    QTableWidget* tvConsulta;
};
