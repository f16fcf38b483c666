#pragma once
#include <QList>
#include <QObject>

class QAction;
class TdtmdlAjustes;

// Entry point of the settings module; owned by the application object.
class TAjustes : public QObject {
    Q_OBJECT
public:
    static TAjustes* GetInstance();

    // The module's menu entries for the host.
    QList<QAction*> Acoes();

    // The settings window, modal: the store opens the current company and the station file
    // first; closing with OK publishes both.
    void ExibirConfiguracao();

    // The store, created on first need and kept. Every operation below makes sure it exists.
    void CriarDataModulo();
    TdtmdlAjustes* dtmdlAjustes() { CriarDataModulo(); return FdtmdlAjustes; }
    // Frees the store; the next operation creates it again on the current connection.
    void LiberarDataModulo();

    void AtualizarConfiguracaoGlobal();
    void AtualizarConfiguracaoLocal();
    void AtualizarConfiguracoes();
    // The new company's code, or -1 when no company data was provided.
    int InicializarEmpresa();
    void ListarInformacoesEmpresa(int aCodEmpresa);
    // The layout lists of the current company (TConfiguracao::CodEmpresa).
    void ListarCarne();
    void ListarEtiquetas();
    void SalvarAlteracoes();
    void SincronizarPrecoLoja(int aCodEmpresa);

    // The host's switch that hides the point-of-sale option of the settings window.
    bool OcultarPDV = false;

protected:
    // Shows the settings window and returns its modal result.
    virtual int ExecutarJanela();

private:
    explicit TAjustes(QObject* owner);
    static TAjustes* FAjustes;
    TdtmdlAjustes* FdtmdlAjustes = nullptr;

    QList<QAction*> FAcoes;
};
