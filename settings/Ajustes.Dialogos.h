#pragma once
// The settings window's own dialogs: the data of a new company and the certificate chooser.
#include "fiscal/Certificate.h"
#include "host/forms/DialogoPadrao.h"
#include "settings/Ajustes.Data.h"
#include <QList>
#include <optional>

class QLineEdit;
class QTableWidget;
class TListaPopup;

// The data of a company to create ("frmNovaEmpresa"). OK closes only when the corporate name,
// the fantasy name and a valid CNPJ are given.
class TfrmNovaEmpresa : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmNovaEmpresa(TdtmdlConexao& aConexao, QWidget* parent = nullptr);

    RDadosEmpresa Dados() const;
    void cxbtnOKClick() override;
    // Fills the address from the postal code (nothing when it is unknown).
    void ConsultarCep();

    QLineEdit *edtRazaoSocial, *edtFantasia, *edtCnpj, *edtIE, *edtIM, *edtFone, *edtFax,
        *edtResponsavel, *edtCep, *edtEndereco, *edtNumero, *edtBairro;
    TListaPopup* plstCidade;

private:
    TdtmdlConexao& m_conexao;
    int m_codCidade = 0;
};

// Shows the dialog through the dialogs service: the data when confirmed, nothing when cancelled.
std::optional<RDadosEmpresa> ObterDadosNovaEmpresa(TdtmdlConexao& aConexao, QWidget* parent = nullptr);

// Lists the station's certificates (holder, serial, validity) to pick one ("frmCertificado").
class TfrmCertificado : public TfrmDialogPadrao {
    Q_OBJECT
public:
    explicit TfrmCertificado(const QList<CertificateInfo>& aCertificados, QWidget* parent = nullptr);
    // The chosen certificate's serial, empty when none is selected.
    QString Serial() const;
    void SelecionarLinha(int aLinha);
    void cxbtnOKClick() override;

    QTableWidget* tblCertificados;

private:
    QList<CertificateInfo> m_certificados;
};
