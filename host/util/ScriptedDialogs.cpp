/*
 * Answers dialogs from queues filled beforehand, so the code under test runs without a window.
 * Prompts, choosers and module windows go through next(), which logs the request and then takes
 * the front answer or fails; messages have their own queue and record. Progress windows only write
 * to a shared log, and sites are only listed. A failure is stored as well as thrown, so a test can
 * still see it when the code under test swallows the exception. ScopedDialogs swaps the installed
 * service for one scope.
 */
#include "host/util/ScriptedDialogs.h"
#include <QObject>

namespace Util {

namespace {

// The names appear only in the text of a failed message.
QString nomeTipo(TMsgDlgType t)
{
    switch (t) {
    case mtWarning: return QStringLiteral("aviso");
    case mtError: return QStringLiteral("erro");
    case mtInformation: return QStringLiteral("informação");
    case mtConfirmation: return QStringLiteral("confirmação");
    // Leaves the switch for the shared return, which also covers a value outside the enum.
    case mtCustom: break;
    }
    return QStringLiteral("personalizada");
}

// A progress window that writes every call into the log its service keeps.
class ProgressoRegistrado : public TfrmProgresso {
public:
    explicit ProgressoRegistrado(std::shared_ptr<QStringList> log) : m_log(std::move(log)) {}
    void Iniciar() override { *m_log << QStringLiteral("Iniciar"); }
    void SetOperacao(const QString& t) override { *m_log << QStringLiteral("SetOperacao:") + t; }
    void SetTempo(const QString& t) override { *m_log << QStringLiteral("SetTempo:") + t; }
    void Atualizar(int p, int total) override
    {
        *m_log << QStringLiteral("Atualizar:%1/%2").arg(p).arg(total);
    }
    void Finalizar() override { *m_log << QStringLiteral("Finalizar"); }

private:
    // Shared with the service, so a window that outlives it can still write its calls.
    std::shared_ptr<QStringList> m_log;
};

} // namespace

void ScriptedDialogs::QueueMessageResult(int modalResult) { m_resultados.push_back(modalResult); }
void ScriptedDialogs::QueuePeriod(bool confirmed, QDate inicio, QDate fim)
{
    // The values follow the field order of Valor: confirmado, inicio, fim, moeda, inteiro, texto.
    // Each queue function fills its own fields and leaves the rest at neutral values, so a
    // reordered struct would need all of them changed.
    m_periodos.push_back({confirmed, inicio, fim, {}, 0, {}});
}
// A single date travels in inicio, which is where GetData reads it.
void ScriptedDialogs::QueueDate(bool confirmed, QDate data) { m_datas.push_back({confirmed, data, {}, {}, 0, {}}); }
void ScriptedDialogs::QueueCurrency(bool confirmed, Currency valor) { m_moedas.push_back({confirmed, {}, {}, valor, 0, {}}); }
void ScriptedDialogs::QueueInt(bool confirmed, int valor) { m_inteiros.push_back({confirmed, {}, {}, {}, valor, {}}); }
void ScriptedDialogs::QueueText(bool confirmed, QString valor) { m_textos.push_back({confirmed, {}, {}, {}, 0, std::move(valor)}); }
void ScriptedDialogs::QueueOption(std::optional<int> valor) { m_opcoes.push_back(valor); }
void ScriptedDialogs::QueueFileName(QString caminho) { m_arquivos.push_back(std::move(caminho)); }
void ScriptedDialogs::QueueFileNames(QStringList caminhos) { m_listasArquivos.push_back(std::move(caminhos)); }
void ScriptedDialogs::QueueWindow(QString objectName, JanelaDriver driver)
{
    m_janelas.push_back({std::move(objectName), std::move(driver)});
}

int ScriptedDialogs::pendingAnswers() const
{
    // A result above zero at the end of a test means that a dialog it prepared for was not shown.
    return int(m_resultados.size() + m_periodos.size() + m_datas.size() + m_moedas.size()
               + m_inteiros.size() + m_textos.size() + m_opcoes.size() + m_arquivos.size()
               + m_listasArquivos.size() + m_janelas.size());
}

// Clears what was recorded; answers still queued and the automatic OK setting stay.
void ScriptedDialogs::clearRecords()
{
    m_mensagens.clear();
    m_pedidos.clear();
    m_sites.clear();
    // Emptied in place, because open progress windows hold this same list; a new list would cut
    // them off from progressLog().
    m_progresso->clear();
    m_falhas.clear();
}

void ScriptedDialogs::falhar(const QString& descricao)
{
    // Stored before the throw, so the entry remains even if a caller catches the exception.
    m_falhas << descricao;
    throw EDialogoSemResposta(descricao.toStdString());
}

template <class T>
T ScriptedDialogs::next(std::deque<T>& fila, const QString& tipo, const QString& texto)
{
    // Logged before the queue is looked at, so a request without an answer also shows up in
    // requests().
    m_pedidos.push_back({tipo, texto});
    if (fila.empty())
        falhar(QStringLiteral("Nenhuma resposta preparada para o diálogo %1: \"%2\"").arg(tipo, texto));
    // Taken out before pop_front, which destroys the front element.
    T v = std::move(fila.front());
    fila.pop_front();
    return v;
}

int ScriptedDialogs::MensagemDlg(const QString& texto, TMsgDlgType tipo, TMsgDlgButtons botoes,
                                 std::optional<TMsgDlgBtn> botaoPadrao)
{
    m_mensagens.push_back({texto, tipo, botoes, botaoPadrao});
    if (m_resultados.empty()) {
        // Reached only with an empty queue, so a queued result wins even over the automatic OK.
        // The set must be exactly {mbOK}: {mbOK, mbCancel} still needs an answer.
        if (m_okAutomatico && botoes == TMsgDlgButtons{mbOK})
            return mrOk;
        falhar(QStringLiteral("Nenhuma resposta preparada para a mensagem (%1): \"%2\"")
                   .arg(nomeTipo(tipo), texto));
    }
    const int r = m_resultados.front();
    m_resultados.pop_front();
    return r;
}

bool ScriptedDialogs::GetPeriodo(const QString& prompt, QDate& inicio, QDate& fim)
{
    // A cancelled prompt uses up its answer too, but the caller's dates stay as they were.
    const Valor v = next(m_periodos, QStringLiteral("Periodo"), prompt);
    if (v.confirmado) {
        inicio = v.inicio;
        fim = v.fim;
    }
    return v.confirmado;
}

bool ScriptedDialogs::GetData(const QString& prompt, QDate& data)
{
    const Valor v = next(m_datas, QStringLiteral("Data"), prompt);
    if (v.confirmado)
        data = v.inicio;
    return v.confirmado;
}

bool ScriptedDialogs::GetCurrency(const QString& titulo, const QString& prompt, Currency& valor)
{
    // Only the prompt is logged; the title doesn't reach requests().
    const Valor v = next(m_moedas, QStringLiteral("Currency"), prompt);
    if (v.confirmado)
        valor = v.moeda;
    return v.confirmado;
}

bool ScriptedDialogs::GetInt(const QString& titulo, const QString& prompt, int& valor)
{
    const Valor v = next(m_inteiros, QStringLiteral("Int"), prompt);
    if (v.confirmado)
        valor = v.inteiro;
    return v.confirmado;
}

bool ScriptedDialogs::InputQuery(const QString& titulo, const QString& prompt, QString& valor)
{
    const Valor v = next(m_textos, QStringLiteral("Texto"), prompt);
    if (v.confirmado)
        valor = v.texto;
    return v.confirmado;
}

std::optional<int> ScriptedDialogs::SelecionarOpcao(const QString& titulo,
                                                    const std::vector<TOpcao>& opcoes, int)
{
    // A queued nullopt plays the cancel and skips the check below. The default value is ignored,
    // so a test must queue even the default choice.
    const std::optional<int> v = next(m_opcoes, QStringLiteral("Opcao"), titulo);
    if (v) {
        bool existe = false;
        for (const TOpcao& o : opcoes)
            existe = existe || o.valor == *v;
        // A value the user could not have picked fails the test: 3 is refused when the options
        // hold 1 and 2. The answer is already consumed by then.
        if (!existe)
            falhar(QStringLiteral("A opção %1 não existe no diálogo \"%2\"").arg(*v).arg(titulo));
    }
    return v;
}

QString ScriptedDialogs::AbrirArquivo(const TArquivoDialogo& d)
{
    // Takes from the queue that SalvarArquivo and SelecionarPasta also use, so names must be
    // queued in the order the code opens these three kinds.
    return next(m_arquivos, QStringLiteral("AbrirArquivo"), d.titulo);
}

QStringList ScriptedDialogs::AbrirArquivos(const TArquivoDialogo& d)
{
    // Lists have their own queue; an empty list plays the cancel.
    return next(m_listasArquivos, QStringLiteral("AbrirArquivos"), d.titulo);
}

QString ScriptedDialogs::SalvarArquivo(const TArquivoDialogo& d)
{
    return next(m_arquivos, QStringLiteral("SalvarArquivo"), d.titulo);
}

QString ScriptedDialogs::SelecionarPasta(const QString& titulo, const QString&)
{
    return next(m_arquivos, QStringLiteral("Pasta"), titulo);
}

void ScriptedDialogs::ExibirSite(const QString& url)
{
    // Needs no queued answer, so it can't fail a test.
    m_sites << url;
}

std::unique_ptr<TfrmProgresso> ScriptedDialogs::CriarProgresso()
{
    // Every window gets the same list, so calls on several windows appear in the order they were
    // made.
    return std::make_unique<ProgressoRegistrado>(m_progresso);
}

int ScriptedDialogs::ExecutarModal(QObject* janela, const DialogExec&)
{
    // A null window counts as unnamed and matches only an entry queued with an empty name.
    const QString nome = janela ? janela->objectName() : QString();
    const Janela j = next(m_janelas, QStringLiteral("Janela"), nome);
    // The entry is already taken when the names differ, so later windows are compared with the
    // entries after it.
    if (!j.nome.isEmpty() && j.nome != nome)
        falhar(QStringLiteral("Janela esperada \"%1\", exibida \"%2\"").arg(j.nome, nome));
    // The window is never executed: the driver fills it and answers for the user.
    return j.driver ? j.driver(janela) : mrCancel;
}

// The previous service is saved in the initializer, before the body replaces it.
ScopedDialogs::ScopedDialogs(std::shared_ptr<IDialogs> dialogs) : m_anterior(DialogsAtuais())
{
    SetDialogs(std::move(dialogs));
}

ScopedDialogs::~ScopedDialogs()
{
    // Hands back whatever was there, null included. Nested scopes must end in reverse order, or an
    // outer service would be replaced by an inner one.
    SetDialogs(std::move(m_anterior));
}

} // namespace Util
