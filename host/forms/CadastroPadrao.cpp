/*
 * Gives an editing window its toolbar and its New, Save, Cancel and Delete steps over a header
 * data source and any sources added to it. Data and state changes of the connected sources pass
 * through dtsrcCadastroDataChange to AtualizarAcoes, which enables the actions again. dataSets()
 * supplies the common working list, header first, for the modified check, the save and the cancel.
 * Closing the window with pending changes asks the user and then runs the same save or cancel
 * steps.
 */
#include "host/forms/CadastroPadrao.h"
#include "host/data/ClientDataSet.h"
#include "host/forms/CadastroPadrao.Data.h"
#include "host/forms/FieldLink.h"
#include "host/forms/Guard.h"
#include "host/forms/Repositorio.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dialogs.h"
#include <QAction>
#include <QCloseEvent>
#include <QToolBar>
#include <QVBoxLayout>

TfrmCadastroPadrao::TfrmCadastroPadrao(QWidget* parent) : TFormularioMdi(parent)
{
    dtsrcCadastro = new TDataSource(this);
    dtsrcCadastro->setObjectName("dtsrcCadastro");
    Binder = new TBinder(this);
    auto* l = new QVBoxLayout(this);
    brCadastro = new QToolBar(this);
    brCadastro->setObjectName("brCadastro");
    brCadastro->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    l->addWidget(brCadastro);
    m_corpo = new QVBoxLayout();
    l->addLayout(m_corpo, 1);

    actnNovo = NovaAcao("actnNovo", "Novo", [this] { actnNovoExecute(); }, QKeySequence("Ctrl+N"), 0, true);
    actnSalvar = NovaAcao("actnSalvar", "Salvar", [this] { actnSalvarExecute(); }, QKeySequence("Ctrl+S"), 0, true);
    actnCancelar = NovaAcao("actnCancelar", "Cancelar", [this] { actnCancelarExecute(); }, {}, 0, true);
    actnExcluir = NovaAcao("actnExcluir", "Excluir", [this] { actnExcluirExecute(); }, {}, 0, true);
    brCadastro->addSeparator();
    actnFechar = NovaAcao("actnFechar", "Fechar", [this] { close(); }, {}, 0, false);
    conectar(dtsrcCadastro);
    // The actions must exist by now, as they are dereferenced. During construction the virtual
    // call resolves to this class's version, not a derived one.
    AtualizarAcoes();
}

TfrmCadastroPadrao::~TfrmCadastroPadrao() = default;

QAction* TfrmCadastroPadrao::NovaAcao(const QString& nome, const QString& texto, std::function<void()> fn,
                                      const QKeySequence& atalho, int tag, bool naBarra)
{
    QAction* a = CriarAcao(this, nome, texto, std::move(fn), atalho, tag);
    if (naBarra)
        brCadastro->addAction(a);
    return a;
}

void TfrmCadastroPadrao::conectar(TDataSource* fonte)
{
    connect(fonte, &TDataSource::dataChanged, this, GuardedSlot([this](TField* f) { dtsrcCadastroDataChange(f); }));
    // A state change concerns no single field, so overrides of dtsrcCadastroDataChange must accept
    // a null field.
    connect(fonte, &TDataSource::stateChanged, this, GuardedSlot([this] { dtsrcCadastroDataChange(nullptr); }));
}

void TfrmCadastroPadrao::AdicionarDataSource(TDataSource* fonte)
{
    // A source connected twice would run the handler twice per change, so repeats are ignored
    // along with null.
    if (!fonte || m_fontes.contains(fonte))
        return;
    m_fontes << fonte;
    conectar(fonte);
    AtualizarAcoes();
}

QList<TDataSource*> TfrmCadastroPadrao::DataSources() const
{
    QList<TDataSource*> r;
    // The list holds QPointers, which turn null when a source is destroyed; such entries are
    // skipped.
    for (const auto& f : m_fontes)
        if (f)
            r << f.data();
    return r;
}

std::vector<TDataSet*> TfrmCadastroPadrao::dataSets() const
{
    std::vector<TDataSet*> r;
    if (dtsrcCadastro->DataSet())
        r.push_back(dtsrcCadastro->DataSet());
    // Two sources may share a dataset, and it must be listed once or it would be saved twice. With
    // the header on A and further sources on B, A and C, the result is A, B, C.
    for (TDataSource* f : DataSources())
        if (f->DataSet() && std::find(r.begin(), r.end(), f->DataSet()) == r.end())
            r.push_back(f->DataSet());
    return r;
}

bool TfrmCadastroPadrao::Modificado() const
{
    for (TDataSet* ds : dataSets())
        if (ds->Active() && DataSetModifeied(*ds))
            return true;
    return false;
}

void TfrmCadastroPadrao::AtualizarAcoes()
{
    TDataSet* ds = dtsrcCadastro->DataSet();
    const bool ativo = ds && ds->Active();
    // False whenever ds is null or closed, which is what lets the Excluir line below call
    // ds->IsEmpty() without its own null check.
    const bool podeAlterar = ativo && ds->CanModify() && !ds->ReadOnly();
    const bool editando = ativo && (ds->State() == dsEdit || ds->State() == dsInsert);
    const bool pendente = Modificado();
    // A new row waits until earlier changes are saved or cancelled. On an unchanged, browsed row
    // Novo and Excluir are on while Salvar and Cancelar are off; starting an edit turns Novo and
    // Excluir off and Cancelar on.
    actnNovo->setEnabled(podeAlterar && !editando && !pendente);
    actnSalvar->setEnabled(pendente);
    actnCancelar->setEnabled(pendente || editando);
    actnExcluir->setEnabled(podeAlterar && !editando && !ds->IsEmpty());
}

void TfrmCadastroPadrao::Novo()
{
    TDataSet* ds = dtsrcCadastro->DataSet();
    if (!ds)
        throw EVistroError("Nenhum cadastro aberto.");
    ds->Append();
}

void TfrmCadastroPadrao::Salvar()
{
    // Whatever is still being typed goes in first.
    Binder->GravarPendentes();
    std::vector<TClientDataSet*> lista;
    for (TDataSet* ds : dataSets()) {
        if (!ds->Active())
            continue;
        // Nested details and in-memory datasets are posted; their rows go with the master.
        auto* c = dynamic_cast<TClientDataSet*>(ds);
        // Datasets with a provider are held back so that they are applied together after the loop.
        // The others leave edit mode here, before that apply, so their rows are already part of
        // the master's changes.
        if (c && c->Provider())
            lista.push_back(c);
        else
            ds->CheckBrowseMode();
    }
    // Taken before applying, to tell whether this save reported an error. If it goes from 3 to 4,
    // the user has seen the message and the save aborts quietly; if it stays at 3, the exception
    // goes on to the caller.
    const int relatados = TDBConstraints::Relatados();
    try {
        ApplyUpdatesTogether(lista);
    } catch (const EDatabaseError&) {
        // The reconcile handler has shown it already.
        if (TDBConstraints::Relatados() != relatados)
            Abort();
        throw;
    }
    AtualizarAcoes();
}

void TfrmCadastroPadrao::Cancelar()
{
    for (TDataSet* ds : dataSets()) {
        if (!ds->Active())
            continue;
        // The row still being edited is dropped first, then CancelUpdates discards the changes
        // already posted.
        if (ds->State() == dsEdit || ds->State() == dsInsert)
            ds->Cancel();
        if (auto* c = dynamic_cast<TClientDataSet*>(ds))
            c->CancelUpdates();
    }
    AtualizarAcoes();
}

void TfrmCadastroPadrao::Excluir()
{
    TDataSet* ds = dtsrcCadastro->DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    if (!ConfirmarExclusao())
        Abort();
    ds->Delete();
    // The deletion is applied at once, and other pending changes in the header or listed datasets
    // are saved with it.
    Salvar();
}


void TfrmCadastroPadrao::closeEvent(QCloseEvent* e)
{
    bool fechar = true;
    Guarded([&] {
        if (!Modificado())
            return;
        const int r = Util::MensagemDlg("Existem alterações não salvas. Deseja salvá-las?", Util::mtConfirmation,
                                        {Util::mbYes, Util::mbNo, Util::mbCancel}, 0, Util::mbYes);
        if (r == Util::mrCancel) {
            fechar = false;
            return;
        }
        fechar = false;  // stays open when the save fails
        // The virtual handler is used so that a derived window's own save steps run on closing
        // too. An exception leaves the block before fechar is set back to true.
        if (r == Util::mrYes)
            actnSalvarExecute();
        else
            Cancelar();
        fechar = true;
    });
    if (fechar)
        e->accept();
    else
        e->ignore();
}
