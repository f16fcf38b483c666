/*
 * Shows the main data of the NF-e open in the engine as selectable text. The engine's two data
 * sources drive it: a change in either one runs Atualizar, which reads both datasets again and
 * rewrites each label. The form keeps no copy of the data, so the engine passed to the constructor
 * must outlive it.
 */
#include "nfe/screens/Nfe.Resumo.h"
#include "host/util/Conversions.h"
#include "host/util/Dbutil.h"
#include "nfe/engine/Nfe.Data.h"
#include <QFormLayout>
#include <QLabel>

namespace {
// A code without a case is shown as its number, so a status added to the engine stays visible here
// until it gets a text.
QString textoStatus(int s)
{
    switch (s) {
    case snfeEmDigitacao: return "Em digitação";
    case snfeValidada: return "Validada";
    case snfeAssinada: return "Assinada";
    case snfeAutorizada: return "Autorizada";
    case snfeRejeitada: return "Rejeitada";
    case snfeCancelada: return "Cancelada";
    }
    return QString::number(s);
}
} // namespace

TfrmNfeResumo::TfrmNfeResumo(TdtmdlNFe& aEngine, QWidget* parent) : QWidget(parent), m_engine(aEngine)
{
    setObjectName("frmNfeCadastro");
    setWindowTitle("NF-e");
    auto* l = new QFormLayout(this);
    // Makes one row of the form and returns its value label. The object name is set so that the
    // label can be found by name, and the label's parent is the form, which frees it.
    auto novo = [&](const char* nome, const QString& rotulo) {
        auto* r = new QLabel(this);
        r->setObjectName(nome);
        r->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->addRow(rotulo, r);
        return r;
    };
    lblNumero = novo("lblNumero", "Nª Nota:");
    lblSerie = novo("lblSerie", "Série:");
    lblDestinatario = novo("lblDestinatario", "Destinatário:");
    lblEmissao = novo("lblEmissao", "Emissão:");
    lblStatus = novo("lblStatus", "Status:");
    lblTotal = novo("lblTotal", "Total:");
    // Both sources are needed: the series comes from the NF-e dataset and the other values from
    // the movement dataset.
    connect(&m_engine.dtsrcCadastro, &TDataSource::dataChanged, this, [this] { Atualizar(); });
    connect(&m_engine.dtsrcNfe, &TDataSource::dataChanged, this, [this] { Atualizar(); });
    resize(480, 220);
    Atualizar();
}

void TfrmNfeResumo::Atualizar()
{
    const TDataSet& c = m_engine.clntdtstCadastro;
    const TDataSet& n = m_engine.clntdtstNfe;
    // A closed or empty dataset has no row to read, so the labels are blanked instead; the series
    // tests its own dataset in the same way.
    const bool aberta = c.Active() && !c.IsEmpty();
    lblNumero->setText(aberta ? Dbutil::getString(c, "NUMERO_DOC") : QString());
    lblSerie->setText(n.Active() && !n.IsEmpty() ? Dbutil::getString(n, "SERIE") : QString());
    lblDestinatario->setText(aberta ? Dbutil::getString(c, "DES_NOME") : QString());
    lblEmissao->setText(aberta ? Util::FormatarDataPortugues(Dbutil::getData(c, "DATA_EMISSAO").date()) : QString());
    lblStatus->setText(aberta ? textoStatus(Dbutil::getInt(c, "STATUS")) : QString());
    lblTotal->setText(aberta ? Util::FormatoMoeda(Dbutil::getCurrency(c, "VAL_MOVIMENTO")) : QString());
    // The title takes its number from the label filled above, so it has to be set after it.
    setWindowTitle(aberta ? QString("NF-e %1").arg(lblNumero->text()) : QString("NF-e"));
}
