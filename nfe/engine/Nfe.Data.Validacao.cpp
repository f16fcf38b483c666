// The validation report read from a Validacao document, and the billing-data check of a list
// of NF-e before invoicing.
#include "nfe/engine/Nfe.Data.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "nfe/engine/Validacao.Xml.h"
#include <QHash>

// Sets the captions of the findings grid. The constructor calls it after declararCampos, because
// FieldByName needs the fields to be declared already.
void TdtmdlNFe::prepararValidacao()
{
    for (TField* f : {clntdtstAvisosNFe.FieldByName("CAMPO"), clntdtstAvisosNFe.FieldByName("CATEGORIA"),
                      clntdtstAvisosNFe.FieldByName("DESCRICAO"), clntdtstAvisosNFe.FieldByName("SOLUCAO")}) {
        // Built once and shared by later instances. A field added to the loop needs an entry here
        // too, since value() gives an empty caption for a name it does not find.
        static const QHash<QString, QString> rotulos = {
            {"CAMPO", "Campo"}, {"CATEGORIA", "Categoria"}, {"DESCRICAO", "Descrição"}, {"SOLUCAO", "Solução"}};
        f->SetDisplayLabel(rotulos.value(f->FieldName()));
    }
}

// Returns true when the report holds findings. An empty report returns false before anything is
// touched: clntdtstAvisosNFe keeps its former rows and OnExibirValidacao is not called.
bool TdtmdlNFe::ProcessarValidacao(const QString& aXml, bool aCadastro)
{
    TXMLValidacaoType validacao = GetValidacao(aXml.toUtf8());
    TXMLAvisoTypeList avisos = validacao.Aviso();
    const int quantidade = avisos.Count();
    if (quantidade == 0)
        return false;

    {
        // The enclosing braces end this guard before OnExibirValidacao runs, so the screen that
        // shows the findings does not open while it is still in force.
        TControlsGuard semTela(clntdtstItens);
        IniciarDataSet(clntdtstAvisosNFe);
        // The marks are for the screen only; a locked NF-e keeps its items untouched.
        const bool marcar = aCadastro && clntdtstItens.Active() && !clntdtstItens.ReadOnly();
        for (int i = 0; i < quantidade; ++i) {
            const TXMLAvisoType aviso = avisos.Items(i);
            clntdtstAvisosNFe.Append();
            clntdtstAvisosNFe.FieldByName("CAMPO")->SetAsString(aviso.Campo());
            clntdtstAvisosNFe.FieldByName("CATEGORIA")->SetAsString(aviso.Categoria());
            clntdtstAvisosNFe.FieldByName("DESCRICAO")->SetAsString(aviso.Descricao());
            clntdtstAvisosNFe.FieldByName("SOLUCAO")->SetAsString(aviso.Solucao());
            try {
                const int codigo = aviso.Codigo();
                // A code of zero or less belongs to no item: the finding is still listed, but with
                // ORDEM left null and no item marked.
                if (codigo > 0) {
                    clntdtstAvisosNFe.FieldByName("ORDEM")->SetAsInteger(aviso.Ordem());
                    if (marcar && clntdtstItens.Locate("COD_MOVIMENTO_ITEM", codigo)) {
                        clntdtstItens.Edit();
                        clntdtstItens.FieldByName("PROBLEMAS")->SetAsString("S");
                        clntdtstItens.Post();
                    }
                }
            } catch (...) {
                // The finding that failed is not kept half-filled; the earlier ones stay.
                clntdtstAvisosNFe.Cancel();
                throw;
            }
            clntdtstAvisosNFe.Post();
        }
    }
    if (OnExibirValidacao)
        OnExibirValidacao(-1);
    return true;
}

// Returns true when SQL_VALIDA_NF brings no problem row. The rows stay open in adqryValidaNF for
// the caller to show, and aDataSet is left at its end.
bool TdtmdlNFe::ValidarNFeFaturamento(TClientDataSet& aDataSet)
{
    // Integer codes only reach the text; an empty list checks movement 0 (none).
    std::vector<int> codigos;
    for (aDataSet.First(); !aDataSet.Eof(); aDataSet.Next())
        codigos.push_back(Dbutil::getInt(aDataSet, "COD_MOVIMENTO"));
    if (codigos.empty())
        codigos.push_back(0);

    adqryValidaNF.Close();
    // The whole vector is one argument, so a single placeholder in the SQL stands for the full
    // list of codes.
    sqlstConsulta.SQLFormat("SQL_VALIDA_NF", std::vector<SqlArg>{SqlArg(codigos)}).Aplicar(adqryValidaNF);
    adqryValidaNF.Open();
    static const std::pair<const char*, const char*> rotulos[] = {
        {"COD_CLIENTE", "Id"}, {"DES_NOME", "Cliente"}, {"CNPJ_CPF", "Cpf/Cnpj"}, {"DES_ENDERECO", "Endereço"},
        {"DES_NUMERO", "Nº"}, {"DES_CEP", "Cep"}, {"DES_BAIRRO", "Bairro"}, {"DES_CIDADE", "Cidade"},
        {"UF", "UF"}, {"PROBLEMA", "Problema"}};
    // FindField gives null for a column the query does not return, so a changed SELECT loses a
    // caption instead of raising an error.
    for (const auto& [campo, rotulo] : rotulos)
        if (TField* f = adqryValidaNF.FindField(campo))
            f->SetDisplayLabel(QString::fromUtf8(rotulo));
    return adqryValidaNF.IsEmpty();
}
