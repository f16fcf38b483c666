// The controller's dialogs over the open NF-e: header and item details, the surcharge, the
// attachment of an XML obtained elsewhere, the validation report and the customer validator.
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/forms/Mdi.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/screens/NFe.AlterarStatus.h"
#include "nfe/screens/NFe.Validacao.Form.h"
#include "nfe/screens/Nfe.Cadastro.h"
#include "nfe/screens/Nfe.Controlador.h"
#include "nfe/screens/Nfe.Detalhe.h"
#include "nfe/screens/Nfe.DetalheItem.h"
#include "nfe/screens/Nfe.Itens.Acrescimo.h"
#include "nfe/screens/Nfe.Validador.h"

// Each method makes sure through CriarDataModulo that the data module exists, then runs a local
// modal dialog over its datasets and hands what the user chose back to the module. ExibirValidacao
// is the exception: without a module it has no report to show and leaves. The dialogs hold
// references to the module and live only for the call, while the customer validator is an MDI
// window kept in a controller field and refreshed when already open.
void TNfe::ExibirDetalhes()
{
    CriarDataModulo();
    TfrmDetalheNfe frmDetalheNfe(*dtmdlNfe);
    Util::ExibirModal(frmDetalheNfe);
}

void TNfe::ExibirDetalhesItem(int)
{
    CriarDataModulo();
    TfrmDetalhesItem frmDetalhesItem(*dtmdlNfe);
    // The callbacks capture this controller, which is sound because the dialog is local and gone
    // before the method returns.
    frmDetalhesItem.OnValidarCFOP = [this](const QString& aCFOP) { return ValidarCFOP(aCFOP); };
    frmDetalhesItem.OnGetConfigProduto = [this](int aCodProduto) { return GetConfigProduto(aCodProduto); };
    Util::ExibirModal(frmDetalhesItem);
}

RProdutoConfig TNfe::GetConfigProduto(int aCodProduto)
{
    CriarDataModulo();
    return dtmdlNfe->GetConfigProduto(aCodProduto);
}

void TNfe::EfetuarAcrescimoItens()
{
    CriarDataModulo();
    // The item total already contains the surcharge, so it is taken off again to give the dialog
    // its base: a gross of 110 with a surcharge of 10 gives ValorTotal 100. A zero or negative
    // gross opens no dialog.
    const Currency bruto = Dbutil::getCurrency(dtmdlNfe->clntdtstItens, "TTL_VAL_BRUTO");
    if (bruto <= Currency(0))
        return;
    const Currency acrescimo = Dbutil::getCurrency(dtmdlNfe->clntdtstCadastro, "VAL_ACRESCIMO");
    TfrmItensAcrescimo frmItensAcrescimo;
    frmItensAcrescimo.ValorAcrescimo = acrescimo;
    frmItensAcrescimo.ValorTotal = bruto - acrescimo;
    if (Util::ExibirModal(frmItensAcrescimo) == Util::mrOk)
        dtmdlNfe->EfetuarAcrescimoItens(frmItensAcrescimo.RetornoAcrescimo());
}

void TNfe::AdicionarNFe(int aCodMovimento)
{
    CriarDataModulo();
    // The chosen status is what the file is taken to prove: only a supervisor attaches one.
    ExigirSupervisor("frmNfeCadastro", "actnAdicionarNFe");
    const QString arquivo = Util::AbrirArquivo(dtmdlNfe->opndlgXML);
    if (arquivo.isEmpty())
        return;
    TfrmAlterarStatusNFe frmAlterarStatusNFe;
    if (Util::ExibirModal(frmAlterarStatusNFe) != Util::mrOk)
        return;
    const TStatusNFe status = frmAlterarStatusNFe.Selecionado();
    TdtmdlNFe& motor = *dtmdlNfe;
    // Read before the lock is lifted, since the refused, not-open and exception paths all hand
    // this same state back.
    const bool travada = motor.clntdtstCadastro.ReadOnly();
    // Decides which AlterarStatus runs: with NF-e 50 open, a file for 51 goes by code and leaves
    // the lock of 50 as it was.
    const bool aberta = motor.clntdtstCadastro.Active() && !motor.clntdtstCadastro.IsEmpty()
        && Dbutil::getInt(motor.clntdtstCadastro, "COD_MOVIMENTO") == aCodMovimento;
    motor.ModificarStatusDataset(false);
    try {
        // A refused file (another NF-e, another issuer, not the event it claims) changes nothing.
        const bool aceito = status == snfeCancelada ? motor.AdicionarCancelamento(aCodMovimento, arquivo)
                                                    : motor.AdicionarXmlNFe(aCodMovimento, arquivo, true);
        if (!aceito) {
            motor.ModificarStatusDataset(travada);
            return;
        }
        if (aberta) {
            motor.AlterarStatus(status); // leaves the open NF-e locked
        } else {
            motor.AlterarStatus(int(status), aCodMovimento);
            motor.ModificarStatusDataset(travada);
        }
    } catch (...) {
        // Restores the lock and rethrows, so the success message is never reached after a failure.
        motor.ModificarStatusDataset(travada);
        throw;
    }
    Util::MensagemDlg("O arquivo foi adicionado com sucesso.", Util::mtInformation, {Util::mbOK}, 0);
}

void TNfe::ExibirValidacao(int aSequencia)
{
    // The editing screen's problems column shows whenever a report is asked for.
    if (auto* cadastro = qobject_cast<TfrmNfeCadastro*>(frmNfeCadastro.data()))
        cadastro->ExibirProblemas(true);
    if (!dtmdlNfe)
        return;
    TClientDataSet& avisos = dtmdlNfe->clntdtstAvisosNFe;
    if (!avisos.Active() || avisos.IsEmpty())
        return;
    TfrmValidacao frmValidacao(avisos);
    // Declared after the form, so it is destroyed first: the filter comes off the shared dataset
    // while the form still exists, also when showing it throws.
    struct SemFiltro {
        TClientDataSet& d;
        ~SemFiltro() { d.SetFiltered(false); }
    } semFiltro{avisos};
    // A sequence of 3 narrows the report to "ORDEM = 3"; zero or a negative value shows every
    // warning.
    if (aSequencia > 0) {
        avisos.SetFiltered(false);
        avisos.SetFilter(QString("ORDEM = %1").arg(aSequencia));
        avisos.SetFiltered(true);
    }
    Util::ExibirModal(frmValidacao);
}

bool TNfe::ValidarNFeFaturamento(TClientDataSet& aDataSet)
{
    CriarDataModulo();
    if (dtmdlNfe->ValidarNFeFaturamento(aDataSet))
        return true;
    TDataSet& clientes = dtmdlNfe->adqryValidaNF;
    // Must be read before ExibirFormularioMDI, which may fill the field; afterwards a new window
    // could not be told from an old one.
    const bool aberta = !frmNfeValidador.isNull();
    auto* tela = ExibirFormularioMDI<QWidget>(frmNfeValidador, [&clientes] { return new TfrmNfeValidador(clientes); });
    // Already open: it shows the customers of this check.
    if (aberta)
        if (auto* validador = qobject_cast<TfrmNfeValidador*>(tela))
            validador->Atualizar();
    return false;
}
