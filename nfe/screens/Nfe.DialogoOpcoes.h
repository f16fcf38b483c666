#pragma once
#include "host/forms/DialogoPadrao.h"
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

// A base dialog whose one question is a radio group; the first option is chosen at start.
class TfrmDialogoOpcoes : public TfrmDialogPadrao {
    Q_OBJECT
public:
    TfrmDialogoOpcoes(const QString& aNomeGrupo, const QStringList& aOpcoes, QWidget* parent = nullptr);

    // The chosen option's position.
    int Indice() const;
    QRadioButton* Opcao(int i) const { return m_opcoes.at(size_t(i)); }

private:
    QButtonGroup* m_grupo;
    std::vector<QRadioButton*> m_opcoes;
};
