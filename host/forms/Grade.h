#pragma once
#include "host/data/DataSet.h"
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QTableView>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QHBoxLayout;
class QStandardItemModel;
class TItemRepositorio;

// One column of a grid over a dataset: the field, its caption and look. A column with an image
// item shows the item's picture for the value (status, yes/no) instead of the text.
struct TColunaGrade {
    QString Campo;
    QString Titulo;  // empty: the field's display label
    bool Visivel = true;
    bool Personalizavel = true;  // offered in the header's column chooser
    QString Banda;               // a hidden band hides its columns
    const TItemRepositorio* Imagens = nullptr;
    bool SomenteImagem = true;   // image columns: picture only, or picture and text
    int Largura = 0;
};

// A column with its caption (empty: the field's label); a hidden one is internal to the screen
// and not offered in the column chooser.
inline TColunaGrade ColunaGrade(const QString& aCampo, const QString& aTitulo = {}, bool aVisivel = true,
                                int aLargura = 0)
{
    TColunaGrade c;
    c.Campo = aCampo;
    c.Titulo = aTitulo;
    c.Visivel = aVisivel;
    c.Personalizavel = aVisivel;
    c.Largura = aLargura;
    return c;
}

// Footer summary under a column: none, row count or sum, formatted like the field
// (or with its own format, " ,0.00").
enum TTipoRodape { trNenhum, trContagem, trSoma };

// A read-only table model over a dataset. The rows are the dataset's rows under its filter,
// read into a snapshot without firing the dataset's scroll events; a field change refreshes
// only the current row. Row i is the dataset's RecNo i+1.
class TDataSetModel : public QAbstractTableModel, private IDataSetListener {
    Q_OBJECT
public:
    explicit TDataSetModel(TDataSet* dataSet = nullptr, QObject* parent = nullptr);
    ~TDataSetModel() override;

    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* ds);

    // Columns: all fields of the dataset unless set.
    void SetColunas(const std::vector<TColunaGrade>& colunas);
    const std::vector<TColunaGrade>& Colunas() const { return m_colunas; }
    int ColunaDoCampo(const QString& campo) const;
    TColunaGrade& Coluna(int i) { return m_colunas.at(size_t(i)); }

    // The dataset's current row as a model row (-1 when none).
    int LinhaAtual() const;
    QVariant Valor(int linha, const QString& campo) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // Re-reads every row (what a reopen or a resume of the controls does).
    void Recarregar();

signals:
    // The dataset's cursor moved (to LinhaAtual()).
    void cursorMudou(int linha);

private:
    void DataSetChanged(TDataSet&) override { Recarregar(); }
    void CurrentChanged(TDataSet&) override;
    void RecordChanged(TDataSet&, TField*) override;
    void StateChanged(TDataSet&) override;
    void DataSetDestroyed(TDataSet&) override;

    QVector<QVariant> lerLinhaAtual() const;
    QString texto(int linha, int coluna) const;
    std::vector<TField*> camposColunas() const;

    TDataSet* m_dataSet = nullptr;
    std::vector<TColunaGrade> m_colunas;
    bool m_colunasAutomaticas = true;
    std::vector<QVector<QVariant>> m_linhas;
    int m_ultimaLinha = -1;
    bool m_lendo = false;
};

// Footer bar under a grid: one cell per column, kept aligned with the header's sections.
class TRodapeGrade : public QWidget {
    Q_OBJECT
public:
    TRodapeGrade(QTableView* view, TDataSetModel* model, QWidget* parent = nullptr);
    void SetRodape(const QString& campo, TTipoRodape tipo, const QString& formato = {});
    // The footer cell's text for the field ("" when it has none).
    QString Texto(const QString& campo) const;
    void Atualizar();

private:
    struct Item { QString campo; TTipoRodape tipo; QString formato; QLabel* rotulo; };
    void posicionar();
    QTableView* m_view;
    TDataSetModel* m_model;
    std::vector<Item> m_itens;
};

// The grid of a screen: read-only rows, several selectable, the focused row and the dataset's
// cursor follow each other (moving the cursor posts a pending edit; a refused post brings the
// focus back to the dataset's row), the selection kept in the order the user made it,
// footers, a column chooser in the header menu and the cell double-click with its column.
class TGrade : public QWidget {
    Q_OBJECT
public:
    explicit TGrade(QWidget* parent = nullptr);

    QTableView* View() const { return m_view; }
    TDataSetModel* Model() const { return m_model; }
    TRodapeGrade* Rodape() const { return m_rodape; }
    void SetDataSet(TDataSet* ds) { m_model->SetDataSet(ds); }
    TDataSet* DataSet() const { return m_model->DataSet(); }
    void SetColunas(const std::vector<TColunaGrade>& colunas);

    // Column look at run time, by field.
    void SetColunaVisivel(const QString& campo, bool visivel);
    bool ColunaVisivel(const QString& campo) const;
    void SetColunaPersonalizavel(const QString& campo, bool personalizavel);
    void SetBandaVisivel(const QString& banda, bool visivel);

    // Selected rows in the order they were selected (one Shift range joins in view order).
    QList<int> LinhasSelecionadas() const { return m_ordem; }
    int QuantidadeSelecionada() const { return int(m_ordem.size()); }
    // The i-th selected row's value of the field.
    QVariant ValorSelecionado(int i, const QString& campo) const;
    int LinhaFocada() const;

    // Suspends painting and selection tracking; resumed by EndUpdate (counted).
    void BeginUpdate();
    void EndUpdate();

    // A cell hint: the text for (row, field), shown 20 px right of and below the mouse;
    // empty shows nothing.
    std::function<QString(int linha, const QString& campo)> OnDica;
    // An ellipsis button drawn in the column's cells; clicking it emits botaoCelula.
    void SetBotaoColuna(const QString& campo, bool botao);

signals:
    void celulaDuploClique(int linha, const QString& campo);
    void botaoCelula(int linha, const QString& campo);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void focoMudou(const QModelIndex& atual, const QModelIndex& anterior);
    void cursorMudou(int linha);
    void selecaoMudou();
    void menuCabecalho(const QPoint& pos);
    void aplicarVisibilidade();

    QTableView* m_view;
    TDataSetModel* m_model;
    TRodapeGrade* m_rodape;
    QList<int> m_ordem;
    QHash<QString, bool> m_bandasOcultas;
    bool m_sincronizando = false;
    int m_atualizacoes = 0;
};

// BeginUpdate for a scope; EndUpdate also when an exception unwinds.
class TAtualizacaoGrade {
public:
    explicit TAtualizacaoGrade(TGrade& g) : m_g(g) { m_g.BeginUpdate(); }
    ~TAtualizacaoGrade() { m_g.EndUpdate(); }
    TAtualizacaoGrade(const TAtualizacaoGrade&) = delete;
    TAtualizacaoGrade& operator=(const TAtualizacaoGrade&) = delete;
private:
    TGrade& m_g;
};

// A grouped, read-only view: rows grouped by a field (groups expanded), each data row
// optionally followed by a preview line spanning the columns (multi-line text, green).
// Built from the dataset's rows; selecting a data row moves the dataset's cursor.
class TGradeAgrupada : public QTreeView {
    Q_OBJECT
public:
    explicit TGradeAgrupada(QWidget* parent = nullptr);
    void Configurar(TDataSet* ds, const std::vector<TColunaGrade>& colunas,
                    const QString& campoGrupo, const QString& campoPrevia = {});
    // Re-reads the dataset.
    void Atualizar();
    QStandardItemModel* Modelo() const { return m_modelo; }
    // The grid's content as HTML (groups, rows and preview lines), for printing.
    QString Html(const QString& titulo, int maxLinhasPrevia = 3) const;

private:
    QStandardItemModel* m_modelo = nullptr;
    TDataSet* m_dataSet = nullptr;
    std::vector<TColunaGrade> m_colunas;
    QString m_campoGrupo, m_campoPrevia;
};

// The grid's content as an HTML table (visible columns, footers), for the listing print.
QString HtmlListagem(const TGrade& grade, const QString& titulo);
