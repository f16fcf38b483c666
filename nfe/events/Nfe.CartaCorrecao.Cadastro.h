#pragma once
// The correction text entry: the legal notice and the text of the movement's latest letter,
// saved into the letter row on OK ("&Enviar"); the caller sends it.
#include "host/forms/DialogoPadrao.h"

class QPlainTextEdit;
class TBinder;
class TdtmdlCartaCorrecao;

class TfrmCartaCorrecaoCadastro : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmCartaCorrecaoCadastro(TdtmdlCartaCorrecao& aModulo, QWidget* parent = nullptr);

    QPlainTextEdit* cxmmAviso;
    QPlainTextEdit* cxdbmDescricao;

    void cxbtnOKClick() override;
    void cxbtnCancelarClick() override;
    void FormShow() override;
    // Esc and the title bar's close discard the text like Cancelar.
    void reject() override;

private:
    TdtmdlCartaCorrecao& m_modulo;
    TBinder* m_binder;
};
