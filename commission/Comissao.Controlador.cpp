/*
 * Acts as the single entry point of the commission module: it creates the window and the data
 * module on demand and passes the window's requests on. A calculation runs in a
 * TdtmdlComissaoVenda that lives for one call, while searching, deleting, processing and recording
 * runs go to the lasting TdtmdlComissao. Reports go to TRelatorio. The data module must exist
 * before the window and be destroyed after it, since the window holds a reference to it.
 */
#include "commission/Comissao.Controlador.h"
#include "commission/Comissao.Consulta.h"
#include "commission/Comissao.Data.h"
#include "commission/Comissao.Imprimir.h"
#include "commission/Comissao.Venda.Data.h"
#include "host/forms/Guard.h"
#include "host/forms/Mdi.h"
#include "host/forms/VistroModule.h"
#include "host/util/Dialogs.h"
#include <QAction>
#include <QCoreApplication>

TComissao* TComissao::FComissao = nullptr;

TComissao* TComissao::GetInstance()
{
    if (!FComissao)
        FComissao = new TComissao();  // lives until the process ends
    return FComissao;
}

// Clearing the pointer after the delete lets a later GetInstance build a new controller instead of
// returning the destroyed one.
void TComissao::LiberarInstancia()
{
    delete FComissao;
    FComissao = nullptr;
}

// The window goes first because its destructor still works with links to the data module's list.
// Either pointer may be null if it was never needed, and deleting null does nothing.
TComissao::~TComissao()
{
    delete frmComissaoConsulta.data();
    delete dtmdlComissao.data();
    qDeleteAll(FAcoes);
}

// The action is created on the first call and the same list is returned afterwards. It has no
// parent, so the destructor deletes it, and its handler captures this, so it must not outlive the
// controller.
QList<QAction*> TComissao::Acoes()
{
    if (FAcoes.isEmpty()) {
        QAction* consulta = CriarAcao(nullptr, "actnConsultaComissao", "Comissões",
                                      [this] { ExibirConsulta(); });
        consulta->setProperty(cPropMenu, "Comissões");
        consulta->setProperty(cPropToolbar, true);
        FAcoes << consulta;
    }
    return FAcoes;
}

TdtmdlComissao* TComissao::DataModulo()
{
    if (!dtmdlComissao)
        dtmdlComissao = new TdtmdlComissao(QCoreApplication::instance());
    return dtmdlComissao.data();
}

TfrmComissaoConsulta* TComissao::ExibirConsulta()
{
    // The data module is obtained first, so it exists by the time the factory builds a window
    // around it. The lambda copies the pointer, not a reference to this local variable.
    TdtmdlComissao* dm = DataModulo();
    return ExibirFormularioMDI<TfrmComissaoConsulta>(frmComissaoConsulta, [dm] { return new TfrmComissaoConsulta(*dm); });
}

void TComissao::GetConfig(TTipoComissao& aGerarPor, TTipoComissaoAprazo& aComAprazo, int& aCarencia)
{
    DataModulo()->GetConfig(aGerarPor, aComAprazo, aCarencia);
}

// Validates, creates the working table, calculates and, for a new run, records it, in that order.
// With aNovo false it only recalculates, which is how the window reprints or processes an existing
// run.
void TComissao::GerarComissao(const QDate& aDataInicio, const QDate& aDataFim, int aCarencia,
                              TTipoComissao aGerarPor, TTipoComissaoAprazo aComAprazo, bool aNovo)
{
    TCursorEspera cursor;
    std::unique_ptr<Util::TfrmProgresso> frmProgresso = Util::CriarProgresso();
    frmProgresso->Iniciar();
    frmProgresso->SetOperacao("Gerando comissão...");
    frmProgresso->SetTempo("Por favor aguarde");
    // Closes the progress display on each way out, including an exception. It is declared after
    // frmProgresso and so runs before that object is destroyed.
    struct Finalizar {
        Util::TfrmProgresso& p;
        ~Finalizar() { p.Finalizar(); }
    } finalizar{*frmProgresso};

    // The dialog of the previous run goes with the new one.
    frmComissaoImprimir = std::make_unique<TfrmComissaoImprimir>();

    TdtmdlComissaoVenda venda;
    dtmdlComissaoVenda = &venda;
    // The member points to a local object, so it must return to null before venda disappears.
    // Being declared later, soltar is destroyed first, also when an exception leaves the method.
    struct Soltar {
        TdtmdlComissaoVenda*& m;
        ~Soltar() { m = nullptr; }
    } soltar{dtmdlComissaoVenda};

    // Checked before a table is created. No result is used here, so a refusal can stop the run
    // only by throwing.
    TdtmdlComissaoVenda::ValidarParametros(aDataInicio, aDataFim, aGerarPor, aComAprazo);
    if (aGerarPor == tcProduto)
        venda.CriarTabelaProduto();
    else
        venda.CriarTabelaFuncionario();
    venda.GerarComissao(aDataInicio, aDataFim, aGerarPor, aComAprazo, aCarencia);
    // Recording comes last, so a calculation that throws leaves no new run in the list.
    if (aNovo)
        DataModulo()->GerarComissao(aDataInicio, aDataFim, aCarencia, aGerarPor, aComAprazo);
}

void TComissao::PesquisarComissao(const QDate& aDataInicio, const QDate& ADataFim)
{
    TdtmdlComissao* dm = DataModulo();
    TCursorEspera cursor;
    dm->PesquisarComissao(aDataInicio, ADataFim);
}

void TComissao::ExcluirComissao(int aCodComissao) { DataModulo()->ExcluirComissao(aCodComissao); }

bool TComissao::ProcessarComissao(int aCodComissao) { return DataModulo()->ProcessarComissao(aCodComissao); }

void TComissao::ImprimirRelatorio(const QDate& aDataInicio, const QDate& aDataFim, TTipoComissao aGerarPor,
                                  TTipoComissaoAprazo, TReport aTipo)
{
    TRelatorio& r = TRelatorio::getInstance();
    // The employee base has a single report whichever layout was chosen; aTipo matters only for
    // the product base.
    if (aGerarPor == tcFuncionario)
        r.ComissaoFuncionario(aDataInicio, aDataFim, false, QString(), -1);
    else if (aGerarPor == tcProduto && aTipo == trResumido)
        r.ComissaoProdutoResumido(aDataInicio, aDataFim, false, QString(), -1);
    else if (aGerarPor == tcProduto && aTipo == trDetalhado)
        r.ComissaoProdutoDetalhado(aDataInicio, aDataFim, false, QString(), -1);
}

void TComissao::ImprimirComisaoCobrador(const QDate& aDataInicio, const QDate& aDataFim)
{
    TRelatorio::getInstance().ComissaoCobrador(aDataInicio, aDataFim, false, QString(), -1);
}
