#pragma once
#include <QDialog>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The base modal dialog: a title label, a group box holding the dialog's editors and the
// OK / Cancelar buttons. OK closes with the OK result (1), Cancelar with Cancel (2). Derived
// dialogs override FormShow and FormKeyPress and call the base first. Keys typed anywhere in
// the dialog reach FormKeyPress before the focused control (the form's key preview).
class TfrmDialogPadrao : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDialogPadrao(QWidget* parent = nullptr);

    QLabel* lblTituloPadrao;
    QGroupBox* cxgrpbxDialogPadrao;
    QPushButton* cxbtnOK;
    QPushButton* cxbtnCancelar;
    // The group box's layout, where derived dialogs put their editors.
    QVBoxLayout* Corpo() const { return m_corpo; }

    void SetTitulo(const QString& titulo);

    virtual void cxbtnOKClick();
    virtual void cxbtnCancelarClick();
    void reject() override;
    virtual void FormShow() {}
    // True when the key was handled and must not reach the focused control.
    virtual bool FormKeyPress(QKeyEvent* e) { return false; }

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void instalarFiltro();
    QVBoxLayout* m_corpo;
};
