#pragma once
#include "host/forms/DialogoPadrao.h"

class QLabel;
class QPushButton;
class QTextDocument;
class TClientDataSet;
class TGradeAgrupada;

// The findings of the last validation, grouped by category, each with its solution under it.
class TfrmValidacao : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmValidacao(TClientDataSet& aAvisos, QWidget* parent = nullptr);

    TGradeAgrupada* cxgrdValidacao;
    QLabel* lblRodape;  // count of findings
    QPushButton* cxbtnImprimir;

    void FormShow() override;
    void cxbtnImprimirClick();
    // The report as printed: Letter, groups expanded, at most three solution lines per row.
    void Imprimir(QTextDocument& aDocumento) const;

private:
    TClientDataSet& m_avisos;
};
