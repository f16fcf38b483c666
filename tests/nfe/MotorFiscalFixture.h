#pragma once
#include "NfeFixture.h"
#include "fiscal/NFeDocument.h"
#include <QTemporaryDir>

// The real engine (its own archive load and settings) over the NF-e fixture database, with the
// application-data folder and the secrets' key file in a folder of the test's own.
struct PastaDadosTeste {
    QTemporaryDir dir;
    PastaDadosTeste();
    ~PastaDadosTeste();
    QString dados(const QString& relativo) const { return dir.filePath(relativo); }
    // What the system keeps "beside the executable": the application's folder in the data folder.
    QString aplicativo(const QString& relativo) const { return dir.filePath("Vistro/" + relativo); }
};

class MotorFiscalTeste : public ::testing::TestWithParam<testsupport::Backend> {
protected:
    PastaDadosTeste pasta;
    NfeBanco banco{GetParam()};
    TdtmdlNFe engine{nullptr, &banco.conexao()};

    // Company 1 in São Paulo with the given CNPJ (its city 1 and the SP state row exist).
    void empresa(int aCodigo, const QString& aCnpj, QVariant aCidade = 1);
    // An item of the movement; returns its code.
    int item(int aCodMovimento, int aProduto, const QString& aQuantidade, int aSequencia = 1,
             const QString& aEmbalagem = "1");
    void produto(int aCodigo);
    // The texts of the messages shown since the last call.
    QStringList mensagens();
    // A list of NF-e as the list screen hands it over: the movement codes.
    static void listaDeMovimentos(TClientDataSet& aLista, const std::vector<int>& aCodigos);
};
