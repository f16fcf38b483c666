#pragma once
#include "host/forms/DialogoPadrao.h"
#include <QHash>
#include <QVariantList>

class QComboBox;
class QGroupBox;
class QTabWidget;
class TBinder;
class TDataSet;
class TGrade;
class TListaPopup;
class TNavegador;
class TdtmdlNFe;

// The details of the open NF-e outside the editing screen: observation, emission kind, seller,
// instalments, delivery address, carrier and referenced documents, edited in place.
class TfrmDetalheNfe : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmDetalheNfe(TdtmdlNFe& aMotor, QWidget* parent = nullptr);

    QTabWidget* pgcntrlDetalhe;
    TListaPopup* cxdbpplstVendedor;
    QComboBox* cxdblkpcmbxTpEmissao;
    TGrade* cxgrdPagamento;
    TNavegador* dbnvgPagamento;
    QComboBox* cxdblkpcmbxFormaPagamento;
    QComboBox* cxdblkpcmbxEndereco;
    TListaPopup* cxdbplstTransportadora;
    TNavegador* dbnvgReferencia;         // moves through the references
    TNavegador* dbnvgReferenciaEdicao;   // inserts, deletes, posts and cancels them
    QGroupBox* grpRefNFe;
    QGroupBox* grpRefCupom;
    QGroupBox* grpRefNotaFiscal;
    QGroupBox* grpRefCTe;
    QGroupBox* grpRefProdutor;

    // The editor of a field of a dataset (null when none).
    QWidget* Editor(const TDataSet& aDataSet, const QString& aCampo) const;

    void FormShow() override;
    void cxdbplstTransportadoraEditValues(const QVariantList& aValores);
    void cxdbpplstVendedorEditValues(const QVariantList& aValores);
    void cxdblkpcmbxEnderecoEditValues(const QVariant& aCodEndereco);
    void dtsrcNFeRefDataChange();

private:
    QWidget* vincular(QWidget* aEditor, TDataSet& aDataSet, const QString& aCampo, bool aPostaImediatamente = false);
    void carregarEnderecos();
    void mostrarTextos();

    TdtmdlNFe& m_motor;
    TBinder* m_binder;
};
