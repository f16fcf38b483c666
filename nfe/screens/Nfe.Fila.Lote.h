#pragma once
#include "host/data/DataSource.h"
#include "host/forms/DialogoPadrao.h"

class QTimer;
class TGrade;
class TItemRepositorio;
class TdtmdlNFe;

// The listed NF-e with their current request codes, re-read every 200 ms until the user
// closes the window. It shows no answers.
class TfrmAguardaEnvioLote : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmAguardaEnvioLote(TdtmdlNFe& aEngine, QWidget* parent = nullptr);

    // The request codes as the grid shows them.
    static const TItemRepositorio& ItensStatusEnvio();

    TGrade* tvLista;
    TDataSource dtsrcLista;
    QTimer* tmrUpdate;

private:
    void tmrUpdateTimer();
};
