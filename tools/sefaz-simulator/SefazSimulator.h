#pragma once
#include "fiscal/Endpoints.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>

// A local stand-in for a state's SEFAZ: the 3.10-era services over HTTPS on loopback. It asks
// every client for a certificate of the given CA, validates each message against the official
// schemas, checks the signatures, and keeps what it authorised, cancelled, corrected and voided,
// so that duplicates and conflicts come from real earlier calls. Faults are queued per service.
struct SefazSimulatorOptions {
    QString certificadoServidor;   // PEM
    QString chaveServidor;         // PEM, without password
    QString caClientes;            // PEM of the CA whose certificates are accepted
    QString pastaSchemas;          // the official schema package
    QString host = "127.0.0.1";
    int porta = 0;                 // 0: a free port
    int tpAmb = 2;                 // the environment served (others are refused with 252)
    bool validarRespostas = true;  // check every answer against its schema as well
};

// One injected behaviour, taken by the next call of its service.
struct SefazFalha {
    enum class Tipo {
        Resposta,          // the call's own answer cStat (the lot, the batch, the status, ...)
        Documento,         // the verdict of each NF-e of a lot (protNFe) or of each event (retEvento)
        Processando,       // receipt query: 105 "in processing" `vezes` times
        Atrasar,           // answer only after `ms` (past the client's time-out)
        DerrubarConexao,   // headers sent, then the connection is closed
        Http500,           // plain HTTP 500, no SOAP
        XmlMalformado,     // HTTP 200 with text that is not XML
    };
    Tipo tipo = Tipo::Resposta;
    int cStat = 0;
    QString xMotivo;               // empty: the standard's text for cStat
    QString xObs;                  // status service
    int ms = 0;
    int vezes = 1;

    static SefazFalha Resposta(int cStat, const QString& xMotivo = {}, const QString& xObs = {});
    static SefazFalha Documento(int cStat, const QString& xMotivo = {});
    static SefazFalha Processando(int vezes);
    static SefazFalha Atrasar(int ms);
    static SefazFalha DerrubarConexao();
    static SefazFalha Http500();
    static SefazFalha XmlMalformado();
};

// What the simulator knows of one access key.
struct SefazSituacaoNFe {
    int cStat = 0;                 // 100/150 authorised, 110/301/302 denied, 101 cancelled
    QString nProt;
    QList<int> eventos;            // tpEvento of each registered event, in order
};

class SefazSimulator {
public:
    explicit SefazSimulator(const SefazSimulatorOptions& opcoes);
    ~SefazSimulator();
    SefazSimulator(const SefazSimulator&) = delete;
    SefazSimulator& operator=(const SefazSimulator&) = delete;

    // Binds and serves on a thread of its own; raises std::runtime_error when it cannot.
    void Iniciar();
    void Parar();
    int porta() const;

    // "https://127.0.0.1:<port>/ws/<service>"
    QString Url(SefazServico servico) const;
    // An endpoints file (the component's settings file shape) sending every service of a state
    // in both environments here.
    QByteArray ArquivoEndpoints(const QString& uf) const;

    void Injetar(SefazServico servico, const SefazFalha& falha);
    void LimparFalhas();
    // Forgets every key, event, lot and voided range.
    void Reiniciar();

    // Observations for the tests.
    bool conhece(const QString& chave) const;
    SefazSituacaoNFe situacao(const QString& chave) const;
    int requisicoes(SefazServico servico) const;
    QByteArray ultimaMensagem(SefazServico servico) const;   // the nfeDadosMsg content
    QByteArray ultimoCabecalho(SefazServico servico) const;  // the nfeCabecMsg element

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
