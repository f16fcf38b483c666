// The list screen's search: the NF-e of the logged-in employee's companies by period, number or
// recipient, into clntdtstNFConsulta.
#include "nfe/engine/Nfe.Data.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"

namespace {

const TSQLList& SqlConsulta()
{
    static const TSQLList lista(QStringLiteral(":/nfe/Nfe.Data.Consulta.sql"));
    return lista;
}

TFieldDef campo(const QString& nome, TFieldType tipo, const QString& rotulo, const QString& formato = {})
{
    TFieldDef d;
    d.Name = nome;
    d.DataType = tipo;
    d.Kind = fkJoined;
    d.DisplayLabel = rotulo;
    d.DisplayFormat = formato;
    return d;
}

// Declared so that the listing's types do not depend on what the first row holds.
void declararColunas(TDataSet& ds)
{
    for (const TFieldDef& d : {
             campo("COD_MOVIMENTO", ftInteger, "Código"),
             campo("COD_PESSOA", ftInteger, "Cód. Destinatário"),
             campo("NUMERO_DOC", ftString, "Nº Nota"),
             campo("TIPO_DOCUMENTO", ftInteger, "Tipo"),
             campo("DATA_EMISSAO", ftDateTime, "Emissão", "dd/mm/yyyy"),
             campo("DATA_LANCAMENTO", ftDateTime, "Lançamento", "dd/mm/yyyy"),
             campo("VAL_MOVIMENTO", ftCurrency, "Valor", ",0.00"),
             campo("DES_PLANO_PARCELAMENTO", ftString, "Plano Parcelamento"),
             campo("DES_NOME", ftString, "Destinatário"),
             campo("DES_FUNCIONARIO", ftString, "Funcionário"),
             campo("DES_FANTASIA", ftString, "Empresa"),
             campo("PROCESSADO", ftString, "Faturado"),
             campo("STATUS", ftInteger, "Status"),
             campo("DES_NATUREZA", ftString, "Natureza"),
             campo("STATUS_ENVIO_NFE", ftInteger, "Envio"),
             campo("SERIE", ftInteger, "Série"),
             campo("DES_SERIE", ftString, "Descrição Série"),
             campo("ITEM_EM_LISTA", ftString, ""),
         })
        ds.AddField(d);
}

} // namespace

void TdtmdlNFe::prepararConsulta()
{
    declararColunas(adqryNFConsulta);
    declararColunas(clntdtstNFConsulta);
    clntdtstNFConsulta.SetProvider(&dtstprvdrNFConsulta);
    clntdtstNFConsulta.SetReadOnly(true);
}

void TdtmdlNFe::PesquisarNFe(int aTipo, int aCodEmpresa, const QVariantList& aValores)
{
    static const char* const filtros[] = {"SQL_FILTRO_EMISSAO", "SQL_FILTRO_LANCAMENTO", "SQL_FILTRO_NUMERO",
                                          "SQL_FILTRO_DESTINATARIO"};
    if (aTipo < 0 || aTipo > 3)
        throw EVistroError(QString("Tipo de pesquisa de NF-e inválido: %1.").arg(aTipo));
    const int necessarios = aTipo <= 1 ? 2 : 1;
    if (aValores.size() < necessarios)
        throw EVistroError("Informe os valores da pesquisa de NF-e.");

    clntdtstNFConsulta.Close();
    const TSQLList& sql = SqlConsulta();
    const int funcionario = TConfiguracao::GetInstance().CodFuncionarioLogado;
    sql.SQLFormat("SQL_CONSULTA", {funcionario, aCodEmpresa, aCodEmpresa,
                                   TrustedSql(sql.SQL(filtros[aTipo]))})
        .Aplicar(adqryNFConsulta);
    TParams& p = *adqryNFConsulta.Params();
    switch (aTipo) {
    case 0:
    case 1:
        p.CreateParam("DATA_INICIO")->SetAsDateTime(aValores[0].toDate().startOfDay());
        p.CreateParam("DATA_FIM")->SetAsDateTime(aValores[1].toDate().addDays(1).startOfDay());
        break;
    case 2:
        // NUMERO_DOC is kept as text, zero-padded to five digits.
        p.CreateParam("NUMERO_DOC")->SetAsString(QString("%1").arg(aValores[0].toInt(), 5, 10, QChar('0')));
        break;
    default:
        p.CreateParam("COD_PESSOA")->SetAsInteger(aValores[0].toInt());
        break;
    }
    clntdtstNFConsulta.Open();
}
