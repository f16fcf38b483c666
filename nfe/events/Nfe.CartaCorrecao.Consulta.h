#pragma once
// The movement's correction letter: open a new one (then send it), send, export, print, and
// attach the XML of a letter sent elsewhere. Exported for the host; works on the module it is
// given.
#include "host/config/Vistro.Tipos.h"
#include "host/forms/DialogoPadrao.h"
#include <QPointer>
#include <functional>

class QAction;
class TGrade;
class TdtmdlCartaCorrecao;
class TfrmCartaCorrecaoCadastro;

class TfrmCartaCorrecaoConsulta : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmCartaCorrecaoConsulta(TdtmdlCartaCorrecao& aModulo, QWidget* parent = nullptr);

    TGrade* cxgrdCorrecao;
    QPushButton* cxbtnEnviar;
    QPushButton* cxbtnExportar;
    QPushButton* cxbtnImprimir;
    QAction* actnNovo;
    QAction* actnEnviar;
    QAction* actnExportar;
    QAction* actnImprimir;
    QAction* actnAdicionarXML;
    QPointer<TfrmCartaCorrecaoCadastro> frmCartaCorrecaoCadastro;

    // Server mode: how the request is queued (the controller queues and waits); by default the
    // module writes the request.
    std::function<void(TStatusRequisicao aRequisicao, int aCodMovimento, const QString& aJustificativa)>
        OnAdicionarRequisicao;

    void FormShow() override;
    void cxbtnOKClick() override;
    void Configurar();
    void actnNovoExecute();
    void actnEnviarExecute();
    void actnExportarExecute();
    void actnImprimirExecute();
    void actnAdicionarXMLExecute();
    void tvCorrecaoCellDblClick();

private:
    // The entry dialog on the current letter; true when it closed with OK.
    bool ExibirCadastro();
    TdtmdlCartaCorrecao& m_modulo;
};
