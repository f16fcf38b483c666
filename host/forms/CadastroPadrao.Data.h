#pragma once
#include "host/data/ClientDataSet.h"
#include "host/data/DataSource.h"
#include <QObject>
#include <memory>

class DbSession;

// Reports an error of applying a client dataset's changes (the reconcile handler): the
// database's message with what was being written, shown once. The apply then raises with the
// change log kept, so nothing is presented as saved.
class TDBConstraints {
public:
    static void ReconcileError(TClientDataSet& aDataSet, const EDatabaseError& E, TUpdateKind aUpdateKind);
    // The text shown for the error (kept apart so screens and tests read the same words).
    static QString Mensagem(const TClientDataSet& aDataSet, const EDatabaseError& E, TUpdateKind aUpdateKind);
    // How many errors have been reported so far: a save that sees it grow has told the user
    // already and ends silently instead of showing the same error twice.
    static int Relatados();
};

// The base editing data module: the header chain adqryCadastro → dtstprvdrCadastro →
// clntdtstCadastro on the host connection, and the handlers derived modules bind to their
// other client datasets too (derived handlers call these first).
class TdtmdlCadastroPadrao : public QObject {
    Q_OBJECT
public:
    // On the host connection, or on the session given (tests, tools).
    explicit TdtmdlCadastroPadrao(QObject* owner = nullptr, DbSession* session = nullptr);
    ~TdtmdlCadastroPadrao() override;

    DbSession& Session() const { return *m_session; }

    TADOQuery* adqryCadastro;
    TDataSetProvider* dtstprvdrCadastro;
    TClientDataSet* clntdtstCadastro;
    TDataSource* dtsrcCadastro;

    // Binds the base handlers to a client dataset (the header is bound at creation).
    void VincularEventosPadrao(TClientDataSet& ds);

    // Before edit: nothing beyond the dataset's own refusal of a locked row.
    virtual void clntdtstCadastroBeforeEdit(TDataSet& DataSet);
    // Before post: every required field filled.
    virtual void clntdtstCadastroBeforePost(TDataSet& DataSet);
    // A failed post: the row stays in edit and the error goes on to the action's guard, which
    // shows it once.
    virtual void clntdtstCadastroPostError(TDataSet& DataSet, const std::exception& E);
    virtual void clntdtstCadastroReconcileError(TClientDataSet& DataSet, const EDatabaseError& E,
                                                TUpdateKind UpdateKind);

private:
    DbSession* m_session;
    std::unique_ptr<TADOQuery> m_query;
    std::unique_ptr<TDataSetProvider> m_provider;
    std::unique_ptr<TClientDataSet> m_client;
};
