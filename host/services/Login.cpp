/*
 * Asks for a user and password in a modal dialog, checks them against the USUARIO table and hands
 * back the user with the employee behind it. LoginInicial and FazerLogin both run through
 * executarDialogo, which repeats dialog and Autenticar up to cTentativas times; they differ only
 * in the authorisation callback they pass. The caller's user and employee are written only on
 * success. The single instance holds one piece of state, the optional database pointer that
 * banco() resolves on each call.
 */
#include "host/services/Login.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/forms/Permissions.h"
#include "host/util/Dialogs.h"
#include "host/util/Senha.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmLogin::TfrmLogin(const QString& aMensagem, QWidget* parent) : QDialog(parent)
{
    setObjectName("frmLogin");
    setWindowTitle("Login");
    auto* l = new QVBoxLayout(this);
    lblMensagem = new QLabel(aMensagem, this);
    lblMensagem->setObjectName("lblMensagem");
    lblMensagem->setWordWrap(true);
    // LoginInicial passes an empty message, so the label is hidden then and leaves no blank row
    // above the fields.
    lblMensagem->setVisible(!aMensagem.isEmpty());
    l->addWidget(lblMensagem);
    auto* f = new QFormLayout();
    edtUsuario = new QLineEdit(this);
    edtUsuario->setObjectName("edtUsuario");
    edtSenha = new QLineEdit(this);
    edtSenha->setObjectName("edtSenha");
    edtSenha->setEchoMode(QLineEdit::Password);
    f->addRow("Usuário:", edtUsuario);
    f->addRow("Senha:", edtSenha);
    l->addLayout(f);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bb->button(QDialogButtonBox::Ok)->setObjectName("cxbtnOK");
    bb->button(QDialogButtonBox::Cancel)->setObjectName("cxbtnCancelar");
    bb->button(QDialogButtonBox::Cancel)->setText("Cancelar");
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(bb);
    setMinimumWidth(320);
}

TLogin& TLogin::GetInstance()
{
    static TLogin instancia;
    return instancia;
}

// A session set through SetBanco wins; with null the host connection is looked up at each call.
// Only the pointer is kept, so the session given must outlive its use here.
DbSession& TLogin::banco()
{
    return m_banco ? *m_banco : dtmdlConexao().adcnctnConexao();
}

// The login is trimmed and matched in any case, while the password is used exactly as typed. The
// checks run in a fixed order: empty input, unknown user, wrong password, inactive user.
std::optional<RUsuario> TLogin::Autenticar(const QString& aLogin, const QString& aSenha,
                                           QString* aErro)
{
    const QString invalido = QStringLiteral("Usuário ou senha inválidos.");
    auto recusar = [&](const QString& texto) -> std::optional<RUsuario> {
        if (aErro)
            *aErro = texto;
        return std::nullopt;
    };
    const QString login = aLogin.trimmed();
    if (login.isEmpty() || aSenha.isEmpty())
        return recusar("Informe o usuário e a senha.");

    QSqlQuery q = banco().Exec(
        "SELECT COD_USUARIO, LOGIN, NOME, SENHA_HASH, SENHA_SALT, SUPERVISOR, ATIVO, COD_FUNCIONARIO "
        "FROM USUARIO WHERE UPPER(LOGIN) = UPPER(:LOGIN)", {{"LOGIN", login}});
    if (!q.next()) {
        Util::HashSenha(aSenha, "00000000000000000000000000000000");  // same cost as a known user
        return recusar(invalido);
    }
    bool confere = false;
    try {
        confere = Util::ConferirSenha(aSenha, q.value(4).toString().trimmed(), q.value(3).toString());
    } catch (const EVistroError&) {
        // a damaged salt refuses like a wrong password
    }
    if (!confere)
        return recusar(invalido);
    // Tested after the password, so only someone who knows it learns that the account is inactive.
    // Any value other than "N", NULL included, counts as active.
    if (q.value(6).toString() == "N")
        return recusar(QStringLiteral("O usuário %1 está inativo.").arg(q.value(1).toString()));

    RUsuario u;
    u.CodUsuario = q.value(0).toInt();
    u.Login = q.value(1).toString();
    u.Nome = q.value(2).toString();
    u.Supervisor = q.value(5).toString() == "S";
    u.CodFuncionario = q.value(7).toInt();
    return u;
}

// The name comes from FUNCIONARIO when the user is linked to an employee. Without a link (a NULL
// code reads as 0), or when the name found is empty, the user's own name stands in.
RFuncionario TLogin::Funcionario(const RUsuario& aUsuario)
{
    RFuncionario f;
    f.CodFuncionario = aUsuario.CodFuncionario;
    if (f.CodFuncionario > 0)
        f.Nome = banco().Scalar("SELECT DES_NOME FROM FUNCIONARIO WHERE COD_FUNCIONARIO = :COD",
                                {{"COD", f.CodFuncionario}}).toString();
    if (f.Nome.isEmpty())
        f.Nome = aUsuario.Nome;
    return f;
}

bool TLogin::executarDialogo(const QString& aMensagem, const QString& aUsuarioSugerido,
                             const std::function<bool(const RUsuario&, QString&)>& aAutorizar,
                             RUsuario& aUsuario)
{
    QString sugerido = aUsuarioSugerido;
    for (int tentativa = 0; tentativa < cTentativas; ++tentativa) {
        // A new dialog for each try starts with an empty password, while the login typed last is
        // carried over and the focus moves to the password field.
        TfrmLogin dlg(aMensagem);
        dlg.edtUsuario->setText(sugerido);
        if (!sugerido.isEmpty())
            dlg.edtSenha->setFocus();
        // Cancelling ends the whole attempt at once, without a message and whatever tries remain.
        if (Util::ExibirModal(dlg) != Util::mrOk)
            return false;
        sugerido = dlg.edtUsuario->text();
        QString erro;
        const auto u = Autenticar(dlg.edtUsuario->text(), dlg.edtSenha->text(), &erro);
        // Both refusals share erro: Autenticar fills it when there is no user, and the callback
        // must fill it when it returns false, or the warning below would be blank.
        if (u && aAutorizar(*u, erro)) {
            aUsuario = *u;
            return true;
        }
        Util::MensagemDlg(erro, Util::mtWarning, {Util::mbOK}, 0);
    }
    Util::MensagemDlg("Acesso negado: número de tentativas esgotado.", Util::mtError, {Util::mbOK}, 0);
    return false;
}

bool TLogin::FazerLogin(const QString& aFormulario, const QString& aAcao, RUsuario& aUsuario,
                        RFuncionario& aFuncionario, const QString& aMensagem)
{
    const QString mensagem = aMensagem.isEmpty()
        ? QStringLiteral("Esta operação exige a autorização de um supervisor.") : aMensagem;
    auto autorizar = [&](const RUsuario& u, QString& erro) {
        if (u.Supervisor)
            return true;
        // The permissions loaded are those of the user who has just typed the password, not those
        // of the session's user. A supervisor never gets this far, so needs no granted action.
        std::unique_ptr<TPermissoesUsuario> p = TPermissoesUsuario::Carregar(banco(), u.CodUsuario);
        if (p->Permitido(aFormulario, aAcao))
            return true;
        erro = QStringLiteral("O usuário %1 não tem permissão para esta operação.").arg(u.Login);
        return false;
    };
    if (!executarDialogo(mensagem, {}, autorizar, aUsuario))
        return false;
    aFuncionario = Funcionario(aUsuario);
    return true;
}

bool TLogin::LoginInicial(RUsuario& aUsuario, RFuncionario& aFuncionario,
                          const QString& aUsuarioSugerido)
{
    // Accepts whoever passes Autenticar, which has already refused inactive users.
    auto qualquer = [](const RUsuario&, QString&) { return true; };
    if (!executarDialogo({}, aUsuarioSugerido, qualquer, aUsuario))
        return false;
    aFuncionario = Funcionario(aUsuario);
    return true;
}
