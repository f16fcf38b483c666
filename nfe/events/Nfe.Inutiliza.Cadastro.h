#pragma once
// The gaps found in a period, grouped by series: the user marks the numbers to void and may
// change each number's justification. OK hands the marked rows to the batch voiding.
#include "host/forms/DialogoPadrao.h"

class QAction;
class QLabel;
class QPushButton;
class QStandardItem;
class TDataSource;
class TGradeAgrupada;
class TNavegador;
class IComandosInutilizacao;
class TdtmdlNfeInutiliza;

class TfrmNfeInutiliza : public TfrmDialogPadrao {
    Q_OBJECT
public:
    TfrmNfeInutiliza(TdtmdlNfeInutiliza& aModulo, IComandosInutilizacao& aComandos, QWidget* parent = nullptr);
    ~TfrmNfeInutiliza() override;

    TGradeAgrupada* cxgrdInutilizacao;
    TNavegador* dbnvgInutilizacao;
    QLabel* lblTotal;  // the count of numbers under the grid
    QAction* actnMarcar;
    QAction* actnDesmarcar;
    QPushButton* cxbtnMarcar;
    QPushButton* cxbtnDesmarcar;
    TDataSource* dtsrcInutilizacao;

    // The grid's cell of the gap row (model row i of the dataset) and field, null when none.
    QStandardItem* Celula(int aLinha, const QString& aCampo) const;

    void cxbtnOKClick() override;
    void actnMarcarExecute();
    void actnDesmarcarExecute();

private:
    // Rebuilds the grid from the gap list: marks as check boxes, the justification editable.
    void Atualizar();
    void celulaAlterada(QStandardItem* aItem);

    TdtmdlNfeInutiliza& m_modulo;
    IComandosInutilizacao& m_comandos;
    bool m_gravando = false;
    bool m_atualizando = false;
};
