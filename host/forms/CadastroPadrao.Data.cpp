/*
 * Builds the query, provider and client dataset chain behind an editing window and ties the
 * dataset's events to virtual handlers. A post runs the required-field check first; a database
 * error while applying changes is counted, then shown in a dialog. The count is shared by the
 * whole program, so a save compares it before and after applying.
 */
#include "host/forms/CadastroPadrao.Data.h"
#include "host/connection/Conexao.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dialogs.h"

static int g_relatados = 0;

QString TDBConstraints::Mensagem(const TClientDataSet& aDataSet, const EDatabaseError& E,
                                 TUpdateKind aUpdateKind)
{
    // Indexed directly by aUpdateKind, so the words must keep the order of the enum's values.
    static const char* operacoes[] = {"alterar", "incluir", "excluir"};
    const QString nome = aDataSet.Name().isEmpty() ? QStringLiteral("registro") : aDataSet.Name();
    // One arg call fills the three markers in a single pass, so a "%1" inside the database's
    // message stays as text.
    return QStringLiteral("Não foi possível %1 o registro (%2):\r%3")
        .arg(operacoes[aUpdateKind], nome, E.message());
}

void TDBConstraints::ReconcileError(TClientDataSet& aDataSet, const EDatabaseError& E,
                                    TUpdateKind aUpdateKind)
{
    ++g_relatados;
    Util::MensagemDlg(Mensagem(aDataSet, E, aUpdateKind), Util::mtError, {Util::mbOK}, 0);
}

int TDBConstraints::Relatados() { return g_relatados; }

TdtmdlCadastroPadrao::TdtmdlCadastroPadrao(QObject* owner, DbSession* session)
    : QObject(owner), m_session(session ? session : &dtmdlConexao().adcnctnConexao())
{
    // Creation order matters, since each link takes a pointer to the one before. The unique_ptr
    // members own the objects; the public pointers are plain aliases.
    m_query = std::make_unique<TADOQuery>(*m_session, "adqryCadastro");
    m_provider = std::make_unique<TDataSetProvider>(m_query.get(), "dtstprvdrCadastro");
    m_client = std::make_unique<TClientDataSet>("clntdtstCadastro");
    m_client->SetProvider(m_provider.get());
    adqryCadastro = m_query.get();
    dtstprvdrCadastro = m_provider.get();
    clntdtstCadastro = m_client.get();
    dtsrcCadastro = new TDataSource(clntdtstCadastro, this);
    dtsrcCadastro->setObjectName("dtsrcCadastro");
    // The lambdas call the virtual handlers when an event fires, so derived overrides are reached
    // although the binding happens in this constructor.
    VincularEventosPadrao(*clntdtstCadastro);
}

TdtmdlCadastroPadrao::~TdtmdlCadastroPadrao()
{
    // The data source lets go of the dataset before the dataset goes.
    dtsrcCadastro->SetDataSet(nullptr);
}

void TdtmdlCadastroPadrao::VincularEventosPadrao(TClientDataSet& ds)
{
    ds.BeforeEdit = [this](TDataSet& d) { clntdtstCadastroBeforeEdit(d); };
    ds.BeforePost = [this](TDataSet& d) { clntdtstCadastroBeforePost(d); };
    ds.OnPostError = [this](TDataSet& d, const std::exception& e) { clntdtstCadastroPostError(d, e); };
    ds.OnReconcileError = [this](TClientDataSet& d, const EDatabaseError& e, TUpdateKind k) {
        clntdtstCadastroReconcileError(d, e, k);
    };
}

void TdtmdlCadastroPadrao::clntdtstCadastroBeforeEdit(TDataSet&) {}

void TdtmdlCadastroPadrao::clntdtstCadastroBeforePost(TDataSet& DataSet)
{
    VerificarCamposRequeridos(DataSet);
}

void TdtmdlCadastroPadrao::clntdtstCadastroPostError(TDataSet&, const std::exception&) {}

void TdtmdlCadastroPadrao::clntdtstCadastroReconcileError(TClientDataSet& DataSet, const EDatabaseError& E,
                                                          TUpdateKind UpdateKind)
{
    TDBConstraints::ReconcileError(DataSet, E, UpdateKind);
}
