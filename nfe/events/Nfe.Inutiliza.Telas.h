#pragma once
// What the voiding screens share: the number and series editors, the model list, the
// warning that moves the focus and the justification's bounds.
#include <QDateTime>
#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QSpinBox;
class QWidget;
class TItemRepositorio;

// What the voiding screens ask of the module's controller (the screens never reach it
// otherwise, so this folder does not depend on the controller's).
class IComandosInutilizacao {
public:
    virtual ~IComandosInutilizacao() = default;
    virtual void InutilizarNumeracao() = 0;
    virtual void InutilizacaoManual() = 0;
    virtual void InutilizacaoGerarXml() = 0;
    virtual void ImportarInutilizacao() = 0;
    virtual void ExportarInutilizacao(const QStringList& aListaGruposDocumento) = 0;
    virtual void ListarInutilizacao(int aCodEmpresa, const QDateTime& aDataInicio, const QDateTime& aDataFim) = 0;
    virtual void ListarInutilizacao(int aCodEmpresa, int aNumeroInicio, int NumeroFim) = 0;
    virtual void SelecionarItensInutilizacao(bool aSelecionar) = 0;
};

namespace InutilizaTelas {

constexpr int cTamanhoMinimoJustificativa = 15;
constexpr int cTamanhoMaximoJustificativa = 255; // the standard's limit for the justification

// A number editor: 0 (nothing typed) up to the standard's 9 digits, no buttons.
QSpinBox* EditorNumero(QWidget* pai, const QString& nome);
// The series editor "cxspndtSerie": 1 to 999, 1 at start.
QSpinBox* EditorSerie(QWidget* pai);
// 55 "NF-e", 65 "NFC-e".
const TItemRepositorio& Modelos();
// 1 homologated, 0 not, with the host's yes/no pictures.
const TItemRepositorio& StatusRetorno();
// Typing (or pasting) stops at the limit.
void LimitarTexto(QPlainTextEdit* editor, int limite);
// A warning with an OK button, then the focus on the editor that needs fixing.
void Avisar(const QString& texto, QWidget* foco);

} // namespace InutilizaTelas
