/*
 * Declares the Qt side of the dialogs service: a class that answers the calls of Util::IDialogs,
 * and the window that shows the progress of long work. Answers come back in two ways: as the
 * return value, or through a reference parameter with a bool that tells whether to use it. Both
 * classes are reached through their Util base types, so callers need not know about Qt widgets.
 */
#pragma once
#include "host/util/Dialogs.h"

class QWidget;

// The dialogs service of the application: Qt dialogs over the active window.
class TQtDialogs : public Util::IDialogs {
public:
    int MensagemDlg(const QString& texto, Util::TMsgDlgType tipo, Util::TMsgDlgButtons botoes,
                    std::optional<Util::TMsgDlgBtn> botaoPadrao) override;
    bool GetPeriodo(const QString& prompt, QDate& inicio, QDate& fim) override;
    bool GetData(const QString& prompt, QDate& data) override;
    bool GetCurrency(const QString& titulo, const QString& prompt, Currency& valor) override;
    bool GetInt(const QString& titulo, const QString& prompt, int& valor) override;
    bool InputQuery(const QString& titulo, const QString& prompt, QString& valor) override;
    // The optional keeps "nothing chosen" apart from every int, so an option may carry any value,
    // even 0 or -1.
    std::optional<int> SelecionarOpcao(const QString& titulo, const std::vector<Util::TOpcao>& opcoes,
                                       int valorPadrao) override;
    QString AbrirArquivo(const Util::TArquivoDialogo& dialogo) override;
    QStringList AbrirArquivos(const Util::TArquivoDialogo& dialogo) override;
    QString SalvarArquivo(const Util::TArquivoDialogo& dialogo) override;
    QString SelecionarPasta(const QString& titulo, const QString& pastaInicial) override;
    void ExibirSite(const QString& url) override;
    std::unique_ptr<Util::TfrmProgresso> CriarProgresso() override;
    int ExecutarModal(QObject* janela, const Util::DialogExec& exec) override;
};

// The progress window: two lines of text and a bar, modeless over the active window.
class TfrmProgressoQt : public Util::TfrmProgresso {
public:
    TfrmProgressoQt();
    ~TfrmProgressoQt() override;
    void Iniciar() override;
    void SetOperacao(const QString& texto) override;
    void SetTempo(const QString& texto) override;
    void Atualizar(int posicao, int total) override;
    void Finalizar() override;
    QWidget* janela() const;

private:
    struct Impl;
    // Impl is only declared here, so its contents can change without touching this header. A raw
    // pointer frees nothing by itself.
    Impl* d;
};
