/*
 * Collects the range, series, reception time and protocol of a voiding that SEFAZ already
 * homologated elsewhere. The constructor builds the editors inside the base dialog's group box,
 * and OK hands over to the base class only when a time and a protocol are present. An empty time
 * is represented by the editor's minimum, a convention shared by the constructor, DhRecebimento
 * and the OK check, so the three must change together.
 */
#include "nfe/events/Nfe.Inutiliza.GerarXml.h"
#include "nfe/events/Nfe.Inutiliza.Telas.h"
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>

namespace {
// The editor's minimum stands for "empty" and is shown blank.
const QDateTime kVazio(QDate(1900, 1, 1), QTime(0, 0));
}

TfrmNfeInutilizacaoGerarXml::TfrmNfeInutilizacaoGerarXml(QWidget* parent) : TfrmDialogPadrao(parent)
{
    setObjectName("frmNfeInutilizacaoGerarXml");
    SetTitulo("Inutilização - Gerar Xml ");

    auto* campos = new QFormLayout();
    cxspndtNumeroInicio = InutilizaTelas::EditorNumero(cxgrpbxDialogPadrao, "cxspndtNumeroInicio");
    cxspndtNumeroFinal = InutilizaTelas::EditorNumero(cxgrpbxDialogPadrao, "cxspndtNumeroFinal");
    cxspndtSerie = InutilizaTelas::EditorSerie(cxgrpbxDialogPadrao);
    cxdtdtDhRecebimento = new QDateTimeEdit(cxgrpbxDialogPadrao);
    cxdtdtDhRecebimento->setObjectName("cxdtdtDhRecebimento");
    cxdtdtDhRecebimento->setCalendarPopup(true);
    cxdtdtDhRecebimento->setDisplayFormat("dd/MM/yyyy HH:mm:ss");
    // Minimum, special text and start value work as a set: a QDateTimeEdit standing at its minimum
    // shows the special text instead of 01/01/1900 00:00:00. The text is a space because Qt treats
    // an empty one as no special text.
    cxdtdtDhRecebimento->setMinimumDateTime(kVazio);
    cxdtdtDhRecebimento->setSpecialValueText(" ");
    cxdtdtDhRecebimento->setDateTime(kVazio);
    cxtxtdtProtocolo = new QLineEdit(cxgrpbxDialogPadrao);
    cxtxtdtProtocolo->setObjectName("cxtxtdtProtocolo");
    // SEFAZ's protocol numbers are 15 digits.
    cxtxtdtProtocolo->setMaxLength(15);
    cxtxtdtProtocolo->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,15}"), cxtxtdtProtocolo));
    campos->addRow("Número Início", cxspndtNumeroInicio);
    campos->addRow("Número Final", cxspndtNumeroFinal);
    campos->addRow("Série", cxspndtSerie);
    campos->addRow("Data/Hora Recebimento", cxdtdtDhRecebimento);
    campos->addRow("Nº Protocolo", cxtxtdtProtocolo);
    Corpo()->addLayout(campos);
}

QDateTime TfrmNfeInutilizacaoGerarXml::DhRecebimento() const
{
    // One second past the minimum already counts as typed; the minimum itself comes back as an
    // invalid QDateTime, which the OK check tests with isValid.
    const QDateTime v = cxdtdtDhRecebimento->dateTime();
    return v <= kVazio ? QDateTime() : v;
}

void TfrmNfeInutilizacaoGerarXml::FormShow()
{
    TfrmDialogPadrao::FormShow();
    cxspndtNumeroInicio->setFocus();
}

void TfrmNfeInutilizacaoGerarXml::cxbtnOKClick()
{
    // The answer is recorded as homologated: it must carry when and under which protocol.
    if (!DhRecebimento().isValid())
        return InutilizaTelas::Avisar("Informe a data e a hora de recebimento da inutilização.", cxdtdtDhRecebimento);
    if (cxtxtdtProtocolo->text().trimmed().isEmpty())
        return InutilizaTelas::Avisar("Informe o número do protocolo da inutilização.", cxtxtdtProtocolo);
    TfrmDialogPadrao::cxbtnOKClick();
}
