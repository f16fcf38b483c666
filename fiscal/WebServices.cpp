/*
 * Builds the NF-e requests as XML, sends them to SEFAZ and turns the answers into typed values. A
 * service method makes its message, signing it where needed, and hands it to chamar, which
 * validates it, picks the address, posts it and checks the answer's root. The method then parses
 * the returned bytes inside lerComo, which also demands cStat and xMotivo. Autorizar chains
 * EnviarLote and ConsultarRecibo, because reception only yields a receipt number and the result is
 * fetched with it later. Calls block: status changes and pauses run on the calling thread.
 */
#include "fiscal/WebServices.h"

#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "fiscal/SchemaValidator.h"
#include "fiscal/XmlSafe.h"
#include "fiscal/XmlSigner.h"
#include "host/util/Validators.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

const QByteArray kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

QString descricao(SefazServico s)
{
    return QString::fromUtf8(InfoServico(s).descricao);
}

// The value is escaped, so "A&B" goes out as "A&amp;B"; the name is written as it stands and must
// already be a valid element name.
QByteArray elemento(const char* nome, const QString& valor)
{
    return QByteArray("<") + nome + ">" + valor.toHtmlEscaped().toUtf8() + "</" + nome + ">";
}

// A missing, empty or non-numeric field reads as 0, which is why exigirCStat treats 0 as an absent
// cStat.
int inteiro(xmlNodePtr pai, const char* nome)
{
    return XmlChildText(pai, nome).trimmed().toInt();
}

// An absent or empty field gives a null QDateTime; the date parser sees only text that is there.
QDateTime dataHora(xmlNodePtr pai, const char* nome)
{
    const QString t = XmlChildText(pai, nome).trimmed();
    return t.isEmpty() ? QDateTime() : ParseNFeDateTime(t);
}

// The fields every 3.10 answer opens with.
template <typename Ret>
void lerCamposComuns(xmlNodePtr r, Ret& ret)
{
    // Absent fields do not raise here: they stay 0, empty or null, and the reader calls
    // exigirCStat afterwards for the two that must be present.
    ret.tpAmb = inteiro(r, "tpAmb");
    ret.verAplic = XmlChildText(r, "verAplic");
    ret.cStat = inteiro(r, "cStat");
    ret.xMotivo = XmlChildText(r, "xMotivo");
    ret.cUF = inteiro(r, "cUF");
    ret.dhRecbto = dataHora(r, "dhRecbto");
}

// The answer document's root, checked to be the one the service answers with.
XmlDoc lerRetorno(const QByteArray& xml, const char* raiz, SefazServico servico)
{
    XmlDoc doc = ParseXmlSafe(xml);
    // Only the root's local name is compared, so a namespace prefix makes no difference.
    if (!doc.root() || XmlName(doc.root()) != QLatin1String(raiz))
        throw EFiscalError(QString("A SEFAZ respondeu à %1 com um documento inesperado (%2 em vez de %3).")
                               .arg(descricao(servico), doc.root() ? XmlName(doc.root()) : QString("vazio"),
                                    QLatin1String(raiz)));
    return doc;
}

// Callers decide by cStat and show xMotivo, so an answer lacking either is an error and not a
// result to judge.
void exigirCStat(int cStat, const QString& xMotivo, SefazServico servico)
{
    if (cStat <= 0 || xMotivo.isEmpty())
        throw EFiscalError(QString("A resposta da SEFAZ (%1) não traz cStat e xMotivo.").arg(descricao(servico)));
}

// Runs a reader of the document model, turning its complaint into one about the answer.
template <typename F>
auto lerComo(SefazServico servico, F&& leitor) -> decltype(leitor())
{
    // Only EFiscalError is rewrapped; other exceptions pass through unchanged. The reader's result
    // type becomes the return type, so each service gets its own struct back.
    try {
        return leitor();
    } catch (const EFiscalError& e) {
        throw EFiscalError(QString("A resposta da SEFAZ (%1) é inválida: %2").arg(descricao(servico), e.message()));
    }
}

} // namespace

// The pointer leads into protNFe: it is valid only while this object lives and the list is
// unchanged. If a key appears twice, the first entry wins.
const ProtocoloRecebido* RetConsReciNFe::protocoloDe(const QString& chave) const
{
    for (const ProtocoloRecebido& p : protNFe)
        if (p.protocolo.chNFe == chave)
            return &p;
    return nullptr;
}

// The configuration and certificate are copied, but the validator is kept by reference and must
// outlive this object. State, environment and certificate are checked before the SoapClient is
// built, so a constructed client has all three.
SefazWebServices::SefazWebServices(const SefazConfig& config, const Certificate& certificado, const SchemaValidator& schemas)
    : m_config(config), m_certificado(certificado), m_schemas(schemas)
{
    m_cUF = Util::RetornaCodigoUF(config.uf.trimmed().toUpper());
    if (m_cUF == 0)
        throw EFiscalError(QString("UF do emitente inválida: \"%1\".").arg(config.uf));
    if (config.tpAmb != 1 && config.tpAmb != 2)
        throw EFiscalError(QString("Ambiente da SEFAZ inválido: %1 (use 1 - Produção ou 2 - Homologação).").arg(config.tpAmb));
    if (m_certificado.isNull())
        throw EFiscalError("O certificado digital da empresa não foi informado.");
    // The certificate path and password come from the Certificate object and replace whatever the
    // configured SOAP settings hold, so signing and TLS use the same certificate.
    SoapSettings soap = config.soap;
    soap.certificadoPkcs12 = m_certificado.p12Path();
    soap.senhaCertificado = m_certificado.password();
    m_soap = std::make_unique<SoapClient>(soap);
}

SefazWebServices::~SefazWebServices() = default;

void SefazWebServices::setAoAguardar(std::function<void()> callback)
{
    // The copy must come before the move, which may leave callback empty. Both holders need it:
    // this class for its own pauses, the SoapClient for running transfers.
    m_aoAguardar = callback;
    m_soap->setAoAguardar(std::move(callback));
}

void SefazWebServices::status(NFeStatus s)
{
    if (m_aoMudarStatus)
        m_aoMudarStatus(s);
}

// Sleeps in slices of at most 20 ms and runs the wait callback before each one, so a window can
// repaint. Zero or a negative time returns at once without calling it.
void SefazWebServices::aguardar(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (m_aoAguardar)
            m_aoAguardar();
        // The callback may use up the remaining time, so the slice is held to at least 1: with 7
        // ms left it sleeps 7, with -5 left it sleeps 1 instead of converting a negative number to
        // a huge unsigned one.
        QThread::msleep(ulong(qBound(qint64(1), qint64(ms) - t.elapsed(), qint64(20))));
    }
}

// The common path of the service calls. It returns the answer's bytes, not a tree, so callers can
// keep them as received and parse them again. A modelo of 0 means the configured one.
QByteArray SefazWebServices::chamar(SefazServico servico, const QByteArray& dados, const QString& schema, const char* raizEsperada,
                                    int modelo)
{
    try {
        m_schemas.Validate(dados, schema);
    } catch (const EFiscalError& e) {
        // The field of the validation error is carried over, so the caller can still tell which
        // one was refused.
        throw EFiscalError(QString("A mensagem de %1 não confere com o schema %2: %3").arg(descricao(servico), schema, e.message()),
                           e.field());
    }
    const QString url = m_config.endpoints.Url(servico, m_config.uf, m_config.tpAmb, m_config.tpEmis,
                                               modelo ? modelo : m_config.modelo);
    const QByteArray retorno = m_soap->Chamar(url, servico, m_cUF, dados);
    lerRetorno(retorno, raizEsperada, servico);  // fail early on an answer of another kind
    return retorno;
}

RetConsStatServ SefazWebServices::StatusServico()
{
    status(NFeStatus::StatusServico);
    // The guard's destructor sets Ocioso on every way out, including exceptions. The status
    // callback therefore runs inside a destructor and must not throw there, as that would end the
    // program.
    struct Fim { SefazWebServices* w; ~Fim() { w->status(NFeStatus::Ocioso); } } fim{this};

    const QByteArray dados = kDeclaracao + "<consStatServ xmlns=\"" + kNFeNamespace + "\" versao=\"" + kNFeVersao + "\">"
                             + elemento("tpAmb", QString::number(m_config.tpAmb))
                             + elemento("cUF", QString::number(m_cUF)) + elemento("xServ", "STATUS") + "</consStatServ>";
    const QByteArray xml = chamar(SefazServico::StatusServico, dados, "consStatServ_v3.10.xsd", "retConsStatServ");
    return lerComo(SefazServico::StatusServico, [&] {
        XmlDoc doc = ParseXmlSafe(xml);
        xmlNodePtr r = doc.root();
        RetConsStatServ ret;
        lerCamposComuns(r, ret);
        ret.tMed = inteiro(r, "tMed");
        ret.dhRetorno = dataHora(r, "dhRetorno");
        ret.xObs = XmlChildText(r, "xObs");
        ret.xml = xml;
        exigirCStat(ret.cStat, ret.xMotivo, SefazServico::StatusServico);
        return ret;
    });
}

RetEnviNFe SefazWebServices::EnviarLote(qint64 idLote, const QList<QByteArray>& nfesAssinadas)
{
    // Both limits are checked before the status changes or anything is sent.
    if (nfesAssinadas.isEmpty() || nfesAssinadas.size() > 50)
        throw EFiscalError(QString("Um lote de NF-e deve ter de 1 a 50 documentos (este tem %1).").arg(nfesAssinadas.size()));
    if (idLote < 0 || idLote > 999999999999999LL)
        throw EFiscalError(QString("Número de lote inválido: %1 (até 15 dígitos).").arg(idLote));

    status(NFeStatus::EnviandoNFe);
    // With indSinc 0 the lot is processed asynchronously: the answer carries a receipt number, and
    // the protocols come from ConsultarRecibo.
    QByteArray dados = kDeclaracao + "<enviNFe xmlns=\"" + kNFeNamespace + "\" versao=\"" + kNFeVersao + "\">"
                       + elemento("idLote", QString::number(idLote)) + elemento("indSinc", "0");
    // An XML declaration may stand only at the start of a document, so each note loses its own.
    // The signed content is joined as bytes and not rebuilt, which would risk breaking the
    // signatures.
    for (const QByteArray& nfe : nfesAssinadas)
        dados += SemDeclaracaoXml(nfe);
    dados += "</enviNFe>";

    const QByteArray xml = chamar(SefazServico::Autorizacao, dados, "enviNFe_v3.10.xsd", "retEnviNFe");
    return lerComo(SefazServico::Autorizacao, [&] {
        XmlDoc doc = ParseXmlSafe(xml);
        xmlNodePtr r = doc.root();
        RetEnviNFe ret;
        lerCamposComuns(r, ret);
        // infRec may be missing, as when the lot is refused; nRec then stays empty and tMed 0.
        if (xmlNodePtr infRec = XmlChild(r, "infRec")) {
            ret.nRec = XmlChildText(infRec, "nRec").trimmed();
            ret.tMed = inteiro(infRec, "tMed");
        }
        ret.xml = xml;
        exigirCStat(ret.cStat, ret.xMotivo, SefazServico::Autorizacao);
        // Without the receipt number a received lot could not be queried, so 103 with an empty
        // nRec is an error.
        if (ret.cStat == 103 && ret.nRec.isEmpty())
            throw EFiscalError("A SEFAZ recebeu o lote mas não informou o número do recibo.");
        return ret;
    });
}

// Makes a single query and sets no status, so during Autorizar the window stays on RecebendoNFe.
RetConsReciNFe SefazWebServices::ConsultarRecibo(const QString& nRec)
{
    const QString recibo = nRec.trimmed();
    const QByteArray dados = kDeclaracao + "<consReciNFe xmlns=\"" + kNFeNamespace + "\" versao=\"" + kNFeVersao + "\">"
                             + elemento("tpAmb", QString::number(m_config.tpAmb)) + elemento("nRec", recibo) + "</consReciNFe>";
    const QByteArray xml = chamar(SefazServico::RetAutorizacao, dados, "consReciNFe_v3.10.xsd", "retConsReciNFe");
    return lerComo(SefazServico::RetAutorizacao, [&] {
        XmlDoc doc = ParseXmlSafe(xml);
        xmlNodePtr r = doc.root();
        RetConsReciNFe ret;
        lerCamposComuns(r, ret);
        ret.nRec = XmlChildText(r, "nRec").trimmed();
        ret.cMsg = XmlChildText(r, "cMsg");
        ret.xMsg = XmlChildText(r, "xMsg");
        for (xmlNodePtr p = XmlChild(r, "protNFe"); p; p = XmlNextSibling(p)) {
            ProtocoloRecebido pr;
            // Each protNFe is cut out as a document of its own, kept in that form and parsed from
            // the same bytes, so both members of the pair agree.
            pr.xml = XmlSerializeNode(p);
            pr.protocolo = ReadProtNFe(pr.xml);
            ret.protNFe.append(pr);
        }
        ret.xml = xml;
        exigirCStat(ret.cStat, ret.xMotivo, SefazServico::RetAutorizacao);
        // A processed lot must bring at least one protocol; otherwise the caller would see success
        // with no result for its notes.
        if (ret.cStat == 104 && ret.protNFe.isEmpty())
            throw EFiscalError("A SEFAZ informou o lote como processado, mas não enviou o protocolo das NF-e.");
        return ret;
    });
}

RetAutorizacao SefazWebServices::Autorizar(qint64 idLote, const QList<QByteArray>& nfesAssinadas)
{
    // Set up before EnviarLote, so the status returns to Ocioso even if the lot's arguments are
    // refused.
    struct Fim { SefazWebServices* w; ~Fim() { w->status(NFeStatus::Ocioso); } } fim{this};

    RetAutorizacao ret;
    ret.envio = EnviarLote(idLote, nfesAssinadas);
    if (ret.envio.cStat != 103)
        return ret;  // refused at reception: the caller reports cStat/xMotivo

    status(NFeStatus::RecebendoNFe);
    int espera = qMax(0, m_config.aguardarConsultaRetMs);
    // tMed counts seconds and can only shorten the wait: with 15000 ms configured, a tMed of 2
    // gives 2000 ms and a tMed of 20 leaves 15000.
    if (m_config.ajustarAguardaConsultaRet && ret.envio.tMed > 0)
        espera = qMin(espera, ret.envio.tMed * 1000);
    aguardar(espera);

    // At least one query is made, even if the setting is 0 or negative.
    const int tentativas = qMax(1, m_config.tentativasConsultaRet);
    for (int i = 1; i <= tentativas; ++i) {
        ret.recibo = ConsultarRecibo(ret.envio.nRec);
        // Only 105 keeps the loop going. Any other code, 106 included, is returned for the caller
        // to judge, for instance with processado().
        if (ret.recibo.cStat != 105)
            return ret;
        // No pause follows the last query. With the defaults, five queries have four pauses of
        // 2000 ms between them, 8 seconds on top of the first wait.
        if (i < tentativas)
            aguardar(qMax(0, m_config.intervaloTentativasMs));
    }
    // Raised because the outcome is unknown: the lot may still be authorized, so the message
    // carries the receipt number and asks for a query before resending.
    throw EFiscalError(QString("O lote %1 (recibo %2) continua em processamento na SEFAZ após %3 consultas: %4 - %5.\r\n"
                               "Consulte a situação da NF-e antes de enviá-la de novo.")
                           .arg(idLote).arg(ret.envio.nRec).arg(tentativas).arg(ret.recibo.cStat).arg(ret.recibo.xMotivo));
}

NFeRetConsSit SefazWebServices::ConsultarProtocolo(const QString& chave)
{
    const QString ch = SomenteDigitos(chave);
    if (ch.size() != 44)
        throw EFiscalError(QString("Chave de acesso inválida para a consulta: \"%1\".").arg(chave));

    status(NFeStatus::ConsultandoNFe);
    struct Fim { SefazWebServices* w; ~Fim() { w->status(NFeStatus::Ocioso); } } fim{this};
    const QByteArray dados = kDeclaracao + "<consSitNFe xmlns=\"" + kNFeNamespace + "\" versao=\"" + kNFeVersao + "\">"
                             + elemento("tpAmb", QString::number(m_config.tpAmb)) + elemento("xServ", "CONSULTAR")
                             + elemento("chNFe", ch) + "</consSitNFe>";
    // Digits 21 and 22 of the access key hold the document model, so a key with 65 there is sent
    // to the NFC-e address even when the client is configured for 55.
    const QByteArray xml = chamar(SefazServico::ConsultaProtocolo, dados, "consSitNFe_v3.10.xsd", "retConsSitNFe",
                                   ch.mid(20, 2).toInt());
    return lerComo(SefazServico::ConsultaProtocolo, [&] {
        NFeRetConsSit ret = ReadRetConsSitNFe(xml);
        exigirCStat(ret.cStat, ret.xMotivo, SefazServico::ConsultaProtocolo);
        return ret;
    });
}

RetEventos SefazWebServices::EnviarEventos(qint64 idLote, const QList<NFeEvento>& eventos)
{
    if (eventos.isEmpty() || eventos.size() > 20)
        throw EFiscalError(QString("Um lote de eventos deve ter de 1 a 20 eventos (este tem %1).").arg(eventos.size()));
    if (idLote < 0 || idLote > 999999999999999LL)
        throw EFiscalError(QString("Número de lote de evento inválido: %1 (até 15 dígitos).").arg(idLote));
    // The first event's type selects the schema and status for the whole batch, so a mixed batch
    // is refused.
    const int tipo = eventos.first().tpEvento;
    for (const NFeEvento& e : eventos)
        if (e.tpEvento != tipo)
            throw EFiscalError("Um lote de eventos deve conter eventos de um só tipo.");
    QString schema;
    if (tipo == kEventoCancelamento)
        schema = "envEventoCancNFe_v1.00.xsd";
    else if (tipo == kEventoCartaCorrecao)
        schema = "envCCe_v1.00.xsd";
    else
        throw EFiscalError(QString("Tipo de evento não suportado: %1.").arg(tipo));

    status(tipo == kEventoCancelamento ? NFeStatus::Cancelamento : NFeStatus::Evento);
    struct Fim { SefazWebServices* w; ~Fim() { w->status(NFeStatus::Ocioso); } } fim{this};

    RetEventos ret;
    // Each event is signed on its own before the batch is wrapped around it, and the signed bytes
    // are also returned to the caller.
    for (const NFeEvento& e : eventos)
        ret.eventosAssinados.append(SignXml(WriteEvento(e), "infEvento", m_certificado));
    const QByteArray dados = WriteEnvEvento(idLote, ret.eventosAssinados);
    const QByteArray xml = chamar(SefazServico::RecepcaoEvento, dados, schema, "retEnvEvento");
    ret.retorno = lerComo(SefazServico::RecepcaoEvento, [&] {
        NFeRetEnvEvento r = ReadRetEnvEvento(xml);
        exigirCStat(r.cStat, r.xMotivo, SefazServico::RecepcaoEvento);
        return r;
    });
    return ret;
}

RetInutilizacao SefazWebServices::Inutilizar(const NFeInut& pedido)
{
    status(NFeStatus::Inutilizacao);
    struct Fim { SefazWebServices* w; ~Fim() { w->status(NFeStatus::Ocioso); } } fim{this};

    RetInutilizacao ret;
    // The signed request is itself the message, with no batch around it. Its own mod selects the
    // address, and 0 falls back to the configured model.
    ret.inutAssinado = SignXml(WriteInutNFe(pedido), "infInut", m_certificado);
    const QByteArray xml = chamar(SefazServico::Inutilizacao, ret.inutAssinado, "inutNFe_v3.10.xsd", "retInutNFe", pedido.mod);
    ret.retorno = lerComo(SefazServico::Inutilizacao, [&] {
        NFeRetInut r = ReadRetInutNFe(xml);
        exigirCStat(r.cStat, r.xMotivo, SefazServico::Inutilizacao);
        return r;
    });
    return ret;
}
