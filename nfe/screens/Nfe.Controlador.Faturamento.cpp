// The controller's side of the XML file import and of the invoicing wizard.
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/screens/Nfe.Controlador.h"
#include "nfe/screens/Nfe.Faturamento.h"

// Hands the file import to the data module and runs the invoicing wizard over a NF-e prepared
// beforehand, with the credit checks and the saving reached through callbacks into that module.
void TNfe::ImportarEspelho()
{
    CriarDataModulo();
    dtmdlNfe->ImportarEspelho();
}

bool TNfe::ExibirFaturamento(int aCodMovimento)
{
    CriarDataModulo();
    TdtmdlNFe& dados = *dtmdlNfe;
    dados.PrepararFaturamento(aCodMovimento);
    TfrmNfeWizard wizard(dados);
    wizard.CodMovimento = aCodMovimento;
    wizard.OnValidarLimiteCredito = [&dados](const QString& aAcao, const QString& aFormulario, bool& aValido) {
        aValido = dados.ValidarLimiteCredito(aAcao, aFormulario);
    };
    wizard.OnValidarTitulosAtraso = [&dados](const QString& aAcao, const QString& aFormulario, bool& aValido) {
        aValido = dados.ValidarTitulosAtraso(aAcao, aFormulario);
    };
    // Becomes true only after GravarFaturamento returns, so a wizard closed without processing
    // yields false, whatever its modal result.
    bool faturada = false;
    wizard.OnProcessar = [&dados, &faturada, aCodMovimento] {
        dados.GravarFaturamento(aCodMovimento);
        faturada = true;
    };
    Util::ExibirModal(wizard);
    return faturada;
}
