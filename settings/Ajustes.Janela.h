#pragma once
// The settings window: a company selector and a navigation bar on the left, one page per
// settings area on the right, "F5 - Salvar" / "Esc - Cancelar" at the bottom. Every editor edits
// a column of the store's datasets; the window adds navigation, the company switch and the
// commands behind its buttons.
#include "host/forms/Grade.h"
#include "settings/Ajustes.Pagina.Editores.h"
#include <QDialog>
#include <QMap>
#include <QString>
#include <vector>

class QAction;
class QComboBox;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TAjustes;
class TBinder;
class TClientDataSet;
class TDataSet;
class TdtmdlAjustes;

class TfrmAjustes : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAjustes(TAjustes& aControlador, QWidget* parent = nullptr);
    ~TfrmAjustes() override;

    // ---- navigation -----------------------------------------------------------------------
    // Chooses a navigation item as a click does ("Geral", "NF-e", "Plano de Backup", ...).
    void SelecionarLink(const QString& aItem);
    QString PaginaAtual() const;
    int HelpContext() const { return FHelpContext; }
    QWidget* Pagina(const QString& aCaption) const;
    QTreeWidget* Navegacao() const { return nvbrAjustes; }
    QTabWidget* Paginas() const { return pgcntrlAjustes; }

    // ---- editors -----------------------------------------------------------------------
    QWidget* Editor(const TDataSet& aDataSet, const QString& aCampo) const;
    const std::vector<TEditorPagina>& Editores() const { return FEditores; }
    TBinder& Binder() const { return *FBinder; }
    QComboBox* SeletorEmpresa() const { return cxlkpcmbbxEmpresa; }

    // ---- commands (the buttons run these) ----------------------------------------------
    // The selector's value changed to the company: saves (asking) and opens it.
    void TrocarEmpresa(int aCodEmpresa);
    void AdicionarEmpresa();
    void Salvar();
    void ConsultarCep(TDataSet& aDataSet, bool aComComplemento);
    void MarcarPermissoes(bool aPermitir);
    void Sincronizar();
    void SelecionarCertificado();
    // An image file into the blob column (and its bare file name into the name column, if any).
    void SelecionarImagem(TDataSet& aDataSet, const QString& aCampoNome, const QString& aCampoImagem);
    void RemoverImagem(TDataSet& aDataSet, const QString& aCampoNome, const QString& aCampoImagem);
    // "Alterar", "Duplicar", "Excluir", "Exportar", "Importar", "Incluir", or "Nome" (the button
    // on the name column), on the label or booklet layouts.
    void ComandoLayout(bool aEtiqueta, const QString& aComando);
    QPushButton* Botao(const QString& aNome) const { return FBotoes.value(aNome); }

    QAction* actnSalvar;
    QAction* actnCancelar;
    // The last navigation item chosen (the backup plan and the search page are not kept).
    QString FLink;
    // Where the station keeps its PKCS#12 certificates.
    QString PastaCertificados;
    // The credit bureau's sign-up page for companies.
    QString EnderecoCadastroSerasa = QStringLiteral("https://www.serasaexperian.com.br/");

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct RLink {
        QString item, pagina;
        int helpContext = 0;
        QWidget* foco = nullptr;
    };

    void FormShow();
    void criarPaginas();
    QWidget* novaPagina(const QString& aCaption, int aHelpContext = 0);
    QTabWidget* abas(QWidget* aPagina);
    // A form in the container's layout; the next editors go there.
    void form(QWidget* aContainer);
    QWidget* aba(QTabWidget* aAbas, const QString& aCaption);
    QPushButton* botao(QWidget* aPai, const QString& aNome, const QString& aTexto, std::function<void()> fn);
    TGrade* grade(QWidget* aPai, TDataSet& aDataSet, const std::vector<TColunaGrade>& aColunas);
    void paginaGeral();
    void paginaFaturamento();
    void paginaPreco();
    void paginaPDV();
    void paginaFinanceiro();
    void paginaNFe();
    void paginaSped();
    void paginaLayouts(bool aEtiqueta);
    void paginaFarmacia();
    void paginaEmail();
    void paginaPosVendaCredito();
    void paginaImpressoras();
    void criarNavegacao();
    void mostrarPagina(const QString& aPagina);
    void atualizarEstados();
    void preencherTabelasPreco();
    void posicionarSeletor(int aCodEmpresa);
    void instalarFiltro(QWidget* w);

    TAjustes& FControlador;
    TdtmdlAjustes& FStore;
    TBinder* FBinder;
    TConstrutorPagina* FC;
    std::vector<TEditorPagina> FEditores;
    QMap<QString, RLink> FLinks;  // by navigation item
    int FHelpContext = 0;
    bool FSeletorLigado = true;   // the selector's change handler
    bool FMostrada = false;

    QComboBox* cxlkpcmbbxEmpresa;
    QTreeWidget* nvbrAjustes;
    QTabWidget* pgcntrlAjustes;
    QMap<QString, QWidget*> FPaginas;
    QMap<QString, QPushButton*> FBotoes;  // by objectName
    TGrade* FGradeEtiqueta = nullptr;
    TGrade* FGradeCarne = nullptr;
    QComboBox* FTabelaPadrao = nullptr;
    QComboBox* FTabelaGrade = nullptr;
    QWidget* FUltimaNF = nullptr;
    QComboBox* FImpressoras = nullptr;
};
