/*
 * Builds two modal dialogs on the common dialog base: a form that collects the data of a new
 * company and a table that picks one digital certificate. Each has its own cxbtnOKClick, which
 * runs the base handler only when the input passes, so Dados() and Serial() can be read once the
 * dialog was confirmed. The city code is shown in no edit: it lives in m_codCidade, written by the
 * city pop-up and by the postal code lookup. Neither dialog stores the result; it goes back to the
 * caller.
 */
#include "settings/Ajustes.Dialogos.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/forms/Popup.h"
#include "host/services/Cep.h"
#include "host/util/Dialogs.h"
#include "host/util/Validators.h"
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Both the OK checks and Dados() read through here, so a field holding just spaces counts as empty
// and the value checked is the value returned.
QString texto(const QLineEdit* e) { return e->text().trimmed(); }

} // namespace

TfrmNovaEmpresa::TfrmNovaEmpresa(TdtmdlConexao& aConexao, QWidget* parent)
    : TfrmDialogPadrao(parent), m_conexao(aConexao)
{
    setObjectName("frmNovaEmpresa");
    setWindowTitle("Adicionar Empresa");
    SetTitulo("Dados da nova empresa");
    auto* form = new QFormLayout;
    Corpo()->addLayout(form);
    auto linha = [&](const char* nome, const QString& legenda, int tamanho) {
        auto* e = new QLineEdit(this);
        e->setObjectName(nome);
        e->setMaxLength(tamanho);
        form->addRow(legenda, e);
        return e;
    };
    edtRazaoSocial = linha("edtRazaoSocial", "Razão Social", 60);
    edtFantasia = linha("edtFantasia", "Fantasia", 60);
    edtCnpj = linha("edtCnpj", "CNPJ", 20);
    edtCnpj->setPlaceholderText("00.000.000/0000-00");
    edtIE = linha("edtIE", "Inscrição Estadual", 30);
    edtIM = linha("edtIM", "Inscrição Municipal", 30);
    edtFone = linha("edtFone", "Fone", 20);
    edtFax = linha("edtFax", "Fax", 20);
    edtResponsavel = linha("edtResponsavel", "Responsável", 60);
    edtCep = new QLineEdit(this);
    edtCep->setObjectName("edtCep");
    edtCep->setMaxLength(10);
    auto* cep = new QHBoxLayout;
    auto* btnCep = new QPushButton("...", this);
    btnCep->setObjectName("btnCep");
    btnCep->setToolTip("Obter Endereço por CEP");
    connect(btnCep, &QPushButton::clicked, this, GuardedSlot([this] { ConsultarCep(); }));
    cep->addWidget(edtCep, 1);
    cep->addWidget(btnCep);
    form->addRow("CEP", cep);
    edtEndereco = linha("edtEndereco", "Endereço", 60);
    edtNumero = linha("edtNumero", "Número", 10);
    edtBairro = linha("edtBairro", "Bairro", 30);
    plstCidade = new TListaPopup(this);
    plstCidade->setObjectName("plstCidade");
    plstCidade->SetFonte(FonteConsulta({"Código", "Cidade", "UF"},
                                       TdtmdlAjustes::SqlAjustes().SQL("SQL_POPUP_CIDADE"),
                                       m_conexao.adcnctnConexao()));
    // The first column of the pop-up is the city code. An empty list gives an invalid variant,
    // which toInt turns into 0, the same value as no city chosen.
    plstCidade->OnSetValues = [this](const QVariantList& v) { m_codCidade = v.value(0).toInt(); };
    form->addRow("Cidade", plstCidade);
}

// The name goes to the pop-up and the code to m_codCidade; they must change together, because
// Dados() returns the code alone and would otherwise hand back another city than the one shown. An
// unknown postal code leaves the whole form as typed.
void TfrmNovaEmpresa::ConsultarCep()
{
    const std::optional<RCep> r = TCep(&m_conexao).ConsultarPorCep(edtCep->text());
    if (!r)
        return;
    edtEndereco->setText(r->Endereco);
    edtBairro->setText(r->Bairro);
    plstCidade->SetTexto(r->Cidade);
    m_codCidade = r->CodCidade;
}

RDadosEmpresa TfrmNovaEmpresa::Dados() const
{
    RDadosEmpresa d;
    d.RazaoSocial = texto(edtRazaoSocial);
    d.Fantasia = texto(edtFantasia);
    d.Cnpj = texto(edtCnpj);
    d.IE = texto(edtIE);
    d.IM = texto(edtIM);
    d.Fone = texto(edtFone);
    d.Fax = texto(edtFax);
    d.Responsavel = texto(edtResponsavel);
    d.Cep = texto(edtCep);
    d.Endereco = texto(edtEndereco);
    d.Numero = texto(edtNumero);
    d.Bairro = texto(edtBairro);
    d.CodCidade = m_codCidade;
    return d;
}

// The required fields are checked in order and the first empty one gets the message and the focus.
// The early return skips the base handler, so the dialog stays open.
void TfrmNovaEmpresa::cxbtnOKClick()
{
    const std::pair<QLineEdit*, const char*> obrigatorios[] = {
        {edtRazaoSocial, "Razão Social"}, {edtFantasia, "Fantasia"}, {edtCnpj, "CNPJ"}};
    for (const auto& o : obrigatorios) {
        if (texto(o.first).isEmpty()) {
            Util::MensagemDlg(QString("Informe o campo \"%1\".").arg(QString::fromUtf8(o.second)),
                              Util::mtWarning, {Util::mbOK}, 0);
            o.first->setFocus();
            return;
        }
    }
    if (!Util::ValidaCNPJ(texto(edtCnpj))) {
        Util::MensagemDlg("CNPJ Inválido!", Util::mtWarning, {Util::mbOK}, 0);
        edtCnpj->setFocus();
        return;
    }
    TfrmDialogPadrao::cxbtnOKClick();
}

// The data is copied out while the dialog still exists; a result other than mrOk gives nullopt.
std::optional<RDadosEmpresa> ObterDadosNovaEmpresa(TdtmdlConexao& aConexao, QWidget* parent)
{
    TfrmNovaEmpresa dlg(aConexao, parent);
    if (Util::ExibirModal(dlg) != Util::mrOk)
        return std::nullopt;
    return dlg.Dados();
}

// ---- certificate chooser -------------------------------------------------------------------

TfrmCertificado::TfrmCertificado(const QList<CertificateInfo>& aCertificados, QWidget* parent)
    : TfrmDialogPadrao(parent), m_certificados(aCertificados)
{
    setObjectName("frmCertificado");
    setWindowTitle("Certificado Digital");
    SetTitulo("Selecione o certificado digital");
    tblCertificados = new QTableWidget(int(aCertificados.size()), 4, this);
    tblCertificados->setObjectName("tblCertificados");
    tblCertificados->setHorizontalHeaderLabels({"Titular", "Nº de Série", "Válido de", "Válido até"});
    tblCertificados->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblCertificados->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblCertificados->setSelectionMode(QAbstractItemView::SingleSelection);
    tblCertificados->horizontalHeader()->setStretchLastSection(true);
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < aCertificados.size(); ++i) {
        const CertificateInfo& c = aCertificados.at(i);
        const QString validade = c.notAfter < agora ? " (vencido)" : QString();
        // Dates are shown in local time: a validity ending on 10/05 at 01:00 UTC reads 09/05 on a
        // station at UTC-3. An expired certificate is marked but can still be chosen.
        const QStringList celulas{c.subject, c.serial, c.notBefore.toLocalTime().toString("dd/MM/yyyy"),
                                  c.notAfter.toLocalTime().toString("dd/MM/yyyy") + validade};
        for (int k = 0; k < celulas.size(); ++k)
            tblCertificados->setItem(i, k, new QTableWidgetItem(celulas.at(k)));
    }
    if (!aCertificados.isEmpty())
        tblCertificados->selectRow(0);
    connect(tblCertificados, &QTableWidget::cellDoubleClicked, this, GuardedSlot([this] { cxbtnOKClick(); }));
    Corpo()->addWidget(tblCertificados);
    resize(720, 320);
}

void TfrmCertificado::SelecionarLinha(int aLinha) { tblCertificados->selectRow(aLinha); }

// The table row doubles as the index into m_certificados, which holds as long as the table is
// filled in list order and never sorted. With no current row the index is -1 and the result is
// empty.
QString TfrmCertificado::Serial() const
{
    const int linha = tblCertificados->currentRow();
    return linha >= 0 && linha < m_certificados.size() ? m_certificados.at(linha).serial : QString();
}

void TfrmCertificado::cxbtnOKClick()
{
    if (Serial().isEmpty()) {
        Util::MensagemDlg("Selecione um certificado digital.", Util::mtWarning, {Util::mbOK}, 0);
        return;
    }
    TfrmDialogPadrao::cxbtnOKClick();
}
