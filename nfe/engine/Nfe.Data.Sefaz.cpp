// The local road to SEFAZ: validate and sign, transmit, cancel, re-read and the service status,
// each followed by what the answer means for the database (archive, key, status, lock).
#include "nfe/engine/Nfe.Data.h"
#include "fiscal/NFeXml.h"
#include "fiscal/TextoSefaz.h"
#include "fiscal/XmlSigner.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/services/DNfe.h"
#include "host/services/Venda.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "host/util/Validators.h"
#include "nfe/events/Nfe.CartaCorrecao.Data.h"
#include <QDateTime>
#include <exception>

namespace {

const char* const cErroValidacao = "Erro de validação NF-e:";
const char* const cErroArquivar = "Erro ao arquivar NF-e:";
const char* const cErroStatus = "Erro ao alterar Status da NF-e:";
const char* const cErroBloquear = "Erro ao bloquear novas modificações:";
const char* const cErroConsulta = "Erro ao consulta a NF-e:";
const char* const cErroCancelar = "Ocorreu o seguinte erro ao cancelar a nota fiscal eletrônica:\r\n";


// Runs one step after SEFAZ answered; its failure becomes the step's prefix followed directly
// by the underlying message. The silent abort passes unchanged.
template <class Passo>
void etapa(const char* aPrefixo, Passo&& aPasso)
{
    try {
        aPasso();
    } catch (const ESilentAbort&) {
        throw;
    } catch (const std::exception& e) {
        throw EVistroError(QString::fromUtf8(aPrefixo) + MensagemDe(e));
    }
}

// SEFAZ's protocol must be for this very document, not for another version under the same key
// (an NF-e edited between two attempts): archiving it with our XML would pair the wrong ones.
bool protocoloDoDocumento(const NotaFiscal& aNota)
{
    if (!aNota.confirmada || !aNota.nfe.protNFe)
        return false;
    const QString digest = aNota.nfe.protNFe->digVal.trimmed();
    return digest.isEmpty() || aNota.xmlAssinado.isEmpty()
           || digest == SignatureDigestValue(aNota.xmlAssinado, "infNFe");
}

// "yymmddhhmm" as the standard's batch number (up to 15 digits, so 64 bits).
qint64 loteCancelamento() { return QDateTime::currentDateTime().toString("yyMMddHHmm").toLongLong(); }

constexpr int cMinimoJustificativa = 15;
constexpr int cMaximoJustificativa = 255;

} // namespace

// ---------------------------------------------------------------------------- validation

void TdtmdlNFe::ValidarNfe()
{
    ACBrNFe.Clear();
    GerarNfe();
    etapa(cErroValidacao, [this] { ACBrNFe.Validar(); });
    etapa(cErroArquivar, [this] { ArquivarNFe(ACBrNFe.item(0).chave() + "-nfe.xml"); });
    etapa(cErroStatus, [this] { AlterarStatus(snfeAssinada); });
}

// ---------------------------------------------------------------------------- transmission

void TdtmdlNFe::TransmitirNfe(int aLote, bool)
{
    const int codMovimento = Dbutil::getInt(clntdtstCadastro, "COD_MOVIMENTO");
    ACBrNFe.Clear();
    GerarNfe();
    // Signed and archived before it leaves: an NF-e that SEFAZ authorises then always has its
    // XML here, for the recovery to complete when a later step fails.
    etapa(cErroValidacao, [this] { ACBrNFe.Validar(); });
    etapa(cErroArquivar, [this] { ArquivarNFe(ACBrNFe.item(0).chave() + "-nfe.xml"); });

    if (OnCriarStatusEnvioNFe)
        OnCriarStatusEnvioNFe();
    bool liberado = false;
    // The status window closes once, right after the send, whatever its outcome.
    auto liberar = [this, &liberado] {
        if (liberado)
            return;
        liberado = true;
        if (OnLiberarStatusEnvioNFe)
            OnLiberarStatusEnvioNFe();
    };
    try {
        try {
            ACBrNFe.Enviar(aLote);
        } catch (const ESilentAbort&) {
            throw;
        } catch (const std::exception& e) {
            QString mensagem = MensagemDe(e);
            if (!tratarErroEnvio(mensagem)) {
                liberar();
                ExibirRetornoSefaz(mensagem);
                Abort();
            }
        }
    } catch (...) {
        liberar();
        throw;
    }
    liberar();

    const QString chave = ACBrNFe.item(0).chave();
    // A re-sent authorised NF-e is locked; its key and status are written all the same.
    if (clntdtstCadastro.ReadOnly())
        ModificarStatusDataset(false);
    std::exception_ptr falha;
    try {
        etapa(cErroArquivar, [&] { ArquivarNFe(chave + "-nfe.xml"); });
        etapa(cErroStatus, [this] {
            GravarDadosNfe();
            AlterarStatus(snfeAutorizada);
        });
        if (TConfiguracao::GetInstance().ProcessarEstoqueNFe)
            ProcessarEstoque(codMovimento);
        TDNfe danfe(&m_conexao);
        danfe.AtualizarFiscalTitulosNFe(codMovimento);
        danfe.ImprimirDANFE(QString::number(codMovimento), true);
    } catch (...) {
        falha = std::current_exception();
    }
    // Authorised at SEFAZ: locked whatever failed after the answer.
    try {
        etapa(cErroBloquear, [this] { ModificarStatusDataset(true); });
    } catch (...) {
        if (!falha)
            throw;
    }
    if (falha)
        std::rethrow_exception(falha);
}

bool TdtmdlNFe::tratarErroEnvio(QString& aMensagem)
{
    if (!aMensagem.contains("Duplicidade de NF-e"))
        return false;
    const bool houveErro = Util::MensagemDlg("Houve erro durante a última tentativa de transmissão dessa NF-e?",
                                             Util::mtConfirmation, {Util::mbYes, Util::mbNo}, 0, Util::mbNo)
                           == Util::mrYes;
    // Asked whatever the answer, so the user sees where the NF-e stands.
    try {
        const NFeRetConsSit situacao = ACBrNFe.Consultar();
        // Goes on only when SEFAZ holds this very document authorised: the duplicate may be
        // another NF-e with the same number, or an earlier version of this one.
        if (houveErro && protocoloDoDocumento(ACBrNFe.item(0)))
            return true;
        if (houveErro)
            aMensagem += QString("\r\nConsulta na SEFAZ: %1 - %2").arg(situacao.cStat).arg(situacao.xMotivo);
    } catch (const ESilentAbort&) {
        throw;
    } catch (const std::exception& e) {
        aMensagem += QString("\r\nNão foi possível consultar a NF-e na SEFAZ: %1").arg(MensagemDe(e));
    }
    return false;
}

void TdtmdlNFe::GravarDadosNfe()
{
    const NotaFiscal& nota = ACBrNFe.item(0);
    clntdtstNfe.Edit();
    clntdtstNfe.FieldByName("CHV_NFE")->SetAsString(nota.id().right(44));
    clntdtstNfe.FieldByName("SER")->SetAsString(QString::number(nota.nfe.ide.serie));
    clntdtstNfe.Post();
    GravarDataset(clntdtstNfe);
}

// ---------------------------------------------------------------------------- cancellation

void TdtmdlNFe::CancelarNfe(const QString& aJustificativa)
{
    const int codMovimento = Dbutil::getInt(clntdtstCadastro, "COD_MOVIMENTO");
    // Texts go as SEFAZ receives them; the standard's bounds are checked before anything is sent.
    const QString justificativa = TextoSefaz(aJustificativa);
    if (justificativa.size() < cMinimoJustificativa || justificativa.size() > cMaximoJustificativa)
        throw EVistroError(QString("A justificativa do cancelamento deve ter de %1 a %2 caracteres.")
                               .arg(cMinimoJustificativa)
                               .arg(cMaximoJustificativa));
    // The event is completed from the NF-e loaded in the component: it must be the open one.
    if (ACBrNFe.count() == 0)
        throw EVistroError(QString::fromUtf8(cErroCancelar) + "O XML autorizado da NF-e não está carregado.");
    const NotaFiscal& nota = ACBrNFe.item(0);
    const QString chaveAberta = Dbutil::getString(clntdtstNfe, "CHV_NFE").trimmed();
    if (!chaveAberta.isEmpty() && SomenteDigitos(chaveAberta) != nota.chave())
        throw EVistroError(QString::fromUtf8(cErroCancelar)
                           + QString("O XML carregado é de outra NF-e (chave %1).").arg(nota.chave()));

    const qint64 lote = loteCancelamento();
    ACBrNFe.eventos().clear();
    NFeEvento evento;
    evento.tpEvento = kEventoCancelamento;
    evento.dhEvento = AgoraNaUF(ACBrNFe.configuracoes().uf);
    evento.xJust = justificativa;
    evento.cOrgao = Util::RetornaCodigoUF(nota.nfe.emit.enderEmit.UF);
    ACBrNFe.eventos().append(evento);

    bool processado = false;
    try {
        processado = ACBrNFe.EnviarEvento(lote);
    } catch (const std::exception& e) {
        throw EVistroError(QString::fromUtf8(cErroCancelar) + MensagemDe(e));
    }
    if (!processado) {
        const NFeRetEnvEvento& r = ACBrNFe.retornoEvento();
        throw EVistroError("Ocorreram erros ao tentar efetuar o cancelamento:\r\nLote: " + QString::number(r.idLote)
                           + "\r\n" + "Ambiente: " + NFeComponent::TpAmbToStr(r.tpAmb) + "\r\n" + "Orgao: "
                           + QString::number(r.cOrgao) + "\r\n" + "\r\n" + "Status: " + QString::number(r.cStat)
                           + "\r\n" + "Motivo: " + r.xMotivo);
    }
    if (ACBrNFe.eventosRetornados().isEmpty())
        throw EVistroError(QString::fromUtf8(cErroCancelar) + "A SEFAZ não devolveu o evento de cancelamento.");
    const EventoRetornado retornado = ACBrNFe.eventosRetornados().first();
    const int cStat = retornado.retorno.cStat;
    if (cStat != 135 && cStat != 151 && cStat != 155)
        throw EVistroError(QString("Ocorreu o seguinte erro ao cancelar a nota fiscal eletrônica:\r\nCódigo:%1\r\nMotivo: %2")
                               .arg(cStat)
                               .arg(retornado.retorno.xMotivo));

    // The archive keeps the event with SEFAZ's answer, whatever code registered it.
    QByteArray xml = retornado.xml;
    if (!xml.contains("procEventoNFe") && !retornado.xmlEventoAssinado.isEmpty())
        xml = MontarProcEventoNFe(retornado.xmlEventoAssinado, retornado.retorno.xml);
    ModificarStatusDataset(false);
    try {
        AlterarStatus(snfeCancelada);
        ArquivarCancelamento(xml, SomenteDigitos(retornado.idArquivo()) + "-Can.xml", codMovimento);
        Estornar(codMovimento);
    } catch (...) {
        ModificarStatusDataset(true);
        throw;
    }
    ModificarStatusDataset(true);
}

void TdtmdlNFe::Estornar(int aCodMovimento)
{
    if (Util::MensagemDlg("Deseja realmente fazer o cancelamento da NF-e?", Util::mtConfirmation,
                          {Util::mbYes, Util::mbNo}, 0)
        != Util::mrYes)
        return;
    TCursorEspera espera;
    TVenda(&m_conexao).Estornar(aCodMovimento, 0, 1);
}

// ---------------------------------------------------------------------------- recovery

void TdtmdlNFe::RecuperarNFe()
{
    const int codMovimento = Dbutil::getInt(clntdtstCadastro, "COD_MOVIMENTO");
    CarregarNFe();
    if (ACBrNFe.count() == 0)
        throw EVistroError(QString::fromUtf8(cErroConsulta) + "A NF-e não tem XML arquivado para consultar.");
    NFeRetConsSit situacao;
    etapa(cErroConsulta, [&] { situacao = ACBrNFe.Consultar(); });

    const NotaFiscal& nota = ACBrNFe.item(0);
    if (nota.confirmada && !protocoloDoDocumento(nota))
        throw EVistroError(QString::fromUtf8(cErroConsulta)
                           + "O protocolo de autorização da SEFAZ não corresponde ao XML arquivado desta NF-e.");
    if (nota.confirmada || situacao.cStat == 101) {
        const bool travada = clntdtstCadastro.ReadOnly();
        ModificarStatusDataset(false);
        try {
            etapa(cErroArquivar, [&] { ArquivarNFe(nota.chave() + "-nfe.xml"); });
            etapa(cErroStatus, [this] {
                GravarDadosNfe();
                AlterarStatus(snfeAutorizada);
            });
        } catch (...) {
            // Nothing was authorised here: the NF-e keeps the lock it had.
            ModificarStatusDataset(travada);
            throw;
        }
        etapa(cErroBloquear, [this] { ModificarStatusDataset(true); });
    } else {
        ExibirRetornoSefaz(QString("%1 - %2").arg(situacao.cStat).arg(situacao.xMotivo));
    }

    for (const NFeProcEvento& evento : situacao.procEventoNFe) {
        if (evento.evento.tpEvento == kEventoCancelamento) {
            ModificarStatusDataset(false);
            try {
                AlterarStatus(snfeCancelada);
                // Read from the database: the open dataset does not see the archive's link.
                const int arquivado = m_conexao.adcnctnConexao()
                                          .Scalar("SELECT COALESCE(COD_CANCELAMENTO, 0) FROM NFE WHERE COD_MOVIMENTO = :M",
                                                  {{"M", codMovimento}})
                                          .toInt();
                if (arquivado == 0)
                    ArquivarCancelamento(evento.xml, SomenteDigitos(evento.evento.chNFe) + "-Can.xml", codMovimento);
            } catch (...) {
                ModificarStatusDataset(true);
                throw;
            }
            ModificarStatusDataset(true);
        } else if (evento.evento.tpEvento == kEventoCartaCorrecao) {
            TdtmdlCartaCorrecao cartaCorrecao(nullptr, &m_conexao);
            cartaCorrecao.AdicionarXML(codMovimento, evento);
        }
    }
}

// ---------------------------------------------------------------------------- other services

void TdtmdlNFe::StatusServico()
{
    const RetConsStatServ r = ACBrNFe.StatusServico();
    const QStringList linhas{
        "STATUS DO SERVIÇO NFE",
        "",
        "Ambiente: " + QString(r.tpAmb == 1 ? "Produção" : "Homologação"),
        "Versão do Aplicativo: " + r.verAplic,
        "Estado: " + RetornaEstadoPorCodigoUF(r.cUF),
        QString("Status: %1 - %2").arg(r.cStat).arg(r.xMotivo),
        "Observação: " + r.xObs,
    };
    Util::MensagemDlg(linhas.join("\r\n"), Util::mtInformation, {Util::mbOK}, 0);
}

void TdtmdlNFe::DownloadNFe(const QString&)
{
    throw EVistroError("O download de NF-e não é oferecido nesta versão: o serviço da SEFAZ foi desativado.");
}
