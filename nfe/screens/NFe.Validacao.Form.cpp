/*
 * Shows validation findings in a grouped grid with their count, and prints the same grid as HTML.
 * The dataset is only referenced, so it must outlive the dialog. FormShow binds the grid to it,
 * which means Imprimir has content only after the dialog has been shown.
 */
#include "nfe/screens/NFe.Validacao.Form.h"
#include "host/data/ClientDataSet.h"
#include "host/forms/Grade.h"
#include "host/forms/Guard.h"
#include "host/forms/PreviaImpressao.h"
#include "host/util/Dialogs.h"
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextDocument>

TfrmValidacao::TfrmValidacao(TClientDataSet& aAvisos, QWidget* parent) : TfrmDialogPadrao(parent), m_avisos(aAvisos)
{
    setObjectName("frmValidacao");
    SetTitulo(QString::fromUtf8("Não conformidades encontradas"));
    setSizeGripEnabled(true);
    resize(760, 480);
    cxgrdValidacao = new TGradeAgrupada(cxgrpbxDialogPadrao);
    cxgrdValidacao->setObjectName("cxgrdValidacao");
    Corpo()->addWidget(cxgrdValidacao, 1);
    auto* rodape = new QHBoxLayout();
    lblRodape = new QLabel(cxgrpbxDialogPadrao);
    lblRodape->setObjectName("lblRodape");
    rodape->addWidget(lblRodape);
    rodape->addStretch();
    cxbtnImprimir = new QPushButton("&Imprimir", cxgrpbxDialogPadrao);
    cxbtnImprimir->setObjectName("cxbtnImprimir");
    connect(cxbtnImprimir, &QPushButton::clicked, this, GuardedSlot([this] { cxbtnImprimirClick(); }));
    rodape->addWidget(cxbtnImprimir);
    Corpo()->addLayout(rodape);
}

void TfrmValidacao::FormShow()
{
    TfrmDialogPadrao::FormShow();
    // Bound at each show, not in the constructor, so the grid reflects the findings as they stand
    // at that moment.
    cxgrdValidacao->Configurar(&m_avisos, {{"CAMPO", "Campo"}, {"DESCRICAO", QString::fromUtf8("Descrição")}},
                               "CATEGORIA", "SOLUCAO");
    cxgrdValidacao->expandAll();
    // A closed dataset is reported as 0 findings without asking it for a record count.
    lblRodape->setText(QString::number(m_avisos.Active() ? m_avisos.RecordCount() : 0));
    if (m_avisos.Active() && !m_avisos.IsEmpty()) {
        m_avisos.First();
        // The first finding is the first data row under the first group.
        const QModelIndex grupo = cxgrdValidacao->Modelo()->index(0, 0);
        const QModelIndex primeiro = cxgrdValidacao->Modelo()->index(0, 0, grupo);
        // The group header takes the selection when it has no row under it.
        cxgrdValidacao->setCurrentIndex(primeiro.isValid() ? primeiro : grupo);
    }
}

void TfrmValidacao::Imprimir(QTextDocument& aDocumento) const
{
    aDocumento.setHtml(cxgrdValidacao->Html(QString(), 3));
}

void TfrmValidacao::cxbtnImprimirClick()
{
    // The document is local, so the preview has to be finished with it before this method returns.
    QTextDocument documento;
    Imprimir(documento);
    ExibirPreviaImpressao(this, documento, windowTitle(), "frmPreviaValidacao");
}
