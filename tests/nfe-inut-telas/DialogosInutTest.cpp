/*
 * Checks what the manual voiding dialog and the XML generation dialog accept, without the list
 * screen. A test fills in the fields, clicks OK and looks at the dialog's result, the warning
 * shown and the field that receives the focus. A refused dialog stays open with result 0, so the
 * same window can be corrected and confirmed again.
 */
#include "tests/nfe-inut-telas/InutTelasFixture.h"

#include "nfe/events/Nfe.Inutiliza.GerarXml.h"
#include "nfe/events/Nfe.Inutiliza.Manual.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace {

// Exactly the shortest justification accepted; its first 14 characters make the longest one
// refused.
const QString k15 = "123456789012345";
const char* const kCurta = "Informe a justificativa de inutilização com pelo menos 15 caracteres.";

} // namespace

class nfe_inut_dialogos : public InutTest {};

TEST_F(nfe_inut_dialogos, ManualConfereFaixaEJustificativaNaOrdem)
{
    struct Caso {
        int inicio, fim;
        QString justificativa;
        const char* aviso;  // null: the dialog closes with OK
        const char* foco;
    };
    // The checks stop at the first failure: 0 to 0 with no justification breaks three rules but
    // gives only the warning about the first number. A range of one number, 5 to 5, is valid.
    // Breaks and blanks at the ends count for nothing and leave 14 characters, while a break
    // inside the text counts: 7 + 1 + 7 makes 15 and passes.
    const Caso casos[] = {
        {0, 0, "", "Informe o número da NF-e inicial a ser inutilizada.", "cxspndtNumeroInicio"},
        {5, 0, "", "Informe o número da NF-e final a ser inutilizada.", "cxspndtNumeroFinal"},
        {6, 5, k15, "O número inicial não pode ser maior que o número final.", "cxspndtNumeroFinal"},
        {5, 5, k15, nullptr, nullptr},
        {1, 9, k15.left(14), kCurta, "cxmJustificativa"},
        // SEFAZ takes no line breaks and no blanks at the ends: these count as what is sent.
        {1, 9, k15.left(14) + "\n", kCurta, "cxmJustificativa"},
        {1, 9, "  " + k15.left(14) + "\t", kCurta, "cxmJustificativa"},
        {1, 9, "1234567\r\n1234567", nullptr, nullptr},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(testing::Message() << k.inicio << "-" << k.fim << " [" << k.justificativa.toStdString() << "]");
        // Messages pile up over the loop, so they are cleared for the count of one below to hold
        // for this case alone.
        dialogs->clearRecords();
        TfrmNfeInutilizacaoManual d;
        d.show();
        d.cxspndtNumeroInicio->setValue(k.inicio);
        d.cxspndtNumeroFinal->setValue(k.fim);
        d.cxmJustificativa->setPlainText(k.justificativa);
        d.cxbtnOK->click();
        if (!k.aviso) {
            EXPECT_EQ(d.result(), Util::mrOk);
            EXPECT_TRUE(dialogs->messages().empty());
            continue;
        }
        // A dialog's result is 0 until it closes, so 0 means that OK was refused.
        EXPECT_EQ(d.result(), 0);
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(dialogs->messages().size(), 1u);
        EXPECT_EQ(dialogs->messages()[0].texto, QString::fromUtf8(k.aviso));
        EXPECT_EQ(dialogs->messages()[0].tipo, Util::mtWarning);
        ASSERT_NE(d.focusWidget(), nullptr);
        EXPECT_EQ(d.focusWidget()->objectName(), k.foco);
    }
}

TEST_F(nfe_inut_dialogos, ManualComecaNosPadroesELimitaAJustificativa)
{
    TfrmNfeInutilizacaoManual d;
    d.show();
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("Inutilização de Numeração Manual"));
    EXPECT_EQ(d.focusWidget(), d.cxspndtNumeroInicio);
    EXPECT_EQ(d.cxspndtSerie->value(), 1);
    EXPECT_EQ(d.cxspndtSerie->minimum(), 1);
    EXPECT_EQ(d.cxspndtSerie->maximum(), 999);
    EXPECT_EQ(d.Modelo(), 55);
    // Chosen by its text, so the order of the entries does not matter.
    d.cxmgcmbxModelo->setCurrentIndex(d.cxmgcmbxModelo->findText("NFC-e"));
    EXPECT_EQ(d.Modelo(), 65);
    EXPECT_EQ(d.cxmJustificativa->toPlainText(), QString::fromUtf8("Falha de técnica de sistema"));
    // What SEFAZ takes at most; typing stops there.
    d.cxmJustificativa->setPlainText(QString(300, 'x'));
    // The limit also cuts text set from code: of 300 characters, 255 remain.
    EXPECT_EQ(d.cxmJustificativa->toPlainText().size(), 255);
    d.cxbtnCancelar->click();
    EXPECT_EQ(d.result(), Util::mrCancel);
    EXPECT_TRUE(dialogs->messages().empty());
}

TEST_F(nfe_inut_dialogos, GerarXmlExigeDataEProtocolo)
{
    TfrmNfeInutilizacaoGerarXml d;
    d.show();
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("Inutilização - Gerar Xml "));
    EXPECT_EQ(d.focusWidget(), d.cxspndtNumeroInicio);
    // An untouched receipt time is invalid and shows as blank, not as some default date; this is
    // how the dialog can tell that it was not filled in.
    EXPECT_FALSE(d.DhRecebimento().isValid());
    EXPECT_TRUE(d.cxdtdtDhRecebimento->text().trimmed().isEmpty());

    // First only the protocol is given, then only the date, so each of the two checks is seen on
    // its own.
    d.cxtxtdtProtocolo->setText("135240000000001");
    d.cxbtnOK->click();
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(d.focusWidget(), d.cxdtdtDhRecebimento);

    const QDateTime quando(QDate(2024, 5, 2), QTime(14, 30, 5));
    d.cxdtdtDhRecebimento->setDateTime(quando);
    d.cxtxtdtProtocolo->clear();
    d.cxbtnOK->click();
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(d.focusWidget(), d.cxtxtdtProtocolo);
    EXPECT_EQ(mensagens(), (QStringList{QString::fromUtf8("Informe a data e a hora de recebimento da inutilização."),
                                        QString::fromUtf8("Informe o número do protocolo da inutilização.")}));

    d.cxtxtdtProtocolo->setText("135240000000001");
    d.cxbtnOK->click();
    EXPECT_EQ(d.result(), Util::mrOk);
    // The seconds have to survive the field: 14:30:05 comes back unchanged.
    EXPECT_EQ(d.DhRecebimento(), quando);
}
