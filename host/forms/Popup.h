#pragma once
#include <QStringList>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <vector>

class DbSession;
class QFrame;
class QLineEdit;
class QStandardItemModel;
class QTableView;
class QToolButton;

// Rows of a pop-up list for a search text: each row's values in the list's fixed positions
// (code first, description second).
struct TFonteLista {
    QStringList Titulos;
    std::function<std::vector<QVariantList>(const QString& filtro)> Buscar;
};

// The pop-up list editor: a text with a button that opens a list with a search box; the
// chosen row goes to OnEditValues (the user picked it) and OnSetValues (any choice, also set
// from code) as its array of values. OnPesquise may change the search text or the source
// before a search. The editor shows the description (position 1).
class TListaPopup : public QWidget {
    Q_OBJECT
public:
    explicit TListaPopup(QWidget* parent = nullptr);

    void SetFonte(TFonteLista fonte);
    const TFonteLista& Fonte() const { return m_fonte; }
    void SetTexto(const QString& texto);
    QString Texto() const;
    QLineEdit* Editor() const { return m_editor; }

    // Opens the list with the text as the first search.
    void Abrir();
    // Runs the search now (the list's rows), through OnPesquise.
    std::vector<QVariantList> Pesquisar(const QString& filtro);
    // Chooses a row as the user does.
    void Escolher(const QVariantList& valores);

    std::function<void(const QVariantList& valores)> OnEditValues;
    std::function<void(const QVariantList& valores)> OnSetValues;
    std::function<void(QString& filtro)> OnPesquise;
    std::function<void()> OnExit;

signals:
    void valoresEscolhidos(const QVariantList& valores);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void preencher(const QString& filtro);
    TFonteLista m_fonte;
    QLineEdit* m_editor;
    QToolButton* m_botao;
    QFrame* m_popup = nullptr;
    QLineEdit* m_busca = nullptr;
    QTableView* m_tabela = nullptr;
    QStandardItemModel* m_modelo = nullptr;
    std::vector<QVariantList> m_linhas;
};

// The host's look-up lists, searched by code or by a part of the description (bound values).
// Value positions:
// - plPessoa: COD_PESSOA, DES_NOME, UF
// - plNaturezaEntrada / plNaturezaSaida: COD_NATUREZA, DES_NATUREZA, COD_CFOP, COD_CFOP_FORA_UF
// - plFuncionario: COD_FUNCIONARIO, DES_NOME
// - plPlanoParcelamento: COD_PLANO_PARCELAMENTO, DES_PLANO_PARCELAMENTO, TIPO_PAGAMENTO
// - plProduto: COD_PRODUTO_SERVICO, DES_PRODUTO, UNIDADE, UNIDADE_COMPRA, CODIGO, TIPO_PRODUTO,
//   VAL_VENDA, QTD_EMBALE_COMPRA, COD_BARRA, the company's purchase cost (transfer price)
// - plUnidade: UNIDADE, DES_UNIDADE
// - plFormaPagamento: COD_FORMA_PAGAMENTO, DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO
// - plTabelaPreco: COD_TABELA_PRECO, DES_TABELA_PRECO
// - plEmpresa: COD_EMPRESA, name (fantasy name, else corporate name), UF
enum TTipoPopup { plPessoa, plNaturezaEntrada, plNaturezaSaida, plFuncionario, plPlanoParcelamento,
                  plProduto, plUnidade, plFormaPagamento, plTabelaPreco, plEmpresa };

// The source of a look-up over the session; codEmpresa scopes the product's cost.
TFonteLista FontePopup(TTipoPopup tipo, DbSession& db, int codEmpresa = 0);

// A look-up over any SQL text of the same parameters: :FILTRO (the text with wildcards),
// :CODIGO (the text as a code, or -1), :TEXTO (the text as typed), :EMPRESA (codEmpresa).
TFonteLista FonteConsulta(const QStringList& titulos, const QString& sql, DbSession& db, int codEmpresa = 0);
