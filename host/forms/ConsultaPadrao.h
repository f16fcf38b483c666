#pragma once
#include "host/data/ClientDataSet.h"
#include "host/data/DataSource.h"
#include "host/forms/Grade.h"
#include "host/forms/FormularioMdi.h"
#include <memory>

class DbSession;
class QAction;
class QComboBox;
class QSplitter;
class QTabWidget;
class QToolBar;

// The base list window (an MDI child): search pages, the company look-up (-1 "Todas"), the
// grid dbtvConsulta over dtsrcConsulta, the bar with Pesquisar / Novo / Alterar / Imprimir and
// a side list of picked rows. Derived windows fill the search in actnPesquisarExecute and
// call the base step first.
//
// The side list: AdicionarCampoLista registers the listing's fields it carries (the key field,
// whether the side grid shows it, a footer count or sum); IniciarLista builds it (rows already
// there stay). Adding copies the grid's selected rows (or the focused row), skipping keys
// already present; rows survive new searches. RetornaItensLista joins the keys with ",".
// AtualizarItensSelecionadosConsulta marks the listing's in-memory ITEM_EM_LISTA 'S'/'N'.
class TfrmConsultaPadrao : public TFormularioMdi {
    Q_OBJECT
public:
    explicit TfrmConsultaPadrao(QWidget* parent = nullptr);
    ~TfrmConsultaPadrao() override;

    QTabWidget* pgcntrlPesquisa;
    QComboBox* lcmbbxEmpresa;
    TGrade* dbtvConsulta;
    TDataSource* dtsrcConsulta;
    QToolBar* brConsulta;
    QAction* actnPesquisar;
    QAction* actnNovo;
    QAction* actnAlterar;
    QAction* actnImprimir;
    QAction* actnFechar;
    // Side list.
    TClientDataSet* clntdtstLista;
    TDataSource* dtsrcLista;
    TGrade* grdLista;
    QAction* actnAdicionarLista;
    QAction* actnRemoverLista;
    QAction* actnLimparLista;

    // Fills the company look-up from EMPRESA; with "Todas" (-1) first when asked.
    void CarregarEmpresas(DbSession& db, bool comTodas, int selecionada);
    int EmpresaSelecionada() const;

    QAction* NovaAcao(const QString& nome, const QString& texto, std::function<void()> fn,
                      const QKeySequence& atalho = {}, int tag = 0, bool naBarra = true);

    // Side list.
    void AdicionarCampoLista(const QString& campo, bool chave, bool exibir, TTipoRodape rodape = trNenhum);
    void IniciarLista();
    QString RetornaItensLista() const;
    void AtualizarItensSelecionadosConsulta();
    void AdicionarSelecionadosLista();
    void RemoverItemLista();
    void LimparLista();
    bool ListaVisivel() const;
    void SetListaVisivel(bool v);

    virtual void actnPesquisarExecute();
    virtual void actnNovoExecute() {}
    virtual void actnAlterarExecute() {}
    virtual void actnImprimirExecute() { ImprimirListagem(); }
    // Called on every change of the listing (derived: base first).
    virtual void dtsrcConsultaDataChange(TField* field) { AtualizarAcoes(); }
    void AtualizarAcoes() override;
    // The grid's double click (and the side list's): opens the row.
    virtual void AcaoDuploClique() { actnAlterar->trigger(); }

    // Listing title for the print ("Listagem" by default).
    QString TituloListagem;
    void ImprimirListagem();

protected:

private:
    struct CampoLista { QString campo; bool chave; bool exibir; TTipoRodape rodape; };
    QString campoChave() const;
    std::unique_ptr<TClientDataSet> m_lista;
    std::vector<CampoLista> m_camposLista;
    QSplitter* m_divisor;
};
