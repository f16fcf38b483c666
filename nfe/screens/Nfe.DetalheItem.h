#pragma once
#include "host/config/Vistro.Tipos.h"
#include "host/forms/DialogoPadrao.h"
#include <QHash>
#include <QStringList>
#include <functional>

class QComboBox;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TBinder;
class TDataSet;
class TField;
class TListaPopup;
class TNavegador;
class TdtmdlNFe;

// The tax details of the current item of the open NF-e, edited in place. Which editors show
// follows the item's CST codes; the interstate share shows for a non-contributor in another state.
class TfrmDetalhesItem : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmDetalhesItem(TdtmdlNFe& aMotor, QWidget* parent = nullptr);

    // Two-digit codes are CST, three-digit codes CSOSN.
    QStringList V_ICMS_ICMS_ALQ, V_ICMS_ST, V_ICMS_PCREDSN, V_IPI_ALQ, V_PIS_COFINS_ALQ;

    QGroupBox* grpICMSNormal;
    QGroupBox* grpICMSST;
    QGroupBox* grpICMSInterestadual;
    QGroupBox* grpIPI;
    QGroupBox* grpPIS;
    QGroupBox* grpCOFINS;
    QGroupBox* grpImportacao;
    QGroupBox* grpOutros;
    QComboBox* cxdblkpcmbxOrigem;
    QComboBox* cxdblkpcmbxCstIcms;
    QComboBox* cxdblkpcmbxCstIpi;
    QComboBox* cxdblkpcmbxCstPis;
    QComboBox* cxdblkpcmbxCstCofins;
    QLineEdit* cxdbtxtdtCFOP;
    TListaPopup* cxdblkpcmbxNatureza;
    TNavegador* dbnvgItens;
    QPushButton* cxbtnDefault;

    // The editor of an item field (null when the dialog has none).
    QWidget* Editor(const QString& aCampo) const { return m_editores.value(aCampo.toUpper()); }

    // The controller's checks; the controller's own when not set.
    std::function<bool(const QString& aCFOP)> OnValidarCFOP;
    std::function<RProdutoConfig(int aCodProduto)> OnGetConfigProduto;

    void FormCreate();
    void FormShow() override;
    bool FormKeyPress(QKeyEvent* e) override;
    void cxbtnOKClick() override;
    void cxbtnCancelarClick() override;
    void cxbtnDefaultClick();
    void cxdblkpcmbxNaturezaEditValues(const QVariantList& aValores);
    void dtsrcItensDataChange();

private:
    QWidget* adicionar(QFormLayout* aGrupo, const QString& aRotulo, const QString& aCampo, QWidget* aEditor = nullptr);
    void mostrarCampos(const QStringList& aCampos, bool aVisivel);
    void atualizarTitulo();
    void preencherListas();

    TdtmdlNFe& m_motor;
    TBinder* m_binder;
    QHash<QString, QWidget*> m_editores;
    QHash<QString, QFormLayout*> m_grupoDoCampo;
    // An item edit begun while the dialog is open is dropped by Cancelar.
    bool m_edicaoNoDialogo = false;
};
