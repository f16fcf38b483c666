/*
 * Runs an HTTPS server that answers the NF-e web services as SEFAZ would, for tests that need
 * repeatable verdicts and failures on demand. A POST to /ws/ goes through atenderComFalhas,
 * atender and processar to the method of one service, whose document is checked against its schema
 * and wrapped in a SOAP envelope. The services share what they record: authorisation stores notes
 * and lots, the receipt query delivers the lot's verdicts, and events and number voiding change
 * what later requests get. Faults queued per service, by Injetar or by a POST to /simulador/,
 * override these answers. One mutex guards that state, and Iniciar must run before Url or
 * ArquivoEndpoints, since both embed the bound port.
 */
#include "tools/sefaz-simulator/SefazSimulator.h"

#include "fiscal/ChaveAcesso.h"
#include "fiscal/FiscalError.h"
#include "fiscal/NFeComponent.h"
#include "fiscal/NFeXml.h"
#include "fiscal/SchemaValidator.h"
#include "fiscal/SoapClient.h"
#include "fiscal/XmlSafe.h"
#include "fiscal/XmlSigner.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <chrono>
#include <csignal>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char* kVerAplic = "SIMULADOR-1.00";

// A code outside the table still gets a usable text, so an injected 999 without its own message
// answers "Rejeição: código 999".
QString textoPadrao(int cStat)
{
    static const QMap<int, QString> textos = {
        {100, "Autorizado o uso da NF-e"},
        {101, "Cancelamento de NF-e homologado"},
        {102, "Inutilização de número homologado"},
        {103, "Lote recebido com sucesso"},
        {104, "Lote processado"},
        {105, "Lote em processamento"},
        {106, "Lote não localizado"},
        {107, "Serviço em Operação"},
        {108, "Serviço Paralisado Momentaneamente (curto prazo)"},
        {109, "Serviço Paralisado sem Previsão"},
        {110, "Uso Denegado"},
        {128, "Lote de Evento Processado"},
        {135, "Evento registrado e vinculado a NF-e"},
        {136, "Evento registrado, mas não vinculado a NF-e"},
        {150, "Autorizado o uso da NF-e, autorização fora de prazo"},
        {155, "Cancelamento homologado fora de prazo"},
        {206, "Rejeição: NF-e já está inutilizada na Base de dados da SEFAZ"},
        {215, "Rejeição: Falha no schema XML"},
        {217, "Rejeição: NF-e não consta na base de dados da SEFAZ"},
        {218, "Rejeição: NF-e já está cancelada na base de dados da SEFAZ"},
        {222, "Rejeição: Protocolo de Autorização de Uso difere do cadastrado"},
        {225, "Rejeição: Falha no Schema XML do lote de NFe"},
        {241, "Rejeição: Um número da faixa já foi utilizado"},
        {252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento"},
        {256, "Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ"},
        {297, "Rejeição: Assinatura difere do calculado"},
        {301, "Uso Denegado: Irregularidade fiscal do emitente"},
        {302, "Uso Denegado: Irregularidade fiscal do destinatário"},
        {494, "Rejeição: Chave de Acesso inexistente"},
        {501, "Rejeição: Prazo de cancelamento superior ao previsto na Legislação"},
        {563, "Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização"},
        {573, "Rejeição: Duplicidade de Evento"},
        {574, "Rejeição: O autor do evento diverge do emissor da NF-e"},
        {580, "Rejeição: O evento exige uma NF-e autorizada"},
        {656, "Rejeição: Consumo Indevido"},
    };
    return textos.value(cStat, QString("Rejeição: código %1").arg(cStat));
}

// A text supplied by the caller wins; an empty one means the standard text of the code.
QString motivo(int cStat, const QString& dado)
{
    return dado.isEmpty() ? textoPadrao(cStat) : dado;
}

// TMotivo holds at most 255 characters.
QString limitarMotivo(const QString& texto)
{
    // Cutting at 252 leaves room for the three dots: a text of 300 characters becomes 252 + 3 =
    // 255.
    return texto.size() <= 255 ? texto : texto.left(252) + "...";
}

// The value is escaped, so a reason that quotes markup or an ampersand cannot break the answer.
// Ready-made XML such as protocols or events must therefore be appended directly and not passed
// through here.
QByteArray tag(const char* nome, const QString& valor)
{
    return QByteArray("<") + nome + ">" + valor.toHtmlEscaped().toUtf8() + "</" + nome + ">";
}

// Leaves the root element open: the caller appends the children and the matching closing tag.
QByteArray abrir(const char* raiz, const char* versao)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><") + raiz + " xmlns=\"" + kNFeNamespace
           + "\" versao=\"" + versao + "\">";
}

// These three groups decide what is recorded: an authorised or denied note and a registered event
// receive a protocol number and are kept, while another verdict leaves no trace in the stored
// state.
bool autorizada(int cStat) { return cStat == 100 || cStat == 150; }
bool denegada(int cStat) { return cStat == 110 || cStat == 301 || cStat == 302; }
bool eventoRegistrado(int cStat) { return cStat == 135 || cStat == 136 || cStat == 155; }

// The clock of SP serves every request, whatever cUF it carries.
QString agora() { return FormatNFeDateTime(AgoraNaUF("SP")); }

// A stored note. cStat is its present situation and turns to 101 on cancellation, while prot and
// xmlProt keep the original authorisation, so a later query shows both. The three event lists grow
// together, one entry each per registered event.
struct Nota {
    QString chave;
    int cStat = 0;
    NFeProtocolo prot;
    QByteArray xmlProt;
    QString nRec;
    QList<QByteArray> procEventos;
    QList<int> tiposEvento;
    QStringList idsEvento;
};

// Verdicts waiting under a receipt number. processando is how many more queries are to be answered
// with 105 before the protocols are handed out.
struct Lote {
    QList<QByteArray> protocolos;
    int processando = 0;
};

// A voided range of numbers, with both ends included; a single number has ini equal to fim.
struct Faixa {
    QString cnpj;
    int mod = 55, serie = 0;
    qint64 ini = 0, fim = 0;
};

// What the HTTP handler has to send. When derrubar is set, the handler ignores http and corpo and
// breaks the connection instead.
struct Resposta {
    int http = 200;
    QByteArray corpo;
    bool derrubar = false;
};

// A request the simulator refuses outright: answered with the service's own document and cStat.
struct Recusa {
    int cStat;
    QString xMotivo;
};

} // namespace

// Replaces the cStat of the whole answer document. For a lot or an event batch this means that no
// single note or event is judged.
SefazFalha SefazFalha::Resposta(int cStat, const QString& xMotivo, const QString& xObs)
{
    SefazFalha f;
    f.tipo = Tipo::Resposta;
    f.cStat = cStat;
    f.xMotivo = xMotivo;
    f.xObs = xObs;
    return f;
}

// Replaces the verdict on one note or one event inside a batch that is itself accepted. Only
// julgarNFe and julgarEvento take this kind, so queue it for Autorizacao or RecepcaoEvento; on
// another service it would stay at the head and hold back the faults behind it.
SefazFalha SefazFalha::Documento(int cStat, const QString& xMotivo)
{
    SefazFalha f;
    f.tipo = Tipo::Documento;
    f.cStat = cStat;
    f.xMotivo = xMotivo;
    return f;
}

// Makes a lot answer 105 the given number of times. Only retAutorizacao takes this kind, so it
// belongs in the queue of RetAutorizacao.
SefazFalha SefazFalha::Processando(int vezes)
{
    SefazFalha f;
    f.tipo = Tipo::Processando;
    f.vezes = vezes;
    return f;
}

// The delayed request is still answered normally afterwards, unlike those hit by the other
// transport faults.
SefazFalha SefazFalha::Atrasar(int ms)
{
    SefazFalha f;
    f.tipo = Tipo::Atrasar;
    f.ms = ms;
    return f;
}

SefazFalha SefazFalha::DerrubarConexao()
{
    SefazFalha f;
    f.tipo = Tipo::DerrubarConexao;
    return f;
}

SefazFalha SefazFalha::Http500()
{
    SefazFalha f;
    f.tipo = Tipo::Http500;
    return f;
}

SefazFalha SefazFalha::XmlMalformado()
{
    SefazFalha f;
    f.tipo = Tipo::XmlMalformado;
    return f;
}

// Holds the server and all simulated state, on the heap, so that the HTTP handlers can keep a
// plain pointer to it. The methods down to inutilizacao expect the caller to hold the mutex;
// atender and atenderComFalhas take it themselves and must not be called with it held, because
// std::mutex is not recursive.
struct SefazSimulator::Impl {
    SefazSimulatorOptions opcoes;
    std::unique_ptr<httplib::SSLServer> servidor;
    std::thread thread;
    int porta = 0;
    SchemaValidator schemas;

    // Guards the maps, the list of ranges and the counter below. httplib answers requests on
    // several threads while a test injects faults or reads results from its own.
    mutable std::mutex mutex;
    QMap<SefazServico, std::deque<SefazFalha>> falhas;
    QMap<QString, Nota> notas;
    QMap<QString, Lote> lotes;
    QList<Faixa> inutilizadas;
    QMap<SefazServico, int> contagem;
    QMap<SefazServico, QByteArray> mensagens, cabecalhos;
    // Shared by protocol and receipt numbers and not reset by Reiniciar, so numbers handed out
    // before a reset do not come back after it.
    qint64 sequencia = 0;

    explicit Impl(const SefazSimulatorOptions& o) : opcoes(o), schemas(o.pastaSchemas) {}

    // ---- helpers (called with the mutex held) -------------------------------------------

    QString novoProtocolo(int cUF)
    {
        // Builds 15 digits: a 1, two for the state, two for the year and ten for the counter.
        // State 35, a year ending in 25 and counter 7 give 135250000000007.
        return QString("1%1%2%3").arg(cUF, 2, 10, QChar('0')).arg(QDate::currentDate().year() % 100, 2, 10, QChar('0'))
            .arg(++sequencia, 10, 10, QChar('0'));
    }

    // Takes the next fault of a service when its kind is one of `tipos`.
    std::optional<SefazFalha> tomar(SefazServico servico, std::initializer_list<SefazFalha::Tipo> tipos)
    {
        // Only the head of the queue is looked at, so faults are used strictly in the order they
        // were queued. A head of another kind stays in place for the step that asks for it, and
        // the ones behind it wait.
        auto it = falhas.find(servico);
        if (it == falhas.end() || it->empty())
            return std::nullopt;
        SefazFalha& f = it->front();
        if (std::find(tipos.begin(), tipos.end(), f.tipo) == tipos.end())
            return std::nullopt;
        // The copy is made before the counter changes, because pop_front destroys the element that
        // f refers to. A Resposta with vezes 3 is returned three times, its counter going 2, 1, 0,
        // and leaves the queue on the third use.
        SefazFalha copia = f;
        // `vezes` of Processando is the number of 105 answers, not of uses.
        if (f.tipo == SefazFalha::Tipo::Processando || --f.vezes <= 0)
            it->pop_front();
        return copia;
    }

    // Throws when the document does not fit its schema; atender turns that into a SOAP fault, so a
    // mistake in the simulator shows up at once instead of reaching the client as a valid answer.
    // An empty schema name skips the check.
    void validarResposta(const QByteArray& xml, const QString& schema)
    {
        if (opcoes.validarRespostas && !schema.isEmpty())
            schemas.Validate(xml, schema);
    }

    // ---- services ----------------------------------------------------------------------

    QByteArray statusServico(const QByteArray& msg)
    {
        XmlDoc doc = ParseXmlSafe(msg);
        const int cUF = XmlChildText(doc.root(), "cUF").toInt();
        int cStat = 107;
        QString xMotivo, xObs;
        // The environment is compared first, so a request for the wrong one gets 252 and leaves
        // the injected fault in the queue for the next request.
        if (XmlChildText(doc.root(), "tpAmb").toInt() != opcoes.tpAmb)
            cStat = 252;
        else if (auto f = tomar(SefazServico::StatusServico, {SefazFalha::Tipo::Resposta})) {
            cStat = f->cStat;
            xMotivo = f->xMotivo;
            xObs = f->xObs;
        }
        QByteArray r = abrir("retConsStatServ", kNFeVersao) + tag("tpAmb", QString::number(opcoes.tpAmb))
                       + tag("verAplic", kVerAplic) + tag("cStat", QString::number(cStat))
                       + tag("xMotivo", motivo(cStat, xMotivo)) + tag("cUF", QString::number(cUF))
                       + tag("dhRecbto", agora()) + tag("tMed", "1");
        if (!xObs.isEmpty())
            r += tag("xObs", xObs);
        return r + "</retConsStatServ>";
    }

    // Used for accepted and refused lots alike. infRec appears only with a receipt number, which
    // autorizacao passes just when the lot was received.
    QByteArray retEnviNFe(int cStat, const QString& xMotivo, int cUF, const QString& nRec = {})
    {
        QByteArray r = abrir("retEnviNFe", kNFeVersao) + tag("tpAmb", QString::number(opcoes.tpAmb))
                       + tag("verAplic", kVerAplic) + tag("cStat", QString::number(cStat))
                       + tag("xMotivo", limitarMotivo(motivo(cStat, xMotivo))) + tag("cUF", QString::number(cUF))
                       + tag("dhRecbto", agora());
        if (!nRec.isEmpty())
            r += "<infRec>" + tag("nRec", nRec) + tag("tMed", "1") + "</infRec>";
        return r + "</retEnviNFe>";
    }

    // The verdict on one NF-e of a lot, recorded as SEFAZ would.
    QByteArray julgarNFe(const QByteArray& nfeXml, const QString& nRec, int cUF)
    {
        NFeProtocolo p;
        p.tpAmb = opcoes.tpAmb;
        p.verAplic = kVerAplic;
        p.dhRecbto = ParseNFeDateTime(agora());

        XmlDoc doc = ParseXmlSafe(nfeXml);
        xmlNodePtr inf = XmlFindElement(doc.root(), "infNFe");
        // The Id is "NFe" followed by the 44-digit key, so dropping three characters leaves the
        // key.
        const QString chave = XmlAttribute(inf, "Id").mid(3);
        p.chNFe = chave;
        const QString digest = SignatureDigestValue(nfeXml, "infNFe");

        QString erro;
        auto rejeitar = [&](int cStat, const QString& texto) {
            p.cStat = cStat;
            p.xMotivo = limitarMotivo(motivo(cStat, texto));
        };
        // Taken before the checks below, so each note judged uses up one injected verdict,
        // including a note that an earlier check rejects.
        const std::optional<SefazFalha> forcada = tomar(SefazServico::Autorizacao, {SefazFalha::Tipo::Documento});
        xmlNodePtr ide = XmlChild(inf, "ide");
        // Fixed positions in the key: state 0-1, year and month 2-5, CNPJ 6-19, model 20-21,
        // series 22-24, number 25-33. The duplicate and voiding checks work from these and not
        // from the fields in the XML.
        const QString cnpj = chave.mid(6, 14);
        const int mod = chave.mid(20, 2).toInt();
        const int serie = chave.mid(22, 3).toInt();
        const qint64 nNF = chave.mid(25, 9).toLongLong();

        // The first failing check decides. The same key must be looked up before the same number,
        // since a resent note matches both and should get 204, while 539 is meant for an equal
        // number under a different key. The injected verdict comes last and so reaches only notes
        // that would have been authorised.
        if (!VerifyXmlSignature(nfeXml, "infNFe", &erro))
            rejeitar(297, {});
        else if (!ChaveAcessoValida(chave))
            rejeitar(502, "Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes");
        else if (XmlChildText(ide, "tpAmb").toInt() != opcoes.tpAmb)
            rejeitar(252, {});
        else if (notas.contains(chave))
            rejeitar(204, QString("Rejeição: Duplicidade de NF-e [nRec:%1]").arg(notas[chave].nRec));
        else if (const Nota* outra = mesmoNumero(cnpj, mod, serie, nNF))
            rejeitar(539, QString("Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe:%1][nRec:%2]")
                              .arg(outra->chave, outra->nRec));
        else if (inutilizado(cnpj, mod, serie, nNF))
            rejeitar(206, {});
        else if (forcada)
            rejeitar(forcada->cStat, forcada->xMotivo);
        else
            rejeitar(100, {});

        // Only these verdicts are stored. A rejected note leaves nothing behind, so the client can
        // correct it and send the same key or number again without meeting a duplicate.
        if (autorizada(p.cStat) || denegada(p.cStat)) {
            p.nProt = novoProtocolo(cUF);
            p.digVal = digest;
            Nota n;
            n.chave = chave;
            n.cStat = p.cStat;
            n.prot = p;
            n.nRec = nRec;
            // Kept as text without its XML declaration, because it is pasted inside the answers of
            // both the receipt query and the protocol query.
            n.xmlProt = SemDeclaracaoXml(WriteProtNFe(p));
            notas.insert(chave, n);
            return n.xmlProt;
        }
        return SemDeclaracaoXml(WriteProtNFe(p));
    }

    // Compares the parts of the key that identify a number, leaving out the date and the random
    // code. The pointer leads into notas and holds only until the map changes, so use it before
    // inserting.
    const Nota* mesmoNumero(const QString& cnpj, int mod, int serie, qint64 nNF) const
    {
        for (const Nota& n : notas)
            if (n.chave.mid(6, 14) == cnpj && n.chave.mid(20, 2).toInt() == mod && n.chave.mid(22, 3).toInt() == serie
                && n.chave.mid(25, 9).toLongLong() == nNF)
                return &n;
        return nullptr;
    }

    bool inutilizado(const QString& cnpj, int mod, int serie, qint64 nNF) const
    {
        for (const Faixa& f : inutilizadas)
            if (f.cnpj == cnpj && f.mod == mod && f.serie == serie && nNF >= f.ini && nNF <= f.fim)
                return true;
        return false;
    }

    // Judges the notes at once but answers just 103 and a receipt number; the verdicts wait in
    // lotes until retAutorizacao is asked for them. Notes are recorded one by one, so a key
    // repeated within a lot is rejected as a duplicate of its first occurrence.
    QByteArray autorizacao(const QByteArray& msg, int cUF)
    {
        // An injected answer refuses the lot before it is read: no note is recorded and no receipt
        // number is used up.
        if (auto f = tomar(SefazServico::Autorizacao, {SefazFalha::Tipo::Resposta}))
            return retEnviNFe(f->cStat, f->xMotivo, cUF);
        XmlDoc doc = ParseXmlSafe(msg);
        // Two digits of state and thirteen of counter make the 15-digit receipt: state 35 and
        // counter 8 give 350000000000008.
        const QString nRec = QString("%1%2").arg(cUF, 2, 10, QChar('0')).arg(++sequencia, 13, 10, QChar('0'));
        Lote lote;
        for (xmlNodePtr nfe = XmlChild(doc.root(), "NFe"); nfe; nfe = XmlNextSibling(nfe))
            lote.protocolos.append(julgarNFe(XmlSerializeNode(nfe), nRec, cUF));
        lotes.insert(nRec, lote);
        return retEnviNFe(103, {}, cUF, nRec);
    }

    QByteArray retAutorizacao(const QByteArray& msg, int cUF)
    {
        XmlDoc doc = ParseXmlSafe(msg);
        const QString nRec = XmlChildText(doc.root(), "nRec");
        int cStat = 104;
        QString xMotivo;
        auto it = lotes.find(nRec);
        // An unknown receipt does not consume a queued fault, because the fault is taken only in
        // the branch for a known lot.
        if (it == lotes.end())
            cStat = 106;
        else if (auto f = tomar(SefazServico::RetAutorizacao, {SefazFalha::Tipo::Resposta, SefazFalha::Tipo::Processando})) {
            // The count moves from the fault to the lot, so later queries for this receipt go on
            // answering 105 after the fault has left the queue. With vezes 2 the first query sets
            // 2 and lowers it to 1, the second lowers it to 0, and the third gets 104 with the
            // protocols.
            if (f->tipo == SefazFalha::Tipo::Processando)
                it->processando = f->vezes;
            else {
                cStat = f->cStat;
                xMotivo = f->xMotivo;
            }
        }
        if (cStat == 104 && it != lotes.end() && it->processando > 0) {
            --it->processando;
            cStat = 105;
        }
        QByteArray r = abrir("retConsReciNFe", kNFeVersao) + tag("tpAmb", QString::number(opcoes.tpAmb))
                       + tag("verAplic", kVerAplic) + tag("nRec", nRec.isEmpty() ? QString(15, '0') : nRec)
                       + tag("cStat", QString::number(cStat)) + tag("xMotivo", motivo(cStat, xMotivo))
                       + tag("cUF", QString::number(cUF)) + tag("dhRecbto", agora());
        // A cStat of 104 implies a known lot, since a missing one was set to 106, so the iterator
        // can be used here. The lot is not removed, and repeated queries return the same
        // protocols.
        if (cStat == 104)
            for (const QByteArray& p : it->protocolos)
                r += p;
        return r + "</retConsReciNFe>";
    }

    QByteArray consulta(const QByteArray& msg, int cUF)
    {
        XmlDoc doc = ParseXmlSafe(msg);
        const QString chave = XmlChildText(doc.root(), "chNFe");
        int cStat = 217;
        QString xMotivo;
        // The contains test comes first because operator[] on a non-const QMap would insert an
        // empty note for an unknown key.
        const Nota* n = notas.contains(chave) ? &notas[chave] : nullptr;
        if (XmlChildText(doc.root(), "tpAmb").toInt() != opcoes.tpAmb)
            cStat = 252;
        else if (auto f = tomar(SefazServico::ConsultaProtocolo, {SefazFalha::Tipo::Resposta})) {
            cStat = f->cStat;
            xMotivo = f->xMotivo;
        } else if (n)
            cStat = n->cStat;
        QByteArray r = abrir("retConsSitNFe", kNFeVersao) + tag("tpAmb", QString::number(opcoes.tpAmb))
                       + tag("verAplic", kVerAplic) + tag("cStat", QString::number(cStat))
                       + tag("xMotivo", motivo(cStat, xMotivo)) + tag("cUF", QString::number(cUF))
                       + tag("dhRecbto", agora()) + tag("chNFe", chave);
        // The protocol and events also go out with an injected cStat, except 217 and 252, which
        // say that the note is unknown or belongs to another environment.
        if (n && cStat != 217 && cStat != 252) {
            r += n->xmlProt;
            for (const QByteArray& e : n->procEventos)
                r += e;
        }
        return r + "</retConsSitNFe>";
    }

    // The events arrive as ready XML and are appended unescaped. Without them the answer is a
    // refusal of the whole batch.
    QByteArray retEnvEvento(qint64 idLote, int cOrgao, int cStat, const QString& xMotivo, const QByteArray& eventos = {})
    {
        return abrir("retEnvEvento", kEventoVersao) + tag("idLote", QString::number(idLote))
               + tag("tpAmb", QString::number(opcoes.tpAmb)) + tag("verAplic", kVerAplic)
               + tag("cOrgao", QString::number(cOrgao)) + tag("cStat", QString::number(cStat))
               + tag("xMotivo", limitarMotivo(motivo(cStat, xMotivo))) + eventos + "</retEnvEvento>";
    }

    // The verdict on one event; registered ones are kept with their NF-e.
    QByteArray julgarEvento(const QByteArray& eventoXml)
    {
        XmlDoc doc = ParseXmlSafe(eventoXml);
        xmlNodePtr inf = XmlFindElement(doc.root(), "infEvento");
        NFeRetEvento r;
        r.tpAmb = opcoes.tpAmb;
        r.verAplic = kVerAplic;
        r.cOrgao = XmlChildText(inf, "cOrgao").toInt();
        r.chNFe = XmlChildText(inf, "chNFe");
        r.tpEvento = XmlChildText(inf, "tpEvento").toInt();
        r.nSeqEvento = XmlChildText(inf, "nSeqEvento").toInt();
        r.dhRegEvento = ParseNFeDateTime(agora());
        const QString cnpj = XmlChildText(inf, "CNPJ");
        // The Id must repeat the event's own fields: "ID", the type, the 44-digit key and the
        // sequence in two digits, so sequence 1 ends in 01. It also serves as the key for spotting
        // a repeated event.
        const QString idEsperado = QString("ID%1%2%3").arg(r.tpEvento).arg(r.chNFe).arg(r.nSeqEvento, 2, 10, QChar('0'));
        const std::optional<SefazFalha> forcada = tomar(SefazServico::RecepcaoEvento, {SefazFalha::Tipo::Documento});
        // Points into notas so that registering the event changes the stored note itself. Nothing
        // here inserts into the map, so the pointer holds to the end of the method.
        Nota* n = notas.contains(r.chNFe) ? &notas[r.chNFe] : nullptr;
        auto julgar = [&](int cStat, const QString& texto = {}) {
            r.cStat = cStat;
            r.xMotivo = limitarMotivo(motivo(cStat, texto));
        };
        xmlNodePtr det = XmlChild(inf, "detEvento");

        // Order matters for a cancelled note. Resending the same cancellation finds its Id and
        // gets 573, a cancellation with a new sequence number gets 218, and a correction letter
        // gets 580. The injected verdict applies only once these checks have passed.
        if (!VerifyXmlSignature(eventoXml, "infEvento"))
            julgar(297);
        else if (XmlAttribute(inf, "Id") != idEsperado)
            julgar(215, QString("Rejeição: Falha no schema XML [Id do evento difere de %1]").arg(idEsperado));
        else if (XmlChildText(inf, "tpAmb").toInt() != opcoes.tpAmb)
            julgar(252);
        else if (!n)
            julgar(494);
        else if (cnpj != r.chNFe.mid(6, 14))
            julgar(574);
        else if (n->idsEvento.contains(idEsperado))
            julgar(573);
        else if (r.tpEvento == kEventoCancelamento && n->cStat == 101)
            julgar(218, QString("Rejeição: NF-e já está cancelada na base de dados da SEFAZ [nProt:%1]").arg(n->prot.nProt));
        else if (!autorizada(n->cStat) && n->cStat != 101)
            julgar(580);
        else if (r.tpEvento == kEventoCartaCorrecao && n->cStat == 101)
            julgar(580);
        else if (r.tpEvento == kEventoCancelamento && XmlChildText(det, "nProt") != n->prot.nProt)
            julgar(222);
        else if (forcada)
            julgar(forcada->cStat, forcada->xMotivo);
        else
            julgar(135);

        // The note exists at this point: an unknown key ended in 494 above, and a registering
        // cStat is set only in branches after that one.
        if (eventoRegistrado(r.cStat)) {
            r.nProt = novoProtocolo(r.cOrgao);
            r.Id = "ID" + r.nProt;
            r.xEvento = r.tpEvento == kEventoCancelamento ? "Cancelamento" : "Carta de Correção";
            const QByteArray ret = SemDeclaracaoXml(WriteRetEvento(r));
            n->procEventos.append(SemDeclaracaoXml(MontarProcEventoNFe(eventoXml, ret)));
            n->tiposEvento.append(r.tpEvento);
            n->idsEvento.append(idEsperado);
            // From here on consulta answers 101 for this note. Its number stays taken, because the
            // note remains in notas.
            if (r.tpEvento == kEventoCancelamento)
                n->cStat = 101;
            return ret;
        }
        return SemDeclaracaoXml(WriteRetEvento(r));
    }

    QByteArray evento(const QByteArray& msg, QString* schemaResposta)
    {
        XmlDoc doc = ParseXmlSafe(msg);
        const qint64 idLote = XmlChildText(doc.root(), "idLote").toLongLong();
        // The first event decides the schemas, and so the kind, of the whole batch. The answer
        // schema is set before the refusals below, so that those are checked as well.
        xmlNodePtr primeiro = XmlChild(doc.root(), "evento");
        const int tipo = XmlChildText(XmlFindElement(primeiro, "infEvento"), "tpEvento").toInt();
        const int cOrgao = XmlChildText(XmlFindElement(primeiro, "infEvento"), "cOrgao").toInt();
        *schemaResposta = tipo == kEventoCartaCorrecao ? "retEnvCCe_v1.00.xsd" : "retEnvEventoCancNFe_v1.00.xsd";

        const QString schema = tipo == kEventoCancelamento ? "envEventoCancNFe_v1.00.xsd"
                               : tipo == kEventoCartaCorrecao ? "envCCe_v1.00.xsd" : QString();
        if (schema.isEmpty())
            return retEnvEvento(idLote, cOrgao, 215, QString("Rejeição: Falha no schema XML [tpEvento %1 não atendido]").arg(tipo));
        // Schema failures are answered here and not thrown as Recusa, because recusar has no
        // document for this service.
        try {
            schemas.Validate(msg, schema);
        } catch (const EFiscalError& e) {
            return retEnvEvento(idLote, cOrgao, 215, "Rejeição: Falha no schema XML [" + e.message().simplified() + "]");
        }
        // Refuses the batch as a whole before an event is judged or registered; a Documento fault
        // acts later, on one event.
        if (auto f = tomar(SefazServico::RecepcaoEvento, {SefazFalha::Tipo::Resposta}))
            return retEnvEvento(idLote, cOrgao, f->cStat, f->xMotivo);

        QByteArray eventos;
        for (xmlNodePtr e = primeiro; e; e = XmlNextSibling(e))
            eventos += julgarEvento(XmlSerializeNode(e));
        return retEnvEvento(idLote, cOrgao, 128, {}, eventos);
    }

    QByteArray inutilizacao(const QByteArray& msg)
    {
        NFeInut p = ReadInutNFe(msg);
        XmlDoc doc = ParseXmlSafe(msg);
        const QString id = XmlAttribute(XmlFindElement(doc.root(), "infInut"), "Id");

        NFeRetInut r;
        r.tpAmb = opcoes.tpAmb;
        r.verAplic = kVerAplic;
        r.cUF = p.cUF;
        r.ano = p.ano;
        r.CNPJ = p.CNPJ;
        r.mod = p.mod;
        r.serie = p.serie;
        r.nNFIni = p.nNFIni;
        r.nNFFin = p.nNFFin;
        r.dhRecbto = ParseNFeDateTime(agora());
        auto julgar = [&](int cStat, const QString& texto = {}) {
            r.cStat = cStat;
            r.xMotivo = limitarMotivo(motivo(cStat, texto));
        };
        // The stored ranges and notes are compared before the verdict. Ranges overlap when each
        // starts no later than the other ends: 1-10 and 5-20 do, since 1 <= 20 and 5 <= 10.
        // Authorised, denied and cancelled notes all count as used numbers.
        bool mesmaFaixa = false, sobrepoe = false, usado = false;
        for (const Faixa& f : inutilizadas) {
            if (f.cnpj != p.CNPJ || f.mod != p.mod || f.serie != p.serie)
                continue;
            mesmaFaixa = mesmaFaixa || (f.ini == p.nNFIni && f.fim == p.nNFFin);
            sobrepoe = sobrepoe || (f.ini <= p.nNFFin && p.nNFIni <= f.fim);
        }
        for (const Nota& n : notas)
            if (n.chave.mid(6, 14) == p.CNPJ && n.chave.mid(20, 2).toInt() == p.mod && n.chave.mid(22, 3).toInt() == p.serie) {
                const qint64 nNF = n.chave.mid(25, 9).toLongLong();
                usado = usado || (nNF >= p.nNFIni && nNF <= p.nNFFin);
            }

        // An identical range also overlaps, so 563 has to be tested before the overlap. An overlap
        // gives 206 for a request of a single number and 256 for a longer range. An injected
        // answer is taken only when the request would have been accepted, and otherwise stays
        // queued.
        if (!VerifyXmlSignature(msg, "infInut"))
            julgar(297);
        else if (id != p.Id())
            julgar(215, QString("Rejeição: Falha no schema XML [Id do pedido difere de %1]").arg(p.Id()));
        else if (p.tpAmb != opcoes.tpAmb)
            julgar(252);
        else if (p.nNFIni > p.nNFFin)
            julgar(215, "Rejeição: Falha no schema XML [número inicial maior que o final]");
        else if (mesmaFaixa)
            julgar(563);
        else if (sobrepoe)
            julgar(p.nNFIni == p.nNFFin ? 206 : 256);
        else if (usado)
            julgar(241);
        else if (auto f = tomar(SefazServico::Inutilizacao, {SefazFalha::Tipo::Resposta}))
            julgar(f->cStat, f->xMotivo);
        else
            julgar(102);

        // Recording the range is what later makes julgarNFe reject a note with one of its numbers
        // with 206. An injected cStat other than 102 leaves the numbers free.
        if (r.cStat == 102) {
            r.nProt = novoProtocolo(p.cUF);
            inutilizadas.append({p.CNPJ, p.mod, p.serie, p.nNFIni, p.nNFFin});
        }
        return WriteRetInutNFe(r);
    }

    // ---- transport ---------------------------------------------------------------------

    Resposta atender(SefazServico servico, const QByteArray& corpo)
    {
        const SefazServicoInfo& info = InfoServico(servico);
        XmlDoc envelope;
        try {
            envelope = ParseXmlSafe(corpo);
        } catch (const EFiscalError& e) {
            return falhaSoap("soap12:Sender", "XML do envelope inválido: " + e.message());
        }
        xmlNodePtr raiz = envelope.root();
        xmlNodePtr cabecalho = raiz ? XmlChild(raiz, "Header") : nullptr;
        xmlNodePtr cabec = cabecalho ? XmlChild(cabecalho, "nfeCabecMsg") : nullptr;
        xmlNodePtr body = raiz ? XmlChild(raiz, "Body") : nullptr;
        xmlNodePtr dadosMsg = body ? XmlChild(body, "nfeDadosMsg") : nullptr;
        if (!raiz || XmlName(raiz) != "Envelope" || !raiz->ns
            || xmlStrcmp(raiz->ns->href, BAD_CAST "http://www.w3.org/2003/05/soap-envelope") != 0)
            return falhaSoap("soap12:VersionMismatch", "Envelope SOAP 1.2 esperado.");
        if (!cabec || !dadosMsg)
            return falhaSoap("soap12:Sender", "nfeCabecMsg e nfeDadosMsg são obrigatórios.");
        // The namespace differs by service, so a message posted to the wrong service's address is
        // refused here, even if its content would have been well formed.
        for (xmlNodePtr no : {cabec, dadosMsg})
            if (!no->ns || xmlStrcmp(no->ns->href, BAD_CAST info.wsdlNamespace) != 0)
                return falhaSoap("soap12:Sender", QString("Namespace esperado: %1").arg(info.wsdlNamespace));
        const int cUF = XmlChildText(cabec, "cUF").toInt();
        if (cUF <= 0 || XmlChildText(cabec, "versaoDados") != QLatin1String(info.versaoDados))
            return falhaSoap("soap12:Sender", QString("nfeCabecMsg deve trazer cUF e versaoDados %1.").arg(info.versaoDados));
        // Whitespace between tags forms text nodes, so the first element has to be searched for
        // and not simply taken as the first child.
        xmlNodePtr conteudo = dadosMsg->children;
        while (conteudo && conteudo->type != XML_ELEMENT_NODE)
            conteudo = conteudo->next;
        if (!conteudo)
            return falhaSoap("soap12:Sender", "nfeDadosMsg vazio.");
        // The content becomes a document of its own, with a fresh declaration, so that the schema
        // check and the service see it as a root element.
        const QByteArray msg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + XmlSerializeNode(conteudo);

        // Held from here to the end of the answer, so that a lot or an event is judged against a
        // state that no other request changes halfway. The message is noted before it is
        // processed, so a test can read one that is then refused.
        std::lock_guard<std::mutex> trava(mutex);
        contagem[servico] += 1;
        mensagens[servico] = msg;
        cabecalhos[servico] = XmlSerializeNode(cabec);

        QString schemaResposta;
        QByteArray retorno;
        // Recusa does not derive from std::exception and needs its own handler, which turns it
        // into the service's answer document. Other exceptions become a Receiver fault, which
        // marks a failure on the simulator's side.
        try {
            retorno = processar(servico, msg, cUF, &schemaResposta);
        } catch (const Recusa& r) {
            retorno = recusar(servico, r, cUF);
        } catch (const std::exception& e) {
            return falhaSoap("soap12:Receiver", QString("Simulador: %1").arg(QString::fromUtf8(e.what())));
        }
        // The state is already changed by now: when the answer fails its schema the client gets a
        // fault, yet the notes or events just recorded remain.
        try {
            validarResposta(retorno, schemaResposta);
        } catch (const EFiscalError& e) {
            return falhaSoap("soap12:Receiver", "Simulador: resposta fora do schema: " + e.message());
        }
        Resposta r;
        r.corpo = envelopeResposta(servico, cUF, retorno);
        return r;
    }

    QByteArray processar(SefazServico servico, const QByteArray& msg, int cUF, QString* schemaResposta)
    {
        static const QMap<SefazServico, QPair<QString, QString>> schemasServico = {
            {SefazServico::StatusServico, {"consStatServ_v3.10.xsd", "retConsStatServ_v3.10.xsd"}},
            {SefazServico::Autorizacao, {"enviNFe_v3.10.xsd", "retEnviNFe_v3.10.xsd"}},
            {SefazServico::RetAutorizacao, {"consReciNFe_v3.10.xsd", "retConsReciNFe_v3.10.xsd"}},
            {SefazServico::ConsultaProtocolo, {"consSitNFe_v3.10.xsd", "retConsSitNFe_v3.10.xsd"}},
            {SefazServico::Inutilizacao, {"inutNFe_v3.10.xsd", "retInutNFe_v3.10.xsd"}},
        };
        if (servico == SefazServico::RecepcaoEvento)
            return evento(msg, schemaResposta);  // the batch answers its own schema failures

        *schemaResposta = schemasServico.value(servico).second;
        try {
            schemas.Validate(msg, schemasServico.value(servico).first);
        } catch (const EFiscalError& e) {
            // A lot that fails its schema gets its own code, 225; the other services use 215. The
            // validator's message follows in brackets, put on one line by simplified().
            throw Recusa{servico == SefazServico::Autorizacao ? 225 : 215,
                         textoPadrao(servico == SefazServico::Autorizacao ? 225 : 215) + " [" + e.message().simplified() + "]"};
        }
        switch (servico) {
        case SefazServico::StatusServico: return statusServico(msg);
        case SefazServico::Autorizacao: return autorizacao(msg, cUF);
        case SefazServico::RetAutorizacao: return retAutorizacao(msg, cUF);
        case SefazServico::ConsultaProtocolo: return consulta(msg, cUF);
        case SefazServico::Inutilizacao: return inutilizacao(msg);
        case SefazServico::RecepcaoEvento: break;
        }
        return {};
    }

    // The service's answer document carrying only a refusal.
    QByteArray recusar(SefazServico servico, const Recusa& r, int cUF)
    {
        // The refused message did not pass its schema, so no receipt number or key is read from
        // it; zeros of full length, 15 and 44 digits, fill those places. The order of the tags
        // differs by service and must follow its answer schema.
        const QString xMotivo = limitarMotivo(r.xMotivo);
        const QByteArray comum = tag("tpAmb", QString::number(opcoes.tpAmb)) + tag("verAplic", kVerAplic);
        const QByteArray estado = tag("cStat", QString::number(r.cStat)) + tag("xMotivo", xMotivo)
                                  + tag("cUF", QString::number(cUF)) + tag("dhRecbto", agora());
        switch (servico) {
        case SefazServico::StatusServico:
            return abrir("retConsStatServ", kNFeVersao) + comum + estado + "</retConsStatServ>";
        case SefazServico::Autorizacao:
            return retEnviNFe(r.cStat, xMotivo, cUF);
        case SefazServico::RetAutorizacao:
            return abrir("retConsReciNFe", kNFeVersao) + comum + tag("nRec", QString(15, '0')) + estado + "</retConsReciNFe>";
        case SefazServico::ConsultaProtocolo:
            return abrir("retConsSitNFe", kNFeVersao) + comum + estado + tag("chNFe", QString(44, '0')) + "</retConsSitNFe>";
        case SefazServico::Inutilizacao: {
            return abrir("retInutNFe", kNFeVersao) + "<infInut>" + comum + tag("cStat", QString::number(r.cStat))
                   + tag("xMotivo", xMotivo) + tag("cUF", QString::number(cUF)) + tag("dhRecbto", agora())
                   + "</infInut></retInutNFe>";
        }
        // Not reached in practice: processar hands events to evento before the point where it
        // throws Recusa.
        case SefazServico::RecepcaoEvento: break;
        }
        return {};
    }

    // The declaration is stripped from the inner document because XML allows one only at the very
    // start of the text. The header repeats the caller's cUF.
    QByteArray envelopeResposta(SefazServico servico, int cUF, const QByteArray& retorno) const
    {
        const SefazServicoInfo& info = InfoServico(servico);
        return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>")
               + "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
               + "<soap12:Header><nfeCabecMsg xmlns=\"" + info.wsdlNamespace + "\"><cUF>" + QByteArray::number(cUF)
               + "</cUF><versaoDados>" + info.versaoDados + "</versaoDados></nfeCabecMsg></soap12:Header>"
               + "<soap12:Body><" + info.elementoResultado + " xmlns=\"" + info.wsdlNamespace + "\">"
               + SemDeclaracaoXml(retorno) + "</" + info.elementoResultado + "></soap12:Body></soap12:Envelope>";
    }

    // Needs neither the mutex nor any state, so it can be used before the lock is taken. The text
    // is escaped, since it may quote parser messages.
    static Resposta falhaSoap(const char* codigo, const QString& texto)
    {
        Resposta r;
        r.http = 500;
        r.corpo = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>")
                  + "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
                  + "<soap12:Fault><soap12:Code><soap12:Value>" + codigo + "</soap12:Value></soap12:Code>"
                  + "<soap12:Reason><soap12:Text xml:lang=\"pt-BR\">" + texto.toHtmlEscaped().toUtf8()
                  + "</soap12:Text></soap12:Reason></soap12:Fault></soap12:Body></soap12:Envelope>";
        return r;
    }

    // Transport faults come first: they replace the whole answer.
    Resposta atenderComFalhas(SefazServico servico, const QByteArray& corpo)
    {
        // The lock covers only the taking of the fault. Holding it during the sleep would stall
        // the other requests and the test's own calls, and holding it into atender, which locks
        // the same mutex, would deadlock.
        std::optional<SefazFalha> f;
        {
            std::lock_guard<std::mutex> trava(mutex);
            f = tomar(servico, {SefazFalha::Tipo::Atrasar, SefazFalha::Tipo::DerrubarConexao, SefazFalha::Tipo::Http500,
                                SefazFalha::Tipo::XmlMalformado});
        }
        if (f && f->tipo == SefazFalha::Tipo::Atrasar)
            std::this_thread::sleep_for(std::chrono::milliseconds(f->ms));
        Resposta r;
        if (f && f->tipo == SefazFalha::Tipo::DerrubarConexao) {
            r.derrubar = true;
            return r;
        }
        if (f && f->tipo == SefazFalha::Tipo::Http500) {
            r.http = 500;
            r.corpo = "Internal Server Error";
            return r;
        }
        // Sent with HTTP 200, so the client gets past the status check and meets the broken
        // document in its XML parser: the tags are left open and the soap12 prefix is undeclared.
        if (f && f->tipo == SefazFalha::Tipo::XmlMalformado) {
            r.corpo = "<?xml version=\"1.0\"?><soap12:Envelope><soap12:Body><retConsStatServ>";
            return r;
        }
        return atender(servico, corpo);
    }

    // Test control over the same mutual-TLS connection, for the simulator run as a process.
    void controlar(const httplib::Request& req, httplib::Response& res)
    {
        const QString acao = QString::fromStdString(req.matches[1]);
        // "limpar" empties the fault queues of all services but leaves notes, lots and counters
        // alone, as LimparFalhas does.
        if (acao == "limpar") {
            std::lock_guard<std::mutex> trava(mutex);
            falhas.clear();
            res.set_content("ok", "text/plain");
            return;
        }
        SefazServico servico;
        if (acao != "falha" || !ServicoPorChave(QString::fromStdString(req.get_param_value("servico")), &servico)) {
            res.status = 400;
            res.set_content("servico desconhecido", "text/plain");
            return;
        }
        static const QMap<QString, SefazFalha::Tipo> tipos = {
            {"resposta", SefazFalha::Tipo::Resposta},       {"documento", SefazFalha::Tipo::Documento},
            {"processando", SefazFalha::Tipo::Processando}, {"atrasar", SefazFalha::Tipo::Atrasar},
            {"derrubar", SefazFalha::Tipo::DerrubarConexao}, {"http500", SefazFalha::Tipo::Http500},
            {"malformado", SefazFalha::Tipo::XmlMalformado},
        };
        const QString tipo = QString::fromStdString(req.get_param_value("tipo"));
        if (!tipos.contains(tipo)) {
            res.status = 400;
            res.set_content("tipo desconhecido", "text/plain");
            return;
        }
        SefazFalha f;
        f.tipo = tipos.value(tipo);
        f.cStat = QString::fromStdString(req.get_param_value("cStat")).toInt();
        f.xMotivo = QString::fromStdString(req.get_param_value("xMotivo"));
        f.xObs = QString::fromStdString(req.get_param_value("xObs"));
        f.ms = QString::fromStdString(req.get_param_value("ms")).toInt();
        // A missing or unreadable number converts to 0, so the lower limit of 1 makes a fault
        // without "vezes" act once. The other numeric fields simply stay 0.
        f.vezes = qMax(1, QString::fromStdString(req.get_param_value("vezes")).toInt());
        // Locked only now, when the parameters have been checked; a request refused above leaves
        // the queues untouched.
        std::lock_guard<std::mutex> trava(mutex);
        falhas[servico].push_back(f);
        res.set_content("ok", "text/plain");
    }
};

// Only stores the options and prepares the schemas; no port is opened before Iniciar.
SefazSimulator::SefazSimulator(const SefazSimulatorOptions& opcoes) : d(std::make_unique<Impl>(opcoes)) {}

// The thread must be joined before Impl goes away: destroying a joinable std::thread ends the
// process, and the handlers still point to Impl.
SefazSimulator::~SefazSimulator()
{
    Parar();
}

// Starts the server, or does nothing if it is already running. The server stays in a local
// variable until the port is bound, so when a step throws, the object remains stopped and Iniciar
// can be called again.
void SefazSimulator::Iniciar()
{
    if (d->servidor)
        return;
    // A client that gave up (time-out, refused handshake) must not kill the process on write.
    std::signal(SIGPIPE, SIG_IGN);
    const SefazSimulatorOptions& o = d->opcoes;
    const QByteArray cert = o.certificadoServidor.toLocal8Bit();
    const QByteArray chave = o.chaveServidor.toLocal8Bit();
    const QByteArray ca = o.caClientes.toLocal8Bit();
    // httplib asks clients for a certificate only when it is given a CA, so a missing one is
    // refused here instead of quietly starting without mutual TLS.
    if (ca.isEmpty())
        throw std::runtime_error("sefaz-simulator: the clients' CA is required");
    auto servidor = std::make_unique<httplib::SSLServer>(cert.constData(), chave.constData(), ca.constData());
    if (!servidor->is_valid())
        throw std::runtime_error("sefaz-simulator: cannot load the server certificate, key or CA");

    // A plain pointer is enough for the handlers, because Parar ends them before Impl is
    // destroyed.
    Impl* impl = d.get();
    servidor->Post(R"(/ws/([A-Za-z]+))", [impl](const httplib::Request& req, httplib::Response& res) {
        SefazServico servico;
        if (!ServicoPorChave(QString::fromStdString(req.matches[1]), &servico)) {
            res.status = 404;
            res.set_content("servico desconhecido", "text/plain");
            return;
        }
        const Resposta r = impl->atenderComFalhas(servico, QByteArray::fromStdString(req.body));
        if (r.derrubar) {
            // Announces an answer and closes the connection before any of it.
            res.set_content_provider(1024, "application/soap+xml",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.status = r.http;
        // A SOAP fault also has status 500 but must be labelled as SOAP for the client to read it;
        // the body is searched for "Fault" to tell it from the plain "Internal Server Error" of an
        // Http500 fault.
        res.set_content(r.corpo.toStdString(), r.http == 200 || r.corpo.contains("Fault") ? "application/soap+xml; charset=utf-8"
                                                                                           : "text/plain");
    });
    servidor->Post(R"(/simulador/([a-z]+))", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->controlar(req, res);
    });

    const std::string host = o.host.toStdString();
    int porta = o.porta;
    // Port 0 asks the system for a free one, which lets several simulators run side by side. Both
    // branches report failure as a port that is not positive.
    if (porta == 0)
        porta = servidor->bind_to_any_port(host);
    else if (!servidor->bind_to_port(host, porta))
        porta = -1;
    if (porta <= 0)
        throw std::runtime_error("sefaz-simulator: cannot bind to " + host);
    d->porta = porta;
    // The thread uses its own pointer, taken before the move. The port is already bound and stored
    // when the thread starts, so Url is right as soon as Iniciar returns.
    httplib::SSLServer* s = servidor.get();
    d->servidor = std::move(servidor);
    d->thread = std::thread([s] { s->listen_after_bind(); });
}

// Order matters: stop makes listen_after_bind return, join waits for that, and only then may the
// server be destroyed. Notes, lots and queued faults survive, so a later Iniciar goes on with the
// same state.
void SefazSimulator::Parar()
{
    if (!d->servidor)
        return;
    d->servidor->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->servidor.reset();
}

int SefazSimulator::porta() const
{
    return d->porta;
}

// With port 0 in the options the address is usable only after Iniciar, which stores the port
// actually bound.
QString SefazSimulator::Url(SefazServico servico) const
{
    return QString("https://%1:%2/ws/%3").arg(d->opcoes.host).arg(d->porta).arg(QLatin1String(InfoServico(servico).chave));
}

// Produces the endpoint configuration that sends a client to this simulator: the given state maps
// to one authoriser, whose services have the same addresses under both "1" and "2" and for NF-e
// and NFC-e alike. Call it after Iniciar, and again if the port changes.
QByteArray SefazSimulator::ArquivoEndpoints(const QString& uf) const
{
    QJsonObject servicos;
    for (SefazServico s : TodosServicos())
        servicos.insert(QLatin1String(InfoServico(s).chave), Url(s));
    const QString autorizador = "SIMULADOR";
    QJsonObject raiz;
    raiz.insert("autorizadores", QJsonObject{{autorizador, QJsonObject{{"1", servicos}, {"2", servicos}}}});
    raiz.insert("autorizadoresNFCe", QJsonObject{{autorizador, QJsonObject{{"1", servicos}, {"2", servicos}}}});
    raiz.insert("estados", QJsonObject{{uf.toUpper(), autorizador}});
    return QJsonDocument(raiz).toJson();
}

// Appends to the queue of one service; a fault acts only when those queued before it for that
// service are used up.
void SefazSimulator::Injetar(SefazServico servico, const SefazFalha& falha)
{
    std::lock_guard<std::mutex> trava(d->mutex);
    d->falhas[servico].push_back(falha);
}

void SefazSimulator::LimparFalhas()
{
    std::lock_guard<std::mutex> trava(d->mutex);
    d->falhas.clear();
}

// Forgets faults, notes, lots, voided ranges and recorded requests, so one running server can
// serve several tests. The number sequence goes on, and the server is not touched.
void SefazSimulator::Reiniciar()
{
    std::lock_guard<std::mutex> trava(d->mutex);
    d->falhas.clear();
    d->notas.clear();
    d->lotes.clear();
    d->inutilizadas.clear();
    d->contagem.clear();
    d->mensagens.clear();
    d->cabecalhos.clear();
}

bool SefazSimulator::conhece(const QString& chave) const
{
    std::lock_guard<std::mutex> trava(d->mutex);
    return d->notas.contains(chave);
}

SefazSituacaoNFe SefazSimulator::situacao(const QString& chave) const
{
    std::lock_guard<std::mutex> trava(d->mutex);
    SefazSituacaoNFe s;
    // The test for the key prevents operator[] from adding an empty note, which conhece would then
    // report as known. An unknown key returns the structure with its default values.
    if (d->notas.contains(chave)) {
        const Nota& n = d->notas[chave];
        s.cStat = n.cStat;
        s.nProt = n.prot.nProt;
        s.eventos = n.tiposEvento;
    }
    return s;
}

// Counts the requests whose envelope was accepted, including those then refused by schema or
// verdict. Requests ended by a SOAP envelope fault or replaced by a transport fault are left out,
// while delayed ones count when they are finally handled.
int SefazSimulator::requisicoes(SefazServico servico) const
{
    std::lock_guard<std::mutex> trava(d->mutex);
    return d->contagem.value(servico);
}

// Returns the content of nfeDadosMsg as serialised again by atender, with its own XML declaration,
// and so not necessarily byte for byte what the client sent. It is empty when no request has been
// counted.
QByteArray SefazSimulator::ultimaMensagem(SefazServico servico) const
{
    std::lock_guard<std::mutex> trava(d->mutex);
    return d->mensagens.value(servico);
}

QByteArray SefazSimulator::ultimoCabecalho(SefazServico servico) const
{
    std::lock_guard<std::mutex> trava(d->mutex);
    return d->cabecalhos.value(servico);
}
