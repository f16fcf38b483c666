#pragma once
#include "../nfe/MotorFiscalFixture.h"
#include "../sefaz/SefazFixture.h"
#include "nfe/engine/Nfe.Data.h"
#include <QStringList>
#include <functional>

// The message of the error an action raised, empty when it raised none.
QString erroDe(const std::function<void()>& aAcao);

// The engine with the document build replaced by a ready NF-e of the test company, so every
// SEFAZ road runs for real (signing, schemas, archive, simulator over HTTPS).
class TdtmdlNFeSefaz : public TdtmdlNFe {
public:
    using TdtmdlNFe::TdtmdlNFe;
    NFe documento;
    void GerarNfe() override { ACBrNFe.Add(documento); }
};

// A fresh database with company 1 (the test certificate's CNPJ, in São Paulo), one typed NF-e
// open in the engine, the component pointed at the simulator, the SEFAZ answer window and the
// DANFE viewer recorded; once on each backend.
class SefazOpsTeste : public sefaztest::SefazTest, public ::testing::WithParamInterface<testsupport::Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    // The movement's current values.
    int statusBanco();
    QString chaveBanco();
    QVariant campoNfe(const QString& aCampo);
    // The engine's datasets of tag 1 are all read-only.
    bool travada();
    // Every text the SEFAZ answer window showed, in order.
    QStringList retornos;
    // Queues the answers of the next SEFAZ answer windows.
    void esperarRetornoSefaz(int aVezes = 1);
    // The messages shown since the last call.
    QStringList mensagens();
    // What the engine fired around the send: "criar", "liberar".
    QStringList eventosJanela;
    QStringList danfes;

    // Has SEFAZ hold the fixture's NF-e authorised as if an earlier attempt got there.
    void autorizarNaSefaz(const NFe& aNota);
    // Authorises the open NF-e through the engine and reopens it (its archive loaded).
    void transmitirEReabrir();

    PastaDadosTeste pasta;
    NfeBanco banco{GetParam()};
    TdtmdlNFeSefaz engine{nullptr, &banco.conexao()};
    int codMovimento = 0;
};
