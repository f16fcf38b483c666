#pragma once
#include "host/data/Currency.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class QObject;

// The one dialogs service every module calls. The application installs the Qt dialogs
// (host/forms), tests install ScriptedDialogs; code calls the free functions below, so no
// module depends on which one is in place and no test ever blocks on a modal window.
namespace Util {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll,
                  mbYesToAll, mbHelp, mbClose };

// A set of buttons, written as the callers write it: {mbYes, mbNo}.
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            m_bits |= bit(b);
    }
    constexpr bool contains(TMsgDlgBtn b) const { return (m_bits & bit(b)) != 0; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    // In declaration order (Yes, No, OK, Cancel, ...), the order the buttons are shown.
    std::vector<TMsgDlgBtn> toList() const;
    friend constexpr bool operator==(TMsgDlgButtons, TMsgDlgButtons) = default;

private:
    static constexpr unsigned bit(TMsgDlgBtn b) { return 1u << unsigned(b); }
    unsigned m_bits = 0;
};

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;
constexpr int mrNoToAll = 9;
constexpr int mrYesToAll = 10;
constexpr int mrClose = 11;

// The modal result a button closes the message with (mbHelp gives mrNone).
int ModalResultOf(TMsgDlgBtn button);

// One choice of an option chooser: the text shown and the value handed back.
struct TOpcao {
    QString texto;
    int valor = 0;
};

// A file chooser's settings. The filter is written as the callers write it:
// "Arquivo NFe|*.xml|Todos|*.*" (pairs of description and patterns separated by "|").
struct TArquivoDialogo {
    QString titulo;
    QString filtro;
    QString extensaoPadrao;  // "xml": added to a typed name without an extension (save)
    QString pasta;           // initial folder
    QString nomeInicial;     // initial file name (save)
};

// The system's filter text as Qt writes it: "Arquivo NFe (*.xml);;Todos (*.*)".
QString FiltroQt(const QString& filtro);

// The progress window: a first line (operation), a second line (time) and a bar.
// Obtained from the service; the caller owns it and frees it (also after an error).
class TfrmProgresso {
public:
    virtual ~TfrmProgresso() = default;
    virtual void Iniciar() = 0;
    virtual void SetOperacao(const QString& texto) = 0;
    virtual void SetTempo(const QString& texto) = 0;
    virtual void Atualizar(int posicao, int total) = 0;
    virtual void Finalizar() = 0;
};

// Runs a module's own modal window: the Qt service calls it (exec), a test drives the window.
using DialogExec = std::function<int()>;

class IDialogs {
public:
    virtual ~IDialogs() = default;

    virtual int MensagemDlg(const QString& texto, TMsgDlgType tipo, TMsgDlgButtons botoes,
                            std::optional<TMsgDlgBtn> botaoPadrao) = 0;
    virtual bool GetPeriodo(const QString& prompt, QDate& inicio, QDate& fim) = 0;
    virtual bool GetData(const QString& prompt, QDate& data) = 0;
    virtual bool GetCurrency(const QString& titulo, const QString& prompt, Currency& valor) = 0;
    virtual bool GetInt(const QString& titulo, const QString& prompt, int& valor) = 0;
    virtual bool InputQuery(const QString& titulo, const QString& prompt, QString& valor) = 0;
    virtual std::optional<int> SelecionarOpcao(const QString& titulo,
                                               const std::vector<TOpcao>& opcoes,
                                               int valorPadrao) = 0;
    virtual QString AbrirArquivo(const TArquivoDialogo& dialogo) = 0;
    virtual QStringList AbrirArquivos(const TArquivoDialogo& dialogo) = 0;
    virtual QString SalvarArquivo(const TArquivoDialogo& dialogo) = 0;
    virtual QString SelecionarPasta(const QString& titulo, const QString& pastaInicial) = 0;
    virtual void ExibirSite(const QString& url) = 0;
    virtual std::unique_ptr<TfrmProgresso> CriarProgresso() = 0;
    // window: the module's dialog (its objectName names it); exec shows it modally.
    virtual int ExecutarModal(QObject* janela, const DialogExec& exec) = 0;
};

// Installs the service (the application once at start-up; a test for its own run).
void SetDialogs(std::shared_ptr<IDialogs> dialogs);
// The installed service; raises EVistroError when none is installed.
IDialogs& GetDialogs();
// The installed service, null when none (to put it back after a scope).
std::shared_ptr<IDialogs> DialogsAtuais();

// The free functions the modules call.
// helpContext is accepted and ignored (every caller passes 0).
int MensagemDlg(const QString& texto, TMsgDlgType tipo, TMsgDlgButtons botoes, int helpContext);
int MensagemDlg(const QString& texto, TMsgDlgType tipo, TMsgDlgButtons botoes, int helpContext,
                TMsgDlgBtn botaoPadrao);
// Period, date, currency and integer prompts: the values go in as the initial entries and
// come out changed only when the user confirms (result true).
bool GetPeriodo(const QString& prompt, QDate& inicio, QDate& fim);
bool GetData(const QString& prompt, QDate& data);
bool getDialogCurrency(const QString& titulo, const QString& prompt, Currency& valor);
bool getDialogCurrency(const QString& prompt, Currency& valor);
bool getDialogInt(const QString& titulo, const QString& prompt, int& valor);
bool getDialogInt(const QString& prompt, int& valor);
// The text input dialog; the text goes in as the initial entry.
bool InputQuery(const QString& titulo, const QString& prompt, QString& valor);
// The chosen option's value, nullopt when cancelled.
std::optional<int> SelecionarOpcao(const QString& titulo, const std::vector<TOpcao>& opcoes,
                                   int valorPadrao = 0);
// File and folder choosers: empty when cancelled.
QString AbrirArquivo(const TArquivoDialogo& dialogo);
QStringList AbrirArquivos(const TArquivoDialogo& dialogo);
QString SalvarArquivo(const TArquivoDialogo& dialogo);
QString SelecionarPasta(const QString& titulo, const QString& pastaInicial = {});
// Opens a web page in the system's browser; only http and https addresses are opened.
void ExibirSite(const QString& url);
std::unique_ptr<TfrmProgresso> CriarProgresso();
int ExecutarModal(QObject* janela, const DialogExec& exec);

// Shows a module's own dialog modally through the service: ExibirModal(dlg) == mrOk.
template <class Janela>
int ExibirModal(Janela& janela)
{
    return ExecutarModal(&janela, [&janela] { return janela.exec(); });
}

// The option chooser component: a title, the options and the default value.
class TPreOptions {
public:
    TPreOptions() = default;
    TPreOptions(QString titulo, std::vector<TOpcao> opcoes, int valorPadrao = 0)
        : Titulo(std::move(titulo)), Opcoes(std::move(opcoes)), ValorPadrao(valorPadrao) {}

    // True when the user chose; the choice is then in Valor.
    bool Selecionar();
    int Valor() const { return m_valor; }

    QString Titulo;
    std::vector<TOpcao> Opcoes;
    int ValorPadrao = 0;

private:
    int m_valor = 0;
};

} // namespace Util
