/*
 * Resolves the web address of a SEFAZ service from state, environment, emission form and document
 * model. The addresses sit in JSON trees keyed by authoriser, environment and service; the
 * constructor fills them from the built-in resource and Mesclar lays further documents over them.
 * Url tries an override for the service first, then the authoriser chosen by Autorizador, then, in
 * contingency, the state's own. Merging and lookup both take their service keys from one table,
 * and authoriser and state names are stored in upper case, which lookups rely on.
 */
#include "fiscal/Endpoints.h"

#include "fiscal/FiscalError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Indexed by the numeric value of SefazServico, so the rows must keep the enum's order.
const SefazServicoInfo kServicos[] = {
    {"NfeStatusServico", "http://www.portalfiscal.inf.br/nfe/wsdl/NfeStatusServico2", "nfeStatusServicoNF2",
     "nfeStatusServicoNF2Result", "3.10", "consulta do status do serviço"},
    {"NfeAutorizacao", "http://www.portalfiscal.inf.br/nfe/wsdl/NfeAutorizacao", "nfeAutorizacaoLote",
     "nfeAutorizacaoLoteResult", "3.10", "envio do lote de NF-e"},
    {"NfeRetAutorizacao", "http://www.portalfiscal.inf.br/nfe/wsdl/NfeRetAutorizacao", "nfeRetAutorizacaoLote",
     "nfeRetAutorizacaoLoteResult", "3.10", "consulta do recibo do lote"},
    {"NfeConsultaProtocolo", "http://www.portalfiscal.inf.br/nfe/wsdl/NfeConsulta2", "nfeConsultaNF2",
     "nfeConsultaNF2Result", "3.10", "consulta da situação da NF-e"},
    {"RecepcaoEvento", "http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento", "nfeRecepcaoEvento",
     "nfeRecepcaoEventoResult", "1.00", "envio do evento"},
    {"NfeInutilizacao", "http://www.portalfiscal.inf.br/nfe/wsdl/NfeInutilizacao2", "nfeInutilizacaoNF2",
     "nfeInutilizacaoNF2Result", "3.10", "inutilização de numeração"},
};

} // namespace

const SefazServicoInfo& InfoServico(SefazServico servico)
{
    return kServicos[static_cast<int>(servico)];
}

// ServicoPorChave searches this list, so a service left out of it would be rejected as unknown
// when an endpoints file names it.
QList<SefazServico> TodosServicos()
{
    return {SefazServico::StatusServico, SefazServico::Autorizacao, SefazServico::RetAutorizacao,
            SefazServico::ConsultaProtocolo, SefazServico::RecepcaoEvento, SefazServico::Inutilizacao};
}

// Ignores case. servico may be null when only existence matters, and is left untouched when
// nothing matches.
bool ServicoPorChave(const QString& chave, SefazServico* servico)
{
    for (SefazServico s : TodosServicos()) {
        if (chave.compare(QLatin1String(InfoServico(s).chave), Qt::CaseInsensitive) == 0) {
            if (servico)
                *servico = s;
            return true;
        }
    }
    return false;
}

SefazEndpoints::SefazEndpoints()
{
    // Compiled into the (shared) fiscal library, which registers it when it loads.
    QFile f(":/fiscal/Endpoints.json");
    if (!f.open(QIODevice::ReadOnly))
        throw EFiscalError("Os endereços padrão dos serviços da SEFAZ não estão disponíveis.");
    // The defaults go through the same merge as a settings file, so an unknown service key in them
    // raises too.
    Mesclar(f.readAll(), "endereços padrão");
}

SefazEndpoints SefazEndpoints::Carregar(const QString& arquivo)
{
    // Mesclar replaces only what a document names, so the defaults must be there first. An
    // exception discards this local object, and the caller never gets a half-merged set.
    SefazEndpoints e;
    if (arquivo.trimmed().isEmpty())
        return e;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EFiscalError(QString("Não foi possível abrir o arquivo de endereços da SEFAZ \"%1\".").arg(arquivo));
    e.Mesclar(f.readAll(), arquivo);
    return e;
}

void SefazEndpoints::Mesclar(const QByteArray& json, const QString& origem)
{
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        throw EFiscalError(QString("O arquivo de endereços da SEFAZ \"%1\" é inválido: %2.")
                               .arg(origem, erro.errorString()));
    const QJsonObject raiz = doc.object();

    // A section missing from the document reads as an empty object, so its loop does nothing and
    // the earlier values stay.
    mesclarAutorizadores(raiz.value("autorizadores").toObject(), origem, m_autorizadores);
    mesclarAutorizadores(raiz.value("autorizadoresNFCe").toObject(), origem, m_autorizadoresNFCe);

    const QJsonObject estados = raiz.value("estados").toObject();
    for (auto e = estados.begin(); e != estados.end(); ++e)
        m_estados.insert(e.key().toUpper(), e.value().toString().toUpper());

    const QJsonObject contingencia = raiz.value("contingencia").toObject();
    for (auto c = contingencia.begin(); c != contingencia.end(); ++c)
        m_contingencia.insert(c.key().toInt(), c.value().toString().toUpper());
}

// Authoriser -> environment -> service: merged at the service level, so a file may change a
// single address.
void SefazEndpoints::mesclarAutorizadores(const QJsonObject& autorizadores, const QString& origem, QJsonObject& destinoTodos)
{
    for (auto a = autorizadores.begin(); a != autorizadores.end(); ++a) {
        // QJsonObject hands out copies, so each level is taken out, changed and inserted back;
        // without those inserts the changes would be lost. Starting from the existing entry keeps
        // the addresses the document does not name.
        QJsonObject destino = destinoTodos.value(a.key().toUpper()).toObject();
        const QJsonObject ambientes = a.value().toObject();
        for (auto amb = ambientes.begin(); amb != ambientes.end(); ++amb) {
            QJsonObject servicos = destino.value(amb.key()).toObject();
            const QJsonObject novos = amb.value().toObject();
            for (auto s = novos.begin(); s != novos.end(); ++s) {
                SefazServico servico;
                if (!ServicoPorChave(s.key(), &servico))
                    throw EFiscalError(QString("O arquivo de endereços da SEFAZ \"%1\" cita o serviço desconhecido \"%2\".")
                                           .arg(origem, s.key()));
                // Stored under the table's spelling: "nfeautorizacao" in a file replaces
                // "NfeAutorizacao" instead of sitting beside it, where urlDe would not find it.
                servicos.insert(QLatin1String(InfoServico(servico).chave), s.value().toString().trimmed());
            }
            destino.insert(amb.key(), servicos);
        }
        destinoTodos.insert(a.key().toUpper(), destino);
    }
}

void SefazEndpoints::DefinirUrl(SefazServico servico, const QString& url)
{
    if (url.trimmed().isEmpty())
        m_urls.remove(servico);
    else
        m_urls.insert(servico, url.trimmed());
}

void SefazEndpoints::LimparUrls()
{
    m_urls.clear();
}

QString SefazEndpoints::Autorizador(const QString& uf, int tpEmis) const
{
    // A contingency form decides alone, whatever the state. Otherwise an unknown state gives an
    // empty string, which Url turns into an error.
    if (m_contingencia.contains(tpEmis))
        return m_contingencia.value(tpEmis);
    return m_estados.value(uf.trimmed().toUpper());
}

QString SefazEndpoints::urlDe(const QString& autorizador, int tpAmb, SefazServico servico, int modelo) const
{
    // A missing level reads as empty, so an absent authoriser, environment or service gives an
    // empty string, not an exception.
    return (modelo == 65 ? m_autorizadoresNFCe : m_autorizadores).value(autorizador).toObject().value(QString::number(tpAmb)).toObject()
        .value(QLatin1String(InfoServico(servico).chave)).toString();
}

QString SefazEndpoints::Url(SefazServico servico, const QString& uf, int tpAmb, int tpEmis, int modelo) const
{
    // Comes before the other checks, so an overridden service needs neither a valid tpAmb nor a
    // known state.
    if (m_urls.contains(servico))
        return m_urls.value(servico);
    if (tpAmb != 1 && tpAmb != 2)
        throw EFiscalError(QString("Ambiente da SEFAZ inválido: %1 (use 1 - Produção ou 2 - Homologação).").arg(tpAmb));
    const QString sigla = uf.trimmed().toUpper();
    QString autorizador = Autorizador(sigla, tpEmis);
    if (autorizador.isEmpty())
        throw EFiscalError(QString("Não há autorizador da SEFAZ configurado para a UF \"%1\".").arg(sigla));
    QString url = urlDe(autorizador, tpAmb, servico, modelo);
    // The contingency authorisers do not offer every service (voiding stays with the state's own).
    if (url.isEmpty() && m_contingencia.contains(tpEmis)) {
        // With 6 mapped to "SVC-AN" and "SP" to "SP", a service SVC-AN lacks is looked up again
        // under "SP". autorizador changes too, so the message below names the last one tried.
        autorizador = m_estados.value(sigla);
        url = urlDe(autorizador, tpAmb, servico, modelo);
    }
    if (url.isEmpty())
        throw EFiscalError(QString("O endereço do serviço %1 (%2) da %6 não está configurado para a UF \"%3\" no ambiente de %4 "
                                   "(autorizador %5). Informe-o no arquivo de endereços da SEFAZ.")
                               .arg(QLatin1String(InfoServico(servico).chave), QString::fromUtf8(InfoServico(servico).descricao),
                                    sigla, tpAmb == 1 ? QString("produção") : QString("homologação"),
                                    autorizador.isEmpty() ? QString("-") : autorizador,
                                    modelo == 65 ? QString("NFC-e") : QString("NF-e")));
    return url;
}
