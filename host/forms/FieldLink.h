#pragma once
#include "host/data/DataSet.h"
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class TDataSource;

// Links one editor to one field of a dataset, as the framework's data-aware editors do:
// - the editor shows the current row's value and follows cursor, field and state changes;
// - what the user enters is assigned to the field (the dataset goes into edit first, so the
//   field rules run at once and their cascade reaches the other bound editors); when a rule
//   refuses, the error is shown through the guard and the editor shows the field's value again;
// - a read-only dataset or field makes the editor read-only and every write is refused;
// - "posts at once" editors post the row right after the assignment (image combos);
// - a focus request for the field (FocusControl) gives the editor the focus, switching the
//   tab pages above it.
// Editors: QLineEdit, QPlainTextEdit (length limit stops typing, never cuts a stored text),
// QComboBox (value in Qt::UserRole, else the text), QCheckBox ('S'/'N'), QSpinBox,
// QDoubleSpinBox (Currency through the text, no binary drift), QDateEdit, QDateTimeEdit, QLabel.
class TFieldLink : public QObject, private IDataSetListener {
    Q_OBJECT
public:
    TFieldLink(QWidget* editor, TDataSet& dataSet, const QString& fieldName, QObject* parent = nullptr);
    ~TFieldLink() override;

    QWidget* Editor() const { return m_editor; }
    TDataSet* DataSet() const { return m_dataSet; }
    QString FieldName() const { return m_fieldName; }
    TField* Field() const;

    bool PostaImediatamente() const { return m_postaImediatamente; }
    void SetPostaImediatamente(bool v) { m_postaImediatamente = v; }

    // Writes the editor's value into the field now (what leaving the editor does). Returns
    // false when the write was refused or failed (the error has been shown).
    bool Gravar();
    // The user changed the editor and it has not been written yet.
    bool Pendente() const { return m_alterado; }
    // Shows the field's value in the editor.
    void Atualizar();

signals:
    // After a successful assignment from the editor.
    void gravado(TField* field);

private:
    void DataSetChanged(TDataSet&) override { Atualizar(); }
    void CurrentChanged(TDataSet&) override { Atualizar(); }
    void RecordChanged(TDataSet&, TField* f) override;
    void StateChanged(TDataSet&) override { Atualizar(); }
    void FocusRequested(TDataSet&, TField& f) override;
    void DataSetDestroyed(TDataSet&) override;

    bool podeEscrever() const;
    QVariant valorEditor() const;
    void mostrar(const QVariant& v, TField* f);
    void conectar();
    void usuarioAlterou();

    QPointer<QWidget> m_editor;
    TDataSet* m_dataSet;
    QString m_fieldName;
    bool m_postaImediatamente = false;
    bool m_mostrando = false;  // the editor is being filled from the field
    bool m_gravando = false;   // the field is being written from the editor
    bool m_alterado = false;   // the user changed the editor since it was filled
};

// The links of one screen: builds them and answers which editor shows a field.
class TBinder : public QObject {
    Q_OBJECT
public:
    explicit TBinder(QObject* parent = nullptr) : QObject(parent) {}
    TFieldLink* Vincular(QWidget* editor, TDataSet& dataSet, const QString& fieldName,
                         bool postaImediatamente = false);
    TFieldLink* Vincular(QWidget* editor, TDataSource& source, const QString& fieldName,
                         bool postaImediatamente = false);
    QWidget* Editor(const TDataSet& dataSet, const QString& fieldName) const;
    std::vector<TFieldLink*> Links() const;
    // Writes every editor the user changed (before a save, so nothing typed is lost).
    void GravarPendentes();

private:
    std::vector<QPointer<TFieldLink>> m_links;  // each link is a child of its editor
};
