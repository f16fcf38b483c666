#pragma once
#include "fiscal/Certificate.h"
#include "fiscal/Endpoints.h"
#include "fiscal/NFeDocument.h"
#include "fiscal/SoapClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class SchemaValidator;

// The component's status while it talks to SEFAZ, as the transmission window shows it.
// The ordinals are fixed: the window picks its caption by them.
enum class NFeStatus {
    Ocioso = 0,
    StatusServico = 1,        // "Verificando Status do servico..."
    EnviandoNFe = 2,          // "Enviando dados da NFe..."
    RecebendoNFe = 3,         // "Recebendo dados da NFe..." (waiting for the lot's result)
    ConsultandoNFe = 4,       // "Consultando NFe..."
    Cancelamento = 5,         // "Enviando cancelamento de NFe..."
    Inutilizacao = 6,         // "Enviando pedido de Inutilização..."
    ConsultandoRecibo = 7,    // "Consultando Recibo de Lote..."
    ConsultandoCadastro = 8,  // not used by this component
    EnviandoEmail = 9,        // not used by this component
    Evento = 10,              // other events (CC-e)
};

// ---------- answers of the services the document model does not cover ---------------------

struct RetConsStatServ {              // retConsStatServ 3.10
    int tpAmb = 0;
    QString verAplic;
    int cStat = 0;                    // 107 in operation, 108/109 stopped
    QString xMotivo;
    int cUF = 0;
    QDateTime dhRecbto;
    int tMed = 0;
    QDateTime dhRetorno;
    QString xObs;
    QByteArray xml;
};

struct RetEnviNFe {                   // retEnviNFe 3.10
    int tpAmb = 0;
    QString verAplic;
    int cStat = 0;                    // 103 lot received; anything else: the lot was refused
    QString xMotivo;
    int cUF = 0;
    QDateTime dhRecbto;
    QString nRec;
    int tMed = 0;
    QByteArray xml;
};

struct ProtocoloRecebido {            // one protNFe of an answer, parsed and as sent
    NFeProtocolo protocolo;
    QByteArray xml;
};

struct RetConsReciNFe {               // retConsReciNFe 3.10
    int tpAmb = 0;
    QString verAplic;
    QString nRec;
    int cStat = 0;                    // 104 processed, 105 in processing, 106 not found, ...
    QString xMotivo;
    int cUF = 0;
    QDateTime dhRecbto;
    QString cMsg, xMsg;
    QList<ProtocoloRecebido> protNFe;
    QByteArray xml;

    // The protocol of one access key, or null.
    const ProtocoloRecebido* protocoloDe(const QString& chave) const;
};

// The result of a lot sent and waited for: the reception answer and, when the lot was
// received, the last receipt answer.
struct RetAutorizacao {
    RetEnviNFe envio;
    RetConsReciNFe recibo;            // cStat 0 when the lot was refused at reception
    bool processado() const { return recibo.cStat == 104; }
};

struct RetEventos {                   // an event batch and the signed events sent in it
    NFeRetEnvEvento retorno;
    QList<QByteArray> eventosAssinados;
};

struct RetInutilizacao {
    NFeRetInut retorno;
    QByteArray inutAssinado;
};

// Everything the client needs to reach a state's services.
struct SefazConfig {
    QString uf;                       // issuer state, e.g. "SP"
    int tpAmb = 2;                    // 1 production, 2 homologation
    int tpEmis = 1;                   // emission form (6 SVC-AN, 7 SVC-RS route to contingency)
    int modelo = 55;                  // 55 NF-e, 65 NFC-e (its own addresses)
    SoapSettings soap;
    SefazEndpoints endpoints;
    int aguardarConsultaRetMs = 15000;  // wait after the lot's reception before the receipt query
    bool ajustarAguardaConsultaRet = true; // take SEFAZ's tMed when it is shorter
    int tentativasConsultaRet = 5;      // receipt queries while SEFAZ answers 105
    int intervaloTentativasMs = 2000;   // wait between those queries
};

// The SEFAZ web-service client. Each call builds its message, signs it where the standard
// asks, validates it against the schema before sending and returns the answer as a typed
// value with cStat and xMotivo exactly as SEFAZ sent them. Transport failures, HTTP errors,
// time-outs and answers that are not the expected document raise EFiscalError; an answer is
// never made up. Rejections are answers: the caller judges cStat.
class SefazWebServices {
public:
    SefazWebServices(const SefazConfig& config, const Certificate& certificado, const SchemaValidator& schemas);
    ~SefazWebServices();

    // Status changes (the window follows them) and a callback while a call waits.
    void setAoMudarStatus(std::function<void(NFeStatus)> callback) { m_aoMudarStatus = std::move(callback); }
    void setAoAguardar(std::function<void()> callback);

    const SefazConfig& config() const { return m_config; }
    int cUF() const { return m_cUF; }

    RetConsStatServ StatusServico();

    // enviNFe 3.10, indSinc 0, with already signed NFe documents (1 to 50).
    RetEnviNFe EnviarLote(qint64 idLote, const QList<QByteArray>& nfesAssinadas);
    RetConsReciNFe ConsultarRecibo(const QString& nRec);
    // The lot, then the receipt query after the configured wait, repeated while SEFAZ answers
    // 105. Raises when the lot is still in processing after the last attempt.
    RetAutorizacao Autorizar(qint64 idLote, const QList<QByteArray>& nfesAssinadas);

    NFeRetConsSit ConsultarProtocolo(const QString& chave);

    // Signs every event, wraps them in envEvento 1.00 and sends them (one event type per batch).
    RetEventos EnviarEventos(qint64 idLote, const QList<NFeEvento>& eventos);

    // Signs and sends inutNFe 3.10.
    RetInutilizacao Inutilizar(const NFeInut& pedido);

private:
    QByteArray chamar(SefazServico servico, const QByteArray& dados, const QString& schema, const char* raizEsperada,
                      int modelo = 0);
    void status(NFeStatus s);
    void aguardar(int ms);

    SefazConfig m_config;
    Certificate m_certificado;
    const SchemaValidator& m_schemas;
    int m_cUF = 0;
    std::unique_ptr<SoapClient> m_soap;
    std::function<void(NFeStatus)> m_aoMudarStatus;
    std::function<void()> m_aoAguardar;
};
