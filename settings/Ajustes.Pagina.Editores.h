#pragma once
// The editors of the settings pages: each one shows and edits one column of one of the store's
// datasets. Plain editors go through the binder; the check lists, option groups, pop-ups and
// images follow their dataset through a data source of the window.
#include "host/forms/Popup.h"
#include <QGroupBox>
#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class TBinder;
class TDataSet;
class TField;

// One value of a choice list and its text.
struct TEscolha {
    QVariant valor;
    QString texto;
};
using TEscolhas = std::vector<TEscolha>;

// An editor placed on a page: where it is, what it edits.
struct TEditorPagina {
    QString pagina;  // the navigation page's caption
    QString legenda;
    TDataSet* dataSet = nullptr;
    QString campo;
    QPointer<QWidget> editor;
};

// Runs fn whenever the dataset's content, row, field values or state change; the data source
// is a child of owner.
void SeguirDataSet(QObject* owner, TDataSet& ds, std::function<void()> fn);

// A check list storing the ticked items as a bit set in an integer column (first item, lowest bit).
class TListaChecagem : public QListWidget {
    Q_OBJECT
public:
    TListaChecagem(TDataSet& ds, const QString& campo, const QStringList& itens, QWidget* parent = nullptr);
    int Valor() const;
    // Ticks or clears item i as the user does (the value reaches the field at once).
    void Marcar(int i, bool marcado);

private:
    void mostrar();
    void gravar();
    TDataSet& m_ds;
    QString m_campo;
    bool m_mostrando = false;
};

// Radio buttons over a column; a choice is written and posted at once. A digit typed while the
// group has the focus chooses the option of that value; other digits change nothing.
class TGrupoOpcoes : public QGroupBox {
    Q_OBJECT
public:
    TGrupoOpcoes(const QString& titulo, TDataSet& ds, const QString& campo, const TEscolhas& opcoes,
                 QWidget* parent = nullptr);
    QVariant Valor() const;
    // Chooses the option of the value as the user does; false when there is none.
    bool Escolher(const QVariant& valor);
    QRadioButton* Botao(int i) const { return m_botoes.at(size_t(i)); }
    int Quantidade() const { return int(m_botoes.size()); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void mostrar();
    TDataSet& m_ds;
    QString m_campo;
    TEscolhas m_opcoes;
    std::vector<QRadioButton*> m_botoes;
};

// Lays out the editors of one page: a caption and an editor per row of the current form. Every
// editor is registered with its page, caption, dataset and column.
class TConstrutorPagina {
public:
    TConstrutorPagina(TBinder& binder, std::vector<TEditorPagina>& registro, QWidget* janela)
        : m_binder(binder), m_registro(registro), m_janela(janela) {}

    // The page (navigation caption) the next editors belong to.
    void Pagina(const QString& pagina) { m_pagina = pagina; }
    // A group box with its own form in the container's layout; the next editors go there.
    QGroupBox* Grupo(QWidget* container, const QString& titulo);
    // The next editors go to this form.
    void Form(QFormLayout* form) { m_form = form; }
    QFormLayout* FormAtual() const { return m_form; }

    QLineEdit* Texto(const QString& legenda, TDataSet& ds, const QString& campo, const QString& formato = {});
    QLineEdit* Senha(const QString& legenda, TDataSet& ds, const QString& campo);
    QSpinBox* Inteiro(const QString& legenda, TDataSet& ds, const QString& campo, int minimo = 0,
                      int maximo = 999999999);
    QDoubleSpinBox* Decimal(const QString& legenda, TDataSet& ds, const QString& campo, int casas = 2);
    QPlainTextEdit* Memo(const QString& legenda, TDataSet& ds, const QString& campo);
    QComboBox* Lista(const QString& legenda, TDataSet& ds, const QString& campo, const TEscolhas& escolhas);
    QComboBox* SimNao(const QString& legenda, TDataSet& ds, const QString& campo);
    QLabel* Rotulo(const QString& legenda, TDataSet& ds, const QString& campo);
    TListaChecagem* Checagem(const QString& legenda, TDataSet& ds, const QString& campo, const QStringList& itens);
    TGrupoOpcoes* Opcoes(const QString& legenda, TDataSet& ds, const QString& campo, const TEscolhas& escolhas);
    // A pop-up list: the chosen entry's first value goes to the code column, its second to the
    // text column (through texto when given), and depois runs after them.
    TListaPopup* Popup(const QString& legenda, TDataSet& ds, const QString& campoCodigo,
                       const QString& campoTexto, TFonteLista fonte,
                       std::function<void(TDataSet&, const QVariantList&)> depois = {},
                       std::function<QString(const QVariantList&)> texto = {});
    // Any other widget as a row of the form, registered on the column.
    void Linha(const QString& legenda, QWidget* editor, TDataSet* ds = nullptr, const QString& campo = {});

    // The editor of a column, bound or followed.
    static QString NomeEditor(const TDataSet& ds, const QString& campo);

private:
    void adicionar(const QString& legenda, QWidget* editor, TDataSet* ds, const QString& campo);

    TBinder& m_binder;
    std::vector<TEditorPagina>& m_registro;
    QWidget* m_janela;
    QString m_pagina;
    QFormLayout* m_form = nullptr;
};

// Puts the row into edit when it is browsing (what every command of the window does first).
void EditarLinha(TDataSet& ds);
