#pragma once
// The source dialog of a return: the person, a period, one of the person's movements of the
// period and the nature of operation of the return.
#include "host/forms/DialogoPadrao.h"
#include <QDateTime>
#include <QVariantList>
#include <functional>

class DbSession;
class QAction;
class QDateEdit;
class QPushButton;
class TDataSet;
class TGrade;
class TListaPopup;

class TfrmNfeDevolucao : public TfrmDialogPadrao {
    Q_OBJECT
public:
    // aOrigens: the engine's source list the search fills; aSessao: where the pop-ups look.
    TfrmNfeDevolucao(TDataSet& aOrigens, DbSession& aSessao, QWidget* parent = nullptr);

    // The return type (0 purchase, 1 sale), set before showing.
    int Tipo = 1;
    // The chosen source movement, set by OK.
    int CodMovimento = 0;
    // The search of the source list (the controller's PesquisarItensDevolucao).
    std::function<void(int aCodPessoa, const QDateTime& aInicio, const QDateTime& aFim, int aTipo)> OnPesquisar;

    // The chosen entries of the pop-ups (code first, description second), empty when none.
    QVariantList Cliente;
    QVariantList Natureza;
    int CodNatureza() const;
    QString DesNatureza() const;

    TListaPopup* cxplstCliente;
    QDateEdit* cxdtdtInicio;
    QDateEdit* cxdtdtFim;
    QAction* actnPesquisar;
    QPushButton* cxbtnPesquisar;
    TGrade* cxgrdTitulos;
    TListaPopup* cxdblkpcmbxNatureza;

    void FormShow() override;
    void cxbtnOKClick() override;
    void actnPesquisarExecute();

private:
    TDataSet& m_origens;
    DbSession& m_sessao;
};
