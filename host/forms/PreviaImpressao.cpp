/*
 * Shows a text document in Qt's preview dialog, which asks for its pages through a signal.
 */
#include "host/forms/PreviaImpressao.h"
#include "host/util/Dialogs.h"
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

void ExibirPreviaImpressao(QWidget* aPai, QTextDocument& aDocumento, const QString& aTitulo, const QString& aNome)
{
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setPageSize(QPageSize(QPageSize::Letter));
    QPrintPreviewDialog previa(&impressora, aPai);
    previa.setObjectName(aNome);
    previa.setWindowTitle(aTitulo);
    // The signal comes again when the page setup changes, so the document is laid out anew for the
    // printer passed in.
    QObject::connect(&previa, &QPrintPreviewDialog::paintRequested, &previa,
                     [&aDocumento](QPrinter* p) { aDocumento.print(p); });
    Util::ExibirModal(previa);
}
