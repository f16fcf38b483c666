#pragma once
// Dataset helpers of vstUtil, as the modules call them.
#include "host/data/ClientDataSet.h"
#include "host/data/DataSource.h"

// Leaves the dataset open and empty (creates it from its declared fields when closed).
void IniciarDataSet(TClientDataSet& ds);
// Posts a pending edit, then applies the change log; raises when the apply fails (log kept).
void GravarDataset(TClientDataSet& ds);
void GravarDataset(TDataSource& src);
// Deletes every row (each deletion goes into the change log).
void ExcluirDataSet(TDataSet& ds);
// Changes pending: a row in edit/insert, or a change log entry that would be saved (changes to
// columns that are never saved do not count).
bool DataSetModifeied(TDataSet& ds);
// Raises naming the first required field of the current row that is empty.
void VerificarCamposRequeridos(TDataSet& ds);
