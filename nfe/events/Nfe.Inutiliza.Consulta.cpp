/*
 * Searches number voidings by period or by number range and offers the commands that create,
 * export and import them. The form does none of that work itself: it passes the filters and
 * requests to m_comandos and shows adqryInutilizacaoLista, which belongs to the module. The open
 * tab of pgcntrlPesquisa decides which search runs. Novo, Manual and Gerar Xml repeat the search
 * when their command returns, and AtualizarAcoes then allows or blocks the export according to the
 * rows found.
 */
#include "nfe/events/Nfe.Inutiliza.Consulta.h"
#include "host/config/Configuracao.h"
#include "host/forms/Guard.h"
#include "host/forms/PaginaPeriodo.h"
#include "nfe/events/Nfe.Inutiliza.Data.h"
#include "nfe/events/Nfe.Inutiliza.Telas.h"
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>

namespace {


} // namespace

TfrmInutilizacaoConsulta::TfrmInutilizacaoConsulta(TdtmdlNfeInutiliza& aModulo, IComandosInutilizacao& aComandos,
                                                   QWidget* parent)
    : TfrmConsultaPadrao(parent), m_modulo(aModulo), m_comandos(aComandos)
{
    setObjectName("frmInutilizacaoConsulta");
    setWindowTitle(QString::fromUtf8("Inutilização"));
    TituloListagem = QString::fromUtf8("Inutilização");

    // The page pointer is kept along with the editors, because actnPesquisarExecute compares it
    // with the current tab to choose the search.
    const TPaginaPeriodo periodo = CriarPaginaPeriodo(pgcntrlPesquisa);
    tbshtPeriodo = periodo.Pagina;
    cxdtdtInicio = periodo.Inicio;
    cxdtdtFim = periodo.Fim;

    tbshtNumero = new QWidget(pgcntrlPesquisa);
    tbshtNumero->setObjectName("tbshtNumero");
    auto* numero = new QFormLayout(tbshtNumero);
    cxspndtNumeroInicio = InutilizaTelas::EditorNumero(tbshtNumero, "cxspndtNumeroInicio");
    cxspndtNumeroFim = InutilizaTelas::EditorNumero(tbshtNumero, "cxspndtNumeroFim");
    numero->addRow("De", cxspndtNumeroInicio);
    numero->addRow("a", cxspndtNumeroFim);
    pgcntrlPesquisa->addTab(tbshtNumero, QString::fromUtf8("Número"));
    pgcntrlPesquisa->setCurrentWidget(tbshtPeriodo);

    CarregarEmpresas(m_modulo.adqryInutilizacaoLista.Session(), false, TConfiguracao::GetInstance().CodEmpresa);

    // Bar: Pesquisar; Novo, Manual, Gerar Xml, (Alterar), Exportar, Importar, (Imprimir); Fechar.
    brConsulta->clear();
    // The bar was emptied of the base form's buttons, and they go back one by one between the new
    // ones; the order of these calls is the order on the bar.
    brConsulta->addAction(actnPesquisar);
    brConsulta->addSeparator();
    brConsulta->addAction(actnNovo);
    actnManual = NovaAcao("actnManual", "Manual", [this] { actnManualExecute(); });
    actnGerarXml = NovaAcao("actnGerarXml", "Gerar Xml", [this] { actnGerarXmlExecute(); });
    brConsulta->addAction(actnAlterar);
    actnExportar = NovaAcao("actnExportar", "Exportar", [this] { actnExportarExecute(); });
    actnImportar = NovaAcao("actnImportar", "Importar", [this] { actnImportarExecute(); });
    brConsulta->addAction(actnImprimir);
    brConsulta->addSeparator();
    brConsulta->addAction(actnFechar);
    actnAlterar->setVisible(false);
    actnImprimir->setVisible(false);
    actnExportar->setEnabled(false);

    TColunaGrade tipo = ColunaGrade("TIPO_DOC", "Tipo");
    // The column keeps only the address of the image list, so Modelos() has to return an object
    // that outlives the grid. With SomenteImagem off, the text is kept beside the picture.
    tipo.Imagens = &InutilizaTelas::Modelos();
    tipo.SomenteImagem = false;
    dtsrcConsulta->SetDataSet(&m_modulo.adqryInutilizacaoLista);
    dbtvConsulta->SetDataSet(&m_modulo.adqryInutilizacaoLista);
    // COD_GPR_DOCUMENTO is hidden but needed: GruposSelecionados reads it by name from the grid's
    // model to build the export.
    dbtvConsulta->SetColunas({ColunaGrade("NUMERO", QString::fromUtf8("Nº")), ColunaGrade("SERIE", QString::fromUtf8("Série")),
                              ColunaGrade("DATA", "Data"), ColunaGrade("DES_OBSERVACAO", "Justificativa"), tipo,
                              ColunaGrade("COD_NFE_INUTILIZACAO", QString(), false), ColunaGrade("STATUS", QString(), false),
                              ColunaGrade("COD_GPR_DOCUMENTO", QString(), false)});
    dbtvConsulta->Rodape()->SetRodape("NUMERO", trContagem);
    AtualizarAcoes();
}

// The list belongs to the module, so the data source and the grid let go of it before the base
// destructors delete them.
TfrmInutilizacaoConsulta::~TfrmInutilizacaoConsulta()
{
    dtsrcConsulta->SetDataSet(nullptr);
    dbtvConsulta->SetDataSet(nullptr);
}

void TfrmInutilizacaoConsulta::FormShow()
{
    // findData returns -1 when the configured company is not in the box; the present selection is
    // then left alone.
    const int i = lcmbbxEmpresa->findData(TConfiguracao::GetInstance().CodEmpresa);
    if (i >= 0)
        lcmbbxEmpresa->setCurrentIndex(i);
    const QDate hoje = QDate::currentDate();
    // The period starts as the whole current month: in February 2023 it runs from 01/02/2023 to
    // 28/02/2023.
    cxdtdtInicio->setDate(QDate(hoje.year(), hoje.month(), 1));
    cxdtdtFim->setDate(QDate(hoje.year(), hoje.month(), hoje.daysInMonth()));
    AtualizarAcoes();
}

void TfrmInutilizacaoConsulta::actnPesquisarExecute()
{
    TfrmConsultaPadrao::actnPesquisarExecute();
    QWidget* pagina = pgcntrlPesquisa->currentWidget();
    // ListarInutilizacao is overloaded: dates select the search by period, integers the one by
    // number. Both days are sent as the start of the day.
    if (pagina == tbshtPeriodo)
        m_comandos.ListarInutilizacao(EmpresaSelecionada(), cxdtdtInicio->date().startOfDay(),
                                         cxdtdtFim->date().startOfDay());
    else if (pagina == tbshtNumero)
        m_comandos.ListarInutilizacao(EmpresaSelecionada(), cxspndtNumeroInicio->value(), cxspndtNumeroFim->value());
    // The list may have become empty or gained rows, so the export button is set again after the
    // search.
    AtualizarAcoes();
}

void TfrmInutilizacaoConsulta::actnNovoExecute()
{
    m_comandos.InutilizarNumeracao();
    // Runs whenever the command returns, whether or not it added anything, and uses the filters on
    // screen; a new entry outside them does not show up. An exception from the command skips the
    // search.
    actnPesquisarExecute();
}

void TfrmInutilizacaoConsulta::actnManualExecute()
{
    m_comandos.InutilizacaoManual();
    actnPesquisarExecute();
}

void TfrmInutilizacaoConsulta::actnGerarXmlExecute()
{
    m_comandos.InutilizacaoGerarXml();
    actnPesquisarExecute();
}

void TfrmInutilizacaoConsulta::actnImportarExecute()
{
    m_comandos.ImportarInutilizacao();
}

QStringList TfrmInutilizacaoConsulta::GruposSelecionados() const
{
    // Selected rows take precedence; the focused row serves only when none is selected. With
    // neither, the result is empty.
    QList<int> linhas = dbtvConsulta->LinhasSelecionadas();
    if (linhas.isEmpty() && dbtvConsulta->LinhaFocada() >= 0)
        linhas << dbtvConsulta->LinhaFocada();
    QStringList grupos;
    // Read from the grid's rows: the dataset's cursor, and so the focused row, stays put.
    for (int linha : linhas) {
        // A row without a group reads as 0 and is left out, while repeated groups are kept: rows
        // with 7, empty and 7 give "7", "7".
        const int grupo = dbtvConsulta->Model()->Valor(linha, "COD_GPR_DOCUMENTO").toInt();
        if (grupo > 0)
            grupos << QString::number(grupo);
    }
    return grupos;
}

void TfrmInutilizacaoConsulta::actnExportarExecute()
{
    const QStringList grupos = GruposSelecionados();
    // With no group to export the command is not called, so a selection made up only of rows
    // without one does nothing.
    if (!grupos.isEmpty())
        m_comandos.ExportarInutilizacao(grupos);
}

void TfrmInutilizacaoConsulta::AtualizarAcoes()
{
    TfrmConsultaPadrao::AtualizarAcoes();
    // Covers a call that comes before the constructor has created the export action.
    if (!actnExportar)
        return;
    const TDataSet& ds = m_modulo.adqryInutilizacaoLista;
    // Active() is tested first, so a list that was never opened is not asked whether it is empty.
    actnExportar->setEnabled(ds.Active() && !ds.IsEmpty());
}
