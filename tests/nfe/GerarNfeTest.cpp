// The NF-e document build on the demo database: documents of each tax case signed, validated
// against the official schemas and read back; the warning roads as a table of cases.
#include "TestDatabase.h"
#include "TestPki.h"
#include "TestSupport.h"
#include "fiscal/NFeXml.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/ScriptedDialogs.h"
#include "host/util/Segredo.h"
#include "nfe/engine/Nfe.Data.h"
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

namespace {

Currency C(const char* v) { return Currency::fromString(QString::fromLatin1(v)); }

// The tests change rows of the demo database, load movement 1 or one of their own, build the
// document and look at the result. The members depend on their declaration order: the scripted
// dialogs are installed before the database is created, and the engine comes after the database
// because it works on its connection.
class GerarNfeTeste : public ::testing::TestWithParam<testsupport::Backend> {
protected:
    // Holds the data directory and the key file; declared first, so it is removed after the
    // members that may use it.
    QTemporaryDir pasta;
    std::shared_ptr<Util::ScriptedDialogs> dialogos = std::make_shared<Util::ScriptedDialogs>();
    Util::ScopedDialogs escopo{dialogos};
    testsupport::TestDatabase db{true, GetParam()};
    std::unique_ptr<TdtmdlNFe> engine;
    QList<int> relatorios; // OnExibirValidacao calls

    void SetUp() override
    {
        // The data directory, the key file and the configuration are global to the process, so
        // they are set before the engine exists, and TearDown undoes the first two.
        qputenv("VISTRO_DATA_DIR", pasta.path().toUtf8());
        Segredo::SetArquivoChave(pasta.filePath("vistro.key"));
        TConfiguracao& cfg = TConfiguracao::GetInstance();
        // The instance is shared by the tests; without the reset a regime set by one, such as
        // TipoTributacao = 1, would carry over to the next.
        cfg.Limpar();
        cfg.CodEmpresa = 1;
        cfg.UFEmpresa = "SP";
        cfg.TipoTributacao = 0;
        cfg.CodFuncionarioLogado = 1;
        const testsupport::TestPki& pki = testsupport::testPki();
        // Ties the company to the test certificate; the folder it lies in is set on the engine
        // below.
        exec("UPDATE EMPRESA SET NFE_CERT_NUMERO = :N, NFE_CERT_SENHA = :S", {{"N", pki.clientSerial}, {"S", pki.clientPassword}});
        // The demo NF-e gets its number, as the validation draws it.
        exec("UPDATE MOVIMENTO SET NUMERO_DOC = '00123' WHERE COD_MOVIMENTO = 1");
        engine = std::make_unique<TdtmdlNFe>(nullptr, &db.conexao());
        engine->ACBrNFe.configuracoes().pastaCertificados = pki.certFolder;
        engine->ACBrNFe.configuracoes().pastaSchemas = testsupport::schemasDir();
        engine->OnExibirValidacao = [this](int s) { relatorios << s; };
    }
    void TearDown() override
    {
        engine.reset();
        qunsetenv("VISTRO_DATA_DIR");
        Segredo::SetArquivoChave(QString());
    }

    void exec(const QString& sql, const QVariantMap& v = {}) { db.conexao().ExecutarComando(sql, true, v); }

    // One row into a table from a column map (the names are the test's own, values bound).
    void inserir(const QString& tabela, const QVariantMap& colunas)
    {
        QStringList nomes, marcas;
        QVariantMap valores;
        int k = 0;
        // One loop builds names, markers and values, so they stay in step: COD_CLIENTE = 3 and
        // STATUS = 1 become (COD_CLIENTE, STATUS) VALUES (:V0, :V1). The numbered markers keep the
        // column names out of the parameter names.
        for (auto it = colunas.begin(); it != colunas.end(); ++it, ++k) {
            nomes << it.key();
            marcas << QString(":V%1").arg(k);
            valores.insert(QString("V%1").arg(k), it.value());
        }
        exec(QString("INSERT INTO %1 (%2) VALUES (%3)").arg(tabela, nomes.join(", "), marcas.join(", ")), valores);
    }

    // Signs the built document, validates it against the schemas and reads it back.
    NFe assinarValidarLer()
    {
        // Only item 0 is read, so there must be exactly one document. The result comes from the
        // signed XML and not from the structure in memory, which checks writing and reading as
        // well.
        EXPECT_EQ(engine->ACBrNFe.count(), 1);
        engine->ACBrNFe.Validar();
        return ReadNFe(engine->ACBrNFe.item(0).xmlAssinado);
    }

    NFe gerar(int cod)
    {
        // The build works on the datasets this call fills, so rows have to be changed in the
        // database before it.
        engine->PesquisarMovimento(cod, 0);
        engine->GerarNfe();
        EXPECT_TRUE(relatorios.isEmpty());
        return assinarValidarLer();
    }

    // One row of the warnings dataset as the table of cases expects it. The comparison covers the
    // three members, and the output operator lets a failed list comparison print readable entries.
    struct RAvisoLido {
        QString campo, categoria;
        int ordem;
        bool operator==(const RAvisoLido&) const = default;
        friend std::ostream& operator<<(std::ostream& o, const RAvisoLido& a)
        {
            return o << a.campo.toStdString() << " / " << a.categoria.toStdString() << " / " << a.ordem;
        }
    };
};

// ---------------------------------------------------------------------------- whole documents

TEST_P(GerarNfeTeste, ANotaDeDemonstracaoSaiAssinadaEValidaNoSimplesNacional)
{
    const NFe n = gerar(1);
    // Movement 1 has the number 00123 from SetUp; the document carries it as the integer 123.
    EXPECT_EQ(n.ide.nNF, 123);
    EXPECT_EQ(n.ide.cNF, 123);
    EXPECT_EQ(n.ide.serie, 1);
    EXPECT_EQ(n.ide.cUF, 35);
    EXPECT_EQ(n.ide.cMunFG, 3550308);
    EXPECT_EQ(n.ide.tpAmb, 2);
    EXPECT_EQ(n.ide.indFinal, 1);
    EXPECT_EQ(n.ide.indPag, 0);
    EXPECT_FALSE(n.ide.dhCont.isValid());
    EXPECT_EQ(n.emit.CRT, 1);
    EXPECT_EQ(n.emit.CNPJCPF, "11222333000181");
    EXPECT_EQ(n.emit.enderEmit.CEP, 1310100);
    EXPECT_EQ(n.dest.CNPJCPF, "12345678909");
    // In the test environment (tpAmb 2) this fixed text takes the place of the customer's name; a
    // production document keeps the name.
    EXPECT_EQ(n.dest.xNome, "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    EXPECT_EQ(n.dest.indIEDest, 9);
    ASSERT_EQ(n.det.size(), 2);
    EXPECT_EQ(n.det[0].prod.cEAN, "7890000000017");
    EXPECT_EQ(n.det[0].prod.CFOP, "5102");
    EXPECT_EQ(n.det[0].prod.vProd, C("79.80"));
    EXPECT_EQ(n.det[0].imposto.ICMS.CSOSN, "102");
    EXPECT_EQ(n.det[0].imposto.vTotTrib, C("25.10")); // 31.45 % of 79.80
    EXPECT_EQ(n.ICMSTot.vProd, C("98.55"));
    EXPECT_EQ(n.ICMSTot.vNF, C("98.55"));
    EXPECT_EQ(n.transp.modFrete, 9);
    EXPECT_FALSE(n.transp.transporta.has_value());
    // Line breaks become "|" in the XML; every line of the text ends with one.
    EXPECT_EQ(n.infAdic.infCpl.toStdString(), "Val Aprox dos Tributos R$ 28,57(28,99%) Fonte: IBPT|Documento emitido em ambiente de "
                                "demonstração.||CFOP 5.102 CSOSN 0102 VT 98,55 BC 0,00 ICMS ST= 0,00 RED 0,00 |");
    // A build without warnings leaves one document and no pending header edit.
    EXPECT_EQ(engine->clntdtstAvisosNFe.RecordCount(), 0);
    EXPECT_EQ(engine->clntdtstCadastro.State(), dsBrowse);
}

// One interstate sale with five items, each made for one tax case: DIFAL, ST, exempt, imported and
// fuel. The rows are entered so that item amounts and header totals agree, because a contradiction
// would end the build with a warning instead of a document. An amount changed in an item therefore
// needs the matching change in the MOVIMENTO row.
TEST_P(GerarNfeTeste, RegimeNormalInterestadualComDifalStIpiIsentoImportacaoCombustivelReferenciasETransporte)
{
    // Regime 1 makes the items use CST codes and gives CRT 3; the fixture's 0 gives CRT 1 and
    // CSOSN.
    TConfiguracao::GetInstance().TipoTributacao = 1;
    // The city is in RJ while the company is in SP, which makes the sale interstate. CPF and
    // telephone are entered with punctuation, and the document must carry digits only.
    inserir("PESSOA", {{"COD_PESSOA", 3}, {"DES_NOME", "JOÃO CONSUMIDOR"}, {"TIPO", 0}, {"CPF_CNPJ", "529.982.247-25"},
                       {"ENDERECO", "RUA DO CATETE"}, {"DES_NUMERO", "7"}, {"BAIRRO", "CATETE"}, {"CEP", "22220-000"},
                       {"COD_CIDADE", 3304557}, {"DES_FONE", "(21) 9999-0000"}});
    inserir("CLIENTE", {{"COD_CLIENTE", 3}, {"STATUS", 1}});
    // Only the code is entered; the CNPJ and address expected below come from person 2.
    inserir("TRANSPORTADORA", {{"COD_TRANSPORTADORA", 2}});
    inserir("CFOP", {{"COD_CFOP", 6656}, {"CFOP", "6.656"}, {"DES_CFOP", "VENDA DE COMBUSTÍVEL"}});
    // With a fuel CFOP the product needs an ANP code, or the build warns.
    inserir("PRODUTO_SERVICO", {{"COD_PRODUTO_SERVICO", 9}, {"CODIGO", 9}, {"DES_PRODUTO", "GASOLINA COMUM"},
                                {"UNIDADE", "L"}, {"DES_NCM", "27101259"}, {"cProdANP", 320102001}});
    inserir("PRODUTO_SERVICO_CONFIG", {{"COD_PRODUTO_SERVICO", 9}, {"COD_EMPRESA", 1}, {"ORIGEM_ICMS", "0"},
                                       {"CST_ICMS", "60"}, {"CST_PIS", "04"}, {"CST_COFINS", "04"}, {"CST_IPI", "53"}});
    // Products 336.90 = 100 + 100 + 42 + 35 + 59.90. The movement's 373.90 is that less 2
    // discount, plus 10 freight, 16 ST, 10 IPI and 3 import duty. The ICMS base of 235 comes from
    // items 1, 2 and 4 (100 + 100 + 35) and the tax of 28.20 from 12 + 12 + 4.20.
    inserir("MOVIMENTO", {{"COD_MOVIMENTO", 50}, {"COD_EMPRESA", 1}, {"COD_PESSOA", 3}, {"COD_FUNCIONARIO", 1},
                          {"COD_PLANO_PARCELAMENTO", -1}, {"NUMERO_DOC", "00457"}, {"STATUS", 0}, {"COD_NATUREZA", 1},
                          {"DATA_EMISSAO", QDateTime(QDate(2024, 3, 5), QTime(10, 0))}, {"VAL_PRODUTOS", "336.90"},
                          {"VAL_DESCONTO", "2"}, {"VAL_FRETE", "10"}, {"VAL_BC_ICMS", "235"}, {"VAL_ICMS", "28.20"},
                          {"VAL_BC_ICMS_ST", "140"}, {"VAL_ICMS_ST", "16"}, {"VAL_IPI", "10"}, {"VAL_PIS", "1.65"},
                          {"VAL_COFINS", "7.60"}, {"II_vII", "3"}, {"VAL_MOVIMENTO", "373.90"}});
    // Some stored codes are one lower than the document's: ID_DEST 1 is read back as idDest 2,
    // while IND_FRT 0 stays 0.
    inserir("NFE", {{"COD_MOVIMENTO", 50}, {"IND_OPER", 1}, {"COD_SERIE_NF", 1}, {"IND_PGTO", 1}, {"IND_FRT", 0},
                    {"DES_NATUREZA", "VENDA DE MERCADORIA"}, {"ID_DEST", 1}, {"IND_IE_DEST", 2}, {"IND_FINAL", "S"},
                    {"IND_PRESS", 1}, {"COD_TRANSPORTADORA", 2}, {"DES_PLACA", "ABC-1234"}, {"DES_UF_TRANS", "SP"},
                    {"DES_RNTC", "12345678"}, {"QTDE_VOLUME", 3}, {"VOL_ESP", "CAIXA"}, {"VOL_MARCA", "DEMO"},
                    {"VOL_NUMERO", "1"}, {"PESO_LIQ", "2.5"}, {"PESO_BRUTO", "3"},
                    {"DES_OBSERVACAO", "Entregar no período da manhã."},
                    {"DT_E_S", QDateTime(QDate(2024, 3, 5), QTime(11, 0))}});
    // extra is taken by value because the common columns are added to it. They win over a column
    // of the same name in extra, except ORIGEM, which is filled in only when the item brings none.
    auto item = [this](int seq, int produto, int cfop, const char* qtd, const char* preco, QVariantMap extra) {
        extra.insert({{"COD_MOVIMENTO_ITEM", 500 + seq}, {"COD_MOVIMENTO", 50}, {"SEQUENCIA", seq},
                      {"COD_PRODUTO_SERVICO", produto}, {"COD_CFOP", cfop}, {"QUANTIDADE", qtd},
                      {"VAL_UNITARIO", preco}, {"UNIDADE_COMPRA", "UN"}, {"COD_NATUREZA", 1}});
        if (!extra.contains("ORIGEM"))
            extra.insert("ORIGEM", "0");
        inserir("MOVIMENTO_ITEM", extra);
    };
    // DIFAL: the destination rate of 20 % less the interstate 12 % leaves 8 % of 100 = 8, all for
    // the destination state (part 100, sender 0), plus 2 % FCP = 2. VAL_TOTAL is 100 + 10 IPI.
    item(1, 2, 6102, "1", "100", {{"CST_ICMS", "00"}, {"PER_ICMS", 12}, {"VL_BC_ICMS", 100}, {"VL_ICMS", 12},
                                  {"CST_IPI", "50"}, {"PER_IPI", 10}, {"VL_BC_IPI", 100}, {"VL_IPI", 10},
                                  {"CST_PIS", "01"}, {"ALIQ_PIS_PERC", "1.65"}, {"VL_BC_PIS", 100}, {"VL_PIS", "1.65"},
                                  {"CST_COFINS", "01"}, {"ALIQ_COFINS_PERC", "7.6"}, {"VL_BC_COFINS", 100},
                                  {"VL_COFINS", "7.60"}, {"TRIB_ICMS_UFDest_BC", 100}, {"TRIB_ICMS_UFDest_AL", 20},
                                  {"TRIB_ICMS_UFDest_AL_FCP", 2}, {"TRIB_ICMS_UFDest_AL_Inter", 12},
                                  {"TRIB_ICMS_UFDest_AL_InterPart", 100}, {"TRIB_ICMS_UFDest_VL_FCP", 2},
                                  {"TRIB_ICMS_UFDest_VL", 8}, {"TRIB_ICMS_UFDest_VL_Remet", 0},
                                  {"PED_NUMERO", "PED-77"}, {"PED_ITEM", "1"}, {"VAL_TOTAL", 110}});
    // ST: 2 x 50 = 100 raised by the 40 % margin gives a base of 140; 20 % of it is 28, and less
    // the item's own ICMS of 12 that leaves 16.
    item(2, 6, 6403, "2", "50", {{"CST_ICMS", "10"}, {"PER_ICMS", 12}, {"VL_BC_ICMS", 100}, {"VL_ICMS", 12},
                                 {"pMVAST", 40}, {"ALIQ_ST", 20}, {"VL_BC_ICMS_ST", 140}, {"VL_ICMS_ST", 16},
                                 {"CST_IPI", "99"}, {"CST_PIS", "49"}, {"CST_COFINS", "49"}, {"VAL_TOTAL", 116}});
    // Exempt, so no ICMS amounts are entered; 42 less the discount of 2 gives 40.
    item(3, 8, 6102, "1", "42", {{"CST_ICMS", "40"}, {"CST_IPI", "53"}, {"CST_PIS", "07"}, {"CST_COFINS", "07"},
                                 {"VAL_DESCONTO", 2}, {"VAL_TOTAL", 40}, {"INFO_ADICIONAL", "Lote 12"}});
    // Imported goods: origin 1 replaces the default, and the DI_ columns describe the import
    // declaration with its one addition. The duty of 3 reaches the note's total through the
    // header, while VAL_TOTAL stays 35.
    item(4, 7, 6102, "1", "35", {{"ORIGEM", "1"}, {"CST_ICMS", "00"}, {"PER_ICMS", 12}, {"VL_BC_ICMS", 35},
                                 {"VL_ICMS", "4.2"}, {"CST_IPI", "99"}, {"CST_PIS", "49"}, {"CST_COFINS", "49"},
                                 {"II_vBC", 30}, {"II_vDespAdu", 1}, {"II_vII", 3}, {"II_vIOF", "0.5"},
                                 {"DI_nDI", "2401234567"}, {"DI_dDI", QDate(2024, 2, 20)}, {"DI_xLocDesemb", "SANTOS"},
                                 {"DI_UFDesemb", "SP"}, {"DI_dDesemb", QDate(2024, 2, 22)}, {"DI_cExportador", "EXP01"},
                                 {"DI_nAdicao", 1}, {"DI_nSeqAdi", 1}, {"DI_cFabricante", "FAB01"}, {"VAL_TOTAL", 35}});
    // 10 x 5.99 = 59.90; CST 60 adds nothing to the header's ICMS base.
    item(5, 9, 6656, "10", "5.99", {{"CST_ICMS", "60"}, {"CST_IPI", "53"}, {"CST_PIS", "04"}, {"CST_COFINS", "04"},
                                    {"VAL_TOTAL", "59.90"}});
    // TIPO picks the kind of reference: 1 an NF-e by its key, 3 a note given by state, month,
    // issuer and number, 2 a receipt of a fiscal printer.
    inserir("NFE_REF", {{"ID_NFE_REF", "{R1}"}, {"COD_MOVIMENTO", 50}, {"SEQUENCIA", 1}, {"TIPO", 1},
                        {"CHV_NFE", "35240311222333000181550010000001231000001230"}});
    inserir("NFE_REF", {{"ID_NFE_REF", "{R2}"}, {"COD_MOVIMENTO", 50}, {"SEQUENCIA", 2}, {"TIPO", 3}, {"UF", "SP"},
                        {"DATA_EMISSAO", QDateTime(QDate(2023, 11, 10), QTime(0, 0))},
                        {"CPF_CNPJ", "11.222.333/0001-81"}, {"SERIE", 1}, {"NUM_NOTA", 1234}});
    inserir("NFE_REF", {{"ID_NFE_REF", "{R3}"}, {"COD_MOVIMENTO", 50}, {"SEQUENCIA", 3}, {"TIPO", 2}, {"MODELO", 1},
                        {"NUMERO_ECF", 5}, {"COO", 777}});
    // Three instalments of the instalment type, one cash payment that is no instalment.
    const struct { int cod, forma; QDate vencimento; const char* valor; } parcelas[] = {
        {901, 2, {2024, 5, 4}, "124.63"}, {902, 2, {2024, 4, 4}, "124.63"}, {903, 1, {2024, 3, 5}, "0.01"},
        {904, 2, {2024, 6, 3}, "124.63"}};
    // The four payments add up to the movement's total: 3 x 124.63 = 373.89, plus 0.01 in cash.
    // They are entered out of due-date order, so the order checked below is the build's work.
    for (const auto& p : parcelas)
        inserir("MOVIMENTO_FINANCEIRO", {{"COD_MOVIMENTO_FINANCEIRO", p.cod}, {"COD_MOVIMENTO", 50},
                                         {"COD_FORMA_PAGAMENTO", p.forma},
                                         {"DATA_PREVISAO", QDateTime(p.vencimento, QTime(0, 0))}, {"VALOR", p.valor}});

    const NFe n = gerar(50);
    EXPECT_EQ(n.ide.idDest, 2);
    EXPECT_EQ(n.ide.indPres, 1);
    EXPECT_EQ(n.ide.indPag, 1);
    EXPECT_EQ(n.emit.CRT, 3);
    EXPECT_EQ(n.dest.CNPJCPF, "52998224725");
    EXPECT_TRUE(n.dest.IE.isEmpty());
    ASSERT_TRUE(n.dest.enderDest.has_value());
    EXPECT_EQ(n.dest.enderDest->UF, "RJ");
    EXPECT_EQ(n.dest.enderDest->fone, "2199990000");

    ASSERT_EQ(n.ide.NFref.size(), 3);
    EXPECT_EQ(n.ide.NFref[0].tipo, NFeRef::RefNFe);
    EXPECT_EQ(n.ide.NFref[1].tipo, NFeRef::RefNF);
    EXPECT_EQ(n.ide.NFref[1].cUF, 35);
    // AAMM is year and month of the issue date: 10 November 2023 gives 2311.
    EXPECT_EQ(n.ide.NFref[1].AAMM, "2311");
    EXPECT_EQ(n.ide.NFref[1].CNPJCPF, "11222333000181");
    EXPECT_EQ(n.ide.NFref[1].nNF, 1234);
    EXPECT_EQ(n.ide.NFref[2].tipo, NFeRef::RefECF);
    EXPECT_EQ(n.ide.NFref[2].mod, "2B");
    EXPECT_EQ(n.ide.NFref[2].nCOO, "777");

    ASSERT_EQ(n.det.size(), 5);
    const NFeDet &difal = n.det[0], &st = n.det[1], &isento = n.det[2], &importado = n.det[3], &comb = n.det[4];
    EXPECT_EQ(difal.prod.CEST, "2106400");
    EXPECT_EQ(difal.prod.xPed, "PED-77");
    EXPECT_EQ(difal.imposto.ICMS.CST, "00");
    EXPECT_EQ(difal.imposto.IPI.vIPI, C("10"));
    EXPECT_EQ(difal.imposto.PIS.v, C("1.65"));
    ASSERT_TRUE(difal.imposto.ICMSUFDest.has_value());
    EXPECT_EQ(difal.imposto.ICMSUFDest->vICMSUFDest, C("8"));
    EXPECT_EQ(difal.imposto.ICMSUFDest->pICMSInter, C("12"));
    // Item 2 has no TRIB_ICMS_UFDest values, and the group is left out instead of being written
    // with zeros.
    EXPECT_FALSE(st.imposto.ICMSUFDest.has_value());
    EXPECT_EQ(st.imposto.ICMS.CST, "10");
    EXPECT_EQ(st.imposto.ICMS.pMVAST, C("40"));
    EXPECT_EQ(st.imposto.ICMS.vICMSST, C("16"));
    EXPECT_EQ(isento.imposto.ICMS.CST, "40");
    EXPECT_EQ(isento.prod.vDesc, C("2"));
    EXPECT_EQ(isento.imposto.PIS.CST, "07");
    EXPECT_EQ(isento.infAdProd, "Lote 12");
    EXPECT_EQ(importado.imposto.ICMS.orig, 1);
    ASSERT_EQ(importado.prod.DI.size(), 1);
    EXPECT_EQ(importado.prod.DI[0].nDI, "2401234567");
    // value(0) gives a default entry when the list is empty, so a missing addition fails the
    // comparison and does not crash.
    EXPECT_EQ(importado.prod.DI[0].adi.value(0).cFabricante, "FAB01");
    ASSERT_TRUE(importado.imposto.II.has_value());
    EXPECT_EQ(importado.imposto.II->vII, C("3"));
    ASSERT_TRUE(comb.prod.comb.has_value());
    EXPECT_EQ(comb.prod.comb->cProdANP, 320102001);
    EXPECT_EQ(comb.prod.comb->UFCons, "RJ");
    EXPECT_EQ(comb.prod.vProd, C("59.90"));
    // The header's freight is spread over the items exactly.
    Currency frete;
    // Shares in proportion to the product values, rounded one by one, would be 2.97, 2.97, 1.25,
    // 1.04 and 1.78, which make 10.01; a cent has to be settled somewhere for the note's total to
    // hold.
    for (const NFeDet& d : n.det)
        frete += d.prod.vFrete;
    EXPECT_EQ(frete, C("10"));

    EXPECT_EQ(n.ICMSTot.vBC, C("235"));
    EXPECT_EQ(n.ICMSTot.vST, C("16"));
    EXPECT_EQ(n.ICMSTot.vICMSUFDest, C("8"));
    EXPECT_EQ(n.ICMSTot.vFCPUFDest, C("2"));
    EXPECT_EQ(n.ICMSTot.vNF, C("373.90"));

    EXPECT_EQ(n.transp.modFrete, 0);
    ASSERT_TRUE(n.transp.transporta.has_value());
    EXPECT_EQ(n.transp.transporta->CNPJCPF, "44555666000181");
    EXPECT_EQ(n.transp.transporta->xEnder, "RUA DO OUVIDOR , 50 - CENTRO");
    ASSERT_TRUE(n.transp.veicTransp.has_value());
    EXPECT_EQ(n.transp.veicTransp->placa, "ABC1234");
    ASSERT_EQ(n.transp.vol.size(), 1);
    EXPECT_EQ(n.transp.vol[0].qVol, 3);
    EXPECT_EQ(n.transp.vol[0].pesoB, C("3"));

    // Instalments only, in due-date order, numbered over the visible rows.
    ASSERT_EQ(n.cobr.dup.size(), 3);
    // Document number, position and count. The order is 4 April (902), 4 May (901), 3 June (904);
    // the cash payment 903 neither appears nor counts, hence 1/3 and not 1/4.
    EXPECT_EQ(n.cobr.dup[0].nDup, "00457 1/3");
    EXPECT_EQ(n.cobr.dup[0].dVenc, QDate(2024, 4, 4));
    EXPECT_EQ(n.cobr.dup[2].nDup, "00457 3/3");
    // Whatever the build hides while it numbers the instalments, the filter is off afterwards and
    // the four rows are back.
    EXPECT_FALSE(engine->clntdtstMovFinanceiro.Filtered());
    EXPECT_EQ(engine->clntdtstMovFinanceiro.RecordCount(), 4);
    EXPECT_TRUE(n.infAdic.infCpl.contains("Entregar no período da manhã."));
    // The summary groups items by CFOP and CST: 145,00 is the VAL_TOTAL of items 1 and 4 (110 +
    // 35), and the exempt item 3 stands apart with 40,00. The decimal comma is part of the text.
    EXPECT_TRUE(n.infAdic.infCpl.contains("CFOP 6.102 CST 0000 VT 145,00 BC 0,00 ICMS ST= 0,00 RED 0,00  "
                                           "CFOP 6.102 CST 0040 VT 40,00"));
}

TEST_P(GerarNfeTeste, SimplesNacionalComCreditoStEIpi)
{
    exec("UPDATE NFE SET ID_DEST = 0, IND_IE_DEST = 0 WHERE COD_MOVIMENTO = 1");
    // The demo items go, so the note consists of the three below and their sums.
    exec("DELETE FROM MOVIMENTO_ITEM WHERE COD_MOVIMENTO = 1");
    // The credit is 1.25 % of the price, rounded: 44.90 gives 0.56, 59.90 gives 0.75 and 35 gives
    // 0.44. ST on item 2: 59.90 x 1.40 = 83.86, and 18 % of that is 15.09. The CSOSN goes into the
    // CST_ICMS column, which serves both regimes.
    const struct { int seq, produto, cfop; const char *qtd, *preco, *csosn, *cstIpi; QVariantMap extra; } itens[] = {
        {1, 5, 5102, "1", "44.9", "101", "99", {{"CR_SN_ALQ", "1.25"}, {"CR_SN_VL", "0.56"}}},
        {2, 6, 5403, "1", "59.9", "201", "99",
         {{"CR_SN_ALQ", "1.25"}, {"CR_SN_VL", "0.75"}, {"pMVAST", 40}, {"ALIQ_ST", 18}, {"VL_BC_ICMS_ST", "83.86"},
          {"VL_ICMS_ST", "15.09"}}},
        {3, 7, 5102, "1", "35", "101", "50",
         {{"CR_SN_ALQ", "1.25"}, {"CR_SN_VL", "0.44"}, {"PER_IPI", 10}, {"VL_BC_IPI", 35}, {"VL_IPI", "3.5"}}},
    };
    for (const auto& i : itens) {
        QVariantMap c = i.extra;
        c.insert({{"COD_MOVIMENTO_ITEM", 10 + i.seq}, {"COD_MOVIMENTO", 1}, {"SEQUENCIA", i.seq},
                  {"COD_PRODUTO_SERVICO", i.produto}, {"COD_CFOP", i.cfop}, {"QUANTIDADE", i.qtd},
                  {"VAL_UNITARIO", i.preco}, {"UNIDADE_COMPRA", "UN"}, {"ORIGEM", "0"}, {"CST_ICMS", i.csosn},
                  {"CST_IPI", i.cstIpi}, {"CST_PIS", "01"}, {"CST_COFINS", "01"}, {"VAL_TOTAL", i.preco}});
        inserir("MOVIMENTO_ITEM", c);
    }
    // 44.90 + 59.90 + 35 = 139.80; with 15.09 ST and 3.50 IPI the note comes to 158.39. Without
    // this update the build would warn about the totals.
    exec("UPDATE MOVIMENTO SET VAL_PRODUTOS = 139.8, VAL_BC_ICMS_ST = 83.86, VAL_ICMS_ST = 15.09, VAL_IPI = 3.5,"
         " VAL_MOVIMENTO = 158.39 WHERE COD_MOVIMENTO = 1");
    const NFe n = gerar(1);
    ASSERT_EQ(n.det.size(), 3);
    EXPECT_EQ(n.det[0].imposto.ICMS.CSOSN, "101");
    EXPECT_EQ(n.det[0].imposto.ICMS.vCredICMSSN, C("0.56"));
    EXPECT_EQ(n.det[1].imposto.ICMS.CSOSN, "201");
    EXPECT_EQ(n.det[1].imposto.ICMS.vBCST, C("83.86"));
    EXPECT_EQ(n.det[2].imposto.IPI.CST, "50");
    EXPECT_EQ(n.det[2].imposto.IPI.vIPI, C("3.5"));
    EXPECT_EQ(n.ICMSTot.vST, C("15.09"));
    EXPECT_EQ(n.ICMSTot.vNF, C("158.39"));
}

// ---------------------------------------------------------------------------- rules as tables

TEST_P(GerarNfeTeste, CodigosGravadosViramOsCodigosDoDocumento)
{
    // Each case is a SET fragment for the NFE row and the check of what it becomes. Stored codes
    // and document codes differ case by case (FIN_NFE 3 becomes 4, IND_PRESS 4 stays 4 but 5
    // becomes 9), so they cannot be converted by adding one.
    const struct { const char* sql; std::function<void(const NFe&)> confere; } casos[] = {
        {"TP_EMISSAO = 4", [](const NFe& n) {
             // Contingency: its start is the emission time and the justification is a fixed text.
             EXPECT_EQ(n.ide.tpEmis, 5);
             EXPECT_EQ(n.ide.dhCont, n.ide.dhEmi);
             EXPECT_EQ(n.ide.xJust, "NF-E EMITIDA SEM COMUNICACAO COM A INTERNET");
         }},
        {"IND_OPER = 0, FIN_NFE = 3, IND_FINAL = 'N'", [](const NFe& n) {
             EXPECT_EQ(n.ide.tpNF, 0);
             EXPECT_EQ(n.ide.finNFe, 4);
             EXPECT_EQ(n.ide.indFinal, 0);
         }},
        {"IND_PRESS = 4, IND_IE_DEST = 1, IND_FRT = 2", [](const NFe& n) {
             EXPECT_EQ(n.ide.indPres, 4);
             EXPECT_EQ(n.dest.indIEDest, 2);
             EXPECT_EQ(n.transp.modFrete, 2);
         }},
        {"IND_PRESS = 5, IND_IE_DEST = 0, IND_FRT = 1", [](const NFe& n) {
             EXPECT_EQ(n.ide.indPres, 9);
             EXPECT_EQ(n.dest.indIEDest, 1);
             EXPECT_EQ(n.transp.modFrete, 1);
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.sql);
        // Puts back the base values first, so a case shows only its own change and not the
        // previous one's.
        exec(QString("UPDATE NFE SET TP_EMISSAO = 0, IND_OPER = 1, FIN_NFE = 0, IND_FINAL = 'S', IND_PRESS = 0,"
                     " IND_IE_DEST = 2, IND_FRT = 3 WHERE COD_MOVIMENTO = 1"));
        exec(QString("UPDATE NFE SET %1 WHERE COD_MOVIMENTO = 1").arg(QLatin1String(c.sql)));
        engine->PesquisarMovimento(1, 0);
        engine->GerarNfe();
        c.confere(engine->ACBrNFe.item(0).nfe);
    }
}

TEST_P(GerarNfeTeste, DestinatarioPorTipoEstadoEnderecoDeEntregaEIndicadores)
{
    // State EX and city 9999999 stand for abroad; the two cases with idDest 2 move their person
    // there.
    inserir("UNIFEDERACAO", {{"UF", "EX"}, {"DES_UF", "EXTERIOR"}, {"COD_UF_IBGE", 99}, {"COD_PAIS", 1058}});
    inserir("CIDADE", {{"COD_CIDADE", 9999999}, {"DES_CIDADE", "EXTERIOR"}, {"UF", "EX"}, {"COD_CIDADE_IBGE", 9999999}});
    // endereco 0 means no delivery address. A null ieEntrega is written as NULL and an empty one
    // as an empty text; producao is the value of NFE_TIP_AMB, 1 for production and 2 for the test
    // environment.
    struct Caso {
        const char* nome;
        int pessoa, endereco, idDest, indIeDest;
        const char* ieEntrega;
        int producao;
        QString cnpj, xNome, ie, idEstrangeiro;
    };
    // The rules in the table: the delivery address's IE replaces the person's only when it is
    // filled in; indIeDest 2 leaves the IE out; abroad, the CNPJ or CPF is a mask of zeros and
    // person 2's IE moves to idEstrangeiro.
    const Caso casos[] = {
        {"pessoa física, homologação", 1, 0, 0, 2, nullptr, 2, "12345678909",
         "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL", "", ""},
        {"jurídica em produção, contribuinte", 2, 0, 1, 0, nullptr, 1, "44555666000181", "COMERCIAL CARIOCA LTDA",
         "86123452", ""},
        {"entrega isenta substitui a IE", 2, 1, 1, 0, "isento", 1, "44555666000181", "COMERCIAL CARIOCA LTDA",
         "ISENTO", ""},
        {"entrega sem IE mantém a da pessoa", 2, 1, 1, 0, "", 1, "44555666000181", "COMERCIAL CARIOCA LTDA",
         "86123452", ""},
        {"não contribuinte fica sem IE", 2, 1, 1, 2, "86123452", 1, "44555666000181", "COMERCIAL CARIOCA LTDA", "", ""},
        {"exterior: documento estrangeiro", 2, 0, 2, 2, nullptr, 1, "00.000.000/0000-00", "COMERCIAL CARIOCA LTDA",
         "", "86123452"},
        {"física no exterior", 1, 0, 2, 2, nullptr, 1, "000.000.000-00", "MARIA DA SILVA", "", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Both persons go home first, or a case from abroad would still act on a later one.
        exec("UPDATE PESSOA SET COD_CIDADE = 3304557 WHERE COD_PESSOA = 2");
        exec("UPDATE PESSOA SET COD_CIDADE = 3509502 WHERE COD_PESSOA = 1");
        if (c.idDest == 2)
            exec("UPDATE PESSOA SET COD_CIDADE = 9999999 WHERE COD_PESSOA = :P", {{"P", c.pessoa}});
        exec("UPDATE CLIENTE_ENDERECO SET IE = :IE WHERE COD_CLIENTE_ENDERECO = 1",
             {{"IE", c.ieEntrega ? QVariant(QString::fromUtf8(c.ieEntrega)) : QVariant()}});
        exec("UPDATE EMPRESA SET NFE_TIP_AMB = :A", {{"A", c.producao}});
        exec("UPDATE MOVIMENTO SET COD_PESSOA = :P, COD_CLIENTE_ENDERECO = :E WHERE COD_MOVIMENTO = 1",
             {{"P", c.pessoa}, {"E", c.endereco ? QVariant(c.endereco) : QVariant()}});
        exec("UPDATE NFE SET ID_DEST = :D, IND_IE_DEST = :I WHERE COD_MOVIMENTO = 1",
             {{"D", c.idDest}, {"I", c.indIeDest}});
        engine->PesquisarMovimento(1, 0);
        engine->GerarNfe();
        const NFeDest& d = engine->ACBrNFe.item(0).nfe.dest;
        EXPECT_EQ(d.CNPJCPF, c.cnpj);
        EXPECT_EQ(d.xNome, c.xNome);
        EXPECT_EQ(d.IE, c.ie);
        EXPECT_EQ(d.idEstrangeiro, c.idEstrangeiro);
        // The street shows that the delivery address took the place of the person's own.
        if (c.endereco)
            EXPECT_EQ(d.enderDest->xLgr, "AVENIDA RIO BRANCO");
        // Every variant is a document the schemas accept.
        EXPECT_NO_THROW(engine->ACBrNFe.Validar());
    }
}

TEST_P(GerarNfeTeste, InformacoesAdicionaisPorMd5ObservacaoPadraoEObservacaoDaNota)
{
    // 28,57 of the 98,55 in products is 28,99 %.
    const char* ibpt = "Val Aprox dos Tributos R$ 28,57(28,99%) Fonte: IBPT\r\n";
    const char* padrao = "Documento emitido em ambiente de demonstração.\r\n";
    const char* resumo = "CFOP 5.102 CSOSN 0102 VT 98,55 BC 0,00 ICMS ST= 0,00 RED 0,00 \r\n";
    // With IGNORAR_OBS_PADRAO = S or empty, the tax text, the standard note and the CFOP summary
    // drop out, and the MD5 and the NF-e's own note remain. Line ends are CR LF here because the
    // text is taken from the structure, not read back from the XML.
    const struct { QVariant md5, ignorar, observacao; QString esperado; } casos[] = {
        {{}, "N", {}, QString(ibpt) + padrao + "\r\n" + resumo},
        {"ABC", "N", "Obs da nota", "MD5:ABC\r\n\r\n" + QString(ibpt) + padrao + "\r\nObs da nota\r\n" + resumo},
        {"ABC", "S", "Obs da nota", "MD5:ABC\r\n\r\n\r\nObs da nota\r\n"},
        {{}, "S", "Obs da nota", "Obs da nota\r\n"},
        {{}, "", "Obs da nota", "Obs da nota\r\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.esperado.toStdString());
        exec("UPDATE EMPRESA SET MD5_PAF = :M", {{"M", c.md5}});
        exec("UPDATE NFE SET IGNORAR_OBS_PADRAO = :I, DES_OBSERVACAO = :O WHERE COD_MOVIMENTO = 1",
             {{"I", c.ignorar}, {"O", c.observacao}});
        engine->PesquisarMovimento(1, 0);
        engine->GerarNfe();
        EXPECT_EQ(engine->ACBrNFe.item(0).nfe.infAdic.infCpl, c.esperado);
    }
}

// Each case breaks the demo NF-e in one way; the build reports every warning, shows the report
// once for the whole NF-e, ends silently and leaves no document behind.
TEST_P(GerarNfeTeste, AvisosDeCabecalhoItensETotais)
{
    // The two fuel cases enter their CFOP first and differ only in the product's ANP code.
    const QString combustivel = "INSERT INTO CFOP (COD_CFOP, CFOP, DES_CFOP) VALUES (5656, '5.656', 'COMBUSTÍVEL')";
    // The category of an item warning names the item by sequence and product, and its order number
    // is the sequence; header and total warnings have order 0.
    const QString item1 = "Item 1 - CAMISETA ALGODÃO BRANCA M", item2 = "Item 2 - CAFÉ TORRADO E MOÍDO 500G";
    struct Caso {
        const char* nome;
        QStringList sql;
        int tipoTributacao;
        QList<RAvisoLido> esperados;
    };
    // Lists are compared with their order and repeats. A missing company city brings nine
    // warnings, since the issuer's CNPJ, IE and address are reported along with it. A blank CST
    // ICMS is reported twice, an unknown regime not at all. VAL_PRODUTOS = 100 against items of
    // 98.55 contradicts vProd and vNF, while VAL_MOVIMENTO = 99 touches only vNF.
    const Caso casos[] = {
        {"empresa sem cidade", {"UPDATE EMPRESA SET COD_CIDADE = NULL"}, 0,
         {{"Cidade", "Identificação", 0}, {"UF", "Identificação", 0}, {"CPF/CNPJ", "Emitente", 0},
          {"Inscrição Estadual", "Emitente", 0}, {"Endereço", "Emitente", 0}, {"Número", "Emitente", 0},
          {"Bairro", "Emitente", 0}, {"Cidade", "Emitente", 0}, {"Código IBGE", "Emitente", 0}}},
        {"IE do emitente inválida", {"UPDATE EMPRESA SET IE = '110223332041'"}, 0,
         {{"Inscrição Estadual", "Emitente", 0}}},
        {"destinatário sem CPF e sem endereço",
         {"UPDATE PESSOA SET CPF_CNPJ = '123', ENDERECO = ' ', DES_NUMERO = NULL, BAIRRO = NULL WHERE COD_PESSOA = 1"}, 0,
         {{"CPF/CNPJ", "Destinatário", 0}, {"Endereço", "Destinatário", 0}, {"Número", "Destinatário", 0},
          {"Bairro", "Destinatário", 0}}},
        {"razão social em branco", {"UPDATE PESSOA SET DES_NOME = ' ' WHERE COD_PESSOA = 2",
                                    "UPDATE MOVIMENTO SET COD_PESSOA = 2 WHERE COD_MOVIMENTO = 1"}, 0,
         {{"Razão Social", "Destinatário", 0}}},
        {"IE do endereço de entrega inválida",
         {"UPDATE CLIENTE_ENDERECO SET IE = '123' WHERE COD_CLIENTE_ENDERECO = 1",
          "UPDATE MOVIMENTO SET COD_PESSOA = 2, COD_CLIENTE_ENDERECO = 1 WHERE COD_MOVIMENTO = 1"}, 0,
         {{"Inscrição Estadual", "Destinatário", 0}}},
        {"CST ICMS em branco conta duas vezes", {"UPDATE MOVIMENTO_ITEM SET CST_ICMS = NULL WHERE SEQUENCIA = 1"}, 0,
         {{"CST ICMS", item1, 1}, {"CST ICMS", item1, 1}}},
        {"CSOSN no regime normal", {}, 1, {{"CST ICMS", item1, 1}, {"CST ICMS", item2, 2}}},
        {"regime desconhecido não avisa", {}, 7, {}},
        {"origem e CSTs em branco",
         {"UPDATE MOVIMENTO_ITEM SET ORIGEM = ' ', CST_IPI = NULL, CST_PIS = '', CST_COFINS = NULL WHERE SEQUENCIA = 2"},
         0, {{"Origem", item2, 2}, {"CST IPI", item2, 2}, {"CST PIS", item2, 2}, {"CST COFINS", item2, 2}}},
        {"sequência, NCM, CFOP e unidade",
         {"UPDATE MOVIMENTO_ITEM SET SEQUENCIA = 0, COD_CFOP = NULL, UNIDADE_COMPRA = ' ' WHERE SEQUENCIA = 1",
          "UPDATE PRODUTO_SERVICO SET DES_NCM = '0901' WHERE COD_PRODUTO_SERVICO = 1"}, 0,
         {{"Item", "Item 0 - CAMISETA ALGODÃO BRANCA M", 0}, {"NCM", "Item 0 - CAMISETA ALGODÃO BRANCA M", 0},
          {"CFOP", "Item 0 - CAMISETA ALGODÃO BRANCA M", 0}, {"Unidade", "Item 0 - CAMISETA ALGODÃO BRANCA M", 0}}},
        {"CFOP de combustível sem código ANP", {combustivel, "UPDATE MOVIMENTO_ITEM SET COD_CFOP = 5656 WHERE SEQUENCIA = 2"},
         0, {{"Código do produto da ANP", item2, 2}}},
        {"código ANP dispensa o aviso",
         {combustivel, "UPDATE MOVIMENTO_ITEM SET COD_CFOP = 5656 WHERE SEQUENCIA = 2",
          "UPDATE PRODUTO_SERVICO SET cProdANP = 210203001 WHERE COD_PRODUTO_SERVICO = 3"}, 0, {}},
        {"total dos produtos contraditório", {"UPDATE MOVIMENTO SET VAL_PRODUTOS = 100 WHERE COD_MOVIMENTO = 1"}, 0,
         {{"vProd", "Totais", 0}, {"vNF", "Totais", 0}}},
        {"total da nota contraditório", {"UPDATE MOVIMENTO SET VAL_MOVIMENTO = 99 WHERE COD_MOVIMENTO = 1"}, 0,
         {{"vNF", "Totais", 0}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A database of its own per case; the fixture's stays the global one.
        testsupport::TestDatabase banco{true, GetParam()};
        // The guard makes the fixture's connection the global one again on each way out of the
        // loop body; declared after banco, it runs before banco is destroyed.
        const auto global = qScopeGuard([this] { SetDtmdlConexao(&db.conexao()); });
        banco.conexao().ExecutarComando("UPDATE MOVIMENTO SET NUMERO_DOC = '00123' WHERE COD_MOVIMENTO = 1");
        TdtmdlNFe motor(nullptr, &banco.conexao());
        motor.ACBrNFe.Add(NFe()); // a document of an earlier build
        QList<int> chamadas;
        motor.OnExibirValidacao = [&chamadas](int s) { chamadas << s; };
        TConfiguracao::GetInstance().TipoTributacao = c.tipoTributacao;
        for (const QString& s : c.sql)
            banco.conexao().ExecutarComando(s);
        motor.PesquisarMovimento(1, 0);
        // An unsaved edit is left open to see what the build does with it: a successful build
        // discards it, a build that ends in warnings leaves it for the user to go on with.
        motor.clntdtstCadastro.Edit();
        motor.clntdtstCadastro.FieldByName("DES_OBSERVACAO")->SetAsString("pendente");

        if (c.esperados.isEmpty()) {
            EXPECT_NO_THROW(motor.GerarNfe());
            EXPECT_EQ(motor.ACBrNFe.count(), 1);
            EXPECT_TRUE(chamadas.isEmpty());
            // The warning-free build discards the pending header edit.
            EXPECT_EQ(motor.clntdtstCadastro.State(), dsBrowse);
            continue;
        }
        EXPECT_THROW(motor.GerarNfe(), ESilentAbort);
        // One call, whatever the number of warnings.
        EXPECT_EQ(chamadas, QList<int>{-1});
        EXPECT_EQ(motor.ACBrNFe.count(), 0);
        EXPECT_EQ(motor.clntdtstCadastro.State(), dsEdit);
        QList<RAvisoLido> lidos;
        TClientDataSet& a = motor.clntdtstAvisosNFe;
        for (a.First(); !a.Eof(); a.Next())
            lidos.append({a.FieldByName("CAMPO")->AsString(), a.FieldByName("CATEGORIA")->AsString(),
                          a.FieldByName("ORDEM")->AsInteger()});
        EXPECT_EQ(lidos, c.esperados);
        // Items with a warning are flagged, the others are not.
        TClientDataSet& i = motor.clntdtstItens;
        for (i.First(); !i.Eof(); i.Next()) {
            // The dash after the number keeps item 1 from matching item 10.
            const QString rotulo = QString("Item %1 - ").arg(i.FieldByName("SEQUENCIA")->AsInteger());
            bool comAviso = false;
            for (const RAvisoLido& l : c.esperados)
                comAviso = comAviso || l.categoria.startsWith(rotulo);
            EXPECT_EQ(i.FieldByName("PROBLEMAS")->AsString() == "S", comAviso) << rotulo.toStdString();
        }
        // The handler must be in place again after a build that ended in an exception.
        EXPECT_TRUE(bool(i.AfterPost));
    }
}

TEST_P(GerarNfeTeste, TextosDosAvisosLevamONomeDoClienteEAsQuebrasDeLinha)
{
    exec("UPDATE PESSOA SET CPF_CNPJ = NULL, BAIRRO = NULL WHERE COD_PESSOA = 1");
    exec("UPDATE EMPRESA SET COD_CIDADE = NULL");
    engine->PesquisarMovimento(1, 0);
    EXPECT_THROW(engine->GerarNfe(), ESilentAbort);
    QStringList descricoes;
    TClientDataSet& a = engine->clntdtstAvisosNFe;
    for (a.First(); !a.Eof(); a.Next())
        descricoes << a.FieldByName("DESCRICAO")->AsString();
    // Two reasons for one field share one warning, numbered and separated by CR LF. contains
    // compares whole entries, so the double space in the text about the Bairro counts too.
    EXPECT_TRUE(descricoes.contains("1ª. A cidade não foi selecionada na configuração da empresa.\r\n"
                                    "2ª. O código IBGE do município não está informado no cadastro de cidades."));
    EXPECT_TRUE(descricoes.contains("O CPF/CNPJ no cadastro do cliente MARIA DA SILVA não foi informado ou é invalído."));
    EXPECT_TRUE(descricoes.contains("O Bairro não foi informado  no cadastro do cliente MARIA DA SILVA."));
}

TEST_P(GerarNfeTeste, UmaFlagDeUmaGeracaoAnteriorSomeENadaFicaParaGravar)
{
    engine->PesquisarMovimento(1, 0);
    TClientDataSet& i = engine->clntdtstItens;
    for (i.First(); !i.Eof(); i.Next()) {
        i.Edit();
        i.FieldByName("PROBLEMAS")->SetAsString("S");
        i.Post();
    }
    // Comes after the loop, which needs items that can still be edited.
    engine->ModificarStatusDataset(true); // a processed NF-e is locked, its build still runs
    engine->GerarNfe();
    for (i.First(); !i.Eof(); i.Next())
        EXPECT_NE(i.FieldByName("PROBLEMAS")->AsString(), "S");
    EXPECT_TRUE(i.ReadOnly());
    // Only in-memory flags changed: the items have nothing to save.
    EXPECT_FALSE(DataSetModifeied(i));
}

TEST_P(GerarNfeTeste, UmErroNoLacoDevolveOsControlesEOsHandlersDosItens)
{
    engine->PesquisarMovimento(1, 0);
    // Dropped after the movement is loaded, so the failure comes during the build and not while
    // loading.
    exec("DROP TABLE NCM");
    EXPECT_THROW(engine->GerarNfe(), EVistroError);
    TClientDataSet& i = engine->clntdtstItens;
    EXPECT_TRUE(bool(i.AfterPost));
    EXPECT_FALSE(i.ControlsDisabled());
    EXPECT_EQ(i.State(), dsBrowse);
    EXPECT_TRUE(relatorios.isEmpty());
}

TEST_P(GerarNfeTeste, NumeroQueNaoEInteiroFalhaSemRelatorio)
{
    // 00123 converts to 123, but 12A does not; this is an error, not an entry in the warnings.
    exec("UPDATE MOVIMENTO SET NUMERO_DOC = '12A' WHERE COD_MOVIMENTO = 1");
    engine->PesquisarMovimento(1, 0);
    EXPECT_THROW(engine->GerarNfe(), EVistroError);
    EXPECT_TRUE(relatorios.isEmpty());
    EXPECT_EQ(engine->clntdtstAvisosNFe.RecordCount(), 0);
}

// The functions are static and need no database, hence TEST instead of TEST_P.
TEST(GerarNfeFuncoes, EstadoPorCodigoUFECfopDeCombustivel)
{
    // Codes without a state, such as 0, 34 and 99, give an empty text.
    const struct { int codigo; const char* nome; } estados[] = {
        {11, "Rondônia"}, {24, "Rio Grande do Norte"}, {32, "Espírito Santo"}, {35, "São Paulo"}, {53, "Distrito Federal"},
        {52, "Goiás"}, {0, ""}, {34, ""}, {99, ""}};
    for (const auto& e : estados)
        EXPECT_EQ(TdtmdlNFe::RetornaEstadoPorCodigoUF(e.codigo), QString::fromUtf8(e.nome)) << e.codigo;
    EXPECT_TRUE(TdtmdlNFe::CFOPCombustivel("5.656"));
    EXPECT_FALSE(TdtmdlNFe::CFOPCombustivel("5.102"));
}

} // namespace

VISTRO_BANCOS(GerarNfeTeste);
