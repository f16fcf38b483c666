/*
 * Carries NF-e documents from a model or loaded XML through signing, schema validation and
 * transmission to SEFAZ, then folds each answer back into the list. Enviar calls Validar, which
 * calls Assinar, so a caller may start at any of the three. The SEFAZ calls build a fresh
 * SefazWebServices from m_config, so changed settings take effect at the next call. Events travel
 * in a queue of their own and borrow missing fields from the first document. Problems surface as
 * EFiscalError with a Portuguese message. Helpers at the end supply state time zones and the
 * station's settings.
 */
#include "fiscal/NFeComponent.h"

#include "fiscal/Certificate.h"
#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "fiscal/SchemaValidator.h"
#include "fiscal/XmlSigner.h"
#include "host/util/Arquivos.h"
#include "host/util/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

namespace {

// Gives, for example, "103 - Lote recebido com sucesso". The motive is inserted last, so a percent
// sign in SEFAZ's text is not taken for a placeholder.
QString linhaRetorno(int cStat, const QString& xMotivo)
{
    return QString("%1 - %2").arg(cStat).arg(xMotivo);
}

} // namespace

// ---------- NotaFiscal ---------------------------------------------------------------------

QString NotaFiscal::chave() const
{
    return nfe.chave();
}

QByteArray NotaFiscal::xml() const
{
    if (xmlAssinado.isEmpty())
        return {};
    // Both conditions count: when Consultar clears confirmada, xml() goes back to the signed NFe
    // even though the protocol bytes are still stored.
    if (confirmada && !xmlProtNFe.isEmpty())
        return MontarNfeProc(xmlAssinado, xmlProtNFe);
    return xmlAssinado;
}

// ---------- NFeComponent -------------------------------------------------------------------

NFeComponent::NFeComponent(QObject* parent) : QObject(parent) {}
// Defined here, where SchemaValidator is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
NFeComponent::~NFeComponent() = default;

// Empties the documents only. Queued events, the last event answers, the status and the cached
// schemas stay, so a caller starting afresh must also clear eventos().
void NFeComponent::Clear()
{
    m_notas.clear();
}

NotaFiscal& NFeComponent::item(int i)
{
    if (i < 0 || i >= m_notas.size())
        throw EFiscalError(QString("Não há NF-e na posição %1 da lista (a lista tem %2).").arg(i).arg(m_notas.size()));
    return m_notas[i];
}

// Delegates so that the range check and its message exist once; the non-const overload changes
// nothing itself.
const NotaFiscal& NFeComponent::item(int i) const
{
    return const_cast<NFeComponent*>(this)->item(i);
}

// The returned reference points into the list, so it must not be kept across another Add, a load
// or Clear. The new entry has no signed XML, hence xml() is empty until Assinar runs.
NotaFiscal& NFeComponent::Add(const NFe& nfe)
{
    NotaFiscal n;
    n.nfe = nfe;
    m_notas.append(n);
    return m_notas.last();
}

void NFeComponent::carregar(const QByteArray& xml, const QString& origem)
{
    m_notas.clear();
    NotaFiscal n;
    try {
        n.nfe = ReadNFe(xml);
    } catch (const EFiscalError& e) {
        // Puts the source in front of the reader's message and passes the field on, so the caller
        // still learns which element failed. The list was cleared before, so it stays empty after
        // a failed load.
        throw EFiscalError(QString("%1 não é uma NF-e válida: %2").arg(origem, e.message()), e.field());
    }
    // An unsigned document leaves xmlAssinado empty; Assinar then signs the bytes that were read.
    if (n.nfe.xmlNFe.contains("Signature"))
        n.xmlAssinado = n.nfe.xmlNFe;
    n.xmlProtNFe = n.nfe.xmlProtNFe;
    // A protocol for another key does not confirm this document. autorizada() comes first because
    // it also proves that protNFe has a value before it is dereferenced.
    n.confirmada = n.nfe.autorizada() && n.nfe.protNFe->chNFe == n.nfe.chave();
    m_notas.append(n);
}

void NFeComponent::LoadFromFile(const QString& arquivo)
{
    // Cleared here as well as in carregar, because reading the file comes first and may raise; the
    // previous documents must not remain as if they were the new file.
    m_notas.clear();
    carregar(Util::LerArquivo(arquivo), QString("O arquivo \"%1\"").arg(arquivo));
}

void NFeComponent::LoadFromString(const QByteArray& xml)
{
    carregar(xml, "O texto informado");
}

void NFeComponent::GravarXML(int i, const QString& arquivo) const
{
    const QByteArray x = item(i).xml();
    if (x.isEmpty())
        throw EFiscalError("A NF-e ainda não foi assinada.");
    Util::GravarArquivo(arquivo, x);
}

Certificate NFeComponent::abrirCertificado() const
{
    if (m_config.numeroSerieCertificado.trimmed().isEmpty())
        throw EFiscalError("O número de série do certificado digital não foi configurado.");
    if (m_config.pastaCertificados.trimmed().isEmpty())
        throw EFiscalError("A pasta de certificados digitais não foi configurada.");
    return CertificateStore(m_config.pastaCertificados).Open(m_config.numeroSerieCertificado, m_config.senhaCertificado);
}

// The validator is kept between calls and rebuilt when the configured folder changes. A reference
// from an earlier call dies with that rebuild, so fetch it again after changing pastaSchemas.
const SchemaValidator& NFeComponent::schemas()
{
    if (m_config.pastaSchemas.trimmed().isEmpty())
        throw EFiscalError("A pasta dos schemas da NF-e não foi configurada.");
    if (!m_schemas || m_schemas->schemaFolder() != m_config.pastaSchemas)
        m_schemas = std::make_unique<SchemaValidator>(m_config.pastaSchemas);
    return *m_schemas;
}

void NFeComponent::mudarStatus(NFeStatus s)
{
    // Stored before the signal goes out, so a slot that calls status() sees the new value.
    m_status = s;
    Q_EMIT statusMudou(s);
}

std::unique_ptr<SefazWebServices> NFeComponent::webServices()
{
    if (m_config.versaoLayout != kNFeVersao)
        throw EFiscalError(QString("Versão de leiaute não suportada: %1 (somente %2).").arg(m_config.versaoLayout, kNFeVersao));
    SefazConfig c;
    c.uf = m_config.uf;
    c.tpAmb = m_config.tpAmb;
    c.tpEmis = m_config.tpEmis;
    c.soap.cadeiaCA = m_config.cadeiaCA;
    c.soap.proxyHost = m_config.proxyHost;
    c.soap.proxyPorta = m_config.proxyPorta;
    c.soap.proxyUsuario = m_config.proxyUsuario;
    c.soap.proxySenha = m_config.proxySenha;
    c.soap.timeoutConexaoMs = m_config.timeoutConexaoMs;
    c.soap.timeoutMs = m_config.timeoutMs;
    c.endpoints = SefazEndpoints::Carregar(m_config.arquivoEndpoints);
    // Applied after the endpoints file has been loaded, so these per-service addresses are laid
    // over it.
    for (auto u = m_config.urlServico.begin(); u != m_config.urlServico.end(); ++u)
        c.endpoints.DefinirUrl(u.key(), u.value());
    c.aguardarConsultaRetMs = m_config.aguardarConsultaRetMs;
    c.ajustarAguardaConsultaRet = m_config.ajustarAguardaConsultaRet;
    c.tentativasConsultaRet = m_config.tentativasConsultaRet;
    c.intervaloTentativasMs = m_config.intervaloTentativasMs;

    auto ws = std::make_unique<SefazWebServices>(c, abrirCertificado(), schemas());
    // The callback captures this, so the returned object must not outlive the component; the
    // callers here hold it in a local variable.
    ws->setAoMudarStatus([this](NFeStatus s) { mudarStatus(s); });
    // Repaint while the call blocks; user input waits, so nothing re-enters the engine.
    ws->setAoAguardar([] {
        // Events are pumped only on the application's own thread; on a worker thread, or without
        // an application object, the wait simply goes on.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    return ws;
}

void NFeComponent::Assinar()
{
    if (m_notas.isEmpty())
        throw EFiscalError("Nenhuma NF-e carregada.");
    const Certificate certificado = abrirCertificado();
    for (NotaFiscal& n : m_notas) {
        // Signing again would replace the bytes that the stored protocol was issued for.
        if (n.confirmada && !n.xmlAssinado.isEmpty())
            continue;  // an authorised document is never changed
        // The model is serialised only when no XML exists yet. Otherwise the existing bytes are
        // signed again, signed ones before merely read ones, so a loaded document is not rewritten
        // from its fields.
        const QByteArray base = n.xmlAssinado.isEmpty() && n.nfe.xmlNFe.isEmpty() ? WriteNFe(n.nfe)
                                : (n.xmlAssinado.isEmpty() ? n.nfe.xmlNFe : n.xmlAssinado);
        const QByteArray assinado = SignXml(base, "infNFe", certificado);
        // Reading the signed bytes back makes the model's Id and xmlNFe agree with what will be
        // sent. The protocol is not part of those bytes, so the next two lines carry it over.
        NFe lido = ReadNFe(assinado);
        lido.protNFe = n.nfe.protNFe;
        lido.xmlProtNFe = n.nfe.xmlProtNFe;
        n.nfe = lido;
        n.xmlAssinado = assinado;
    }
}

void NFeComponent::Validar()
{
    // Signing comes first so that validation sees the very bytes Enviar will transmit, signature
    // included.
    Assinar();
    const SchemaValidator& v = schemas();
    for (const NotaFiscal& n : m_notas)
        v.Validate(n.xmlAssinado, "nfe_v3.10.xsd");
}

RetAutorizacao NFeComponent::Enviar(qint64 lote)
{
    Validar();
    auto ws = webServices();
    QList<QByteArray> assinadas;
    for (const NotaFiscal& n : m_notas)
        assinadas.append(n.xmlAssinado);

    const RetAutorizacao ret = ws->Autorizar(lote, assinadas);
    // 103 is the standard's code for a lot received. Any other answer ends here, before a document
    // of the list is touched.
    if (ret.envio.cStat != 103)
        throw EFiscalError(linhaRetorno(ret.envio.cStat, ret.envio.xMotivo));
    if (!ret.processado())
        throw EFiscalError(linhaRetorno(ret.recibo.cStat, ret.recibo.xMotivo));

    // Failures are gathered instead of raised at once, so one rejection does not cost the others
    // their protocol. If the second of three documents is rejected, the first and third are still
    // confirmed before the error is raised.
    QStringList falhas;
    for (NotaFiscal& n : m_notas) {
        const ProtocoloRecebido* p = ret.recibo.protocoloDe(n.chave());
        if (!p) {
            falhas << QString("NF-e %1: a SEFAZ não devolveu o protocolo.").arg(n.chave());
            continue;
        }
        const NFeProtocolo& prot = p->protocolo;
        if (prot.cStat == 100 || prot.cStat == 150) {
            // The protocol must be for the document sent, not for another version of it.
            const QString digest = SignatureDigestValue(n.xmlAssinado, "infNFe");
            // An answer without digVal is accepted on its key and status alone; one that carries
            // it must match the digest of the signed XML.
            if (!prot.digVal.isEmpty() && prot.digVal != digest) {
                falhas << QString("NF-e %1: o protocolo da SEFAZ não corresponde ao documento enviado (digVal).").arg(n.chave());
                continue;
            }
            n.nfe.protNFe = prot;
            n.nfe.xmlProtNFe = p->xml;
            n.xmlProtNFe = p->xml;
            n.confirmada = true;
        } else {
            // With a single document the message is just SEFAZ's line; with several, the key tells
            // which one it belongs to.
            falhas << (m_notas.size() == 1 ? linhaRetorno(prot.cStat, prot.xMotivo)
                                           : QString("NF-e %1: %2").arg(n.chave(), linhaRetorno(prot.cStat, prot.xMotivo)));
        }
    }
    if (!falhas.isEmpty())
        throw EFiscalError(falhas.join("\r\n"));
    return ret;
}

NFeRetConsSit NFeComponent::Consultar(const QString& chave)
{
    const bool daLista = chave.trimmed().isEmpty();
    // With an empty list and no key, item(0) raises before any connection is made.
    const QString ch = daLista ? item(0).chave() : SomenteDigitos(chave);
    auto ws = webServices();
    const NFeRetConsSit ret = ws->ConsultarProtocolo(ch);

    // Updates each entry with this key, whether the key was passed in or came from item 0; a key
    // outside the list changes nothing and its answer is only returned.
    for (NotaFiscal& n : m_notas) {
        if (n.chave() != ch)
            continue;
        n.situacao = ret;
        if (ret.protNFe && ret.protNFe->chNFe == ch && (ret.protNFe->cStat == 100 || ret.protNFe->cStat == 150)) {
            n.nfe.protNFe = ret.protNFe;
            n.nfe.xmlProtNFe = ret.xmlProtNFe;
            n.xmlProtNFe = ret.xmlProtNFe;
            n.confirmada = true;
        } else {
            n.confirmada = false;
        }
    }
    return ret;
}

// Works on a copy, so the caller's event keeps its blanks and gets fresh defaults, such as the
// current time, at the next send. The key is settled first because later steps depend on it.
NFeEvento NFeComponent::completar(const NFeEvento& original) const
{
    NFeEvento e = original;
    const NotaFiscal* nota = m_notas.isEmpty() ? nullptr : &m_notas.first();
    if (e.chNFe.trimmed().isEmpty() && nota)
        e.chNFe = nota->chave();
    e.chNFe = SomenteDigitos(e.chNFe);
    if (e.chNFe.size() != 44)
        throw EFiscalError("O evento não tem a chave de acesso da NF-e (carregue a NF-e ou informe a chave).");
    if (e.CNPJCPF.trimmed().isEmpty() && nota)
        e.CNPJCPF = nota->nfe.emit.CNPJCPF;
    e.CNPJCPF = SomenteDigitos(e.CNPJCPF);
    if (e.CNPJCPF.isEmpty())
        throw EFiscalError("O evento não tem o CNPJ do emitente.");
    e.tpAmb = m_config.tpAmb;
    // Falls back to the first two digits of the access key, which are the state code: a key
    // beginning with 35 gives cOrgao 35.
    if (e.cOrgao == 0)
        e.cOrgao = nota && nota->nfe.ide.cUF ? nota->nfe.ide.cUF : e.chNFe.left(2).toInt();
    // Only the lower end is mended here; a sequence above 20 is refused by NFeEvento::Id().
    if (e.nSeqEvento <= 0)
        e.nSeqEvento = 1;
    if (!e.dhEvento.isValid())
        e.dhEvento = AgoraNaUF(m_config.uf);
    e.xJust = e.xJust.trimmed();
    e.xCorrecao = e.xCorrecao.trimmed();
    // The protocol is borrowed only when item 0 is the very document being cancelled; another
    // document's number would not belong to this key.
    if (e.tpEvento == kEventoCancelamento && e.nProt.trimmed().isEmpty()) {
        if (!nota || nota->chave() != e.chNFe || !nota->nfe.protNFe || nota->nfe.protNFe->nProt.isEmpty())
            throw EFiscalError("A NF-e a cancelar não tem protocolo de autorização carregado; consulte-a na SEFAZ antes.");
        e.nProt = nota->nfe.protNFe->nProt;
    }
    return e;
}

bool NFeComponent::EnviarEvento(qint64 lote)
{
    // Old answers are dropped before anything can raise, so a failed call does not leave the
    // previous batch's results to be read as its own.
    m_retornoEvento = NFeRetEnvEvento();
    m_eventosRetornados.clear();
    if (m_eventos.isEmpty())
        throw EFiscalError("Nenhum evento informado.");
    QList<NFeEvento> completos;
    // Every event is completed before the service is opened, so one incomplete event stops the
    // batch with nothing sent.
    for (const NFeEvento& e : m_eventos)
        completos.append(completar(e));

    auto ws = webServices();
    const RetEventos ret = ws->EnviarEventos(lote, completos);
    m_retornoEvento = ret.retorno;
    // On false, retornoEvento() still holds the cStat and xMotivo that explain the refusal.
    if (m_retornoEvento.cStat != 128)
        return false;

    for (const NFeRetEvento& r : m_retornoEvento.retEvento) {
        EventoRetornado er;
        er.retorno = r;
        er.xml = r.xml;
        // Pair the answer with its request by key, type and sequence.
        for (int i = 0; i < completos.size(); ++i) {
            const NFeEvento& e = completos[i];
            // A zero type or sequence in the answer means it was not given and matches any request
            // with that key; the first match wins.
            if (e.chNFe == r.chNFe && (r.tpEvento == 0 || r.tpEvento == e.tpEvento)
                && (r.nSeqEvento == 0 || r.nSeqEvento == e.nSeqEvento)) {
                // Relies on eventosAssinados having the same order as completos, since both are
                // read with index i.
                er.xmlEventoAssinado = ret.eventosAssinados[i];
                er.idPedido = e.Id();
                if (r.registrado())
                    er.xml = MontarProcEventoNFe(er.xmlEventoAssinado, r.xml);
                break;
            }
        }
        // An answer that matches no request is kept too, with its own XML and without a signed
        // event.
        m_eventosRetornados.append(er);
    }
    return true;
}

NFeProcEvento NFeComponent::LerEventoXML(const QString& arquivo)
{
    const QByteArray xml = Util::LerArquivo(arquivo);
    // The wrapper's name in the text decides the reader. For a bare event, retEvento keeps its
    // defaults, so registrado() is false.
    if (xml.contains("procEventoNFe"))
        return ReadProcEventoNFe(xml);
    NFeProcEvento p;
    p.evento = ReadEvento(xml);
    p.xml = xml;
    return p;
}

RetornoInutilizacao NFeComponent::Inutiliza(const QString& cnpj, const QString& justificativa, int ano, int modelo,
                                            int serie, qint64 numeroInicial, qint64 numeroFinal)
{
    // Both ends are included, so 10 to 10 voids a single number.
    if (numeroInicial <= 0 || numeroFinal < numeroInicial)
        throw EFiscalError(QString("Faixa de numeração inválida: %1 a %2.").arg(numeroInicial).arg(numeroFinal));
    auto ws = webServices();
    NFeInut pedido;
    pedido.tpAmb = m_config.tpAmb;
    pedido.cUF = ws->cUF();
    pedido.ano = ano % 100;
    pedido.CNPJ = SomenteDigitos(cnpj);
    pedido.mod = modelo;
    pedido.serie = serie;
    pedido.nNFIni = numeroInicial;
    pedido.nNFFin = numeroFinal;
    pedido.xJust = justificativa.trimmed();

    const RetInutilizacao ret = ws->Inutilizar(pedido);
    if (!ret.retorno.homologada())
        throw EFiscalError(linhaRetorno(ret.retorno.cStat, ret.retorno.xMotivo));

    RetornoInutilizacao r;
    r.retorno = ret.retorno;
    // Dropping "ID" leaves 2+2+14+2+3+9+9 = 41 digits, which also name the two files.
    r.identificador = pedido.Id().mid(2);
    r.xmlRetorno = ret.retorno.xml;
    r.xmlProcessado = MontarProcInutNFe(ret.inutAssinado, ret.retorno.xml);
    // Files come last, once SEFAZ has homologated the range; without a folder the two documents
    // exist only in the returned structure.
    if (!m_config.pastaInutilizacao.trimmed().isEmpty()) {
        const QString pasta = QDir(m_config.pastaInutilizacao).absolutePath();
        r.arquivoRetorno = pasta + "/" + r.identificador + "-inu.xml";
        r.arquivoProcessado = pasta + "/" + r.identificador + "-procInutNFe.xml";
        Util::GravarArquivo(r.arquivoRetorno, r.xmlRetorno);
        Util::GravarArquivo(r.arquivoProcessado, r.xmlProcessado);
    }
    return r;
}

RetConsStatServ NFeComponent::StatusServico()
{
    auto ws = webServices();
    return ws->StatusServico();
}

QString NFeComponent::TpAmbToStr(int tpAmb)
{
    return QString::number(tpAmb);
}

// Takes the bare digit with blanks around it: " 2 " gives 2, while "02" or "2 - Homologação"
// raises.
int NFeComponent::StrToTpAmb(const QString& texto)
{
    const QString t = texto.trimmed();
    if (t == "1")
        return 1;
    if (t == "2")
        return 2;
    throw EFiscalError(QString("Ambiente da SEFAZ inválido: \"%1\" (use 1 - Produção ou 2 - Homologação).").arg(texto));
}

QTimeZone FusoHorarioUF(const QString& uf)
{
    static const QMap<QString, QByteArray> fusos = {
        {"AC", "America/Rio_Branco"}, {"AM", "America/Manaus"},     {"RR", "America/Boa_Vista"},
        {"RO", "America/Porto_Velho"}, {"MT", "America/Cuiaba"},    {"MS", "America/Campo_Grande"},
        {"PA", "America/Belem"},      {"AP", "America/Belem"},      {"TO", "America/Araguaina"},
        {"MA", "America/Fortaleza"},  {"PI", "America/Fortaleza"},  {"CE", "America/Fortaleza"},
        {"RN", "America/Fortaleza"},  {"PB", "America/Fortaleza"},  {"PE", "America/Recife"},
        {"AL", "America/Maceio"},     {"SE", "America/Maceio"},     {"BA", "America/Bahia"},
    };
    // States not in the table use São Paulo time, so "sp " becomes "SP" and falls through to it.
    // If the system does not know the zone, a fixed UTC-3 offset is used.
    const QTimeZone tz(fusos.value(uf.trimmed().toUpper(), "America/Sao_Paulo"));
    return tz.isValid() ? tz : QTimeZone(-3 * 3600);
}

QDateTime AgoraNaUF(const QString& uf)
{
    // Whole seconds: the standard's date-time has no fraction.
    QDateTime agora = QDateTime::currentDateTime().toTimeZone(FusoHorarioUF(uf));
    // 14:03:07.482 becomes 14:03:07.000, always rounded down.
    return agora.addMSecs(-agora.time().msec());
}

void AplicarConfiguracaoEstacao(NFeComponentSettings& c)
{
    QSettings estacao(Util::RetornaArquivoEstacao(), QSettings::IniFormat);
    estacao.beginGroup(QStringLiteral("NFe"));
    c.pastaCertificados = estacao.value(QStringLiteral("PastaCertificados"),
                                        Util::RetornaPastaDadosAplicativos() + QStringLiteral("NF-e/Certificados/")).toString();
    c.pastaSchemas = estacao.value(QStringLiteral("PastaSchemas"), QStringLiteral(VISTRO_SCHEMAS_DIR_BUILD)).toString();
    // Unlike the two folders above, an unset entry here keeps the value c already holds, so call
    // this after filling in those fields.
    c.arquivoEndpoints = estacao.value(QStringLiteral("ArquivoEndpoints"), c.arquivoEndpoints).toString();
    c.cadeiaCA = estacao.value(QStringLiteral("CadeiaCA"), c.cadeiaCA).toString();
}
