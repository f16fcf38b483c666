/*
 * Lets the user enter an increase over a base value as an amount, a percentage or a final total,
 * and derives the other two fields from the one edited. ValorTotal (the base) and ValorAcrescimo
 * must be set before the dialog is shown, since FormShow fills the editors from them. Each edit
 * handler detaches the handlers of the fields it writes, so one edit causes one pass. The result
 * is read through RetornoAcrescimo and RetornoPorcAcrescimo.
 */
#include "nfe/screens/Nfe.Itens.Acrescimo.h"
#include "host/data/DataSet.h"
#include "host/forms/Guard.h"
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <limits>

namespace {

// QString::number ignores the editor's Brazilian locale, so what is displayed as 1.234,50 is
// converted from the text 1234.50.
Currency lerEditor(const QDoubleSpinBox* e)
{
    // Through the text, so no binary drift reaches the amounts.
    return Currency::fromString(QString::number(e->value(), 'f', e->decimals()));
}

void escreverEditor(QDoubleSpinBox* e, Currency v) { e->setValue(v.roundTo(2).toDouble()); }

QDoubleSpinBox* editor(QWidget* pai, const char* nome, double minimo, double maximo)
{
    auto* e = new QDoubleSpinBox(pai);
    e->setObjectName(nome);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    e->setGroupSeparatorShown(true);
    e->setDecimals(2);
    e->setRange(minimo, maximo);
    return e;
}

} // namespace

TfrmItensAcrescimo::TfrmItensAcrescimo(QWidget* parent) : TfrmDialogPadrao(parent)
{
    setObjectName("frmItensAcrescimo");
    SetTitulo("Desconto");
    cxgrpbxDialogPadrao->setTitle(QString::fromUtf8("Efetuar acréscimo sobre os itens"));
    const double maximo = 1e12;
    cxspndtTotal = editor(cxgrpbxDialogPadrao, "cxspndtTotal", 0, maximo);
    cxspndtDesconto = editor(cxgrpbxDialogPadrao, "cxspndtDesconto", 0, maximo);
    cxspndtPorDesconto = editor(cxgrpbxDialogPadrao, "cxspndtPorDesconto", 0, 100);
    auto* f = new QFormLayout();
    f->addRow("Total", cxspndtTotal);
    f->addRow(QString::fromUtf8("Acréscimo R$"), cxspndtDesconto);
    f->addRow("%", cxspndtPorDesconto);
    Corpo()->addLayout(f);

    cxspndtDescontoPropertiesEditValueChanged = [this] { valorAlterado(); };
    cxspndtPorDescontoPropertiesEditValueChanged = [this] { porcentagemAlterada(); };
    cxspndtTotalPropertiesEditValueChanged = [this] { totalAlterado(); };
    auto ligar = [this](QDoubleSpinBox* e, std::function<void()>& handler) {
        // The slot checks the member at each signal, so emptying it silences the editor and
        // assigning another function needs no reconnection. The captured reference must be to a
        // member, because it is used after the constructor ends.
        connect(e, &QDoubleSpinBox::valueChanged, this, GuardedSlot([&handler] {
                    if (handler)
                        handler();
                }));
    };
    ligar(cxspndtDesconto, cxspndtDescontoPropertiesEditValueChanged);
    ligar(cxspndtPorDesconto, cxspndtPorDescontoPropertiesEditValueChanged);
    ligar(cxspndtTotal, cxspndtTotalPropertiesEditValueChanged);
}

Currency TfrmItensAcrescimo::RetornoAcrescimo() const { return lerEditor(cxspndtDesconto); }
Currency TfrmItensAcrescimo::RetornoPorcAcrescimo() const { return lerEditor(cxspndtPorDesconto); }

Currency TfrmItensAcrescimo::CalcularPorcentagem(Currency aValor) const
{
    // Avoids dividing by zero; a base of zero or less gives 0 %. Otherwise 15.00 over a base of
    // 200.00 gives 7.50.
    if (ValorTotal <= Currency(0))
        return Currency(0);
    return (aValor * Currency(100) / ValorTotal).roundTo(2);
}

Currency TfrmItensAcrescimo::CalcularValor(Currency aPorcentagem) const
{
    // 7.50 % of 200.00 gives 15.00. Because both directions round to two places they are not exact
    // inverses: 1.00 over 300.00 is 0.33 %, but 0.33 % of 300.00 is 0.99.
    return (ValorTotal * aPorcentagem / Currency(100)).roundTo(2);
}

void TfrmItensAcrescimo::AtualizarTotal()
{
    escreverEditor(cxspndtTotal, lerEditor(cxspndtDesconto) + ValorTotal);
}

void TfrmItensAcrescimo::FormShow()
{
    TfrmDialogPadrao::FormShow();
    // Set up with every handler detached: the values below are consistent already.
    THandlerDetach v(cxspndtDescontoPropertiesEditValueChanged), p(cxspndtPorDescontoPropertiesEditValueChanged),
        t(cxspndtTotalPropertiesEditValueChanged);
    escreverEditor(cxspndtDesconto, ValorAcrescimo);
    escreverEditor(cxspndtPorDesconto, CalcularPorcentagem(ValorAcrescimo));
    // The total can't go below the base. The minimum is set before the value, since a higher
    // minimum from an earlier showing would push a smaller new total up.
    cxspndtTotal->setMinimum(ValorTotal.roundTo(2).toDouble());
    escreverEditor(cxspndtTotal, ValorAcrescimo + ValorTotal);
}

void TfrmItensAcrescimo::valorAlterado()
{
    // With the percentage handler attached, typing 1.00 over a base of 300.00 would set 0.33 % and
    // come back as 0.99, replacing what the user typed.
    THandlerDetach p(cxspndtPorDescontoPropertiesEditValueChanged), t(cxspndtTotalPropertiesEditValueChanged);
    escreverEditor(cxspndtPorDesconto, CalcularPorcentagem(lerEditor(cxspndtDesconto)));
    AtualizarTotal();
}

void TfrmItensAcrescimo::porcentagemAlterada()
{
    THandlerDetach v(cxspndtDescontoPropertiesEditValueChanged), t(cxspndtTotalPropertiesEditValueChanged);
    escreverEditor(cxspndtDesconto, CalcularValor(lerEditor(cxspndtPorDesconto)));
    AtualizarTotal();
}

void TfrmItensAcrescimo::totalAlterado()
{
    THandlerDetach v(cxspndtDescontoPropertiesEditValueChanged), p(cxspndtPorDescontoPropertiesEditValueChanged);
    // A total of 215.00 over a base of 200.00 gives an increase of 15.00. The difference can dip
    // below zero when the base has more than two decimals and the editor holds it rounded down,
    // hence the floor at zero.
    Currency valor = lerEditor(cxspndtTotal) - ValorTotal;
    if (valor < Currency(0))
        valor = Currency(0);
    escreverEditor(cxspndtDesconto, valor);
    // Covers the case of no increase; a positive amount replaces the zero just below.
    escreverEditor(cxspndtPorDesconto, Currency(0));
    if (valor > Currency(0))
        escreverEditor(cxspndtPorDesconto, CalcularPorcentagem(valor));
}

bool TfrmItensAcrescimo::FormKeyPress(QKeyEvent* e)
{
    if (e->text() == QLatin1String("t"))
        cxbtnOK->click();
    return TfrmDialogPadrao::FormKeyPress(e);
}
