/*
 * Gives the modules free functions for messages, input boxes, file choice and progress windows,
 * and forwards them to one installed IDialogs service. SetDialogs must run before the first
 * dialog, since servico() raises while none is installed. The input functions work on copies and
 * write back only when the user confirms. Some calls do work of their own first: FiltroQt rewrites
 * file filters and ExibirSite checks the address.
 */
#include "host/util/Dialogs.h"
#include "host/data/Exceptions.h"
#include <QUrl>

namespace Util {

namespace {
// The single slot shared by the functions here, created on first use, so it does not depend on the
// initialisation order of other globals.
std::shared_ptr<IDialogs>& instalado()
{
    static std::shared_ptr<IDialogs> dialogs;
    return dialogs;
}
// Held for the length of the call, so a service replaced meanwhile outlives its dialog.
std::shared_ptr<IDialogs> servico()
{
    std::shared_ptr<IDialogs> d = instalado();
    if (!d)
        throw EVistroError(QStringLiteral("O serviço de diálogos não foi configurado."));
    return d;
}
} // namespace

std::vector<TMsgDlgBtn> TMsgDlgButtons::toList() const
{
    // Walks the enum from mbYes to mbClose, so the list comes in enum order, not in the order the
    // buttons were added. A button declared outside that range would be left out.
    std::vector<TMsgDlgBtn> out;
    for (int b = mbYes; b <= mbClose; ++b)
        if (contains(TMsgDlgBtn(b)))
            out.push_back(TMsgDlgBtn(b));
    return out;
}

int ModalResultOf(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbClose: return mrClose;
    // Help has no modal result of its own and falls through to mrNone.
    case mbHelp: break;
    }
    return mrNone;
}

QString FiltroQt(const QString& filtro)
{
    const QStringList partes = filtro.split('|');
    QStringList out;
    // Parts are taken in pairs; a last description without patterns is dropped.
    for (int i = 0; i + 1 < partes.size(); i += 2) {
        QString descricao = partes.at(i).trimmed();
        const QString padroes = QString(partes.at(i + 1)).replace(';', ' ').simplified();
        // "Todos (*.png;*.gif)" already shows its patterns; Qt reads the last parentheses.
        if (!descricao.endsWith(')'))
            descricao += QStringLiteral(" (%1)").arg(padroes);
        else
            descricao = descricao.left(descricao.lastIndexOf('(')).trimmed()
                        + QStringLiteral(" (%1)").arg(padroes);
        out << descricao;
    }
    return out.join(QStringLiteral(";;"));
}

void SetDialogs(std::shared_ptr<IDialogs> dialogs)
{
    instalado() = std::move(dialogs);
}

// Unlike GetDialogs, this does not raise: the result is null while no service is installed.
std::shared_ptr<IDialogs> DialogsAtuais()
{
    return instalado();
}

IDialogs& GetDialogs()
{
    // The temporary shared pointer ends with this call, so the reference holds only while the
    // service stays installed; do not keep it across a SetDialogs.
    return *servico();
}

int MensagemDlg(const QString& texto, TMsgDlgType tipo, TMsgDlgButtons botoes, int)
{
    // The unnamed int is ignored, and nullopt tells the service that the caller chose no default
    // button.
    return servico()->MensagemDlg(texto, tipo, botoes, std::nullopt);
}

int MensagemDlg(const QString& texto, TMsgDlgType tipo, TMsgDlgButtons botoes, int,
                TMsgDlgBtn botaoPadrao)
{
    return servico()->MensagemDlg(texto, tipo, botoes, botaoPadrao);
}

bool GetPeriodo(const QString& prompt, QDate& inicio, QDate& fim)
{
    // The service gets copies, so whatever it writes before a cancel never reaches the caller's
    // dates. The input functions below follow the same pattern.
    QDate i = inicio, f = fim;
    if (!servico()->GetPeriodo(prompt, i, f))
        return false;
    inicio = i;
    fim = f;
    return true;
}

bool GetData(const QString& prompt, QDate& data)
{
    QDate d = data;
    if (!servico()->GetData(prompt, d))
        return false;
    data = d;
    return true;
}

bool getDialogCurrency(const QString& titulo, const QString& prompt, Currency& valor)
{
    Currency v = valor;
    if (!servico()->GetCurrency(titulo, prompt, v))
        return false;
    valor = v;
    return true;
}

bool getDialogCurrency(const QString& prompt, Currency& valor)
{
    return getDialogCurrency(QString(), prompt, valor);
}

bool getDialogInt(const QString& titulo, const QString& prompt, int& valor)
{
    int v = valor;
    if (!servico()->GetInt(titulo, prompt, v))
        return false;
    valor = v;
    return true;
}

bool getDialogInt(const QString& prompt, int& valor)
{
    return getDialogInt(QString(), prompt, valor);
}

bool InputQuery(const QString& titulo, const QString& prompt, QString& valor)
{
    QString v = valor;
    if (!servico()->InputQuery(titulo, prompt, v))
        return false;
    valor = v;
    return true;
}

std::optional<int> SelecionarOpcao(const QString& titulo, const std::vector<TOpcao>& opcoes,
                                   int valorPadrao)
{
    // An empty optional means no choice was made, which keeps it apart from an option whose value
    // is 0.
    return servico()->SelecionarOpcao(titulo, opcoes, valorPadrao);
}

QString AbrirArquivo(const TArquivoDialogo& dialogo) { return servico()->AbrirArquivo(dialogo); }
QStringList AbrirArquivos(const TArquivoDialogo& dialogo) { return servico()->AbrirArquivos(dialogo); }
QString SalvarArquivo(const TArquivoDialogo& dialogo) { return servico()->SalvarArquivo(dialogo); }

QString SelecionarPasta(const QString& titulo, const QString& pastaInicial)
{
    return servico()->SelecionarPasta(titulo, pastaInicial);
}

void ExibirSite(const QString& url)
{
    // The address comes from a setting: open web pages only, never local files or programs.
    QString endereco = url.trimmed();
    if (!endereco.isEmpty() && !endereco.contains(QLatin1String("://")))
        endereco.prepend(QLatin1String("http://")); // "www.site.com.br" as typed in a setting
    const QUrl u(endereco, QUrl::StrictMode);
    const QString esquema = u.scheme().toLower();
    if (!u.isValid() || (esquema != QLatin1String("http") && esquema != QLatin1String("https"))
        || u.host().isEmpty())
        throw EVistroError(QStringLiteral("Endereço de site inválido: \"%1\".").arg(url));
    servico()->ExibirSite(u.toString());
}

std::unique_ptr<TfrmProgresso> CriarProgresso()
{
    return servico()->CriarProgresso();
}

int ExecutarModal(QObject* janela, const DialogExec& exec)
{
    return servico()->ExecutarModal(janela, exec);
}

bool TPreOptions::Selecionar()
{
    // On a cancel m_valor keeps its earlier value, so callers must look at the returned bool
    // before using it.
    const std::optional<int> v = SelecionarOpcao(Titulo, Opcoes, ValorPadrao);
    if (!v)
        return false;
    m_valor = *v;
    return true;
}

} // namespace Util
