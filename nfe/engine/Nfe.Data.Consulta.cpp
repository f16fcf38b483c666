// The list screen's search: the NF-e of the logged-in employee's companies by period, number or
// recipient, into clntdtstNFConsulta.
#include "nfe/engine/Nfe.Data.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"

namespace {

// The list is built on the first call and kept for the life of the program, so the resource is
// read once and not during start-up, before Qt's resources are sure to be registered.
const TSQLList& SqlConsulta()
{
    static const TSQLList lista(QStringLiteral(":/nfe/Nfe.Data.Consulta.sql"));
    return lista;
}

// Declared so that the listing's types do not depend on what the first row holds.
void declararColunas(TDataSet& ds)
{
    // One list serves both datasets, so the query and the client dataset agree on each column's
    // name and type. A column added to the SQL belongs here too.
    for (const TFieldDef& d : {
             TFieldDef::Of("COD_MOVIMENTO", ftInteger).Label("Código").KindOf(fkJoined),
             TFieldDef::Of("COD_PESSOA", ftInteger).Label("Cód. Destinatário").KindOf(fkJoined),
             TFieldDef::Of("NUMERO_DOC", ftString).Label("Nº Nota").KindOf(fkJoined),
             TFieldDef::Of("TIPO_DOCUMENTO", ftInteger).Label("Tipo").KindOf(fkJoined),
             TFieldDef::Of("DATA_EMISSAO", ftDateTime).Label("Emissão").Format("dd/mm/yyyy").KindOf(fkJoined),
             TFieldDef::Of("DATA_LANCAMENTO", ftDateTime).Label("Lançamento").Format("dd/mm/yyyy").KindOf(fkJoined),
             TFieldDef::Of("VAL_MOVIMENTO", ftCurrency).Label("Valor").Format(",0.00").KindOf(fkJoined),
             TFieldDef::Of("DES_PLANO_PARCELAMENTO", ftString).Label("Plano Parcelamento").KindOf(fkJoined),
             TFieldDef::Of("DES_NOME", ftString).Label("Destinatário").KindOf(fkJoined),
             TFieldDef::Of("DES_FUNCIONARIO", ftString).Label("Funcionário").KindOf(fkJoined),
             TFieldDef::Of("DES_FANTASIA", ftString).Label("Empresa").KindOf(fkJoined),
             TFieldDef::Of("PROCESSADO", ftString).Label("Faturado").KindOf(fkJoined),
             TFieldDef::Of("STATUS", ftInteger).Label("Status").KindOf(fkJoined),
             TFieldDef::Of("DES_NATUREZA", ftString).Label("Natureza").KindOf(fkJoined),
             TFieldDef::Of("STATUS_ENVIO_NFE", ftInteger).Label("Envio").KindOf(fkJoined),
             TFieldDef::Of("SERIE", ftInteger).Label("Série").KindOf(fkJoined),
             TFieldDef::Of("DES_SERIE", ftString).Label("Descrição Série").KindOf(fkJoined),
             TFieldDef::Of("ITEM_EM_LISTA", ftString).KindOf(fkJoined),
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

// aTipo picks the filter: 0 by emission date, 1 by entry date, 2 by number, 3 by recipient. The
// two date searches take a first and a last day in aValores, the others one value. Both checks
// come before the listing is closed, so a refused call leaves the previous result on the screen.
void TdtmdlNFe::PesquisarNFe(int aTipo, int aCodEmpresa, const QVariantList& aValores)
{
    // Indexed by aTipo, so the order here must match the switch below, which creates the
    // parameters each filter uses.
    static const char* const filtros[] = {"SQL_FILTRO_EMISSAO", "SQL_FILTRO_LANCAMENTO", "SQL_FILTRO_NUMERO",
                                          "SQL_FILTRO_DESTINATARIO"};
    if (aTipo < 0 || aTipo > 3)
        throw EVistroError(QString("Tipo de pesquisa de NF-e inválido: %1.").arg(aTipo));
    const int necessarios = aTipo <= 1 ? 2 : 1;
    if (aValores.size() < necessarios)
        throw EVistroError("Informe os valores da pesquisa de NF-e.");

    // Closed first, so that the Open at the end fetches again with the new text and parameters.
    clntdtstNFConsulta.Close();
    const TSQLList& sql = SqlConsulta();
    const int funcionario = TConfiguracao::GetInstance().CodFuncionarioLogado;
    // The filter goes in as SQL text because it is a fragment picked from the fixed names above;
    // the searched values never join the text and are bound as parameters below.
    sql.SQLFormat("SQL_CONSULTA", {funcionario, aCodEmpresa, aCodEmpresa,
                                   TrustedSql(sql.SQL(filtros[aTipo]))})
        .Aplicar(adqryNFConsulta);
    TParams& p = *adqryNFConsulta.Params();
    switch (aTipo) {
    case 0:
    case 1:
        // The end is the midnight after the last day, so any time on that day lies before it: 1 to
        // 31 March gives 1 March 00:00 and 1 April 00:00.
        p.CreateParam("DATA_INICIO")->SetAsDateTime(aValores[0].toDate().startOfDay());
        p.CreateParam("DATA_FIM")->SetAsDateTime(aValores[1].toDate().addDays(1).startOfDay());
        break;
    case 2:
        // NUMERO_DOC is kept as text, zero-padded to five digits.
        p.CreateParam("NUMERO_DOC")->SetAsString(QString("%1").arg(aValores[0].toInt(), 5, 10, QChar('0')));
        break;
    default:
        // Only type 3 arrives here, since the range check has refused the rest.
        p.CreateParam("COD_PESSOA")->SetAsInteger(aValores[0].toInt());
        break;
    }
    clntdtstNFConsulta.Open();
}
