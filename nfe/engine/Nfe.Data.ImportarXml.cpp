// The mirror import: an NF-e XML file becomes a new movement through the host's writer and is
// then rewritten in the editor as the company's own entry NF-e of imported goods.
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/services/DNfe.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include <QDateTime>

namespace {

constexpr int cNaturezaImportacao = 107;
const Currency cAliquotaImportacao = Currency(18);

// Item controls stay disabled until the end, also when a rule refuses.
struct TControlesDesligados {
    TDataSet& d;
    explicit TControlesDesligados(TDataSet& ds) : d(ds) { d.DisableControls(); }
    ~TControlesDesligados() { d.EnableControls(); }
};

} // namespace

Currency TdtmdlNFe::BaseIcmsImportacao(Currency aQuantidade, Currency aUnitario, Currency aIpi, Currency aRateio)
{
    const Currency total = aQuantidade * aUnitario;
    const Currency base = total * (Currency(1) + aRateio) + aIpi;
    // base / 0.82 in hundredths is base's ten-thousandths / 82: one rounding, halves to even.
    return Currency::fromRaw(divRoundHalfEven(base.raw(), 82) * 100);
}

void TdtmdlNFe::ImportarEspelho()
{
    TDNfe escritor(&m_conexao);
    const QString arquivo = Util::AbrirArquivo(opndlgNFe);
    if (arquivo.isEmpty())
        return;
    escritor.TipoTributacao = TConfiguracao::GetInstance().TipoTributacao;
    escritor.InserirNfePorXml(arquivo, true);

    PesquisarMovimento(escritor.CodMovimento, 0);
    ModificarStatusDataset(false);
    // The writer stored the movement, so an empty header means it cannot be opened here.
    if (!clntdtstCadastro.Active() || clntdtstCadastro.IsEmpty())
        throw EVistroError(QString("A NF-e importada (movimento %1) foi gravada, mas não pôde ser aberta para edição.")
                               .arg(escritor.CodMovimento));

    const Currency produtos = clntdtstCadastro.FieldByName("VAL_PRODUTOS")->AsCurrency();
    const Currency despesas = clntdtstCadastro.FieldByName("VAL_OUT_DA")->AsCurrency();
    const Currency rateio = produtos > Currency(0) ? despesas / produtos : Currency();

    clntdtstCadastro.Edit();
    clntdtstCadastro.FieldByName("NUMERO_DOC")->SetAsString("00000");
    clntdtstCadastro.FieldByName("STATUS")->SetAsInteger(snfeEmDigitacao);
    clntdtstCadastro.FieldByName("DATA_LANCAMENTO")->SetValue(QDateTime::currentDateTime());
    clntdtstCadastro.FieldByName("DATA_EMISSAO")->SetValue(QDateTime(QDate::currentDate(), QTime(0, 0)));
    clntdtstCadastro.FieldByName("COD_NATUREZA")->SetAsInteger(cNaturezaImportacao);
    clntdtstCadastro.Post();

    clntdtstNfe.Edit();
    clntdtstNfe.FieldByName("DT_E_S")->SetValue(QDateTime(QDate::currentDate(), QTime(0, 0)));
    clntdtstNfe.FieldByName("IND_OPER")->SetAsInteger(0);
    clntdtstNfe.FieldByName("DES_NATUREZA")->SetAsString(QStringLiteral("IMPORTAÇÃO"));
    clntdtstNfe.Post();

    TControlesDesligados desligados(clntdtstItens);
    clntdtstItens.First();
    while (!clntdtstItens.Eof()) {
        const Currency base = BaseIcmsImportacao(
            clntdtstItens.FieldByName("QUANTIDADE")->AsCurrency(),
            clntdtstItens.FieldByName("VAL_UNITARIO")->AsCurrency(),
            clntdtstItens.FieldByName("VL_IPI")->AsCurrency(), rateio);
        clntdtstItens.Edit();
        clntdtstItens.FieldByName("PER_ICMS")->SetAsCurrency(cAliquotaImportacao);
        clntdtstItens.FieldByName("VL_BC_ICMS")->SetAsCurrency(base);
        clntdtstItens.FieldByName("COD_NATUREZA")->SetAsInteger(cNaturezaImportacao);
        clntdtstItens.Post();
        clntdtstItens.Next();
    }
}
