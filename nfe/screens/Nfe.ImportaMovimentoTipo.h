#pragma once
// The import dialog: a customer's sales, orders, service orders and pre-sales by period or by
// number, marked with "+" / "-", the nature of operation and, for the reserved customer -1, the
// customer the NF-e is for.
#include "host/forms/DialogoPadrao.h"
#include <QDateTime>
#include <QVariantList>
#include <functional>

class DbSession;
class QAction;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TDataSet;
class TGrade;
class TListaPopup;

class TfrmNfeImportaMovimento : public TfrmDialogPadrao {
    Q_OBJECT
public:
    // aOrigens: the engine's source list the searches fill; aSessao: where the pop-ups look.
    TfrmNfeImportaMovimento(TDataSet& aOrigens, DbSession& aSessao, QWidget* parent = nullptr);

    // The controller's searches.
    std::function<void(int aCodPessoa, const QDateTime& aInicio, const QDateTime& aFim, int aTipo)> OnPesquisarPeriodo;
    std::function<void(const QString& aDocumento, int aCodPessoa, int aTipo)> OnPesquisarNumero;
    // The number of marked rows (the controller's QtdeItensSelecionados).
    std::function<int()> OnQtdeSelecionados;

    // Chosen pop-up entries (code first), empty when none.
    QVariantList Cliente, ClienteDoc, Natureza, ClienteDestino;

    QTabWidget* cxpgcntrlConsulta;
    QWidget* cxtbshtData;
    QWidget* cxtbshtDocumento;
    TListaPopup* cxplstCliente;
    QDateEdit* cxdtdtInicio;
    QDateEdit* cxdtdtFim;
    QComboBox* cxmgcmbxTipo;
    TListaPopup* cxplstClienteDoc;
    QLineEdit* cxtxtdtConsultaNumero;
    QComboBox* cxmgcmbxTipoDoc;
    QAction* actnPesquisar;
    QPushButton* cxbtnPesquisar;
    TGrade* tvTitulos;
    TListaPopup* cxdblkpcmbxNatureza;
    TListaPopup* cxpplstClienteDestino;

    void FormShow() override;
    bool FormKeyPress(QKeyEvent* e) override;
    void cxbtnOKClick() override;
    void actnPesquisarExecute();
    void cxpgcntrlConsultaChange();
    void dtsrcItensDataChange();

private:
    void marcar(int aValor);
    TDataSet& m_origens;
    DbSession& m_sessao;
};
