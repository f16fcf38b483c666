/*
 * Builds the editors, value lists and warning that the voiding dialogs have in common, so ranges
 * and texts are the same in each of them.
 */
#include "nfe/events/Nfe.Inutiliza.Telas.h"
#include "host/forms/Grade.h"
#include "host/forms/Repositorio.h"
#include "host/util/Dialogs.h"
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextCursor>

namespace InutilizaTelas {

QSpinBox* EditorNumero(QWidget* pai, const QString& nome)
{
    auto* e = new QSpinBox(pai);
    e->setObjectName(nome);
    e->setRange(0, 999999999);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return e;
}

QSpinBox* EditorSerie(QWidget* pai)
{
    auto* e = new QSpinBox(pai);
    e->setObjectName("cxspndtSerie");
    e->setRange(1, 999);
    e->setValue(1);
    return e;
}

const TItemRepositorio& Modelos()
{
    // Built on the first call and kept for the life of the process, so callers may hold on to the
    // reference or its address.
    static const TItemRepositorio item("cxdtrpstryModeloInutilizacao", {{55, "NF-e", -1}, {65, "NFC-e", -1}});
    return item;
}

const TItemRepositorio& StatusRetorno()
{
    static const TItemRepositorio item("cxdtrpstryStatusInutilizacao",
                                       {{1, "Homologada", 6}, {0, QString::fromUtf8("Não homologada"), 7}});
    return item;
}

void LimitarTexto(QPlainTextEdit* editor, int limite)
{
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [editor, limite] {
        const QString t = editor->toPlainText();
        if (t.size() <= limite)
            return;
        // Replacing the text sends the cursor back to the start, so its position is saved first
        // and then restored, cut down to the limit if the removed tail contained it.
        const int pos = editor->textCursor().position();
        // Without the block, setPlainText would emit textChanged and enter this handler again.
        QSignalBlocker bloqueio(editor);
        editor->setPlainText(t.left(limite));
        QTextCursor c = editor->textCursor();
        c.setPosition(qMin(pos, limite));
        editor->setTextCursor(c);
    });
}

void Avisar(const QString& texto, QWidget* foco)
{
    Util::MensagemDlg(texto, Util::mtWarning, {Util::mbOK}, 0);
    if (foco)
        foco->setFocus();
}

} // namespace InutilizaTelas
