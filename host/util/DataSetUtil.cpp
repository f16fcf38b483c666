/*
 * Helpers that open, save, empty and check datasets through their own state and change log. Saving
 * and emptying settle a pending edit before touching the rows or the log, and both do nothing on a
 * closed dataset.
 */
#include "host/util/DataSetUtil.h"
#include "host/data/DataSetPrivate.h"
#include "host/data/Exceptions.h"

void IniciarDataSet(TClientDataSet& ds)
{
    if (!ds.Active()) {
        // With a provider and no declared fields the structure can only come from opening;
        // otherwise the declared fields are enough to create it.
        if (ds.Provider() && ds.FieldCount() == 0) ds.Open();
        else ds.CreateDataSet();
    }
    ds.EmptyDataSet();
}

void GravarDataset(TClientDataSet& ds)
{
    if (!ds.Active()) return;
    ds.CheckBrowseMode();
    ds.ApplyUpdates(0);
}

void GravarDataset(TDataSource& src)
{
    // The cast also gives null when the source has no dataset, so both cases raise the same
    // message.
    auto* cds = dynamic_cast<TClientDataSet*>(src.DataSet());
    if (!cds) throw EVistroError("A fonte de dados não está ligada a um conjunto de dados gravável.");
    GravarDataset(*cds);
}

void ExcluirDataSet(TDataSet& ds)
{
    if (!ds.Active()) return;
    ds.CheckBrowseMode();
    ds.First();
    while (!ds.IsEmpty()) ds.Delete();
}

bool DataSetModifeied(TDataSet& ds)
{
    if (!ds.Active()) return false;
    auto* cds = dynamic_cast<TClientDataSet*>(&ds);
    if (!cds) return false;
    // A row being inserted counts even if nothing was typed in it yet.
    if (ds.State() == dsInsert) return true;
    if (ds.State() == dsEdit && ds.Modified()) {
        // Only a change to a saved column is an unapplied change.
        for (int i = 0; i < ds.FieldCount(); ++i) {
            const TField* f = ds.Fields(i);
            if (f->IsStored() && !fieldValuesEqual(f->DataType(), f->Value(), f->OldValue())) return true;
        }
    }
    return cds->HasStoredChanges();
}

void VerificarCamposRequeridos(TDataSet& ds)
{
    for (int i = 0; i < ds.FieldCount(); ++i) {
        TField* f = ds.Fields(i);
        // Calculated and aggregate fields are not typed in by the user, so they are not demanded.
        if (!f->Required() || f->FieldKind() == fkCalculated || f->FieldKind() == fkAggregate) continue;
        // Integer 0 is a value; only a blank text form is missing.
        if (f->IsNull() || f->AsString().trimmed().isEmpty()) {
            // Focus moves before the raise, so the user lands on the field the message names.
            f->FocusControl();
            throw EVistroError(QString("O campo \"%1\" deve ser preenchido.").arg(f->DisplayLabel()));
        }
    }
}
