/*
 * Builds the editors of the settings pages and ties each to a dataset column. TConstrutorPagina
 * creates an editor, places it in the current form, records it in the registry and, for the
 * standard Qt widgets, hands it to the binder. The check list, the option group and the popup do
 * without the binder: they redraw through SeguirDataSet and write to the field themselves. Their
 * writes go through EditarLinha first, so the row is in an editing state before a field is
 * assigned.
 */
#include "settings/Ajustes.Pagina.Editores.h"
#include "host/data/DataSet.h"
#include "host/data/DataSource.h"
#include "host/data/Exceptions.h"
#include "host/data/Field.h"
#include "host/forms/FieldLink.h"
#include "host/forms/Guard.h"
#include "host/forms/Repositorio.h"
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

namespace {

// A row just being inserted counts even while the dataset still reports itself empty.
bool temLinha(const TDataSet& ds)
{
    return ds.Active() && (!ds.IsEmpty() || ds.State() == dsInsert);
}

// Looks at the column and the dataset, not at whether there is a row; the write paths therefore
// test temLinha as well.
bool podeEscrever(const TDataSet& ds, const QString& campo)
{
    const TField* f = ds.FindField(campo);
    return f && ds.Active() && !ds.ReadOnly() && ds.CanModify() && !f->ReadOnly();
}

// With no such column or no row the result is an invalid QVariant, which the callers see as 0 or
// as empty text.
QVariant valorCampo(const TDataSet& ds, const QString& campo)
{
    const TField* f = ds.FindField(campo);
    return f && temLinha(ds) ? f->Value() : QVariant();
}

} // namespace

// Runs fn once at once and again on each data or state change, so whatever fn touches has to be
// ready before the call. The source belongs to owner and the connections end with it.
void SeguirDataSet(QObject* owner, TDataSet& ds, std::function<void()> fn)
{
    auto* fonte = new TDataSource(&ds, owner);
    // Reading the rows (a model's snapshot) notifies the dataset again: one refresh at a time.
    auto ocupado = std::make_shared<bool>(false);
    // The lambda is copied into both connections, so the flag is shared through a pointer; a plain
    // captured bool would give each copy its own. Livre clears it even when fn throws, otherwise
    // the editor would stop refreshing.
    auto uma = [fn, ocupado] {
        if (*ocupado)
            return;
        *ocupado = true;
        struct Livre {
            bool& b;
            ~Livre() { b = false; }
        } livre{*ocupado};
        fn();
    };
    QObject::connect(fonte, &TDataSource::dataChanged, owner, uma);
    QObject::connect(fonte, &TDataSource::stateChanged, owner, uma);
    uma();
}

// Leaves a row already in insert or edit as it is, so changes in several editors gather in one
// pending edit.
void EditarLinha(TDataSet& ds)
{
    if (ds.State() == dsBrowse)
        ds.Edit();
}

// ---- check list ---------------------------------------------------------------------------

TListaChecagem::TListaChecagem(TDataSet& ds, const QString& campo, const QStringList& itens, QWidget* parent)
    : QListWidget(parent), m_ds(ds), m_campo(campo)
{
    for (const QString& t : itens) {
        auto* item = new QListWidgetItem(t, this);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Room for the items plus one spare row: 5 items of 18 pixels with a frame of 1 give 18 * 6 +
    // 2 = 110.
    setMaximumHeight(sizeHintForRow(0) * (int(itens.size()) + 1) + 2 * frameWidth());
    // itemChanged also fires for changes made by code, so m_mostrando keeps a redraw from being
    // written back. Marcar does not set it and is stored just like a click.
    connect(this, &QListWidget::itemChanged, this, [this] {
        if (!m_mostrando)
            Guarded([this] { gravar(); });
    });
    SeguirDataSet(this, m_ds, [this] { mostrar(); });
}

// An item's position is its bit: items 0 and 2 checked give 1 + 4 = 5. Reordering the items would
// change the meaning of stored values.
int TListaChecagem::Valor() const
{
    int bits = 0;
    for (int i = 0; i < count(); ++i)
        if (item(i)->checkState() == Qt::Checked)
            bits |= 1 << i;
    return bits;
}

void TListaChecagem::Marcar(int i, bool marcado) { item(i)->setCheckState(marcado ? Qt::Checked : Qt::Unchecked); }

void TListaChecagem::mostrar()
{
    m_mostrando = true;
    const int bits = valorCampo(m_ds, m_campo).toInt();
    for (int i = 0; i < count(); ++i)
        item(i)->setCheckState((bits >> i) & 1 ? Qt::Checked : Qt::Unchecked);
    setEnabled(podeEscrever(m_ds, m_campo));
    m_mostrando = false;
}

// Leaves the row in edit without posting, unlike TGrupoOpcoes::Escolher.
void TListaChecagem::gravar()
{
    try {
        if (!podeEscrever(m_ds, m_campo) || !temLinha(m_ds))
            throw EVistroError(QString("Não há registro para alterar."));
        EditarLinha(m_ds);
        m_ds.FieldByName(m_campo)->SetAsInteger(Valor());
    } catch (...) {
        mostrar();  // the stored value again
        throw;
    }
}

// ---- option group ------------------------------------------------------------------------

TGrupoOpcoes::TGrupoOpcoes(const QString& titulo, TDataSet& ds, const QString& campo, const TEscolhas& opcoes,
                           QWidget* parent)
    : QGroupBox(titulo, parent), m_ds(ds), m_campo(campo), m_opcoes(opcoes)
{
    auto* l = new QVBoxLayout(this);
    for (size_t i = 0; i < opcoes.size(); ++i) {
        auto* b = new QRadioButton(opcoes[i].texto, this);
        b->setObjectName(QString("%1_%2").arg(campo).arg(opcoes[i].valor.toString()));
        // The focused button gets the key before the group does, so both need the filter for
        // digits to work.
        b->installEventFilter(this);
        l->addWidget(b);
        m_botoes.push_back(b);
        const QVariant valor = opcoes[i].valor;
        connect(b, &QRadioButton::clicked, this, GuardedSlot([this, valor] { Escolher(valor); }));
    }
    installEventFilter(this);
    SeguirDataSet(this, m_ds, [this] { mostrar(); });
}

QVariant TGrupoOpcoes::Valor() const { return valorCampo(m_ds, m_campo); }

// Values compare as text, so the integer 1 from a key press matches an option holding "1", and the
// option's own value is what gets stored. An unknown value returns false and leaves the dataset
// alone; a successful choice is posted at once.
bool TGrupoOpcoes::Escolher(const QVariant& valor)
{
    const auto it = std::find_if(m_opcoes.begin(), m_opcoes.end(),
                                 [&](const TEscolha& e) { return e.valor.toString() == valor.toString(); });
    if (it == m_opcoes.end())
        return false;
    try {
        if (!podeEscrever(m_ds, m_campo) || !temLinha(m_ds))
            throw EVistroError(QString("Não há registro para alterar."));
        EditarLinha(m_ds);
        m_ds.FieldByName(m_campo)->SetValue(it->valor);
        m_ds.Post();
    } catch (...) {
        mostrar();
        throw;
    }
    return true;
}

bool TGrupoOpcoes::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const QString t = static_cast<QKeyEvent*>(e)->text();
        // The digit is consumed even if no option has that value. Only options valued 0 to 9 can
        // be chosen this way.
        if (t.size() == 1 && t.at(0).isDigit()) {
            Guarded([&] { Escolher(t.toInt()); });
            return true;  // a digit in an option group is never ordinary input
        }
    }
    return QGroupBox::eventFilter(o, e);
}

void TGrupoOpcoes::mostrar()
{
    const QString v = Valor().toString();
    for (size_t i = 0; i < m_botoes.size(); ++i) {
        const QSignalBlocker b(m_botoes[i]);
        // An auto-exclusive group refuses to uncheck its last checked button, so exclusivity is
        // lifted for the change; without this an empty column would go on showing the previous
        // row's choice.
        m_botoes[i]->setAutoExclusive(false);
        m_botoes[i]->setChecked(!v.isEmpty() && m_opcoes[i].valor.toString() == v);
        m_botoes[i]->setAutoExclusive(true);
    }
    setEnabled(podeEscrever(m_ds, m_campo));
}

// ---- page builder ------------------------------------------------------------------------

QString TConstrutorPagina::NomeEditor(const TDataSet& ds, const QString& campo)
{
    QString nome = ds.Name();
    // The prefix is 8 characters long: clntdtstX with column Y gives X_Y.
    if (nome.startsWith("clntdtst"))
        nome = nome.mid(8);
    return nome + "_" + campo;
}

QGroupBox* TConstrutorPagina::Grupo(QWidget* container, const QString& titulo)
{
    auto* g = new QGroupBox(titulo, container);
    // The new group's form becomes the current one, so editors added next land inside it. With no
    // layout in the container, the caller has to place the group.
    m_form = new QFormLayout(g);
    if (container->layout())
        container->layout()->addWidget(g);
    return g;
}

void TConstrutorPagina::adicionar(const QString& legenda, QWidget* editor, TDataSet* ds, const QString& campo)
{
    // Named before the label is made, since the label's name is built from it. A name already
    // given is kept.
    if (ds && !campo.isEmpty() && editor->objectName().isEmpty())
        editor->setObjectName(NomeEditor(*ds, campo));
    if (m_form) {
        if (legenda.isEmpty()) {
            m_form->addRow(editor);
        } else {
            auto* rotulo = new QLabel(legenda, editor->parentWidget());
            rotulo->setObjectName("lbl" + editor->objectName());
            rotulo->setBuddy(editor);
            m_form->addRow(rotulo, editor);
        }
    }
    // Entered even when there is no current form; a widget without a dataset column is only laid
    // out.
    if (ds && !campo.isEmpty())
        m_registro.push_back({m_pagina, legenda, ds, campo, editor});
}

// Places a widget made elsewhere; binding it is left to the caller.
void TConstrutorPagina::Linha(const QString& legenda, QWidget* editor, TDataSet* ds, const QString& campo)
{
    adicionar(legenda, editor, ds, campo);
}

QLineEdit* TConstrutorPagina::Texto(const QString& legenda, TDataSet& ds, const QString& campo, const QString& formato)
{
    auto* e = new QLineEdit(m_janela);
    // The format is a hint only: a masked editor would store its separators in an empty column.
    if (!formato.isEmpty())
        e->setPlaceholderText(formato);
    adicionar(legenda, e, &ds, campo);
    m_binder.Vincular(e, ds, campo);
    return e;
}

QLineEdit* TConstrutorPagina::Senha(const QString& legenda, TDataSet& ds, const QString& campo)
{
    QLineEdit* e = Texto(legenda, ds, campo);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

QSpinBox* TConstrutorPagina::Inteiro(const QString& legenda, TDataSet& ds, const QString& campo, int minimo, int maximo)
{
    auto* e = new QSpinBox(m_janela);
    // A spin box starts with the range 0 to 99 and clamps to it, so the range is set before
    // binding; otherwise 250 would show as 99.
    e->setRange(minimo, maximo);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    adicionar(legenda, e, &ds, campo);
    m_binder.Vincular(e, ds, campo);
    return e;
}

QDoubleSpinBox* TConstrutorPagina::Decimal(const QString& legenda, TDataSet& ds, const QString& campo, int casas)
{
    auto* e = new QDoubleSpinBox(m_janela);
    // Decimals come before the range because the limits are rounded to them. With two places and
    // the Brazilian locale, 12.5 shows as 12,50.
    e->setDecimals(casas);
    e->setRange(0, 999999999);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    adicionar(legenda, e, &ds, campo);
    m_binder.Vincular(e, ds, campo);
    return e;
}

QPlainTextEdit* TConstrutorPagina::Memo(const QString& legenda, TDataSet& ds, const QString& campo)
{
    auto* e = new QPlainTextEdit(m_janela);
    e->setMaximumHeight(80);
    adicionar(legenda, e, &ds, campo);
    m_binder.Vincular(e, ds, campo);
    return e;
}

QComboBox* TConstrutorPagina::Lista(const QString& legenda, TDataSet& ds, const QString& campo, const TEscolhas& escolhas)
{
    auto* e = new QComboBox(m_janela);
    // The text is for display and the column's value travels as item data; the entries are in
    // place before the binder sees the box.
    for (const TEscolha& c : escolhas)
        e->addItem(c.texto, c.valor);
    adicionar(legenda, e, &ds, campo);
    m_binder.Vincular(e, ds, campo);
    return e;
}

QComboBox* TConstrutorPagina::SimNao(const QString& legenda, TDataSet& ds, const QString& campo)
{
    auto* e = new QComboBox(m_janela);
    TdtmdlRepositorioPadrao::GetInstance().Item("cxdtrpstrySimNao").Preencher(e);
    adicionar(legenda, e, &ds, campo);
    m_binder.Vincular(e, ds, campo);
    return e;
}

QLabel* TConstrutorPagina::Rotulo(const QString& legenda, TDataSet& ds, const QString& campo)
{
    auto* e = new QLabel(m_janela);
    adicionar(legenda, e, &ds, campo);
    m_binder.Vincular(e, ds, campo);
    return e;
}

TListaChecagem* TConstrutorPagina::Checagem(const QString& legenda, TDataSet& ds, const QString& campo,
                                            const QStringList& itens)
{
    auto* e = new TListaChecagem(ds, campo, itens, m_janela);
    adicionar(legenda, e, &ds, campo);
    return e;
}

TGrupoOpcoes* TConstrutorPagina::Opcoes(const QString& legenda, TDataSet& ds, const QString& campo,
                                        const TEscolhas& escolhas)
{
    auto* e = new TGrupoOpcoes(legenda, ds, campo, escolhas, m_janela);
    // The legend is already the group's title, so an empty one is passed: no label is made and the
    // group takes the full row.
    adicionar({}, e, &ds, campo);
    return e;
}

TListaPopup* TConstrutorPagina::Popup(const QString& legenda, TDataSet& ds, const QString& campoCodigo,
                                      const QString& campoTexto, TFonteLista fonte,
                                      std::function<void(TDataSet&, const QVariantList&)> depois,
                                      std::function<QString(const QVariantList&)> texto)
{
    auto* e = new TListaPopup(m_janela);
    e->SetFonte(std::move(fonte));
    // The callbacks outlive this call and keep this pointer, so the dataset has to outlive the
    // editor.
    TDataSet* d = &ds;
    auto mostrar = [e, d, campoTexto] { e->SetTexto(valorCampo(*d, campoTexto).toString()); };
    // The chosen row carries the code first and the text second: 7 and "Norte" fill the two
    // columns, unless texto composes the text. Missing entries give an invalid value rather than
    // an error. depois runs last so that it finds both columns already set, and nothing is posted
    // here.
    e->OnEditValues = [d, campoCodigo, campoTexto, depois, texto](const QVariantList& v) {
        EditarLinha(*d);
        d->FieldByName(campoCodigo)->SetValue(v.value(0));
        d->FieldByName(campoTexto)->SetValue(texto ? QVariant(texto(v)) : v.value(1));
        if (depois)
            depois(*d, v);
    };
    // What was typed is only a search: leaving the editor shows the stored text again.
    e->OnExit = mostrar;
    // Registered under the text column, so a lookup by the code column does not find this editor.
    adicionar(legenda, e, &ds, campoTexto);
    SeguirDataSet(e, ds, mostrar);
    return e;
}
