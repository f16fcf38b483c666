#pragma once
// TDataSource: the Qt face of a dataset for screens and editors. It listens to its dataset and
// emits signals on a current-row change, a field change (which field), a state change, a change
// of the whole content and a focus request; screens recompute their actions there.
#include "host/data/DataSet.h"
#include <QObject>

class TDataSource : public QObject, private IDataSetListener {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);
    explicit TDataSource(TDataSet* dataSet, QObject* parent = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* ds);
    TDataSetState State() const { return m_dataSet ? m_dataSet->State() : dsInactive; }

signals:
    // Any data change: field is the changed field, or null when the row or the content changed.
    void dataChanged(TField* field);
    void currentChanged();
    void fieldChanged(TField* field);
    void stateChanged();
    void dataSetChanged();
    void focusRequested(TField* field);

private:
    void DataSetChanged(TDataSet&) override;
    void CurrentChanged(TDataSet&) override;
    void RecordChanged(TDataSet&, TField* f) override;
    void StateChanged(TDataSet&) override;
    void FocusRequested(TDataSet&, TField& f) override;
    void DataSetDestroyed(TDataSet&) override;

    TDataSet* m_dataSet = nullptr;
};
