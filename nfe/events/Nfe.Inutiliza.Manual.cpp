/*
 * Takes a typed number range, series, model and justification for a manual voiding, and lets OK
 * through only when they hold together. Each failed check warns, moves the focus to the editor
 * concerned and returns before the base class is reached, so the dialog stays open with what was
 * typed. The justification is measured with the data module's own text clean-up, while the limiter
 * attached in the constructor caps its length during typing.
 */
#include "nfe/events/Nfe.Inutiliza.Manual.h"
#include "host/forms/Repositorio.h"
#include "host/util/Dialogs.h"
#include "nfe/events/Nfe.Inutiliza.Data.h"
#include "nfe/events/Nfe.Inutiliza.Telas.h"
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSpinBox>

TfrmNfeInutilizacaoManual::TfrmNfeInutilizacaoManual(QWidget* parent) : TfrmDialogPadrao(parent)
{
    setObjectName("frmNfeInutilizacaoManual");
    SetTitulo("Inutilização de Numeração Manual");
    cxgrpbxDialogPadrao->setTitle("Inutilização de Numeração NF-e Manual");

    auto* campos = new QFormLayout();
    cxspndtNumeroInicio = InutilizaTelas::EditorNumero(cxgrpbxDialogPadrao, "cxspndtNumeroInicio");
    cxspndtNumeroFinal = InutilizaTelas::EditorNumero(cxgrpbxDialogPadrao, "cxspndtNumeroFinal");
    cxspndtSerie = InutilizaTelas::EditorSerie(cxgrpbxDialogPadrao);
    cxmgcmbxModelo = new QComboBox(cxgrpbxDialogPadrao);
    cxmgcmbxModelo->setObjectName("cxmgcmbxModelo");
    InutilizaTelas::Modelos().Preencher(cxmgcmbxModelo);
    // Selected by its value and not by its place, so NF-e remains the default if the order of the
    // model list changes.
    cxmgcmbxModelo->setCurrentIndex(cxmgcmbxModelo->findData(55));
    cxmJustificativa = new QPlainTextEdit(cxgrpbxDialogPadrao);
    cxmJustificativa->setObjectName("cxmJustificativa");
    // With 27 characters the default text already passes the minimum of 15, so it can be accepted
    // as it stands.
    cxmJustificativa->setPlainText(QString::fromUtf8("Falha de técnica de sistema"));
    InutilizaTelas::LimitarTexto(cxmJustificativa, InutilizaTelas::cTamanhoMaximoJustificativa);
    campos->addRow("Número Início", cxspndtNumeroInicio);
    campos->addRow("Número Final", cxspndtNumeroFinal);
    campos->addRow("Série", cxspndtSerie);
    campos->addRow("Tipo", cxmgcmbxModelo);
    campos->addRow("Justificativa", cxmJustificativa);
    Corpo()->addLayout(campos);
}

int TfrmNfeInutilizacaoManual::Modelo() const
{
    return cxmgcmbxModelo->currentData().toInt();
}

void TfrmNfeInutilizacaoManual::FormShow()
{
    TfrmDialogPadrao::FormShow();
    cxspndtNumeroInicio->setFocus();
}

void TfrmNfeInutilizacaoManual::cxbtnOKClick()
{
    const int inicio = cxspndtNumeroInicio->value();
    const int fim = cxspndtNumeroFinal->value();
    if (inicio == 0)
        return InutilizaTelas::Avisar("Informe o número da NF-e inicial a ser inutilizada.", cxspndtNumeroInicio);
    if (fim == 0)
        return InutilizaTelas::Avisar("Informe o número da NF-e final a ser inutilizada.", cxspndtNumeroFinal);
    // Equal ends are allowed: 120 to 120 is a range of a single number. Zeros were refused above,
    // so both ends are typed numbers by now.
    if (inicio > fim)
        return InutilizaTelas::Avisar("O número inicial não pode ser maior que o número final.", cxspndtNumeroFinal);
    // Counted as SEFAZ will see it (line breaks as blanks, no blanks at the ends), so a text
    // that passes here is not refused after the dialog has closed.
    if (TdtmdlNfeInutiliza::TextoSefaz(cxmJustificativa->toPlainText()).size()
        < InutilizaTelas::cTamanhoMinimoJustificativa)
        return InutilizaTelas::Avisar("Informe a justificativa de inutilização com pelo menos 15 caracteres.",
                                      cxmJustificativa);
    TfrmDialogPadrao::cxbtnOKClick();
}
