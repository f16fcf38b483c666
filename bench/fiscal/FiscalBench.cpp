/*
 * Measures the handling of a signed NF-e with 990 items in three ways: producing and validating
 * it, parsing it back into the model, and checking the finished file with external commands.
 * signedNFe supplies the ready document where producing it is not what is timed. The certificate,
 * the schemas and the sample come from the test fixtures, so the benchmarks and the tests work on
 * the same material.
 */
#include "fiscal/NFeXml.h"
#include "fiscal/XmlSigner.h"
#include "tests/common/TestPki.h"
#include "tests/common/TestSupport.h"
#include "tests/fiscal/FiscalFixture.h"
#include "tests/fiscal/SampleNFe.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using fiscaltest::Schemas;
using fiscaltest::TestCertificate;

constexpr int kItems = 990;

// Runs the model, writing and signing steps in one go. The same steps are spelled out in
// BM_BuildSignValidate990, where they belong to the measured time.
QByteArray signedNFe(int items)
{
    return SignXml(WriteNFe(fiscaltest::SampleNFe(items)), "infNFe", TestCertificate());
}

// The whole road of a document before transmission: model, XML, signature, schema.
void BM_BuildSignValidate990(benchmark::State& state)
{
    Schemas().Validate(signedNFe(1), "nfe_v3.10.xsd");  // the schema is parsed once, as in the program
    for (auto _ : state) {
        const NFe nfe = fiscaltest::SampleNFe(kItems);
        const QByteArray xml = SignXml(WriteNFe(nfe), "infNFe", TestCertificate());
        Schemas().Validate(xml, "nfe_v3.10.xsd");
        benchmark::DoNotOptimize(xml.size());
    }
}
BENCHMARK(BM_BuildSignValidate990)->Unit(benchmark::kMillisecond);

void BM_ReadBack990(benchmark::State& state)
{
    // The document is built before the loop, so only the parsing is timed.
    const QByteArray xml = signedNFe(kItems);
    for (auto _ : state) {
        const NFe nfe = ReadNFe(xml);
        benchmark::DoNotOptimize(nfe.det.size());
    }
}
BENCHMARK(BM_ReadBack990)->Unit(benchmark::kMillisecond);

// The same finished file checked by the two commands, for the ratio (wall time counts).
void BM_CommandsXmllintAndXmlsec1(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("nfe.xml");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(signedNFe(kItems)) <= 0) {
        state.SkipWithError("não foi possível gravar o arquivo de teste");
        return;
    }
    // Closing flushes the buffered bytes, without which the commands could read a truncated file.
    f.close();
    const auto run = [&](const QString& program, const QStringList& args) {
        QProcess p;
        // Merging the channels puts what a command writes to stderr into the text that readAll
        // returns, so the benchmark's error message shows the cause.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        p.waitForFinished(120000);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            state.SkipWithError((program + " falhou: " + QString::fromLocal8Bit(p.readAll())).toStdString().c_str());
    };
    for (auto _ : state) {
        run("xmllint", {"--noout", "--schema", testsupport::schemasDir() + "/nfe_v3.10.xsd", file});
        // xmlsec1 must be told that Id on infNFe is an ID attribute, because without a DTD it
        // cannot resolve the signature's reference to that element.
        run("xmlsec1", {"--verify", "--id-attr:Id", "infNFe", "--trusted-pem", testsupport::testPki().caCertPem, file});
    }
}
// The work is done by child processes, whose CPU time is not in this process's own, so real time
// is the meaningful measure.
BENCHMARK(BM_CommandsXmllintAndXmlsec1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
