/*
 * Puts eight toolbar actions in front of one dataset at a time. A click runs the matching dataset
 * call, and the dataset's notifications come back through the listener methods to Atualizar, which
 * works out the enabled buttons again from the dataset's state. The bar does not own the dataset:
 * it registers as a listener on binding and lets go of the pointer when told that the dataset is
 * being destroyed.
 */
#include "host/forms/Navegador.h"
#include <QCoreApplication>
#include "host/forms/Guard.h"
#include "host/forms/Repositorio.h"
#include <QAction>

TNavegador::TNavegador(QWidget* parent, bool comEdicao) : QToolBar(parent)
{
    setObjectName("navegador");
    struct Def { const char* nome; const char* texto; std::function<void(TDataSet&)> fn; };
    // The order must match the Botao enum and dicas, since one index serves all three: 5 is
    // nbExcluir, the Delete call and the tip "Excluir".
    const Def defs[] = {
        {"nbPrimeiro", "|◀", [](TDataSet& d) { d.First(); }},
        {"nbAnterior", "◀", [](TDataSet& d) { d.Prior(); }},
        {"nbProximo", "▶", [](TDataSet& d) { d.Next(); }},
        {"nbUltimo", "▶|", [](TDataSet& d) { d.Last(); }},
        {"nbInserir", "+", [](TDataSet& d) { d.Append(); }},
        {"nbExcluir", "−", [](TDataSet& d) {
             if (ConfirmarExclusao())
                 d.Delete();
         }},
        {"nbGravar", "✓", [](TDataSet& d) { d.Post(); }},
        {"nbCancelar", "✗", [](TDataSet& d) { d.Cancel(); }},
    };
    static const char* dicas[] = {"Primeiro", "Anterior", "Próximo", "Último", "Inserir", "Excluir", "Gravar", "Cancelar"};
    for (int i = 0; i < 8; ++i) {
        // Copied because defs is gone when the action fires; the dataset is looked up at the
        // click, so rebinding needs no new actions.
        auto fn = defs[i].fn;
        m_acoes[i] = CriarAcao(this, defs[i].nome, defs[i].texto, [this, fn] {
            if (m_dataSet)
                fn(*m_dataSet);
        });
        m_acoes[i]->setToolTip(dicas[i]);
        // Without comEdicao, indexes 4 to 7 exist but stay hidden, so Atualizar can still set
        // them.
        m_acoes[i]->setVisible(comEdicao || i < nbInserir);
        addAction(m_acoes[i]);
    }
    Atualizar();
}

TNavegador::~TNavegador()
{
    if (m_dataSet)
        m_dataSet->RemoveListener(this);
}

void TNavegador::DataSetDestroyed(TDataSet&)
{
    // Cleared first, so neither Atualizar nor the destructor touches the dying dataset.
    m_dataSet = nullptr;
    if (QCoreApplication::instance() && !QCoreApplication::closingDown())
        Atualizar();
}

void TNavegador::SetDataSet(TDataSet* ds)
{
    // Leaves the old dataset before the pointer is replaced, or it would go on notifying this bar.
    if (m_dataSet)
        m_dataSet->RemoveListener(this);
    m_dataSet = ds;
    if (m_dataSet)
        m_dataSet->AddListener(this);
    Atualizar();
}

void TNavegador::Atualizar()
{
    const bool ativo = m_dataSet && m_dataSet->Active();
    const TDataSetState st = ativo ? m_dataSet->State() : dsInactive;
    const bool navega = ativo && st == dsBrowse && !m_dataSet->IsEmpty();
    const bool editando = st == dsEdit || st == dsInsert;
    const bool podeAlterar = ativo && m_dataSet->CanModify() && !m_dataSet->ReadOnly();
    // By position: listeners hear of a move before the dataset's Bof/Eof flags are final.
    const int rec = navega ? m_dataSet->RecNo() : 0;
    // With 3 records, record 1 disables first and prior, record 3 next and last.
    const bool inicio = rec <= 1, fim = navega && rec >= m_dataSet->RecordCount();
    m_acoes[nbPrimeiro]->setEnabled(navega && !inicio);
    m_acoes[nbAnterior]->setEnabled(navega && !inicio);
    m_acoes[nbProximo]->setEnabled(navega && !fim);
    m_acoes[nbUltimo]->setEnabled(navega && !fim);
    m_acoes[nbInserir]->setEnabled(podeAlterar && st == dsBrowse);
    m_acoes[nbExcluir]->setEnabled(podeAlterar && navega);
    m_acoes[nbGravar]->setEnabled(podeAlterar && editando);
    // Cancel does not depend on podeAlterar, so an edit can be abandoned even if the dataset has
    // become read-only.
    m_acoes[nbCancelar]->setEnabled(ativo && editando);
}
