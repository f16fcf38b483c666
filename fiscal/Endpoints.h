#pragma once
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

// The SEFAZ web services of the 3.10 era that the component speaks.
enum class SefazServico {
    StatusServico,      // NfeStatusServico 3.10
    Autorizacao,        // NfeAutorizacao 3.10 (lot reception)
    RetAutorizacao,     // NfeRetAutorizacao 3.10 (receipt query)
    ConsultaProtocolo,  // NfeConsultaProtocolo 3.10 (situation query)
    RecepcaoEvento,     // RecepcaoEvento 1.00 (cancellation, CC-e)
    Inutilizacao,       // NfeInutilizacao 3.10 (number voiding)
};

// The fixed protocol facts of one service: its WSDL namespace, SOAP operation, the element
// wrapping the answer, the message version of nfeCabecMsg, and its name in the endpoints file.
struct SefazServicoInfo {
    const char* chave;          // "NfeStatusServico", also the key in the endpoints file
    const char* wsdlNamespace;  // nfeCabecMsg / nfeDadosMsg namespace
    const char* operacao;       // SOAP 1.2 action = wsdlNamespace + "/" + operacao
    const char* elementoResultado;
    const char* versaoDados;
    const char* descricao;      // Portuguese, for messages
};

const SefazServicoInfo& InfoServico(SefazServico servico);
QList<SefazServico> TodosServicos();
// The service whose file key is `chave`; false when unknown.
bool ServicoPorChave(const QString& chave, SefazServico* servico);

// Where each service of each state, environment (tpAmb 1 production, 2 homologation) and
// emission form lives. The defaults are the public 3.10 addresses compiled in as a resource
// (":/fiscal/Endpoints.json"); a settings file in the same JSON shape is laid over them, and a
// single service can be pointed elsewhere for every state (how the tests reach the simulator).
//
// File shape:
//   { "autorizadores": { "SP": { "1": { "NfeAutorizacao": "https://...", ... }, "2": {...} }, ... },
//     "estados":       { "SP": "SP", "AC": "SVRS", ... },            state -> its authoriser
//     "contingencia":  { "6": "SVC-AN", "7": "SVC-RS" },              tpEmis -> contingency authoriser
//     "autorizadoresNFCe": { ... } }                 the same shape, for model 65 (NFC-e)
class SefazEndpoints {
public:
    // The compiled-in defaults.
    SefazEndpoints();

    // Defaults with the file laid over them. An empty path gives the defaults; a missing or
    // malformed file raises EFiscalError.
    static SefazEndpoints Carregar(const QString& arquivo);

    // Lays a JSON document of the shape above over what is there (key by key).
    void Mesclar(const QByteArray& json, const QString& origem);

    // Sends this service to `url` whatever the state, environment or emission form.
    void DefinirUrl(SefazServico servico, const QString& url);
    void LimparUrls();

    // The authoriser that serves a state under an emission form ("SP", "SVRS", "SVC-AN", ...).
    QString Autorizador(const QString& uf, int tpEmis) const;

    // The address of a service for model 55 (NF-e) or 65 (NFC-e, its own addresses); raises
    // EFiscalError when the state, environment or service has none configured.
    QString Url(SefazServico servico, const QString& uf, int tpAmb, int tpEmis = 1, int modelo = 55) const;

private:
    QString urlDe(const QString& autorizador, int tpAmb, SefazServico servico, int modelo) const;
    static void mesclarAutorizadores(const QJsonObject& autorizadores, const QString& origem, QJsonObject& destino);

    QJsonObject m_autorizadores;
    QJsonObject m_autorizadoresNFCe;
    QMap<QString, QString> m_estados;
    QMap<int, QString> m_contingencia;
    QMap<SefazServico, QString> m_urls;
};
