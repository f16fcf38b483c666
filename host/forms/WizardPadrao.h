#pragma once
#include <QDialog>

class QLabel;
class QPushButton;
class QStackedWidget;

// The base wizard: pages shown one at a time with Voltar / Avançar / Finalizar. A derived
// wizard refuses to leave a page by raising in PodeAvancar (the guard shows why; a silent
// abort stays quiet) and does its work in Finalizar, which closes with OK when it returns.
class TfrmWizardPadrao : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWizardPadrao(QWidget* parent = nullptr);

    QLabel* lblTituloPagina;
    QStackedWidget* pgcntrlWizard;
    QPushButton* cxbtnVoltar;
    QPushButton* cxbtnAvancar;
    QPushButton* cxbtnFinalizar;
    QPushButton* cxbtnCancelar;

    int AdicionarPagina(QWidget* pagina, const QString& titulo);
    int PaginaAtual() const;
    void IrPara(int pagina);

    virtual void PodeAvancar(int pagina) {}
    virtual void PaginaMostrada(int pagina) {}
    virtual void Finalizar() {}

    void Voltar();
    void Avancar();

private:
    void atualizarBotoes();
};
