/*
 * Lists customers with data problems in a grid grouped by city, built on the standard search form
 * with its search parts hidden. The dataset belongs to the caller and is only referenced, so it
 * must outlive the form. Atualizar rebuilds the grid and the count from the rows in memory, while
 * actnPesquisarExecute first reopens the dataset to run the check again.
 */
#include "nfe/screens/Nfe.Validador.h"
#include "host/data/DataSet.h"
#include "host/forms/Guard.h"
#include "host/services/Cadastros.h"
#include "host/util/Dbutil.h"
#include "host/forms/PreviaImpressao.h"
#include "host/util/Dialogs.h"
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QTabWidget>
#include <QTextDocument>

TfrmNfeValidador::TfrmNfeValidador(TDataSet& aClientes, QWidget* parent)
    : TfrmConsultaPadrao(parent), m_clientes(aClientes)
{
    setObjectName("frmNfeValidador");
    setWindowTitle("NFe Validador");
    TituloListagem = "NFe Validador";
    pgcntrlPesquisa->hide();
    lcmbbxEmpresa->hide();
    actnNovo->setVisible(false);
    actnPesquisar->setText("Atualizar");
    SetListaVisivel(false);
    // The inherited source points at the same dataset as the new grid, so the standard form and
    // the grid share one current row.
    dtsrcConsulta->SetDataSet(&m_clientes);
    dbtvConsulta->hide();
    dbtvValidador = new TGradeAgrupada(this);
    dbtvValidador->setObjectName("dbtvValidador");
    lblRodape = new QLabel(this);
    lblRodape->setObjectName("lblRodape");
    layout()->addWidget(dbtvValidador);
    layout()->addWidget(lblRodape);
    connect(dbtvValidador, &QTreeView::doubleClicked, this, GuardedSlot([this](const QModelIndex& i) {
                // Group rows carry no customer.
                if (i.sibling(i.row(), 0).data(Qt::UserRole + 1).isValid())
                    dbtvConsultaDblClick();
            }));
    Atualizar();
}

void TfrmNfeValidador::Atualizar()
{
    dbtvValidador->Configurar(&m_clientes,
                              {{"DES_NOME", "Cliente"}, {"CNPJ_CPF", "Cpf/Cnpj"}, {"DES_ENDERECO", QString::fromUtf8("Endereço")},
                               {"DES_NUMERO", QString::fromUtf8("Nº")}, {"DES_CEP", "Cep"}, {"DES_BAIRRO", "Bairro"},
                               {"UF", "UF"}, {"PROBLEMA", "Problema"}},
                              "DES_CIDADE");
    dbtvValidador->expandAll();
    // A closed dataset counts as 0, since its rows cannot be counted.
    lblRodape->setText(QString::number(m_clientes.Active() ? m_clientes.RecordCount() : 0));
    AtualizarAcoes();
}

void TfrmNfeValidador::actnPesquisarExecute()
{
    TfrmConsultaPadrao::actnPesquisarExecute();
    // The same check again: corrected customers leave the list.
    if (m_clientes.Active()) {
        // Closing and opening again makes the dataset fetch its rows anew; Atualizar alone would
        // show the old ones.
        m_clientes.Close();
        m_clientes.Open();
    }
    Atualizar();
}

void TfrmNfeValidador::actnAlterarExecute()
{
    if (!m_clientes.Active() || m_clientes.IsEmpty())
        return;
    // The customer comes from the dataset's current row, which is why a closed or empty dataset
    // returns first. The grid is not rebuilt here.
    TCliente().ExibirCadastro(Dbutil::getInt(m_clientes, "COD_CLIENTE"));
}

// Goes through the action, so a double click and "Alterar" run the same code.
void TfrmNfeValidador::dbtvConsultaDblClick() { actnAlterar->trigger(); }

void TfrmNfeValidador::actnImprimirExecute()
{
    QTextDocument documento;
    // The printout is made from the grid's own HTML, so it carries the grid's rows rather than a
    // new query.
    documento.setHtml(dbtvValidador->Html(TituloListagem));
    ExibirPreviaImpressao(this, documento, TituloListagem);
}
