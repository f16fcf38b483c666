// Server mode of the controller: operations become requests in the NF-e's row, which the station
// serving the queue carries out; this station waits for the answer and shows it.
#include "nfe/screens/Nfe.Controlador.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/screens/Nfe.Fila.Aguarda.h"
#include "nfe/screens/Nfe.Fila.Log.h"
#include "nfe/screens/Nfe.Fila.Lote.h"
#include <QThread>

namespace {

// Answer kinds of HISTORICO_NFE.STATUS the waiting step acts on.
constexpr int cRespostaSucesso = 0;
constexpr int cRespostaValidacao = 1;

// The pause before re-reading the NF-e, so the server's own writes are in.
constexpr unsigned long cPausaReleitura = 200;

// Whether the request kind waits for its answer, with the status it is meant to reach and
// whether a success is shown too (the service status is itself the answer).
struct REspera {
    bool aguardar;
    TStatusNFe statusDesejado;
    bool exibirRetorno;
};

REspera EsperaDe(TStatusRequisicao aRequisicao)
{
    switch (aRequisicao) {
    case srValidar:
        return {true, snfeAssinada, false};
    case srTransmitir:
    case srCartaCorrecao:
    case srRecuperacaoNFe:
        return {true, snfeAutorizada, false};
    case srCancelar:
        return {true, snfeCancelada, false};
    case srStatus:
        return {true, snfeAutorizada, true};
    default:
        return {false, snfeEmDigitacao, false};
    }
}

// Frees a modal window and clears the controller's field, also when showing it failed.
template <class Janela>
struct TJanelaModal {
    QPointer<QDialog>& campo;
    Janela* janela;
    ~TJanelaModal()
    {
        delete janela;
        campo.clear();
    }
};

} // namespace

bool TNfe::RequisitarAoServidor(TStatusRequisicao aRequisicao)
{
    if (TConfiguracao::GetInstance().ModoEnvioNFe != 1)
        return false;
    CriarDataModulo();
    const int cod = Dbutil::getInt(dtmdlNfe->clntdtstCadastro, "COD_MOVIMENTO");
    if (cod > 0)
        AdicionarRequisicao(aRequisicao, cod, QString());
    return true;
}

bool TNfe::enfileirar(TStatusRequisicao aRequisicao, const std::vector<int>& aCodMovimento,
                      const QString& aJustificativa)
{
    CriarDataModulo();
    const std::vector<RRequisicaoMantida> mantidas =
        dtmdlNfe->AdicionarRequisicao(aRequisicao, aCodMovimento, aJustificativa);
    if (mantidas.empty())
        return true;
    QStringList linhas;
    for (const RRequisicaoMantida& m : mantidas)
        linhas << QString("NF-e %1: %2")
                      .arg(m.NumeroDoc.isEmpty() ? QString::number(m.CodMovimento) : m.NumeroDoc,
                           m.Requisicao == srProcessando ? QString("operação em andamento no servidor")
                                                         : QString("cancelamento aguardando o servidor"));
    Util::MensagemDlg(QString("A requisição não foi registrada para as NF-e abaixo, que já têm outra "
                              "pendente:\n%1")
                          .arg(linhas.join('\n')),
                      Util::mtInformation, {Util::mbOK}, 0);
    return false;
}

void TNfe::AdicionarRequisicao(TStatusRequisicao aRequisicao, const std::vector<int>& aCodMovimento,
                               const QString& aJustificativa)
{
    enfileirar(aRequisicao, aCodMovimento, aJustificativa);
}

void TNfe::AdicionarRequisicao(TStatusRequisicao aRequisicao, int aCodMovimento, const QString& aJustificativa)
{
    CriarDataModulo();
    // The re-read after the answer drops whatever the editor holds unsaved, and a request for
    // an NF-e that was never saved reaches no row.
    if (Dbutil::getInt(dtmdlNfe->clntdtstCadastro, "COD_MOVIMENTO") == aCodMovimento) {
        for (TClientDataSet* ds : dtmdlNfe->ClientDataSets()) {
            const bool pendente = ds->Active() && (ds->State() == dsEdit || ds->State() == dsInsert ||
                                                   (ds->Provider() && ds->HasStoredChanges()));
            if (pendente)
                throw EVistroError("Grave as alterações da NF-e antes de enviá-la ao servidor.");
        }
    }
    if (dtmdlNfe->Conexao()
            .getValueField("NFE", "COD_MOVIMENTO", "COD_MOVIMENTO", aCodMovimento)
            .isEmpty())
        throw EVistroError("Grave a NF-e antes de enviá-la ao servidor.");

    // Only an answer written after this request is its answer.
    const int anterior = dtmdlNfe->UltimaRespostaNFe(aCodMovimento);
    if (!enfileirar(aRequisicao, {aCodMovimento}, aJustificativa))
        Abort();
    const REspera espera = EsperaDe(aRequisicao);
    if (espera.aguardar)
        aguardarResposta(aCodMovimento, espera.exibirRetorno, anterior);
    QThread::msleep(cPausaReleitura);
    dtmdlNfe->PesquisarMovimento(aCodMovimento, 0);
}

void TNfe::AguardarRequisicao(TStatusNFe, int aCodMovimento, bool aExibirRetorno)
{
    // The wait decides by the queue and the answer only, never by the status aimed at.
    aguardarResposta(aCodMovimento, aExibirRetorno, 0);
}

void TNfe::aguardarResposta(int aCodMovimento, bool aExibirRetorno, int aRespostaAnterior)
{
    CriarDataModulo();
    TJanelaModal<TfrmAguardaEnvio> janela{frmAguardaEnvio, new TfrmAguardaEnvio(*dtmdlNfe)};
    frmAguardaEnvio = janela.janela;
    janela.janela->SetCodMovimento(aCodMovimento);
    if (Util::ExibirModal(*janela.janela) != Util::mrOk)
        return; // the user stopped waiting; the request stays queued

    // A build warning while re-reading must not hide the server's answer.
    try {
        dtmdlNfe->PesquisarMovimento(aCodMovimento, 0);
    } catch (const ESilentAbort&) {
    }
    dtmdlNfe->ListarMensagemRetorno(aCodMovimento);
    TADOQuery& resposta = dtmdlNfe->adqryGetRetornoTransmissao;
    struct Fechar {
        TADOQuery& q;
        ~Fechar() { q.Close(); }
    } fechar{resposta};
    // No answer, or only the one that was there before this request: nothing to show.
    if (resposta.IsEmpty() || Dbutil::getInt(resposta, "COD_HISTORICO_NFE") == aRespostaAnterior)
        return;

    const int status = Dbutil::getInt(resposta, "STATUS");
    const QString mensagem = Dbutil::getString(resposta, "DES_OBSERVACAO");
    switch (status) {
    case cRespostaValidacao:
        if (!dtmdlNfe->ProcessarValidacao(Dbutil::getString(resposta, "DES_XML"), true))
            Util::MensagemDlg(mensagem, Util::mtError, {Util::mbOK}, 0);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
        dtmdlNfe->ExibirRetornoSefaz(mensagem);
        break;
    case cRespostaSucesso:
        if (aExibirRetorno)
            dtmdlNfe->ExibirRetornoSefaz(mensagem);
        break;
    default:
        break; // a warning (6) is only listed in the history
    }
}

void TNfe::ListarEnvioNFe()
{
    CriarDataModulo();
    dtmdlNfe->ListarEnvioNFe();
}

void TNfe::ExibirAguardaEnvioNFeServidor(const std::vector<int>& aCodMovimento)
{
    CriarDataModulo();
    dtmdlNfe->ListarItensEnvioNFe(aCodMovimento);
    TJanelaModal<TfrmAguardaEnvioLote> janela{frmAguardaEnvioLote, new TfrmAguardaEnvioLote(*dtmdlNfe)};
    frmAguardaEnvioLote = janela.janela;
    Util::ExibirModal(*janela.janela);
}

void TNfe::ExibirLog(int aCodMovimento)
{
    CriarDataModulo();
    TJanelaModal<TfrmLogRequisicao> janela{frmLogRequisicao, new TfrmLogRequisicao(*dtmdlNfe)};
    frmLogRequisicao = janela.janela;
    dtmdlNfe->ListarLogNFe(aCodMovimento);
    Util::ExibirModal(*janela.janela);
}
