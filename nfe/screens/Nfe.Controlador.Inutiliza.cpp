// The controller's number voiding: the list screen, gap voiding, a manual range, generated
// answers, import and export of answer files, all on the one voiding engine.
#include "host/forms/Guard.h"
#include "host/forms/Mdi.h"
#include "host/util/Dialogs.h"
#include "nfe/events/Nfe.Inutiliza.Cadastro.h"
#include "nfe/events/Nfe.Inutiliza.Consulta.h"
#include "nfe/events/Nfe.Inutiliza.Data.h"
#include "nfe/events/Nfe.Inutiliza.GerarXml.h"
#include "nfe/events/Nfe.Inutiliza.Manual.h"
#include "nfe/events/Nfe.Inutiliza.Retorno.h"
#include "nfe/events/Nfe.Inutiliza.Telas.h"
#include "nfe/screens/Nfe.Controlador.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace {

// The voiding screens' commands are the controller's.
class TComandosControlador : public IComandosInutilizacao {
public:
    void InutilizarNumeracao() override { c().InutilizarNumeracao(); }
    void InutilizacaoManual() override { c().InutilizacaoManual(); }
    void InutilizacaoGerarXml() override { c().InutilizacaoGerarXml(); }
    void ImportarInutilizacao() override { c().ImportarInutilizacao(); }
    void ExportarInutilizacao(const QStringList& aLista) override { c().ExportarInutilizacao(aLista); }
    void ListarInutilizacao(int aCodEmpresa, const QDateTime& aInicio, const QDateTime& aFim) override
    {
        c().ListarInutilizacao(aCodEmpresa, aInicio, aFim);
    }
    void ListarInutilizacao(int aCodEmpresa, int aInicio, int aFim) override
    {
        c().ListarInutilizacao(aCodEmpresa, aInicio, aFim);
    }
    void SelecionarItensInutilizacao(bool aSelecionar) override { c().SelecionarItensInutilizacao(aSelecionar); }

private:
    // Fetched at every command, so the shared command object keeps no controller pointer of its
    // own.
    static TNfe& c() { return *TNfe::getInstance(); }
};

IComandosInutilizacao& comandos()
{
    // Built on first use and kept until the program ends, so a screen may hold the reference for
    // as long as it is open.
    static TComandosControlador instancia;
    return instancia;
}

} // namespace

TdtmdlNfeInutiliza* TNfe::DataModuloInutiliza() const
{
    // Does not call CriarDataModulo, so the caller gets whatever the field holds at that moment.
    return dtmdlNfeInutiliza;
}

void TNfe::ExibirConsultaInutilizacao()
{
    CriarDataModulo();
    TdtmdlNfeInutiliza* modulo = dtmdlNfeInutiliza;
    // The factory copies the module pointer, not a reference to the local variable. The screen
    // works on that module, which therefore has to outlive it.
    ExibirFormularioMDI<QWidget>(frmInutilizacaoConsulta,
                                 [modulo] { return new TfrmInutilizacaoConsulta(*modulo, comandos()); });
}

// Voids gaps in three steps that build on each other: ProcessarSequencia looks for them in the
// period, the dialog has the user confirm, and the overload without arguments then voids.
// Cancelling either dialog, or finding no gap, ends it before anything is voided.
void TNfe::InutilizarNumeracao()
{
    CriarDataModulo();
    const QDate hoje = QDate::currentDate();
    // The suggested period runs from the first of the current month to today: on 17 March, 1 to 17
    // March.
    QDate inicio(hoje.year(), hoje.month(), 1);
    QDate fim = hoje;
    if (!Util::GetPeriodo("Informe o período a ser analizado", inicio, fim))
        return;
    if (!dtmdlNfeInutiliza->ProcessarSequencia(inicio.startOfDay(), fim.startOfDay())) {
        Util::MensagemDlg(QString::fromUtf8("Não foram encontradas NFes a serem inutilizadas."), Util::mtInformation,
                          {Util::mbOK}, 0);
        return;
    }
    TfrmNfeInutiliza frmNfeInutiliza(*dtmdlNfeInutiliza, comandos());
    if (Util::ExibirModal(frmNfeInutiliza) != Util::mrOk)
        return;
    dtmdlNfeInutiliza->InutilizarNumeracao();
    ExibirRetornoInutilizacao();
}

void TNfe::InutilizacaoManual()
{
    CriarDataModulo();
    TfrmNfeInutilizacaoManual dialogo;
    if (Util::ExibirModal(dialogo) != Util::mrOk)
        return;
    // The order here is first number, last number, series, whereas GerarXmlInutilizada takes the
    // series first. For series 1 and numbers 10 to 12 this call starts 10, 12, 1 and the other 1,
    // 10, 12; the compiler would not notice integers swapped.
    dtmdlNfeInutiliza->InutilizarNumeracao(dialogo.cxspndtNumeroInicio->value(), dialogo.cxspndtNumeroFinal->value(),
                                           dialogo.cxspndtSerie->value(), dialogo.Modelo(),
                                           dialogo.cxmJustificativa->toPlainText());
}

void TNfe::InutilizacaoGerarXml()
{
    CriarDataModulo();
    // A generated answer records numbers as voided with no exchange with SEFAZ.
    ExigirSupervisor("frmInutilizacaoConsulta", "actnGerarXml");
    TfrmNfeInutilizacaoGerarXml dialogo;
    if (Util::ExibirModal(dialogo) != Util::mrOk)
        return;
    dtmdlNfeInutiliza->GerarXmlInutilizada(dialogo.cxspndtSerie->value(), dialogo.cxspndtNumeroInicio->value(),
                                           dialogo.cxspndtNumeroFinal->value(), dialogo.DhRecebimento(),
                                           dialogo.cxtxtdtProtocolo->text());
}

void TNfe::ImportarInutilizacao()
{
    CriarDataModulo();
    // The answers are shown only when the import reports true.
    if (dtmdlNfeInutiliza->ImportarInutilizacao())
        ExibirRetornoInutilizacao();
}

void TNfe::ExportarInutilizacao(const QStringList& aListaGruposDocumento)
{
    CriarDataModulo();
    const std::optional<int> tipo = Util::SelecionarOpcao(
        QString::fromUtf8("Selecione o tipo de exportação"), {{"&1 - Em Pasta", 0}, {"&2 - Compactado", 1}}, 0);
    // Tests whether a choice was made, not its value: "Em Pasta" is 0 and must go on to the
    // export.
    if (!tipo)
        return;
    dtmdlNfeInutiliza->ExportarInutilizacao(aListaGruposDocumento, *tipo);
}

// The two overloads differ only in the type of their limits: dates list by period, integers by
// number range.
void TNfe::ListarInutilizacao(int aCodEmpresa, const QDateTime& aDataInicio, const QDateTime& aDataFim)
{
    CriarDataModulo();
    dtmdlNfeInutiliza->ListarInutilizacao(aCodEmpresa, aDataInicio, aDataFim);
}

void TNfe::ListarInutilizacao(int aCodEmpresa, int aNumeroInicio, int NumeroFim)
{
    CriarDataModulo();
    dtmdlNfeInutiliza->ListarInutilizacao(aCodEmpresa, aNumeroInicio, NumeroFim);
}

void TNfe::SelecionarItensInutilizacao(bool aSelecionar)
{
    CriarDataModulo();
    dtmdlNfeInutiliza->SelecionarItensInutilizacao(aSelecionar);
}

// Shows the answers held in clntdtstRetorno, and nothing when that dataset is closed or empty. It
// does not create the module itself, so callers must have run CriarDataModulo first.
void TNfe::ExibirRetornoInutilizacao()
{
    const TClientDataSet& retorno = dtmdlNfeInutiliza->clntdtstRetorno;
    if (!retorno.Active() || retorno.IsEmpty())
        return;
    TfrmRetornoInutilizacao dialogo(*dtmdlNfeInutiliza);
    Util::ExibirModal(dialogo);
}
