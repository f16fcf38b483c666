// The mirror import: NF-e XML files written by our fiscal layer become a new movement that the
// editor rewrites as the company's entry import NF-e; anything else is refused, nothing written.
#include "NfeFixture.h"
#include "SampleNFe.h"
#include "fiscal/NFeXml.h"
#include "host/data/Exceptions.h"
#include <QFile>

namespace {

// Runs against a database supplied by NfeTeste, with the XML files to import kept in a directory
// of the test's own. Each test puts a file name in the dialog queue and then calls
// ImportarEspelho, which takes its choice from there.
class ImportarXmlTeste : public NfeTeste {
protected:
    // The import test expects the header and each item to carry nature 107 and its description, so
    // the row has to exist before the import runs.
    void SetUp() override
    {
        banco.exec("INSERT INTO NATUREZA_LANCAMENTO (COD_NATUREZA, DES_NATUREZA, TIPO) VALUES (107, 'IMPORTAÇÃO', 0)");
    }
    // EXPECT_TRUE is used because ASSERT macros cannot be used in a function that returns a value.
    // The QFile is closed by its destructor on return, so the content is on disk before the import
    // opens the path.
    QString gravar(const QString& nome, const QByteArray& conteudo)
    {
        const QString caminho = m_dir.filePath(nome);
        QFile f(caminho);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
        return caminho;
    }
    // The table name is put into the text because SQL parameters can bind values, not identifiers.
    // Callers pass literals.
    int contar(const char* tabela) { return banco.valor(QString("SELECT COUNT(*) FROM %1").arg(tabela)).toInt(); }
    QTemporaryDir m_dir;
};

TEST_P(ImportarXmlTeste, ArquivoDaNFeViraNotaDeImportacaoComFornecedorEProdutos)
{
    const NFe nfe = fiscaltest::SampleNFe(2);
    const QString arquivo = gravar("espelho.xml", WriteNFe(nfe));
    // Counted before the import, so people already seeded by the fixture do not affect the check
    // for one new supplier.
    const int pessoas = contar("PESSOA");
    banco.dialogos->QueueFileName(arquivo);
    engine.ImportarEspelho();

    // Supplier and products created once, with the company's fiscal configuration.
    EXPECT_EQ(contar("PESSOA"), pessoas + 1);
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM PESSOA WHERE CPF_CNPJ = :D", {{"D", nfe.emit.CNPJCPF}}).toInt(), 1);
    // Equal totals mean that the import left no product without its configuration row.
    EXPECT_EQ(contar("PRODUTO_SERVICO_CONFIG"), contar("PRODUTO_SERVICO"));

    TClientDataSet& c = engine.clntdtstCadastro;
    ASSERT_FALSE(c.IsEmpty());
    EXPECT_EQ(c.FieldByName("NUMERO_DOC")->AsString(), "00000");
    EXPECT_EQ(c.FieldByName("STATUS")->AsInteger(), 0);
    EXPECT_EQ(c.FieldByName("COD_NATUREZA")->AsInteger(), 107);
    // The expected date is the day of the run, not one read from nfe.
    EXPECT_EQ(c.FieldByName("DATA_EMISSAO")->AsDateTime().date(), QDate::currentDate());
    EXPECT_EQ(engine.clntdtstNfe.FieldByName("IND_OPER")->AsInteger(), 0);
    EXPECT_EQ(engine.clntdtstNfe.FieldByName("DES_NATUREZA")->AsString(), QStringLiteral("IMPORTAÇÃO"));
    // The imported movement must stay editable, since the user completes it in the editor.
    EXPECT_FALSE(c.ReadOnly());

    const Currency produtos = c.FieldByName("VAL_PRODUTOS")->AsCurrency();
    // Expense share per unit of product value: expenses of 10 over products of 100 give 0.1. With
    // no product value the share stays zero, which avoids a division by zero.
    const Currency rateio = produtos > Currency(0) ? c.FieldByName("VAL_OUT_DA")->AsCurrency() / produtos : Currency();
    TClientDataSet& i = engine.clntdtstItens;
    ASSERT_EQ(i.RecordCount(), nfe.det.size());
    for (i.First(); !i.Eof(); i.Next()) {
        EXPECT_EQ(i.FieldByName("PER_ICMS")->AsCurrency(), Currency(18));
        EXPECT_EQ(i.FieldByName("COD_NATUREZA")->AsInteger(), 107);
        // The base is recomputed from the row's own fields, so this checks which inputs the import
        // used. The arithmetic itself is checked against fixed numbers in the BaseIcmsImportacao
        // test below.
        EXPECT_EQ(i.FieldByName("VL_BC_ICMS")->AsCurrency(),
                  TdtmdlNFe::BaseIcmsImportacao(i.FieldByName("QUANTIDADE")->AsCurrency(),
                                                i.FieldByName("VAL_UNITARIO")->AsCurrency(),
                                                i.FieldByName("VL_IPI")->AsCurrency(), rateio));
    }

    // The same file again matches the supplier and the products instead of duplicating them.
    const int produtosCadastrados = contar("PRODUTO_SERVICO");
    banco.dialogos->QueueFileName(arquivo);
    engine.ImportarEspelho();
    EXPECT_EQ(contar("PESSOA"), pessoas + 1);
    EXPECT_EQ(contar("PRODUTO_SERVICO"), produtosCadastrados);
}

TEST_P(ImportarXmlTeste, CancelarAEscolhaNaoMudaNada)
{
    const int movimentos = contar("MOVIMENTO");
    // An empty name stands for a dialog closed without choosing a file.
    banco.dialogos->QueueFileName(QString());
    engine.ImportarEspelho();
    EXPECT_EQ(contar("MOVIMENTO"), movimentos);
    // Either a closed dataset or an open, empty one is accepted. Active is tested first, so
    // IsEmpty is asked only of an open dataset.
    EXPECT_FALSE(engine.clntdtstCadastro.Active() && !engine.clntdtstCadastro.IsEmpty());
}

TEST_P(ImportarXmlTeste, ArquivoQueNaoEhNFeEhRecusadoSemGravarNada)
{
    const NFe nfe = fiscaltest::SampleNFe(1);
    // Three ways of not being an NF-e: XML from the same fiscal layer but of another kind (a
    // cancellation event naming a sample NF-e's key), content that is not XML, and XML that
    // declares an external entity. All must end in the same refusal.
    const struct {
        const char* nome;
        QByteArray conteudo;
    } casos[] = {
        {"evento.xml", WriteEvento(fiscaltest::SampleCancelamento(nfe.chave(), nfe.emit.CNPJCPF))},
        {"planilha.xml", QByteArray("PK\x03\x04 not an xml file at all", 31)},
        {"externo.xml", QByteArray("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const int movimentos = contar("MOVIMENTO"), pessoas = contar("PESSOA"), produtos = contar("PRODUTO_SERVICO");
        banco.dialogos->QueueFileName(gravar(caso.nome, caso.conteudo));
        // A try block is used instead of EXPECT_THROW because the message is checked too. An
        // exception of another type is not caught here and fails the test.
        try {
            engine.ImportarEspelho();
            ADD_FAILURE() << "arquivo aceito";
        } catch (const EVistroError& e) {
            EXPECT_TRUE(e.message().contains("não é uma NF-e válida")) << e.message().toStdString();
        }
        EXPECT_EQ(contar("MOVIMENTO"), movimentos);
        EXPECT_EQ(contar("PESSOA"), pessoas);
        EXPECT_EQ(contar("PRODUTO_SERVICO"), produtos);
    }
}

TEST(BaseIcmsImportacao, ContemOIcmsDe18PorCentoArredondadaUmaVez)
{
    // The base contains its own 18% tax, hence the division by 0.82. In the last row 10.2869 /
    // 0.82 is exactly 12.545, which goes to the even 12.54; rounding the price to 10.29 first
    // would give 12.55. Values are strings so that no binary floating point touches them.
    const struct {
        const char *quantidade, *unitario, *ipi, *rateio, *base;
    } casos[] = {
        {"2", "50", "10", "0.1", "146.34"},   // (100 × 1.1 + 10) / 0.82
        {"2", "50", "10", "0", "134.15"},     // no expense share
        {"1", "10.2951", "0", "0", "12.56"},  // 1255.5 hundredths: halves to even, up
        {"1", "10.2869", "0", "0", "12.54"},  // 1254.5 hundredths: halves to even, down
    };
    for (const auto& c : casos)
        EXPECT_EQ(TdtmdlNFe::BaseIcmsImportacao(Currency::fromString(c.quantidade), Currency::fromString(c.unitario),
                                                Currency::fromString(c.ipi), Currency::fromString(c.rateio)),
                  Currency::fromString(c.base))
            << c.unitario;
}

} // namespace

VISTRO_BANCOS(ImportarXmlTeste);
