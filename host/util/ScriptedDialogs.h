#pragma once
#include "host/util/Dialogs.h"
#include <QStringList>
#include <deque>
#include <stdexcept>

// The dialogs service for tests: every dialog takes the next queued answer of its kind and
// every message shown is recorded. A dialog with no answer queued raises
// EDialogoSemResposta (and is recorded in failures()), so a test never blocks.
namespace Util {

class EDialogoSemResposta : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class ScriptedDialogs : public IDialogs {
public:
    struct Mensagem {
        QString texto;
        TMsgDlgType tipo;
        TMsgDlgButtons botoes;
        std::optional<TMsgDlgBtn> botaoPadrao;
    };
    // A prompt asked: its kind ("Periodo", "Data", "Currency", "Int", "Texto", "Opcao",
    // "AbrirArquivo", "AbrirArquivos", "SalvarArquivo", "Pasta", "Janela") and its text.
    struct Pedido {
        QString tipo;
        QString texto;
    };
    // What a window driver receives: the window, to fill and click; returns the modal result.
    using JanelaDriver = std::function<int(QObject* janela)>;

    // Answers, consumed in order within each kind.
    void QueueMessageResult(int modalResult);
    void QueuePeriod(bool confirmed, QDate inicio = {}, QDate fim = {});
    void QueueDate(bool confirmed, QDate data = {});
    void QueueCurrency(bool confirmed, Currency valor = {});
    void QueueInt(bool confirmed, int valor = 0);
    void QueueText(bool confirmed, QString valor = {});
    void QueueOption(std::optional<int> valor);
    // Open, save and folder choosers share one queue of names; an empty name is a cancel.
    void QueueFileName(QString caminho);
    void QueueFileNames(QStringList caminhos);
    // The next modal window must have this objectName (empty: any); the driver plays it.
    void QueueWindow(QString objectName, JanelaDriver driver);

    // Messages with only an OK button are answered mrOk when no answer is queued.
    void SetAnswerOkMessages(bool on) { m_okAutomatico = on; }

    const std::vector<Mensagem>& messages() const { return m_mensagens; }
    const std::vector<Pedido>& requests() const { return m_pedidos; }
    QStringList sitesOpened() const { return m_sites; }
    // Calls made on every progress window created: "Iniciar", "SetOperacao:<texto>", ...
    QStringList progressLog() const { return *m_progresso; }
    // Dialogs asked for with no answer queued (also raised at the time).
    QStringList failures() const { return m_falhas; }
    // Answers queued and never used.
    int pendingAnswers() const;
    void clearRecords();

    // IDialogs
    int MensagemDlg(const QString& texto, TMsgDlgType tipo, TMsgDlgButtons botoes,
                    std::optional<TMsgDlgBtn> botaoPadrao) override;
    bool GetPeriodo(const QString& prompt, QDate& inicio, QDate& fim) override;
    bool GetData(const QString& prompt, QDate& data) override;
    bool GetCurrency(const QString& titulo, const QString& prompt, Currency& valor) override;
    bool GetInt(const QString& titulo, const QString& prompt, int& valor) override;
    bool InputQuery(const QString& titulo, const QString& prompt, QString& valor) override;
    std::optional<int> SelecionarOpcao(const QString& titulo, const std::vector<TOpcao>& opcoes,
                                       int valorPadrao) override;
    QString AbrirArquivo(const TArquivoDialogo& dialogo) override;
    QStringList AbrirArquivos(const TArquivoDialogo& dialogo) override;
    QString SalvarArquivo(const TArquivoDialogo& dialogo) override;
    QString SelecionarPasta(const QString& titulo, const QString& pastaInicial) override;
    void ExibirSite(const QString& url) override;
    std::unique_ptr<TfrmProgresso> CriarProgresso() override;
    int ExecutarModal(QObject* janela, const DialogExec& exec) override;

private:
    template <class T>
    T next(std::deque<T>& fila, const QString& tipo, const QString& texto);
    [[noreturn]] void falhar(const QString& descricao);

    struct Valor {
        bool confirmado;
        QDate inicio, fim;
        Currency moeda;
        int inteiro = 0;
        QString texto;
    };
    struct Janela {
        QString nome;
        JanelaDriver driver;
    };
    std::deque<int> m_resultados;
    std::deque<Valor> m_periodos, m_datas, m_moedas, m_inteiros, m_textos;
    std::deque<std::optional<int>> m_opcoes;
    std::deque<QString> m_arquivos;
    std::deque<QStringList> m_listasArquivos;
    std::deque<Janela> m_janelas;
    bool m_okAutomatico = false;

    std::vector<Mensagem> m_mensagens;
    std::vector<Pedido> m_pedidos;
    QStringList m_sites;
    std::shared_ptr<QStringList> m_progresso = std::make_shared<QStringList>();
    QStringList m_falhas;
};

// Installs a service for one scope and puts the previous one back.
class ScopedDialogs {
public:
    explicit ScopedDialogs(std::shared_ptr<IDialogs> dialogs);
    ~ScopedDialogs();
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    std::shared_ptr<IDialogs> m_anterior;
};

} // namespace Util
