#pragma once
#include <QString>

class QTextDocument;
class QWidget;

// Print preview of a document on Letter paper, modal through the dialogs service (so tests
// and scripted runs answer it). aNome is the preview window's object name.
void ExibirPreviaImpressao(QWidget* aPai, QTextDocument& aDocumento, const QString& aTitulo,
                           const QString& aNome = QStringLiteral("frmPreviaListagem"));
