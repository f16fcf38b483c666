/*
 * Turns the callbacks of one attached dataset into Qt signals. Row, field and content callbacks
 * emit their own signal first and then the general dataChanged, so a consumer can connect to
 * either.
 */
#include "host/data/DataSource.h"

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

TDataSource::TDataSource(TDataSet* dataSet, QObject* parent) : QObject(parent) { SetDataSet(dataSet); }

TDataSource::~TDataSource()
{
    if (m_dataSet) m_dataSet->RemoveListener(this);
}

void TDataSource::SetDataSet(TDataSet* ds)
{
    // Attaching the same dataset again neither registers twice nor emits anything.
    if (ds == m_dataSet) return;
    if (m_dataSet) m_dataSet->RemoveListener(this);
    m_dataSet = ds;
    if (m_dataSet) m_dataSet->AddListener(this);
    emit dataSetChanged();
    emit dataChanged(nullptr);
    emit stateChanged();
}

void TDataSource::DataSetChanged(TDataSet&)
{
    emit dataSetChanged();
    emit dataChanged(nullptr);
}

void TDataSource::CurrentChanged(TDataSet&)
{
    emit currentChanged();
    emit dataChanged(nullptr);
}

void TDataSource::RecordChanged(TDataSet&, TField* f)
{
    emit fieldChanged(f);
    emit dataChanged(f);
}

void TDataSource::StateChanged(TDataSet&) { emit stateChanged(); }

void TDataSource::FocusRequested(TDataSet&, TField& f) { emit focusRequested(&f); }

void TDataSource::DataSetDestroyed(TDataSet&)
{
    // Cleared before the signals, so slots that call State() read dsInactive.
    m_dataSet = nullptr;
    emit dataSetChanged();
    emit stateChanged();
}
