#pragma once
#include <QWidget>
#include <functional>

class QAction;
class QKeySequence;
class QToolBar;

// What the base list and editing windows share: actions owned by the window (so their
// shortcuts belong to this MDI child), run in the guard, optionally on a bar; and the first
// show running FormShow and the action update in the guard.
class TFormularioMdi : public QWidget {
    Q_OBJECT
public:
    explicit TFormularioMdi(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual void FormShow() {}
    virtual void AtualizarAcoes() {}

protected:
    QAction* criarAcao(QToolBar* barra, const QString& nome, const QString& texto, std::function<void()> fn,
                       const QKeySequence& atalho, int tag);
    void showEvent(QShowEvent* e) override;

private:
    bool m_mostrado = false;
};
