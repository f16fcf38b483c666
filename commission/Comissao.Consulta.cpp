/*
 * Builds the window that lists commission runs and turns its toolbar actions into calls on the
 * TComissao controller. The rows live in the data module's adqryComissaoLista, which the grid and
 * the data source only display. Actions on an existing run first copy the current row with
 * rodadaAtual, then recalculate, print, delete or process from that copy. Actions that change the
 * list end by searching again, which also updates which buttons are enabled.
 */
#include "commission/Comissao.Consulta.h"
#include "commission/Comissao.Controlador.h"
#include "commission/Comissao.Data.h"
#include "commission/Comissao.Imprimir.h"
#include "host/config/Configuracao.h"
#include "host/forms/Guard.h"
#include "host/forms/PaginaPeriodo.h"
#include "host/forms/Repositorio.h"
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QTabWidget>
#include <QToolBar>

namespace {

// The keys are the numbers stored in TIPO_POR, which rodadaAtual casts to TTipoComissao, so they
// must follow that enum. The item is static because the grid column keeps its address.
const TItemRepositorio& tiposPor()
{
    static const TItemRepositorio item("cxdtrpstryTipoPor", {{0, "Funcionário"}, {1, "Produto/Serviço"},
                                                             {2, "Marca"}, {3, "Grupo"}, {4, "Sub-Grupo"}});
    return item;
}

// Same arrangement for TIPO_APRAZO and TTipoComissaoAprazo: the keys must stay in step with the
// enum.
const TItemRepositorio& tiposAprazo()
{
    static const TItemRepositorio item("cxdtrpstryTipoAprazo",
                                       {{0, "Todas as vendas do período"}, {1, "Todas as vendas recebidas no período"},
                                        {2, "Considerar tolerância no recebimento"}, {3, "Não comissionar"}});
    return item;
}

// The instance is fetched on each call and not stored, so a controller released by
// LiberarInstancia is never reached through an old pointer.
TComissao& controlador() { return *TComissao::GetInstance(); }

} // namespace

// Takes the data module by reference and does not own it, so the module has to outlive the
// window's use of it. The toolbar is rebuilt from scratch, then the list is connected to the grid,
// and the button states are worked out last, when the actions exist.
TfrmComissaoConsulta::TfrmComissaoConsulta(TdtmdlComissao& aDataModulo, QWidget* parent)
    : TfrmConsultaPadrao(parent),
      prptnsImpressao("Impressão", {{"Resumido", 0}, {"Detalhado", 1}}, 0),
      m_dm(aDataModulo)
{
    setObjectName("frmComissaoConsulta");
    setWindowTitle("Comissão");
    TituloListagem = "Comissão";

    const TPaginaPeriodo periodo = CriarPaginaPeriodo(pgcntrlPesquisa);
    cxdtdtInicio = periodo.Inicio;
    cxdtdtFim = periodo.Fim;
    for (QDateEdit* d : {cxdtdtInicio, cxdtdtFim})
        d->setDate(QDate::currentDate());
    // The runs are always the current company's: it is shown, not chosen.
    CarregarEmpresas(m_dm.adqryComissaoLista.Session(), false, TConfiguracao::GetInstance().CodEmpresa);
    lcmbbxEmpresa->setEnabled(false);

    // Toolbar: Pesquisar; Novo, Imprimir, "Comissão Cobrador"; "Excluir", "Processar"; Sair.
    actnAlterar->setVisible(false);
    // Empties the toolbar filled by the base class so that the buttons can be placed in this
    // window's order. The statements below therefore run in the order in which the buttons appear.
    brConsulta->clear();
    brConsulta->addAction(actnPesquisar);
    brConsulta->addSeparator();
    brConsulta->addAction(actnNovo);
    brConsulta->addAction(actnImprimir);
    actnComissaoCobrador = NovaAcao("actnComissaoCobrador", "Comissão Cobrador", [this] { actnComissaoCobradorExecute(); }, {}, 1);
    brConsulta->addSeparator();
    actnExcluir = NovaAcao("actnExcluir", "Excluir", [this] { actnExcluirExecute(); }, {}, 1);
    actnProcessar = NovaAcao("actnProcessar", "Processar", [this] { actnProcessarExecute(); }, {}, 1);
    brConsulta->addSeparator();
    actnFechar->setText("Sair");
    brConsulta->addAction(actnFechar);

    dtsrcConsulta->SetDataSet(&m_dm.adqryComissaoLista);
    dbtvConsulta->SetDataSet(&m_dm.adqryComissaoLista);
    const TItemRepositorio& simNao = TdtmdlRepositorioPadrao::GetInstance().Item("cxdtrpstrySimNao");
    // Builds one grid column. Band titles have accents and are read as UTF-8, while field names
    // are plain ASCII. By default a column with an image list shows only the image; the two type
    // columns pass false so that their text is shown.
    auto coluna = [](const char* campo, const char* banda, const TItemRepositorio* imagens = nullptr,
                     bool somenteImagem = true, int largura = 0) {
        TColunaGrade c;
        c.Campo = QString::fromLatin1(campo);
        c.Banda = QString::fromUtf8(banda);
        c.Imagens = imagens;
        c.SomenteImagem = somenteImagem;
        c.Largura = largura;
        return c;
    };
    // The key stays among the columns but hidden, and the user cannot bring it up through
    // customisation.
    TColunaGrade chave = coluna("COD_COMISSAO", "");
    chave.Visivel = false;
    chave.Personalizavel = false;
    dbtvConsulta->SetColunas({
        chave,
        coluna("DATA", "Referência"),
        coluna("DATA_INICIO", "Referência"),
        coluna("DATA_FIM", "Referência"),
        coluna("PROCESSADO", "Referência", &simNao),
        coluna("TIPO_POR", "Detalhe", &tiposPor(), false, 130),
        coluna("TIPO_APRAZO", "Detalhe", &tiposAprazo(), false, 250),
        coluna("DIAS_TOLERANCIA_APRAZO", "Detalhe", nullptr, true, 130),
    });
    dbtvConsulta->Rodape()->SetRodape("DATA", trContagem);

    AtualizarAcoes();
}

// The list belongs to the data module, so both links to it are cut here, before the base class
// destroys the rest of the window.
TfrmComissaoConsulta::~TfrmComissaoConsulta()
{
    dtsrcConsulta->SetDataSet(nullptr);
    dbtvConsulta->SetDataSet(nullptr);
}

// Each showing puts the period back to today. It does not search; the list keeps its state until
// Pesquisar is used.
void TfrmComissaoConsulta::FormShow()
{
    cxdtdtInicio->setDate(QDate::currentDate());
    cxdtdtFim->setDate(QDate::currentDate());
    AtualizarAcoes();
}

// The button states are computed after the search, because they depend on the row that the new
// result leaves current.
void TfrmComissaoConsulta::actnPesquisarExecute()
{
    TfrmConsultaPadrao::actnPesquisarExecute();
    controlador().PesquisarComissao(cxdtdtInicio->date(), cxdtdtFim->date());
    AtualizarAcoes();
}

void TfrmComissaoConsulta::imprimir(const QDate& aInicio, const QDate& aFim, TTipoComissao aGerarPor,
                                    TTipoComissaoAprazo aComAprazo)
{
    // Cancelling the choice prints nothing. The chosen value, 0 for Resumido or 1 for Detalhado,
    // is cast straight to TReport, so the options set up in the constructor must match that enum.
    if (prptnsImpressao.Selecionar())
        controlador().ImprimirRelatorio(aInicio, aFim, aGerarPor, aComAprazo, TReport(prptnsImpressao.Valor()));
}

void TfrmComissaoConsulta::actnNovoExecute()
{
    TTipoComissao gerarPor = tcFuncionario;
    TTipoComissaoAprazo comAprazo = tcaTodasVendas;
    int carencia = 0;
    // The three variables go by reference: the values above are starting points that the
    // configuration can replace.
    controlador().GetConfig(gerarPor, comAprazo, carencia);
    // The suggested period is computed from today and handed to the dialog by reference, so the
    // user's dates come back in the same variables. Cancelling leaves before anything is
    // generated.
    auto [inicio, fim] = TfrmComissaoImprimir::PeriodoMesAnterior(QDate::currentDate());
    if (!Util::GetPeriodo("Informe o periodo a ser gerado.", inicio, fim))
        return;
    // The final true records the run. It is stored before the print choice appears, so declining
    // to print does not undo it.
    controlador().GerarComissao(inicio, fim, carencia, gerarPor, comAprazo, true);
    imprimir(inicio, fim, gerarPor, comAprazo);
    actnPesquisarExecute();
}

// Copies the row's parameters into a value, so that callers can go on using them after the list is
// searched again. The initialisers follow the field order of RRodada; cod and tolerancia are both
// int, so swapping them would compile. With no open list or no row it throws, which ends the
// calling action before any question or change.
TfrmComissaoConsulta::RRodada TfrmComissaoConsulta::rodadaAtual() const
{
    const TDataSet* lista = dtsrcConsulta->DataSet();
    if (!lista || !lista->Active() || lista->IsEmpty())
        throw EVistroError("Nenhuma comissão selecionada.");
    const TDataSet& ds = *lista;
    return {ds.FieldByName("COD_COMISSAO")->AsInteger(), ds.FieldByName("DATA_INICIO")->AsDateTime().date(),
            ds.FieldByName("DATA_FIM")->AsDateTime().date(), ds.FieldByName("DIAS_TOLERANCIA_APRAZO")->AsInteger(),
            TTipoComissao(ds.FieldByName("TIPO_POR")->AsInteger()),
            TTipoComissaoAprazo(ds.FieldByName("TIPO_APRAZO")->AsInteger())};
}

// Repeats the calculation with the parameters saved in the row, not the current configuration. The
// final false keeps it from being recorded as another run.
void TfrmComissaoConsulta::regerar(const RRodada& r)
{
    controlador().GerarComissao(r.inicio, r.fim, r.tolerancia, r.gerarPor, r.comAprazo, false);
}

void TfrmComissaoConsulta::actnImprimirExecute()
{
    const RRodada r = rodadaAtual();
    // The report call receives dates and types but no run code, so the calculation is redone for
    // this row just before printing.
    regerar(r);
    imprimir(r.inicio, r.fim, r.gerarPor, r.comAprazo);
}

void TfrmComissaoConsulta::actnComissaoCobradorExecute()
{
    const RRodada r = rodadaAtual();
    controlador().ImprimirComisaoCobrador(r.inicio, r.fim);
}

void TfrmComissaoConsulta::actnExcluirExecute()
{
    const RRodada r = rodadaAtual();
    // The default button is No, so pressing Enter by reflex does not delete. The processing
    // question below defaults to Yes.
    if (Util::MensagemDlg("Deseja confirmar a exclusão da comissão?", Util::mtConfirmation,
                          {Util::mbYes, Util::mbNo}, 0, Util::mbNo) != Util::mrYes)
        return;
    controlador().ExcluirComissao(r.cod);
    actnPesquisarExecute();
}

void TfrmComissaoConsulta::actnProcessarExecute()
{
    const RRodada r = rodadaAtual();
    if (Util::MensagemDlg("Deseja confirmar o processamento da comissão?", Util::mtConfirmation,
                          {Util::mbYes, Util::mbNo}, 0, Util::mbYes) != Util::mrYes)
        return;
    // The calculation is refreshed only after the confirmation, and before the run is processed by
    // its code.
    regerar(r);
    // A cancelled due date processed nothing: no success is reported then.
    const bool processada = controlador().ProcessarComissao(r.cod);
    actnPesquisarExecute();
    if (processada)
        Util::MensagemDlg("Comissão processada com sucesso.", Util::mtInformation, {Util::mbOK}, 0);
}

// Deleting and processing need a row whose PROCESSADO is "N"; the collector's report needs just a
// row. On a processed run, then, Excluir and Processar are off while Comissão Cobrador stays on if
// permitted. Without a list, or with an empty one, all three are off.
void TfrmComissaoConsulta::AtualizarAcoes()
{
    TfrmConsultaPadrao::AtualizarAcoes();
    // actnProcessar is the last of the three actions the constructor creates, so once it is set
    // the other two exist as well. Keep it last, or move this test to whichever becomes last.
    if (!actnProcessar)
        return;  // still being built
    // Through the data source, which lets go of the list when the data module goes first.
    const TDataSet* ds = dtsrcConsulta->DataSet();
    const bool linha = ds && ds->Active() && !ds->IsEmpty();
    const bool aberta = linha && ds->FieldByName("PROCESSADO")->AsString() == "N";
    actnExcluir->setEnabled(aberta && Permitido(actnExcluir));
    actnProcessar->setEnabled(aberta && Permitido(actnProcessar));
    actnComissaoCobrador->setEnabled(linha && Permitido(actnComissaoCobrador));
}
