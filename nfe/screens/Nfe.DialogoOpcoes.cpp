/*
 * Builds a group box with one radio button per option, using the option's position as the button
 * id, so that the checked id can be read back directly as the index.
 */
#include "nfe/screens/Nfe.DialogoOpcoes.h"
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmDialogoOpcoes::TfrmDialogoOpcoes(const QString& aNomeGrupo, const QStringList& aOpcoes, QWidget* parent)
    : TfrmDialogPadrao(parent)
{
    auto* caixa = new QGroupBox(cxgrpbxDialogPadrao);
    caixa->setObjectName(aNomeGrupo);
    auto* l = new QVBoxLayout(caixa);
    m_grupo = new QButtonGroup(this);
    for (int i = 0; i < aOpcoes.size(); ++i) {
        auto* b = new QRadioButton(aOpcoes.at(i), caixa);
        b->setObjectName(QStringLiteral("%1_%2").arg(aNomeGrupo).arg(i));
        m_grupo->addButton(b, i);
        l->addWidget(b);
        m_opcoes.push_back(b);
    }
    if (!m_opcoes.empty())
        m_opcoes.front()->setChecked(true);
    Corpo()->addWidget(caixa);
}

int TfrmDialogoOpcoes::Indice() const
{
    // checkedId is -1 when nothing is checked, as with an empty option list; qMax turns that into
    // 0.
    return qMax(0, m_grupo->checkedId());
}
