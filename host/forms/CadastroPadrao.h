#pragma once
#include "host/data/DataSource.h"
#include <QList>
#include <QPointer>
#include "host/forms/FormularioMdi.h"

class QAction;
class QToolBar;
class QVBoxLayout;
class TBinder;
class TClientDataSet;

// The base editing window (an MDI child) over an editing data module: the header's data source
// dtsrcCadastro, a list of further data sources saved, cancelled and checked with it, and the
// New / Save / Cancel / Delete actions. Save applies the header and the listed datasets in one
// database transaction (all or nothing). Every action with tag 1 has its permission flag set
// from the logged-in user's rights when the window is shown through ExibirFormularioMDI.
// Actions are recomputed on every change of any of the data sources.
class TfrmCadastroPadrao : public TFormularioMdi {
    Q_OBJECT
public:
    explicit TfrmCadastroPadrao(QWidget* parent = nullptr);
    ~TfrmCadastroPadrao() override;

    TDataSource* dtsrcCadastro;
    TBinder* Binder;
    QToolBar* brCadastro;
    QAction* actnNovo;
    QAction* actnSalvar;
    QAction* actnCancelar;
    QAction* actnExcluir;
    QAction* actnFechar;
    // Where derived windows put their editors.
    QVBoxLayout* Corpo() const { return m_corpo; }

    // The further data sources, in the order they are saved after the header.
    void AdicionarDataSource(TDataSource* fonte);
    QList<TDataSource*> DataSources() const;

    // A screen action: owned by the window (its shortcut belongs to this MDI child), run in
    // the guard, and on the bar when asked.
    QAction* NovaAcao(const QString& nome, const QString& texto, std::function<void()> fn,
                      const QKeySequence& atalho = {}, int tag = 0, bool naBarra = false);

    // Overridable handlers; the base steps are the protected Novo/Salvar/Cancelar/Excluir.
    virtual void actnNovoExecute() { Novo(); }
    virtual void actnSalvarExecute() { Salvar(); }
    virtual void actnCancelarExecute() { Cancelar(); }
    virtual void actnExcluirExecute() { Excluir(); }
    // Called on every data change of the header or a listed source (derived: base first).
    virtual void dtsrcCadastroDataChange(TField* field) { AtualizarAcoes(); }
    // Enables the base actions from the datasets' state.
    void AtualizarAcoes() override;

    // Pending changes in the header or any listed dataset.
    bool Modificado() const;

protected:
    void Novo();
    void Salvar();
    void Cancelar();
    void Excluir();
    void closeEvent(QCloseEvent* e) override;

private:
    std::vector<TDataSet*> dataSets() const;
    void conectar(TDataSource* fonte);
    QList<QPointer<TDataSource>> m_fontes;
    QVBoxLayout* m_corpo;
};
