// The controller's item operations, printing, export, e-mail and correction letters.
#include "nfe/screens/Nfe.Controlador.h"
#include "host/util/Conversions.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/services/DNfe.h"
#include "host/services/Email.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/events/Nfe.CartaCorrecao.Consulta.h"
#include "nfe/events/Nfe.CartaCorrecao.Data.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The engine takes item keys as integers; a code that is not one never reaches it.
std::vector<int> CodigosDosItens(const QStringList& aItens) { return Util::CodigosInteiros(aItens, "item"); }

// The attachments are copies made for one message: gone afterwards, whatever happened.
struct TApagarAnexos {
    const QStringList& anexos;
    ~TApagarAnexos()
    {
        for (const QString& arquivo : anexos) {
            if (QFile::exists(arquivo))
                QFile::remove(arquivo);
            QDir().rmdir(QFileInfo(arquivo).absolutePath()); // only when nothing else is left in it
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------- items

void TNfe::AtualizarCFOP(const QStringList& aItens)
{
    CriarDataModulo();
    const std::vector<int> itens = CodigosDosItens(aItens);
    QString cfop;
    for (;;) {
        if (!Util::InputQuery("Atualizar CFOP", "Informe o CFOP", cfop))
            return;
        if (dtmdlNfe->ValidarCFOP(cfop.trimmed()))
            break;
        Util::MensagemDlg("O CFOP informado é inválido.", Util::mtWarning, {Util::mbOK}, 0);
    }
    dtmdlNfe->AtualizarCFOPItens(itens, cfop.trimmed());
}

void TNfe::AtualizarConfiguracoesItens()
{
    CriarDataModulo();
    TCursorEspera espera;
    dtmdlNfe->AtualizarConfiguracoesItens();
}

void TNfe::DescontoItemPorPorcentagem(const QStringList& aItens)
{
    CriarDataModulo();
    const std::vector<int> itens = CodigosDosItens(aItens);
    Currency percentual(0);
    if (!Util::getDialogCurrency("Desconto Por %", "Informe a %", percentual) || percentual <= Currency(0))
        return;
    if (percentual > Currency(100))
        throw EVistroError("A Porcentagem não pode ser superior a 100 %");
    dtmdlNfe->DescontoItemPorPorcentagem(itens, percentual);
}

// ---------------------------------------------------------------------------- printing

void TNfe::ImprimirDANFE()
{
    TCursorEspera espera;
    CriarDataModulo();
    const int cod = Dbutil::getInt(dtmdlNfe->clntdtstCadastro, "COD_MOVIMENTO");
    if (cod <= 0)
        return; // a new NF-e not saved yet has nothing to print
    TDNfe danfe(&dtmdlNfe->Conexao());
    if (Dbutil::getInt(dtmdlNfe->clntdtstCadastro, "STATUS") == snfeCancelada)
        danfe.ImprimirCancelamentoNFe(QString::number(cod));
    else
        danfe.ImprimirNfe(QString::number(cod), true);
}

void TNfe::ImprimirDANFE(const QString& aCodNFes)
{
    ImprimirNFe(aCodNFes);
}

void TNfe::ImprimirNFe(const QString& aCodNFes)
{
    // A cancelled NF-e printed as a plain DANFE would pass for a valid one: it gets the
    // cancellation print, the others their DANFE.
    const std::vector<int> codigos = ListaCodigos(aCodNFes);
    if (codigos.empty())
        return;
    CriarDataModulo();
    TCursorEspera espera;
    QStringList normais;
    QList<int> canceladas;
    for (int cod : codigos) {
        if (dtmdlNfe->RetornarStatusNFe(cod) == snfeCancelada)
            canceladas << cod;
        else
            normais << QString::number(cod);
    }
    TDNfe danfe(&dtmdlNfe->Conexao());
    if (!normais.isEmpty())
        danfe.ImprimirNfe(normais.join(','), true);
    for (int cod : canceladas)
        danfe.ImprimirCancelamentoNFe(QString::number(cod));
}

void TNfe::ExportarNfe(const QString& aCodNFes)
{
    TDNfe().ExportarNfe(aCodNFes, true);
}

void TNfe::EnviarEmail(int aCodMovimento, int aCodPessoa)
{
    QStringList anexos;
    TApagarAnexos apagar{anexos};
    TDNfe().RetornarAnexos(aCodMovimento, anexos);
    TEmail::GetInstance().EnviarEmail(aCodPessoa, anexos, teNFe);
}

// ---------------------------------------------------------------------------- correction letters

void TNfe::ExibirCartaCorrecao(int aCodMovimento)
{
    // Created for this operation; the dialogs bind to it and both go on every road out.
    TdtmdlCartaCorrecao dtmdlCartaCorrecao;
    dtmdlCartaCorrecao.SetCodMovimento(aCodMovimento);
    dtmdlCartaCorrecao.ListarCartaCorrecao(aCodMovimento);
    TfrmCartaCorrecaoConsulta dialogo(dtmdlCartaCorrecao);
    // Server mode: queued through the controller, which waits for the answer and re-reads the NF-e.
    dialogo.OnAdicionarRequisicao = [this](TStatusRequisicao aRequisicao, int aCod, const QString& aJustificativa) {
        AdicionarRequisicao(aRequisicao, aCod, aJustificativa);
    };
    Util::ExibirModal(dialogo);
}

void TNfe::ImprimirCartaCorrecao(int aCodMovimento)
{
    TdtmdlCartaCorrecao dtmdlCartaCorrecao;
    dtmdlCartaCorrecao.Imprimir(aCodMovimento);
}
