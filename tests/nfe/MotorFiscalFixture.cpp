/*
 * Redirects the data folder and key file to a temporary folder, and supplies the rows, movement
 * lists and message texts that engine tests need. The fixture declares the folder before database
 * and engine, so the redirection is in place before they are built and lasts until they are
 * destroyed.
 */
#include "MotorFiscalFixture.h"
#include "host/util/Segredo.h"

PastaDadosTeste::PastaDadosTeste()
{
    qputenv("VISTRO_DATA_DIR", dir.path().toUtf8());
    Segredo::SetArquivoChave(dir.filePath("vistro.key"));
}

PastaDadosTeste::~PastaDadosTeste()
{
    qunsetenv("VISTRO_DATA_DIR");
    Segredo::SetArquivoChave(QString());
}

void MotorFiscalTeste::empresa(int aCodigo, const QString& aCnpj, QVariant aCidade)
{
    banco.exec("INSERT INTO EMPRESA (COD_EMPRESA, COD_CIDADE, DES_RAZAO, DES_FANTASIA, DES_CNPJ)"
               " VALUES (:E, :C, 'EMPRESA TESTE', 'TESTE', :J)",
               {{"E", aCodigo}, {"C", aCidade}, {"J", aCnpj}});
}

void MotorFiscalTeste::produto(int aCodigo)
{
    // The single P value fills both the key and CODIGO.
    banco.exec("INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, DES_PRODUTO) VALUES (:P, :P, 'PRODUTO')",
               {{"P", aCodigo}});
}

int MotorFiscalTeste::item(int aCodMovimento, int aProduto, const QString& aQuantidade, int aSequencia,
                           const QString& aEmbalagem)
{
    // The key is drawn first because the insert needs it and the caller gets it back.
    const int cod = banco.conexao().GerarCodigo("COD_MOVIMENTO_ITEM");
    banco.exec("INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO,"
               " QUANTIDADE, QTD_EMBALE_COMPRA) VALUES (:I, :M, :S, :P, :Q, :E)",
               {{"I", cod}, {"M", aCodMovimento}, {"S", aSequencia}, {"P", aProduto}, {"Q", aQuantidade},
                {"E", aEmbalagem}});
    return cod;
}

QStringList MotorFiscalTeste::mensagens()
{
    QStringList r;
    for (const auto& m : banco.dialogos->messages())
        r << m.texto;
    // Clearing makes a second call return just the messages shown in between.
    banco.dialogos->clearRecords();
    return r;
}

void MotorFiscalTeste::listaDeMovimentos(TClientDataSet& aLista, const std::vector<int>& aCodigos)
{
    aLista.AddField(TFieldDef::Of("COD_MOVIMENTO", ftInteger));
    // The field must be defined before the dataset is created. Without codes the list stays open
    // and empty.
    aLista.CreateDataSet();
    for (int cod : aCodigos) {
        aLista.Append();
        aLista.FieldByName("COD_MOVIMENTO")->SetAsInteger(cod);
        aLista.Post();
    }
}
