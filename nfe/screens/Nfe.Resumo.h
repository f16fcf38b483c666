#pragma once
#include <QWidget>

class QLabel;
class TdtmdlNFe;

// A plain view of the NF-e open in the engine: number, series, recipient, dates, status and
// total. It stands in the editing screen's place until that screen exists.
class TfrmNfeResumo : public QWidget {
    Q_OBJECT
public:
    explicit TfrmNfeResumo(TdtmdlNFe& aEngine, QWidget* parent = nullptr);
    void Atualizar();

    QLabel* lblNumero;
    QLabel* lblSerie;
    QLabel* lblDestinatario;
    QLabel* lblEmissao;
    QLabel* lblStatus;
    QLabel* lblTotal;

private:
    TdtmdlNFe& m_engine;
};
