#pragma once
#include "fiscal/NFeComponent.h"
#include "tools/sefaz-simulator/SefazSimulator.h"

#include <QList>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

namespace sefaztest {

// One simulator for the whole test program (state forgotten before every test) and a
// component configured to reach it with the test company's certificate.
class SefazTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static SefazSimulatorOptions opcoesSimulador();

    // An NF-e of the test company that the schema accepts; number and code vary the key.
    static NFe Nota(qint64 nNF, qint64 cNF = 12345678);
    // Loads Nota(nNF) into the component and has it authorised.
    void Autorizar(qint64 nNF);

    static SefazSimulator* sim;
    std::unique_ptr<NFeComponent> nfe;
    QList<int> status;                      // every status the component reported, in order
};

// Settings for the test company in SP, homologation, every service at the simulator on `porta`.
NFeComponentSettings Configuracoes(int porta);

// The schema file's verdict on a document: empty when it is valid.
QString ErroSchema(const QByteArray& xml, const QString& schema);

} // namespace sefaztest
