/*
 * Keeps one editor widget and one dataset field in step, in both directions. Dataset notifications
 * lead to Atualizar, which shows the field's value through mostrar; user input marks the link as
 * changed, and Gravar reads it through valorEditor and assigns it to the field inside Guarded.
 * Three flags keep the directions apart: m_mostrando while the editor is filled, m_gravando while
 * the field is written and m_alterado while typed input waits. The binder at the end holds the
 * links of a screen, finds an editor by its field and writes what is still pending.
 */
#include "host/forms/FieldLink.h"
#include "host/data/DataSource.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>

namespace {

const QLocale& ptBR()
{
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}

bool inteiro(TFieldType t) { return t == ftInteger || t == ftSmallint; }

// Money and decimals as the shop's staff type them: "1.234,56" or "1234.56".
QString normalizarNumero(QString t)
{
    t = t.trimmed();
    // A comma marks the points as thousands separators: "1.234,56" becomes "1234.56", while
    // "1234.56" has no comma and passes unchanged. Numbers written by textoEdicao carry a decimal
    // comma, so they read back correctly.
    if (t.contains(','))
        t.remove('.').replace(',', '.');
    return t;
}

QString textoEdicao(const QVariant& v, TField* f)
{
    if (!f || v.isNull())
        return {};
    if (f->DataType() == ftCurrency) {
        const Currency c = Currency::fromVariant(v);
        // The last two digits of the raw value pick the decimals: 123400 shows two places and
        // 123450 shows four, so finer digits stay visible while editing.
        const int casas = (c.raw() % 100 == 0) ? 2 : 4;
        return ptBR().toString(c.toDouble(), 'f', casas);
    }
    if (f->DataType() == ftFloat)
        return ptBR().toString(v.toDouble(), 'f', f->Scale() > 0 ? f->Scale() : 2);
    if (f->DataType() == ftDateTime) {
        const QDateTime dt = VariantToDateTime(v, f->FieldName());
        // Midnight counts as "no time" and is left out. valorTexto reads such a text back with its
        // date-only format, which gives midnight again.
        return dt.time() == QTime(0, 0) ? dt.toString("dd/MM/yyyy") : dt.toString("dd/MM/yyyy HH:mm:ss");
    }
    return v.toString();
}

// The reverse of textoEdicao, chosen by the field's type. Text that does not parse throws, so
// Gravar's guard reports it and nothing is assigned; without a field the text passes as typed.
QVariant valorTexto(const QString& texto, TField* f)
{
    if (!f)
        return texto;
    const QString t = texto.trimmed();
    // Blank input means null for numbers and dates. String and memo fields skip this and get the
    // text untrimmed from the last line.
    if (t.isEmpty() && f->DataType() != ftString && f->DataType() != ftMemo)
        return {};
    if (f->DataType() == ftCurrency) {
        bool ok = false;
        const Currency c = Currency::fromString(normalizarNumero(t), &ok);
        if (!ok)
            throw EVistroError(QStringLiteral("'%1' não é um valor válido.").arg(t));
        return QVariant::fromValue(c);
    }
    if (f->DataType() == ftFloat) {
        bool ok = false;
        const double d = normalizarNumero(t).toDouble(&ok);
        if (!ok)
            throw EVistroError(QStringLiteral("'%1' não é um valor válido.").arg(t));
        return d;
    }
    if (inteiro(f->DataType())) {
        bool ok = false;
        const qint64 i = t.toLongLong(&ok);
        if (!ok)
            throw EVistroError(QStringLiteral("'%1' não é um valor inteiro válido.").arg(t));
        return i;
    }
    if (f->DataType() == ftDateTime) {
        // A format must match the whole text: "05/03/2024 14:30" fails the first and matches the
        // second, while "05/03/2024" reaches the third and gets midnight.
        for (const char* fmt : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy"}) {
            const QDateTime dt = QDateTime::fromString(t, fmt);
            if (dt.isValid())
                return dt;
        }
        throw EVistroError(QStringLiteral("'%1' não é uma data válida.").arg(t));
    }
    return texto;
}

// Focus-out of editors that have no editingFinished.
class SaidaFiltro : public QObject {
public:
    SaidaFiltro(QObject* parent, std::function<void()> fn) : QObject(parent), m_fn(std::move(fn)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::FocusOut)
            m_fn();
        // Not consumed, so the editor still does its own focus-out work.
        return false;
    }
private:
    std::function<void()> m_fn;
};

} // namespace

// Without an explicit parent the editor owns the link, so the link is destroyed together with its
// widget.
TFieldLink::TFieldLink(QWidget* editor, TDataSet& dataSet, const QString& fieldName, QObject* parent)
    : QObject(parent ? parent : editor), m_editor(editor), m_dataSet(&dataSet), m_fieldName(fieldName)
{
    m_dataSet->AddListener(this);
    if (auto* dt = qobject_cast<QDateTimeEdit*>(editor)) {
        // Qt shows this text when the value equals the minimum. mostrar sets the minimum for a
        // null and valorEditor turns it back into null, which needs a non-empty text here.
        if (dt->specialValueText().isEmpty())
            dt->setSpecialValueText(" ");  // a null date shows blank
    }
    conectar();
    Atualizar();
}

TFieldLink::~TFieldLink()
{
    // A dataset destroyed first has already cleared the pointer through DataSetDestroyed.
    if (m_dataSet)
        m_dataSet->RemoveListener(this);
}

TField* TFieldLink::Field() const { return m_dataSet ? m_dataSet->FindField(m_fieldName) : nullptr; }

void TFieldLink::DataSetDestroyed(TDataSet&) { m_dataSet = nullptr; }

// Picks the signals by editor type. Typed editors write when left, combo and check boxes write at
// the moment of choice, and a QLabel matches no branch, so it is display only.
void TFieldLink::conectar()
{
    QWidget* e = m_editor;
    auto sair = [this] {
        // Tabbing through an untouched editor must not put the dataset into edit.
        if (m_alterado)
            Gravar();
    };
    if (auto* le = qobject_cast<QLineEdit*>(e)) {
        // textEdited does not fire for setText, so filling the editor needs no m_mostrando test
        // here, unlike the spin and date boxes below.
        connect(le, &QLineEdit::textEdited, this, [this] { usuarioAlterou(); });
        connect(le, &QLineEdit::editingFinished, this, sair);
    } else if (auto* pt = qobject_cast<QPlainTextEdit*>(e)) {
        connect(pt, &QPlainTextEdit::textChanged, this, [this, pt] {
            if (m_mostrando)
                return;
            // The size stops typing; a longer text already stored stays whole.
            TField* f = Field();
            // With a size of 10 and 14 characters stored the limit is 14; with 3 stored it is 10.
            // Zero means no limit.
            const int limite = f && f->Size() > 0 ? qMax(f->Size(), f->AsString().size()) : 0;
            if (limite > 0 && pt->toPlainText().size() > limite) {
                // Blocked because setPlainText would raise textChanged and enter this handler
                // again.
                const QSignalBlocker b(pt);
                QTextCursor c = pt->textCursor();
                const int pos = c.position();
                pt->setPlainText(pt->toPlainText().left(limite));
                c.setPosition(qMin(pos, limite));
                pt->setTextCursor(c);
            }
            usuarioAlterou();
        });
        pt->installEventFilter(new SaidaFiltro(this, sair));
    } else if (auto* cb = qobject_cast<QComboBox*>(e)) {
        // activated comes from the user's choice and not from setCurrentIndex, so showing a value
        // never writes it back.
        connect(cb, &QComboBox::activated, this, [this] {
            m_alterado = true;
            Gravar();
        });
    } else if (auto* ck = qobject_cast<QCheckBox*>(e)) {
        connect(ck, &QCheckBox::clicked, this, [this] {
            m_alterado = true;
            Gravar();
        });
    } else if (auto* sp = qobject_cast<QSpinBox*>(e)) {
        connect(sp, &QSpinBox::valueChanged, this, [this] { if (!m_mostrando) usuarioAlterou(); });
        connect(sp, &QSpinBox::editingFinished, this, sair);
    } else if (auto* ds = qobject_cast<QDoubleSpinBox*>(e)) {
        connect(ds, &QDoubleSpinBox::valueChanged, this, [this] { if (!m_mostrando) usuarioAlterou(); });
        connect(ds, &QDoubleSpinBox::editingFinished, this, sair);
    } else if (auto* dt = qobject_cast<QDateTimeEdit*>(e)) {
        connect(dt, &QDateTimeEdit::dateTimeChanged, this, [this] { if (!m_mostrando) usuarioAlterou(); });
        connect(dt, &QDateTimeEdit::editingFinished, this, sair);
    }
}

// Shared by Gravar, which refuses the write, and Atualizar, which sets the read-only look, so both
// agree. Calculated and aggregate fields are refused because their values are derived.
bool TFieldLink::podeEscrever() const
{
    TField* f = Field();
    return m_dataSet && m_dataSet->Active() && !m_dataSet->ReadOnly() && m_dataSet->CanModify() && f
        && !f->ReadOnly() && f->FieldKind() != fkCalculated && f->FieldKind() != fkAggregate;
}

void TFieldLink::usuarioAlterou()
{
    // Marked before Edit(): the state change comes back through Atualizar, which spares the typed
    // text only while this flag is set.
    m_alterado = true;
    // Typing puts the dataset into edit, as the framework's editors do, so the screen's
    // actions (Save, Cancel) follow at once.
    if (podeEscrever() && m_dataSet->State() == dsBrowse)
        Guarded([this] { m_dataSet->Edit(); });
}

QVariant TFieldLink::valorEditor() const
{
    TField* f = Field();
    QWidget* e = m_editor;
    if (auto* le = qobject_cast<QLineEdit*>(e))
        return valorTexto(le->text(), f);
    if (auto* pt = qobject_cast<QPlainTextEdit*>(e))
        return pt->toPlainText();
    if (auto* cb = qobject_cast<QComboBox*>(e)) {
        if (cb->currentIndex() < 0)
            return {};
        // Item data wins over the item text, the same preference mostrar uses when it looks for
        // the item.
        const QVariant d = cb->currentData(Qt::UserRole);
        return d.isValid() ? d : QVariant(cb->currentText());
    }
    if (auto* ck = qobject_cast<QCheckBox*>(e)) {
        const QVariant sim = ck->property("valorMarcado"), nao = ck->property("valorDesmarcado");
        if (ck->isChecked())
            return sim.isValid() ? sim : QVariant(QStringLiteral("S"));
        return nao.isValid() ? nao : QVariant(QStringLiteral("N"));
    }
    if (auto* sp = qobject_cast<QSpinBox*>(e)) {
        // The minimum stands for null only when a special text is set; otherwise it is an ordinary
        // value.
        if (!sp->specialValueText().isEmpty() && sp->value() == sp->minimum())
            return {};
        return sp->value();
    }
    if (auto* ds = qobject_cast<QDoubleSpinBox*>(e)) {
        // Going through the text at the shown decimals drops binary residue: with two decimals,
        // 0.30000000000000004 becomes "0.30".
        const QString t = QString::number(ds->value(), 'f', ds->decimals());
        if (f && f->DataType() == ftCurrency)
            return QVariant::fromValue(Currency::fromString(t));
        return t.toDouble();
    }
    if (auto* dt = qobject_cast<QDateTimeEdit*>(e)) {
        if (!dt->specialValueText().isEmpty() && dt->dateTime() == dt->minimumDateTime())
            return {};
        if (qobject_cast<QDateEdit*>(e))
            return QDateTime(dt->date(), QTime(0, 0));
        return dt->dateTime();
    }
    return {};
}

bool TFieldLink::Gravar()
{
    // A focus-out or another call arriving during a write must not start a second one.
    if (m_gravando || !m_editor || !m_dataSet)
        return false;
    if (!podeEscrever()) {
        Atualizar();  // read-only: the editor goes back to what is stored
        return false;
    }
    m_gravando = true;
    TField* f = Field();
    const bool ok = Guarded([&] {
        // Read before Edit(): the state change refills the editor with the stored value while
        // m_gravando is set, so a later read would lose the input. A conversion error also leaves
        // the dataset in browse.
        const QVariant v = valorEditor();
        if (m_dataSet->State() == dsBrowse)
            m_dataSet->Edit();
        f->SetValue(v);
        if (m_postaImediatamente)
            m_dataSet->Post();
    });
    m_gravando = false;
    // Cleared before Atualizar, which would otherwise keep the typed text on screen while the
    // dataset is in edit.
    m_alterado = false;
    Atualizar();  // the stored value: the rule's own write, or the old value after a refusal
    if (ok)
        emit gravado(f);
    return ok;
}

void TFieldLink::RecordChanged(TDataSet&, TField* f)
{
    if (m_gravando)
        return;  // refreshed when the write ends
    // A null field means the whole record may have changed.
    if (!f || f->FieldName().compare(m_fieldName, Qt::CaseInsensitive) == 0)
        Atualizar();
}

void TFieldLink::FocusRequested(TDataSet&, TField& f)
{
    if (!m_editor || f.FieldName().compare(m_fieldName, Qt::CaseInsensitive) != 0)
        return;
    // Bring forward every tab page between the screen and the editor.
    for (QWidget* w = m_editor; w && w->parentWidget(); w = w->parentWidget()) {
        QWidget* pai = w->parentWidget();
        // A QTabWidget keeps its pages inside an inner stack, so the tab widget is the page's
        // grandparent. The walk goes on upwards to reach nested tabs.
        if (auto* tab = qobject_cast<QTabWidget*>(pai ? pai->parentWidget() : nullptr)) {
            const int i = tab->indexOf(w);
            if (i >= 0)
                tab->setCurrentIndex(i);
        }
    }
    m_editor->setFocus(Qt::OtherFocusReason);
}

void TFieldLink::Atualizar()
{
    if (!m_editor)
        return;
    TField* f = Field();
    // A row being inserted counts as a row even when the dataset is otherwise empty.
    const bool comLinha = m_dataSet && m_dataSet->Active()
        && (!m_dataSet->IsEmpty() || m_dataSet->State() == dsInsert);
    if (m_alterado && m_dataSet && (m_dataSet->State() == dsEdit || m_dataSet->State() == dsInsert)
        && !m_gravando) {
        // The user is typing: only the read-only look follows the dataset.
    } else {
        m_mostrando = true;
        mostrar(comLinha && f ? f->Value() : QVariant(), f);
        m_mostrando = false;
        m_alterado = false;
    }
    const bool ro = !podeEscrever();
    // Combo and check boxes have no read-only mode; they get just this property, and Gravar
    // refuses their writes.
    m_editor->setProperty("somenteLeitura", ro);
    if (auto* le = qobject_cast<QLineEdit*>(m_editor))
        le->setReadOnly(ro);
    else if (auto* pt = qobject_cast<QPlainTextEdit*>(m_editor))
        pt->setReadOnly(ro);
    else if (auto* sb = qobject_cast<QAbstractSpinBox*>(m_editor))
        sb->setReadOnly(ro);
}

void TFieldLink::mostrar(const QVariant& v, TField* f)
{
    QWidget* e = m_editor;
    if (auto* le = qobject_cast<QLineEdit*>(e)) {
        const QString t = textoEdicao(v, f);
        // Raised before setText, which would cut a stored text longer than the field's size.
        if (f && f->Size() > 0 && (f->DataType() == ftString || f->DataType() == ftMemo))
            le->setMaxLength(qMax(f->Size(), int(t.size())));
        le->setText(t);
        le->setCursorPosition(0);
    } else if (auto* pt = qobject_cast<QPlainTextEdit*>(e)) {
        const QSignalBlocker b(pt);
        pt->setPlainText(v.toString());
    } else if (auto* cb = qobject_cast<QComboBox*>(e)) {
        int i = -1;
        if (!v.isNull()) {
            const QString s = v.toString();
            // Compared as text, so item data 1 matches a value "1"; the first match wins and no
            // match leaves the combo without a selection.
            for (int k = 0; k < cb->count() && i < 0; ++k) {
                const QVariant d = cb->itemData(k, Qt::UserRole);
                if (d.isValid() ? d.toString() == s : cb->itemText(k) == s)
                    i = k;
            }
        }
        cb->setCurrentIndex(i);
    } else if (auto* ck = qobject_cast<QCheckBox*>(e)) {
        const QVariant sim = ck->property("valorMarcado");
        ck->setChecked(!v.isNull() && v.toString() == (sim.isValid() ? sim.toString() : QStringLiteral("S")));
    } else if (auto* sp = qobject_cast<QSpinBox*>(e)) {
        sp->setValue(v.isNull() && !sp->specialValueText().isEmpty() ? sp->minimum() : v.toInt());
    } else if (auto* ds = qobject_cast<QDoubleSpinBox*>(e)) {
        ds->setValue(f && f->DataType() == ftCurrency ? Currency::fromVariant(v).toDouble() : v.toDouble());
    } else if (auto* dt = qobject_cast<QDateTimeEdit*>(e)) {
        if (v.isNull() || !f)
            dt->setDateTime(dt->minimumDateTime());
        else
            dt->setDateTime(VariantToDateTime(v, f->FieldName()));
    } else if (auto* lb = qobject_cast<QLabel*>(e)) {
        lb->setText(f && !v.isNull() ? f->DisplayText() : QString());
    }
}

// --- TBinder ---------------------------------------------------------------------------

TFieldLink* TBinder::Vincular(QWidget* editor, TDataSet& dataSet, const QString& fieldName,
                              bool postaImediatamente)
{
    // The editor owns the link; the binder's QPointer turns null when the editor goes, and Links()
    // skips it.
    auto* l = new TFieldLink(editor, dataSet, fieldName);
    l->SetPostaImediatamente(postaImediatamente);
    m_links.emplace_back(l);
    return l;
}

TFieldLink* TBinder::Vincular(QWidget* editor, TDataSource& source, const QString& fieldName,
                              bool postaImediatamente)
{
    // The source's dataset is resolved once, here, and the link stays with that dataset.
    if (!source.DataSet())
        throw EVistroError(QStringLiteral("Fonte de dados sem dataset para o campo %1.").arg(fieldName));
    return Vincular(editor, *source.DataSet(), fieldName, postaImediatamente);
}

std::vector<TFieldLink*> TBinder::Links() const
{
    std::vector<TFieldLink*> r;
    for (const auto& l : m_links)
        if (l)
            r.push_back(l.data());
    return r;
}

QWidget* TBinder::Editor(const TDataSet& dataSet, const QString& fieldName) const
{
    for (TFieldLink* l : Links())
        if (l->DataSet() == &dataSet && l->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return l->Editor();
    return nullptr;
}

void TBinder::GravarPendentes()
{
    // A refused write shows its error and the loop goes on with the other links.
    for (TFieldLink* l : Links())
        if (l->Pendente())
            l->Gravar();
}
