/*
 * Provides a list window with search pages, a company selector, a results grid and a side list
 * that collects picked rows. Derived windows supply the results dataset through dtsrcConsulta; its
 * change signals lead to AtualizarAcoes, which enables the actions that need rows. Fields for the
 * side list must be registered, with one as the key, before IniciarLista builds its in-memory
 * dataset. Picked rows are copied there by key, and changes made through the list methods are
 * written back as marks in the results. Printing turns the results grid into HTML and opens it in
 * a preview.
 */
#include "host/forms/ConsultaPadrao.h"
#include "host/data/DbSession.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/forms/PreviaImpressao.h"
#include "host/util/Dialogs.h"
#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

TfrmConsultaPadrao::TfrmConsultaPadrao(QWidget* parent) : TFormularioMdi(parent), TituloListagem("Listagem")
{
    auto* l = new QVBoxLayout(this);
    brConsulta = new QToolBar(this);
    brConsulta->setObjectName("brConsulta");
    brConsulta->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    l->addWidget(brConsulta);

    auto* topo = new QHBoxLayout();
    pgcntrlPesquisa = new QTabWidget(this);
    pgcntrlPesquisa->setObjectName("pgcntrlPesquisa");
    pgcntrlPesquisa->setMaximumHeight(110);
    topo->addWidget(pgcntrlPesquisa, 1);
    auto* empresa = new QVBoxLayout();
    empresa->addWidget(new QLabel("Empresa:", this));
    lcmbbxEmpresa = new QComboBox(this);
    lcmbbxEmpresa->setObjectName("lcmbbxEmpresa");
    lcmbbxEmpresa->setMinimumWidth(220);
    empresa->addWidget(lcmbbxEmpresa);
    empresa->addStretch();
    topo->addLayout(empresa);
    l->addLayout(topo);

    m_divisor = new QSplitter(this);
    dbtvConsulta = new TGrade(m_divisor);
    dbtvConsulta->setObjectName("dbtvConsulta");
    dtsrcConsulta = new TDataSource(this);
    dtsrcConsulta->setObjectName("dtsrcConsulta");

    auto* painel = new QWidget(m_divisor);
    painel->setObjectName("pnlLista");
    auto* pl = new QVBoxLayout(painel);
    pl->setContentsMargins(0, 0, 0, 0);
    auto* barraLista = new QToolBar(painel);
    pl->addWidget(barraLista);
    grdLista = new TGrade(painel);
    grdLista->setObjectName("grdLista");
    pl->addWidget(grdLista);
    // The window owns the side list's dataset through m_lista; clntdtstLista is an alias for
    // callers.
    m_lista = std::make_unique<TClientDataSet>("clntdtstLista");
    clntdtstLista = m_lista.get();
    dtsrcLista = new TDataSource(clntdtstLista, this);
    dtsrcLista->setObjectName("dtsrcLista");
    // The panel stays hidden until IniciarLista or SetListaVisivel shows it.
    painel->hide();
    l->addWidget(m_divisor, 1);

    actnPesquisar = NovaAcao("actnPesquisar", "Pesquisar", [this] { actnPesquisarExecute(); }, QKeySequence(Qt::Key_F5));
    actnNovo = NovaAcao("actnNovo", "Novo", [this] { actnNovoExecute(); }, QKeySequence("Ctrl+N"));
    actnAlterar = NovaAcao("actnAlterar", "Alterar", [this] { actnAlterarExecute(); });
    actnImprimir = NovaAcao("actnImprimir", "Imprimir", [this] { actnImprimirExecute(); }, QKeySequence("Ctrl+P"));
    brConsulta->addSeparator();
    actnFechar = NovaAcao("actnFechar", "Fechar", [this] { close(); }, {}, 0, false);
    actnAdicionarLista = NovaAcao("actnAdicionarLista", "Adicionar", [this] { AdicionarSelecionadosLista(); }, {}, 0, false);
    actnRemoverLista = NovaAcao("actnRemoverLista", "Remover", [this] { RemoverItemLista(); }, {}, 0, false);
    actnLimparLista = NovaAcao("actnLimparLista", "Limpar", [this] { LimparLista(); }, {}, 0, false);
    // These three were created with naBarra false so that they appear on the side list's own bar
    // instead of the main one.
    barraLista->addAction(actnAdicionarLista);
    barraLista->addAction(actnRemoverLista);
    barraLista->addAction(actnLimparLista);

    connect(dtsrcConsulta, &TDataSource::dataChanged, this, GuardedSlot([this](TField* f) { dtsrcConsultaDataChange(f); }));
    connect(dtsrcConsulta, &TDataSource::stateChanged, this, GuardedSlot([this] { dtsrcConsultaDataChange(nullptr); }));
    connect(dtsrcLista, &TDataSource::dataChanged, this, GuardedSlot([this](TField*) { AtualizarAcoes(); }));
    connect(dbtvConsulta, &TGrade::celulaDuploClique, this, GuardedSlot([this](int, const QString&) { AcaoDuploClique(); }));
    connect(grdLista, &TGrade::celulaDuploClique, this, GuardedSlot([this](int, const QString&) { AcaoDuploClique(); }));
    AtualizarAcoes();
}

TfrmConsultaPadrao::~TfrmConsultaPadrao()
{
    // m_lista is destroyed before the child widgets and data sources, which the base destructor
    // deletes, so both users of the dataset are detached first.
    dtsrcLista->SetDataSet(nullptr);
    grdLista->SetDataSet(nullptr);
}

QAction* TfrmConsultaPadrao::NovaAcao(const QString& nome, const QString& texto, std::function<void()> fn,
                                      const QKeySequence& atalho, int tag, bool naBarra)
{
    QAction* a = CriarAcao(this, nome, texto, std::move(fn), atalho, tag);
    if (naBarra)
        brConsulta->addAction(a);
    return a;
}

void TfrmConsultaPadrao::CarregarEmpresas(DbSession& db, bool comTodas, int selecionada)
{
    lcmbbxEmpresa->clear();
    if (comTodas)
        lcmbbxEmpresa->addItem("Todas", -1);
    QSqlQuery q = db.Exec("SELECT COD_EMPRESA, COALESCE(DES_FANTASIA, DES_RAZAO) FROM EMPRESA ORDER BY COD_EMPRESA");
    while (q.next())
        lcmbbxEmpresa->addItem(QStringLiteral("%1 - %2").arg(q.value(0).toInt()).arg(q.value(1).toString()),
                               q.value(0).toInt());
    // An unknown company falls back to the first entry, which is "Todas" when comTodas is set.
    // With no entries at all the combo keeps no selection and EmpresaSelecionada returns -1.
    const int i = lcmbbxEmpresa->findData(selecionada);
    lcmbbxEmpresa->setCurrentIndex(i >= 0 ? i : 0);
}

int TfrmConsultaPadrao::EmpresaSelecionada() const
{
    const QVariant v = lcmbbxEmpresa->currentData();
    // No selection gives -1, the same value as "Todas", so callers cannot tell the two apart.
    return v.isValid() ? v.toInt() : -1;
}

void TfrmConsultaPadrao::actnPesquisarExecute()
{
    // The derived search runs after this base step; marking follows in AtualizarAcoes.
}

void TfrmConsultaPadrao::AtualizarAcoes()
{
    TDataSet* ds = dtsrcConsulta->DataSet();
    const bool linhas = ds && ds->Active() && !ds->IsEmpty();
    actnAlterar->setEnabled(linhas);
    actnImprimir->setEnabled(linhas);
    // Adding also needs registered fields, because a list without them has nothing to copy and no
    // key.
    actnAdicionarLista->setEnabled(linhas && !m_camposLista.empty());
    const bool lista = clntdtstLista->Active() && !clntdtstLista->IsEmpty();
    actnRemoverLista->setEnabled(lista);
    actnLimparLista->setEnabled(lista);
}


// --- side list -------------------------------------------------------------------------

void TfrmConsultaPadrao::AdicionarCampoLista(const QString& campo, bool chave, bool exibir, TTipoRodape rodape)
{
    // Registering a name again, in any letter case, replaces the entry where it stands, so the
    // column order does not change.
    for (CampoLista& c : m_camposLista)
        if (c.campo.compare(campo, Qt::CaseInsensitive) == 0) {
            c = {campo, chave, exibir, rodape};
            return;
        }
    m_camposLista.push_back({campo, chave, exibir, rodape});
}

QString TfrmConsultaPadrao::campoChave() const
{
    // The first field registered as key is used; later ones marked as key are carried as ordinary
    // fields.
    for (const CampoLista& c : m_camposLista)
        if (c.chave)
            return c.campo;
    throw EVistroError("A lista não tem campo chave.");
}

void TfrmConsultaPadrao::IniciarLista()
{
    TDataSet* origem = dtsrcConsulta->DataSet();
    if (!origem)
        throw EVistroError("A consulta não tem dados para a lista.");
    // Compares the existing dataset with the registered fields by count and by name. A match skips
    // the rebuild, which keeps the rows already collected. With two fields built and a third
    // registered since, 2 differs from 3, so the dataset is closed, gains the missing field and is
    // created again.
    bool igual = clntdtstLista->Active() && clntdtstLista->FieldCount() == int(m_camposLista.size());
    for (const CampoLista& c : m_camposLista)
        igual = igual && clntdtstLista->FindField(c.campo);
    if (!igual) {
        clntdtstLista->Close();
        for (const CampoLista& c : m_camposLista) {
            if (clntdtstLista->FindField(c.campo))
                continue;
            // Type, size, scale and display settings come from the listing's own field, so the
            // listing must have its fields in place before the side list is built.
            TField* f = origem->FieldByName(c.campo);
            TFieldDef d;
            d.Name = f->FieldName();
            d.DataType = f->DataType();
            d.Size = f->Size();
            d.Scale = f->Scale();
            d.Kind = fkInternalCalc;
            d.DisplayFormat = f->DisplayFormat();
            d.DisplayLabel = f->DisplayLabel();
            clntdtstLista->AddField(d);
        }
        clntdtstLista->CreateDataSet();
    }
    std::vector<TColunaGrade> colunas;
    for (const CampoLista& c : m_camposLista) {
        TColunaGrade col;
        col.Campo = c.campo;
        col.Visivel = c.exibir;
        col.Personalizavel = false;
        colunas.push_back(col);
    }
    grdLista->SetDataSet(clntdtstLista);
    grdLista->SetColunas(colunas);
    for (const CampoLista& c : m_camposLista)
        grdLista->Rodape()->SetRodape(c.campo, c.rodape);
    SetListaVisivel(true);
    AtualizarItensSelecionadosConsulta();
}

// isVisibleTo answers for the panel relative to this window, so the result is right even while the
// window itself is not shown.
bool TfrmConsultaPadrao::ListaVisivel() const { return grdLista->parentWidget()->isVisibleTo(this); }
void TfrmConsultaPadrao::SetListaVisivel(bool v) { grdLista->parentWidget()->setVisible(v); }

QString TfrmConsultaPadrao::RetornaItensLista() const
{
    if (!clntdtstLista->Active() || clntdtstLista->IsEmpty())
        return {};
    const QString chave = campoChave();
    QStringList r;
    // Reads through the grid's model instead of moving the dataset, so the current row stays put
    // and no scroll events fire. The model has its dataset from IniciarLista. Rows with keys 4 and
    // 7 give "4,7"; a key must not contain a comma, since the marking step splits the text on it.
    const int col = grdLista->Model()->ColunaDoCampo(chave);
    for (int i = 0; i < grdLista->Model()->rowCount(); ++i)
        r << grdLista->Model()->data(grdLista->Model()->index(i, col), Qt::EditRole).toString();
    return r.join(',');
}

void TfrmConsultaPadrao::AdicionarSelecionadosLista()
{
    TDataSet* origem = dtsrcConsulta->DataSet();
    if (!origem || !origem->Active() || origem->IsEmpty())
        return;
    // The first addition builds the list, so a derived window need not call IniciarLista
    // beforehand.
    if (!clntdtstLista->Active())
        IniciarLista();
    const QString chave = campoChave();
    QList<int> linhas = dbtvConsulta->LinhasSelecionadas();
    // With no selection the focused row is taken; a negative LinhaAtual means there is none, and
    // nothing is added.
    if (linhas.isEmpty() && dbtvConsulta->Model()->LinhaAtual() >= 0)
        linhas << dbtvConsulta->Model()->LinhaAtual();
    // Values are gathered completely before the side list is touched, so the listing's position is
    // restored before rows are appended.
    std::vector<QVector<QVariant>> novas;
    {
        // Read the picked rows without the listing's scroll handlers, then come back.
        origem->CheckBrowseMode();
        THandlerDetach antes(origem->BeforeScroll), depois(origem->AfterScroll);
        TControlsGuard suspenso(*origem);
        const TBookmark marca = origem->GetBookmark();
        for (int linha : linhas) {
            // Grid rows count from 0 and record numbers from 1, so grid row 4 is record 5.
            origem->SetRecNo(linha + 1);
            QVector<QVariant> v;
            for (const CampoLista& c : m_camposLista)
                v << origem->FieldByName(c.campo)->Value();
            novas.push_back(v);
        }
        if (origem->BookmarkValid(marca))
            origem->GotoBookmark(marca);
    }
    {
        TControlsGuard suspensoLista(*clntdtstLista);
        for (const QVector<QVariant>& v : novas) {
            // The values in v follow the order of m_camposLista, so the key's position there also
            // finds its value. If the key is the second field, k is 1. campoChave has already
            // thrown when there is no key, so k is in range.
            const int k = int(std::find_if(m_camposLista.begin(), m_camposLista.end(),
                                           [](const CampoLista& c) { return c.chave; }) - m_camposLista.begin());
            // Rows posted earlier in this loop are found as well: picking keys 7, 9 and 7 into an
            // empty list adds two rows.
            if (clntdtstLista->Locate(chave, v[k]))
                continue;
            clntdtstLista->Append();
            for (size_t i = 0; i < m_camposLista.size(); ++i)
                clntdtstLista->FieldByName(m_camposLista[i].campo)->SetValue(v[int(i)]);
            clntdtstLista->Post();
        }
    }
    AtualizarItensSelecionadosConsulta();
}

void TfrmConsultaPadrao::RemoverItemLista()
{
    if (clntdtstLista->Active() && !clntdtstLista->IsEmpty())
        clntdtstLista->Delete();
    // Runs after the deletion so that the removed key's row in the listing goes back to "N".
    AtualizarItensSelecionadosConsulta();
}

void TfrmConsultaPadrao::LimparLista()
{
    if (clntdtstLista->Active())
        clntdtstLista->EmptyDataSet();
    AtualizarItensSelecionadosConsulta();
}

void TfrmConsultaPadrao::AtualizarItensSelecionadosConsulta()
{
    TDataSet* ds = dtsrcConsulta->DataSet();
    // Comes before the early returns, because the actions must follow the side list even when the
    // listing has nothing to mark.
    AtualizarAcoes();
    if (!ds || !ds->Active() || ds->IsEmpty() || !ds->CanModify() || m_camposLista.empty())
        return;
    TField* marca = ds->FindField("ITEM_EM_LISTA");
    // The mark is optional: a listing without this field still works with the side list.
    if (!marca)
        return;
    const QString chave = campoChave();
    const QStringList itens = RetornaItensLista().split(',', Qt::SkipEmptyParts);
    // Keys are compared as text, so the grid model's text for a key must equal the AsString of the
    // same field in the listing.
    const QSet<QString> naLista(itens.begin(), itens.end());
    // A display mark only: the listing's own edit and post handlers do not run, and the lock
    // comes back as it was.
    ds->CheckBrowseMode();
    const bool trava = ds->ReadOnly();
    // Detached for the rest of this scope; otherwise walking the listing and posting marks would
    // run the derived window's handlers for each row.
    THandlerDetach a1(ds->BeforeScroll), a2(ds->AfterScroll), a3(ds->BeforeEdit), a4(ds->AfterEdit),
        a5(ds->BeforePost), a6(ds->AfterPost);
    THandlerDetach r(marca->OnValidate), c(marca->OnChange);
    TControlsGuard suspenso(*ds);
    const TBookmark posicao = ds->GetBookmark();
    // The lock is lifted just for the marks, which need Edit and Post; both the normal and the
    // failing path put the saved value back.
    ds->SetReadOnly(false);
    try {
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const QString valor = naLista.contains(ds->FieldByName(chave)->AsString()) ? "S" : "N";
            // Rows already marked correctly are not edited. With keys 4 and 7 in the list, a row
            // with key 7 and mark "N" is changed to "S", while a row with key 5 and mark "N" is
            // left alone.
            if (marca->AsString() == valor)
                continue;
            ds->Edit();
            marca->SetAsString(valor);
            ds->Post();
        }
    } catch (...) {
        // A row left in edit by the failure is cancelled before the lock returns and the exception
        // goes on.
        if (ds->State() != dsBrowse)
            ds->Cancel();
        ds->SetReadOnly(trava);
        throw;
    }
    // The loop ends past the last row, so the user's row is found again by bookmark, provided it
    // is still valid.
    if (ds->BookmarkValid(posicao))
        ds->GotoBookmark(posicao);
    ds->SetReadOnly(trava);
}

// --- print -----------------------------------------------------------------------------

void TfrmConsultaPadrao::ImprimirListagem()
{
    QTextDocument documento;
    // The document is local to this method, so the preview must not keep a reference to it after
    // the call returns.
    documento.setHtml(HtmlListagem(*dbtvConsulta, TituloListagem));
    ExibirPreviaImpressao(this, documento, TituloListagem);
}
