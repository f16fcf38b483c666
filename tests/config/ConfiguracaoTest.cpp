/*
 * Checks the shared configuration object, its MD5 helper and the list of fuel CFOP codes. The
 * object is one instance made of several records whose fields are read directly, so the tests
 * replace one record at a time and see which fields change.
 */
#include "host/config/Configuracao.h"
#include <gtest/gtest.h>
#include <set>

TEST(Configuracao, SingletonGuardaRegistrosIndependentes)
{
    TConfiguracao& c = TConfiguracao::GetInstance();
    EXPECT_EQ(&c, &TConfiguracao::GetInstance());
    // The instance outlives each test, so values left by an earlier one are cleared first.
    c.Limpar();

    c.ProcessarEstoqueNFe = true;
    c.PerPis = Currency::fromString("0.65");
    c.CodFuncionarioLogado = 9;
    c.NomeFuncionarioLogado = "ANA";

    REmpresa e;
    e.CodEmpresa = 3;
    e.UFEmpresa = "SP";
    e.ModoEnvioNFe = 1;
    e.OficinaMecanica = true;
    c.SetEmpresa(e);

    // The company fields read back the record; the other records and the login stay.
    EXPECT_EQ(c.CodEmpresa, 3);
    EXPECT_EQ(c.UFEmpresa, "SP");
    EXPECT_EQ(c.ModoEnvioNFe, 1);
    EXPECT_TRUE(c.OficinaMecanica);
    EXPECT_TRUE(c.ProcessarEstoqueNFe);
    EXPECT_EQ(c.PerPis, Currency::fromString("0.65"));
    EXPECT_EQ(c.CodFuncionarioLogado, 9);
    EXPECT_EQ(c.NomeFuncionarioLogado, "ANA");

    // A second company replaces every company field, also those the new record leaves empty.
    c.SetEmpresa(REmpresa{});
    EXPECT_EQ(c.CodEmpresa, 0);
    EXPECT_EQ(c.UFEmpresa, "");
    EXPECT_FALSE(c.OficinaMecanica);

    RNFe n;
    n.TipoAmbiente = 2;
    // Assigning through the returned reference replaces the whole record, which is why the stock
    // flag set at the start falls back to false.
    c.NFe() = n;
    EXPECT_EQ(c.TipoAmbiente, 2);
    EXPECT_FALSE(c.ProcessarEstoqueNFe);

    c.Limpar();
    EXPECT_EQ(c.TipoAmbiente, 0);
    EXPECT_EQ(c.CodFuncionarioLogado, 0);
}

TEST(Configuracao, GetMD5)
{
    EXPECT_EQ(TConfiguracao::GetMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(TConfiguracao::GetMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // UTF-8 bytes of the text.
    EXPECT_EQ(TConfiguracao::GetMD5(QString::fromUtf8("ç")), "a151296c076e83387520ddab205d9fa1");
}

TEST(Tipos, CFOPCombustivel)
{
    std::set<QString> unicos;
    for (const char* c : cCFOPCombustivel) {
        const QString t = QString::fromLatin1(c);
        EXPECT_TRUE(unicos.insert(t).second) << c;
        EXPECT_TRUE(IsCFOPCombustivel(t)) << c;
    }
    EXPECT_EQ(unicos.size(), 60u);
    // The dot is optional, but the length and the digits must match exactly. The first digit
    // matters too: 7.654 is in the list and 1.654 is not.
    struct Caso { const char* cfop; bool combustivel; };
    const Caso casos[] = {
        {"5.656", true}, {"5656", true}, {"6.667", true}, {"1.651", true}, {"7.654", true},
        {"5.102", false}, {"5.668", false}, {"1.654", false}, {"7.652", false}, {"", false},
        {"56560", false}, {"5.65", false},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(IsCFOPCombustivel(k.cfop), k.combustivel) << k.cfop;
}

