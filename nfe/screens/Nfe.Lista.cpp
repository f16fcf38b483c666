/*
 * Lists the company's NF-e movements in a read-only grid and passes the chosen one to the TNfe
 * controller. The constructor builds the toolbar and the grid and loads them once; Atualizar runs
 * the query again and refills the grid from nothing. Column 0 carries the movement code as text
 * and CodMovimentoSelecionado reads it back from there, so the grid itself holds the selection.
 */
#include "nfe/screens/Nfe.Lista.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/ADOQuery.h"
#include "host/forms/Guard.h"
#include "host/util/Conversions.h"
#include "host/util/Dbutil.h"
#include "nfe/screens/Nfe.Controlador.h"
#include <QHeaderView>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

TfrmNfeLista::TfrmNfeLista(QWidget* parent) : QWidget(parent)
{
    setObjectName("frmNfeConsulta");
    setWindowTitle("Notas Fiscais Eletrônicas");
    auto* barra = new QToolBar(this);
    auto* abrir = CriarAcao(this, "actnAbrir", "Abrir", [this] {
        // A code of 0 means that no row is selected. The action below passes 0 to ask for a new
        // NF-e, so without this test "Abrir" on an empty list would do the same.
        if (const int cod = CodMovimentoSelecionado())
            TNfe::getInstance()->ExibirCadastro(cod);
    });
    auto* novo = CriarAcao(this, "actnNovo", "Nova NF-e", [] { TNfe::getInstance()->ExibirCadastro(0); });
    auto* atualizar = CriarAcao(this, "actnAtualizar", "Atualizar", [this] { Atualizar(); });
    barra->addAction(abrir);
    barra->addAction(novo);
    barra->addAction(atualizar);

    tvConsulta = new QTableWidget(this);
    tvConsulta->setObjectName("tvConsulta");
    tvConsulta->setColumnCount(5);
    tvConsulta->setHorizontalHeaderLabels({"Código", "Nª Nota", "Destinatário", "Emissão", "Status"});
    tvConsulta->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvConsulta->setSelectionMode(QAbstractItemView::SingleSelection);
    tvConsulta->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvConsulta->horizontalHeader()->setStretchLastSection(true);
    connect(tvConsulta, &QTableWidget::cellDoubleClicked, this, [abrir] { abrir->trigger(); });

    auto* l = new QVBoxLayout(this);
    l->addWidget(barra);
    l->addWidget(tvConsulta);
    resize(720, 420);
    // The first load writes into tvConsulta, so it has to come after the grid and its columns
    // exist.
    Guarded([this] { Atualizar(); });
}

void TfrmNfeLista::Atualizar()
{
    // The left join keeps a movement whose person row is absent. Descending codes put the latest
    // movement in row 0.
    const auto q = dtmdlConexao().ExecutarConsulta(
        "SELECT M.COD_MOVIMENTO, M.NUMERO_DOC, P.DES_NOME, M.DATA_EMISSAO, M.STATUS"
        "  FROM MOVIMENTO M LEFT JOIN PESSOA P ON P.COD_PESSOA = M.COD_PESSOA"
        " WHERE M.ORIGEM = 3 AND M.COD_TDF = 30 AND M.COD_EMPRESA = :COD_EMPRESA"
        " ORDER BY M.COD_MOVIMENTO DESC",
        {{"COD_EMPRESA", TConfiguracao::GetInstance().CodEmpresa}});
    // The old rows go only after the query has returned, so a query that throws leaves the
    // previous list on screen.
    tvConsulta->setRowCount(0);
    for (q->First(); !q->Eof(); q->Next()) {
        const int r = tvConsulta->rowCount();
        tvConsulta->insertRow(r);
        // The values follow the order of the headers set in the constructor. The code must stay
        // first, because CodMovimentoSelecionado reads column 0.
        const QStringList valores = {
            QString::number(Dbutil::getInt(*q, "COD_MOVIMENTO")), Dbutil::getString(*q, "NUMERO_DOC"),
            Dbutil::getString(*q, "DES_NOME"), Util::FormatarDataPortugues(Dbutil::getData(*q, "DATA_EMISSAO").date()),
            QString::number(Dbutil::getInt(*q, "STATUS"))};
        for (int c = 0; c < valores.size(); ++c)
            tvConsulta->setItem(r, c, new QTableWidgetItem(valores[c]));
    }
    // A refresh puts the selection on the newest row and does not restore the earlier one.
    if (tvConsulta->rowCount() > 0)
        tvConsulta->selectRow(0);
}

int TfrmNfeLista::CodMovimentoSelecionado() const
{
    const int r = tvConsulta->currentRow();
    return r < 0 ? 0 : tvConsulta->item(r, 0)->text().toInt();
}
