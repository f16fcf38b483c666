#pragma once
#include "host/data/Currency.h"
#include "host/forms/DialogoPadrao.h"
#include <functional>

class QDoubleSpinBox;

// A surcharge over all items, typed as a value, a percentage of the items' total or the new
// total; the three editors follow one another.
class TfrmItensAcrescimo : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmItensAcrescimo(QWidget* parent = nullptr);

    QDoubleSpinBox* cxspndtTotal;
    QDoubleSpinBox* cxspndtDesconto;     // the surcharge value
    QDoubleSpinBox* cxspndtPorDesconto;  // the surcharge percentage

    // Set by the caller before showing: the items' total without the surcharge and the
    // surcharge applied now.
    Currency ValorTotal;
    Currency ValorAcrescimo;
    // Read after OK.
    Currency RetornoAcrescimo() const;
    Currency RetornoPorcAcrescimo() const;

    void FormShow() override;
    bool FormKeyPress(QKeyEvent* e) override;

    // The editors' change handlers; each one detaches the other two while it writes them.
    std::function<void()> cxspndtDescontoPropertiesEditValueChanged;
    std::function<void()> cxspndtPorDescontoPropertiesEditValueChanged;
    std::function<void()> cxspndtTotalPropertiesEditValueChanged;

private:
    void valorAlterado();
    void porcentagemAlterada();
    void totalAlterado();
    void AtualizarTotal();
    Currency CalcularPorcentagem(Currency aValor) const;
    Currency CalcularValor(Currency aPorcentagem) const;
};
