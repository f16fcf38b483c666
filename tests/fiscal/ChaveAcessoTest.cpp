/*
 * Pins down the 44-digit access key from three sides: the check digit over the first 43 digits,
 * the split of a finished key into its parts, and the key built from a document. The last test
 * joins them, since the digit and Id of the built key must also appear in the written XML.
 */
#include "fiscal/ChaveAcesso.h"
#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "tests/fiscal/SampleNFe.h"

#include <gtest/gtest.h>

TEST(fiscal_chave, CheckDigitModulus11)
{
    struct Case {
        const char* base;
        int digit;
    };
    // The digit is 11 minus the remainder: remainder 10 gives 1, while remainders 0 and 1 would
    // give 11 and 10 and become 0 instead.
    const Case cases[] = {
        {"5206043300991100250655012000000780026730161", 5},  // the layout manual's example
        {"3518050571720000017055001000000001100000001", 3},
        {"4316120000000000000155000000000001100000001", 4},
        {"3514401122233300018155001040260663111535642", 1},  // remainder 10
        {"3516321122233300018155001601571671191536852", 0},  // remainder 0
        {"3515091122233300018155001852958474124127884", 0},  // remainder 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DigitoModulo11(c.base), c.digit) << c.base;
        const QString key = QString::fromLatin1(c.base) + QString::number(c.digit);
        EXPECT_TRUE(ChaveAcessoValida(key)) << c.base;
        EXPECT_TRUE(ChaveAcessoValida("NFe" + key)) << c.base;
        // Takes the next digit, with 9 wrapping to 0, so the key keeps its 44 digits and only the
        // check digit is at fault.
        const QString wrong = QString::fromLatin1(c.base) + QString::number((c.digit + 1) % 10);
        EXPECT_FALSE(ChaveAcessoValida(wrong)) << c.base;
    }
}

TEST(fiscal_chave, ParseSplitsTheParts)
{
    const ChaveAcesso c = ChaveAcesso::Parse("NFe52060433009911002506550120000007800267301615");
    EXPECT_EQ(c.cUF, 52);
    EXPECT_EQ(c.ano, 6);
    EXPECT_EQ(c.mes, 4);
    EXPECT_EQ(c.cnpj, "33009911002506");
    EXPECT_EQ(c.modelo, 55);
    EXPECT_EQ(c.serie, 12);
    EXPECT_EQ(c.nNF, 780);
    EXPECT_EQ(c.tpEmis, 0);
    EXPECT_EQ(c.cNF, 26730161);
    EXPECT_EQ(c.cDV, 5);
    EXPECT_EQ(c.chave(), "52060433009911002506550120000007800267301615");

    // In turn: empty, 43 digits, 45 digits, a check digit of 4 where 5 is right, and a letter in
    // the last place.
    for (const char* bad : {"", "5206043300991100250655012000000780026730161", "520604330099110025065501200000078002673016150",
                            "52060433009911002506550120000007800267301614", "5206043300991100250655012000000780026730161X"})
        EXPECT_THROW(ChaveAcesso::Parse(bad), EFiscalError) << bad;
}

TEST(fiscal_chave, KeyOfADocumentFollowsTheLayout)
{
    NFe nfe = fiscaltest::SampleNFe();
    nfe.ide.nNF = 123456789;
    // The code is the last eight digits of the number: 123456789 gives 23456789, and the shorter
    // 4321 stays as it is.
    nfe.ide.cNF = CodigoNumericoDe(123456789);
    const ChaveAcesso c = NFeChaveAcesso(nfe);
    const QString base = "35" "2405" "11222333000181" "55" "001" "123456789" "1" "23456789";
    EXPECT_EQ(c.chave(), base + QString::number(DigitoModulo11(base)));
    EXPECT_EQ(c.id(), "NFe" + c.chave());
    EXPECT_TRUE(WriteNFe(nfe).contains("Id=\"" + c.id().toLatin1() + "\""));
    EXPECT_TRUE(WriteNFe(nfe).contains("<cDV>" + QByteArray::number(c.cDV) + "</cDV>"));

    EXPECT_EQ(CodigoNumericoDe(4321), 4321);
    ChaveAcesso tooBig = c;
    // The key has three digits for the series, so 1000 must raise an error and not push the later
    // digits along.
    tooBig.serie = 1000;
    EXPECT_THROW(tooBig.semDigito(), EFiscalError);
}
