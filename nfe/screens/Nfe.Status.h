#pragma once
#include <QWidget>

class QGroupBox;
class QLabel;

// The transmission status window: a borderless box in front of the main window whose caption
// shows the step the NF-e component is in. A click hides it.
class TfrmStatusNfe : public QWidget {
    Q_OBJECT
public:
    explicit TfrmStatusNfe(QWidget* parent = nullptr);

    // The component's status by its ordinal: 0 hides the window, 1 to 9 set the caption,
    // other values change nothing; pending paint events are processed in every case.
    void ExibirStatus(int aStatus);

    QGroupBox* cxgrpbxStatus;
    QLabel* imgStatus;
    QLabel* imgAguarde;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void FormDblClick();
};
