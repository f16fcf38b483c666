#pragma once
#include "host/data/DataSource.h"
#include "host/forms/DialogoPadrao.h"

class QLabel;
class QProgressBar;
class QTimer;
class TdtmdlNFe;

// Waits for the station that serves the request queue: polls the queue view until the NF-e
// has left it (closes with OK) or the user gives up (Cancel, the request stays queued).
class TfrmAguardaEnvio : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmAguardaEnvio(TdtmdlNFe& aEngine, QWidget* parent = nullptr);

    int CodMovimento() const { return FCodMovimento; }
    void SetCodMovimento(int aCodMovimento) { FCodMovimento = aCodMovimento; }

    // One poll of the queue.
    void Executar();

    QProgressBar* anmtProgresso;
    QLabel* cxlblMsgProcesso;
    QLabel* cxlblMensagem;
    QLabel* imgNfe;
    QLabel* imgServidor;
    TDataSource dtsrcListaEnvio;
    QTimer* tmrTempo;

    void FormShow() override;
    void done(int r) override;

private:
    void tmrTempoTimer();

    TdtmdlNFe& FEngine;
    int FCodMovimento = 0;
};
