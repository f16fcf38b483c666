#pragma once
#include "host/config/Vistro.Tipos.h"
#include "nfe/screens/Nfe.DialogoOpcoes.h"

// The status an NF-e XML obtained elsewhere proves: authorised or cancelled.
class TfrmAlterarStatusNFe : public TfrmDialogoOpcoes {
    Q_OBJECT
public:
    explicit TfrmAlterarStatusNFe(QWidget* parent = nullptr);

    TStatusNFe GetSelecionado() const;
    TStatusNFe Selecionado() const { return GetSelecionado(); }
};
