#pragma once
#include "fiscal/NFeDocument.h"
#include "fiscal/WebServices.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <memory>

class Certificate;
class SchemaValidator;

// The component's settings, copied in by the engine from the issuer's row and the station's
// settings before each use. Passwords are kept in memory only.
struct NFeComponentSettings {
    QString uf;                         // web-service state ("SP")
    QString numeroSerieCertificado;     // NFE_CERT_NUMERO
    QString senhaCertificado;           // NFE_CERT_SENHA
    QString pastaCertificados;          // station setting: folder of PKCS#12 files
    int tpAmb = 2;                      // 1 production, 2 homologation
    int tpEmis = 1;                     // emission form
    QString proxyHost;
    int proxyPorta = 0;
    QString proxyUsuario;
    QString proxySenha;
    QString pastaXml;                   // NF-e files folder
    QString pastaInutilizacao;          // voiding answers ("<id>-inu.xml", "<id>-procInutNFe.xml")
    QString pastaSchemas;               // the official schema package
    QString versaoLayout = kNFeVersao;  // only 3.10 is spoken
    int aguardarConsultaRetMs = 15000;
    bool ajustarAguardaConsultaRet = true;
    int tentativasConsultaRet = 5;
    int intervaloTentativasMs = 2000;
    QString arquivoEndpoints;           // settings file laid over the compiled-in addresses
    QMap<SefazServico, QString> urlServico; // per-service address for every state
    QString cadeiaCA;                   // PEM bundle for the server certificate; empty = system store
    int timeoutConexaoMs = 15000;
    int timeoutMs = 60000;
};

// One document of the component's list.
struct NotaFiscal {
    NFe nfe;                            // the model (as added, or as read from XML)
    QByteArray xmlAssinado;             // the signed NFe element, after Assinar or as loaded
    QByteArray xmlProtNFe;              // the authorisation protocol as SEFAZ sent it
    bool confirmada = false;            // a protocol 100/150 for this key
    std::optional<NFeRetConsSit> situacao; // the last situation query

    QString chave() const;              // 44 digits
    QString id() const { return "NFe" + chave(); }
    // nfeProc (NFe + protNFe) once authorised, the signed NFe before; empty before signing.
    QByteArray xml() const;
};

// A returned event with what the archive needs.
struct EventoRetornado {
    NFeRetEvento retorno;
    QByteArray xmlEventoAssinado;       // the evento sent
    QByteArray xml;                     // procEventoNFe when registered, else the retEvento
    QString idPedido;                   // "ID" + tpEvento + chNFe + nSeqEvento of the request
    // The answer's Id when it has one, else the request's: never empty.
    QString idArquivo() const { return retorno.Id.isEmpty() ? idPedido : retorno.Id; }
};

// What a voiding homologated by SEFAZ leaves.
struct RetornoInutilizacao {
    NFeRetInut retorno;
    QString identificador;              // the 41 digits of the request's Id
    QByteArray xmlRetorno;              // retInutNFe as SEFAZ sent it
    QByteArray xmlProcessado;           // procInutNFe
    QString arquivoRetorno;             // "<id>-inu.xml" in the voiding folder (empty without folder)
    QString arquivoProcessado;          // "<id>-procInutNFe.xml"
};

// The NF-e component the engine drives: settings, a list of documents, signing and schema
// validation, and the SEFAZ services. Every call blocks; while it waits, the component emits
// its status and lets the application repaint (no user input is processed meanwhile).
class NFeComponent : public QObject {
    Q_OBJECT
public:
    explicit NFeComponent(QObject* parent = nullptr);
    ~NFeComponent() override;

    NFeComponentSettings& configuracoes() { return m_config; }
    const NFeComponentSettings& configuracoes() const { return m_config; }

    // ---- documents -------------------------------------------------------------------
    void Clear();
    int count() const { return int(m_notas.size()); }
    NotaFiscal& item(int i);
    const NotaFiscal& item(int i) const;
    NotaFiscal& Add(const NFe& nfe);
    // Empties the list, then loads one NFe or nfeProc document (raises for anything else).
    void LoadFromFile(const QString& arquivo);
    void LoadFromString(const QByteArray& xml);
    // Writes item i's xml() to a file.
    void GravarXML(int i, const QString& arquivo) const;

    // Signs every document of the list (authorised ones are left as they are).
    void Assinar();
    // Signs and validates every document against the NF-e schema; raises with the reason.
    void Validar();
    // Signs, validates, sends the list as one lot (indSinc 0) and waits for the result.
    // Each authorised document gets its protocol. Raises unless every document is authorised
    // (100, or 150 late): the message carries SEFAZ's cStat and xMotivo as sent.
    RetAutorizacao Enviar(qint64 lote);
    // Situation query of a key; an empty key means item 0, which is updated (protocol,
    // confirmada, situacao). Raises only when the call fails.
    NFeRetConsSit Consultar(const QString& chave = QString());

    // ---- events ---------------------------------------------------------------------
    // The events to send: the caller adds them; missing fields are completed from item 0
    // (chNFe, CNPJ, nProt of a cancellation, cOrgao) and the settings (tpAmb), nSeqEvento
    // defaults to 1 and dhEvento to now in the state's time zone; texts are trimmed.
    QList<NFeEvento>& eventos() { return m_eventos; }
    // Sends the events; true when SEFAZ processed the batch (cStat 128). Raises when the
    // call fails.
    bool EnviarEvento(qint64 lote);
    const NFeRetEnvEvento& retornoEvento() const { return m_retornoEvento; }
    const QList<EventoRetornado>& eventosRetornados() const { return m_eventosRetornados; }
    // Reads an event file (evento, envEvento or procEventoNFe).
    static NFeProcEvento LerEventoXML(const QString& arquivo);

    // ---- other services -------------------------------------------------------------
    // Voids a range; raises unless SEFAZ homologates it (cStat 102) with its cStat and
    // xMotivo. The year may have 2 or 4 digits (2 are sent). With a voiding folder the
    // answer and the processed document are written there.
    RetornoInutilizacao Inutiliza(const QString& cnpj, const QString& justificativa, int ano, int modelo,
                                  int serie, qint64 numeroInicial, qint64 numeroFinal);
    // Raises only when the call fails; 107/108/109 come back as answers.
    RetConsStatServ StatusServico();

    NFeStatus status() const { return m_status; }

    // The standard's environment code as text ("1", "2") and back (raises for others).
    static QString TpAmbToStr(int tpAmb);
    static int StrToTpAmb(const QString& texto);

Q_SIGNALS:
    void statusMudou(NFeStatus status);

private:
    Certificate abrirCertificado() const;
    const SchemaValidator& schemas();
    std::unique_ptr<SefazWebServices> webServices();
    void mudarStatus(NFeStatus s);
    void carregar(const QByteArray& xml, const QString& origem);
    NFeEvento completar(const NFeEvento& e) const;

    NFeComponentSettings m_config;
    QList<NotaFiscal> m_notas;
    QList<NFeEvento> m_eventos;
    NFeRetEnvEvento m_retornoEvento;
    QList<EventoRetornado> m_eventosRetornados;
    NFeStatus m_status = NFeStatus::Ocioso;
    std::unique_ptr<SchemaValidator> m_schemas;
};

// The station's part of the settings, from the station file (section NFe: PastaCertificados,
// PastaSchemas, ArquivoEndpoints, CadeiaCA). Unset entries take the defaults: "NF-e/Certificados/"
// under the application-data folder and the schema package the build was made with.
void AplicarConfiguracaoEstacao(NFeComponentSettings& c);

// The issuer state's time zone (by its capital), for the offsets dhEvento and friends carry.
QTimeZone FusoHorarioUF(const QString& uf);
QDateTime AgoraNaUF(const QString& uf);
