/*
 * Exercises the settings store against a real database, from loading a company to publishing its
 * values in the TConfiguracao singleton and saving edits back. Tests prepare rows with SQL, mostly
 * before the store is first used, then edit the store's datasets, where a Post changes only
 * memory. SalvarAlteracoes asks for confirmation when there are pending changes, applies them in
 * one transaction and writes the station file whatever the outcome. The answer to that question
 * has to be queued before the call. Results are checked in the tables, the singleton, the recorded
 * messages and the file.
 */
#include "host/config/Configuracao.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "host/util/Segredo.h"
#include "settings/Ajustes.Local.h"
#include "tests/settings/AjustesFixture.h"
#include <QDir>
#include <QFile>
#include <functional>

using Dbutil::getInt;

namespace {

class settings_Store : public AjustesBancos {
protected:
    QByteArray arquivoLocal()
    {
        QFile f(AjusteLocal::GetAjusteLocal());
        // A missing file gives an empty array, so a non-empty result is enough to show that the
        // station file was written.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Leaves the change pending in the dataset. The table is untouched until SalvarAlteracoes
    // applies it, which is what lets tests compare edited and stored values.
    void editar(TDataSet& aDataSet, const char* aCampo, const QVariant& aValor)
    {
        aDataSet.Edit();
        aDataSet.FieldByName(aCampo)->SetValue(aValor);
        aDataSet.Post();
    }
};

TEST_P(settings_Store, PublicacaoDeCadaRegistro)
{
    // NFE_ENVIAR_EMAIL gets a lower-case "s", since only the capital letter may publish as true.
    // Columns not listed here, such as the trade name and the CNPJ, keep the values the company
    // already had.
    exec("UPDATE EMPRESA SET DES_RAZAO = 'LOJA UM LTDA', MATRIZ = 'S', RAMO_ATIVIDADE = 5, IE = '110', "
         "IM = '220', DES_CEP = '01000-000', DES_ENDERECO = 'RUA A', DES_BAIRRO = 'CENTRO', "
         "DES_FONE = '1133334444', DES_NUMERO = '10', UTILIZA_PDV = 'S', TIMEOUT_LOGIN = 7, "
         "NFE_TIP_PROCESSAMENTO = 1, TIPO_LIBERACAO_PERMISSAO = 2, NFE_CERT_NUMERO = 'ABC123', "
         "NFE_TIP_AMB = 2, NFE_TIP_DANFE = 1, NFE_PROXY_HOST = 'proxy', NFE_PROXY_USUARIO = 'u', "
         "NFE_PROXY_PORTA = 3128, NFE_TIP_FORMA_EMIS = 1, NFE_DES_OBS_PADRAO = 'OBS', "
         "NFE_ENVIAR_EMAIL = 's', NFE_TIP_COD_PROD = 1, NFE_PROCESSAR_ESTOQUE = 'S', "
         "TIPO_REMARCACAO_PROD_COMP = 1, PRECO_FORMATO = ',0.000' WHERE COD_EMPRESA = 1");
    // PER_DESC_MAX carries four decimals, so that a conversion rounding to two would show up.
    // ORC_RATEAR_DESC is set, while the column behind ExibirInicializacaoOrcamento stays null and
    // must publish as false.
    exec("UPDATE EMPRESA_CONFIGURACAO SET COD_LOCAL_ESTOQUE = 3, TIPO_NOTA = 1, MODEL_IV_DEFAULT = 2, "
         "NUM_MAX_PARCELAS = 12, LOCAL_NEGOCIACAO = 1, COD_PESQUISA_PRODUTO = 9, "
         "EST_CONTROLA_VALIDADE = 'S', EST_GERAR_LOTE_ENTRADA = 'N', TIPO_IMPORTACAO_DESCONTO = 1, "
         "QTD_DIA_PRAZO = 15, BOL_TP_NOME_SACADO = 1, DES_INSTRUCAO_BOLETO = 'PAGUE', "
         "TIPO_PER_DESC_MAX = 1, PER_DESC_MAX = 12.3456, ORC_RATEAR_DESC = 'S', "
         "TIPO_REM_PRECO = 1, COD_TABELA_PRECO = 4, PER_DF = 1.5, PER_DV = 2.25, TIPO_TRIBUTACAO = 1, "
         "PER_CONT_SOCIAL = 9, PER_SIMPLES = 4, PER_PIS = 0.65, PER_COFINS = 3, PER_IRPJ = 15, "
         "TAXA_JUROS = 2.5, PER_JURO = 1, PER_MULTA = 2, PER_DESC_MAX_TITULO = 10, "
         "COD_CONTA_CAIXA_PADRAO = 5, COD_CONTA_BANCO_PADRAO = 6, TIPO_ESTORNO_FINANCEIRO = 1, "
         "TP_IMP_DOC_PRAZO = 2, QTD_DIAS_VENC_PP = 28, QTD_DIAS_CARENCIA_BLOQ = 3 WHERE COD_EMPRESA = 1");
    // The singleton is filled from the tables by this call, so it has to come after both updates
    // and before the table of cases copies the values.
    store().AtualizarConfiguracaoGlobal();
    const TConfiguracao& c = TConfiguracao::GetInstance();
    struct Caso { const char* campo; QVariant obtido, esperado; };
    // Each entry pairs a published member with its expected value as QVariant, so numbers, flags
    // and text fit in one table. Enumerations are cast to int, and percentages are turned into
    // text with a fixed number of decimals, so 1.5 is expected as "1.50". OficinaMecanica follows
    // from RAMO_ATIVIDADE being 5; the next test uses 4 and expects false.
    const Caso casos[] = {
        {"CodEmpresa", c.CodEmpresa, 1}, {"CodLocalEstoque", c.CodLocalEstoque, 3},
        {"TimeoutLogin", c.TimeoutLogin, 7}, {"TipoNota", c.TipoNota, 1},
        {"ModeloImpressaoVenda", c.ModeloImpressaoVenda, 2}, {"NumMaxParcelas", c.NumMaxParcelas, 12},
        {"ModoEnvioNFe", c.ModoEnvioNFe, 1}, {"TipoLiberacaoPermissao", c.TipoLiberacaoPermissao, 2},
        {"RazaoSocial", c.RazaoSocial, "LOJA UM LTDA"}, {"NomeFantasia", c.NomeFantasia, "LOJA UM"},
        {"CNPJEmpresa", c.CNPJEmpresa, "11222333000181"}, {"MatrizEmpresa", c.MatrizEmpresa, "S"},
        {"UFEmpresa", c.UFEmpresa, "SP"}, {"OficinaMecanica", c.OficinaMecanica, true},
        {"CodCidadeIBGE", c.CodCidadeIBGE, 3550308}, {"IMEmpresa", c.IMEmpresa, "220"},
        {"IEEmpresa", c.IEEmpresa, "110"}, {"CEPEmpresa", c.CEPEmpresa, "01000-000"},
        {"EnderecoEmpresa", c.EnderecoEmpresa, "RUA A"}, {"BairroEmpresa", c.BairroEmpresa, "CENTRO"},
        {"FoneEmpresa", c.FoneEmpresa, "1133334444"}, {"NumeroEmpresa", c.NumeroEmpresa, "10"},
        {"RamoAtividade", int(c.RamoAtividade), 5}, {"UtilizaPDV", c.UtilizaPDV, true},
        {"LocalNegociacao", c.LocalNegociacao, 1}, {"CodPesquisaProduto", c.CodPesquisaProduto, 9},
        {"ControlaValidade", c.ControlaValidade, true}, {"GerarLoteEntrada", c.GerarLoteEntrada, false},
        {"NumeroSerieCertificado", c.NumeroSerieCertificado, "ABC123"}, {"TipoAmbiente", c.TipoAmbiente, 2},
        {"TipoDanfe", c.TipoDanfe, 1}, {"ProxyHost", c.ProxyHost, "proxy"}, {"ProxyUsuario", c.ProxyUsuario, "u"},
        {"ProxyPorta", c.ProxyPorta, 3128}, {"FormaEmissao", c.FormaEmissao, 1},
        {"TipoProcessamento", c.TipoProcessamento, 1}, {"ObservacaoPadrao", c.ObservacaoPadrao, "OBS"},
        {"TipoImportacaoDesconto", c.TipoImportacaoDesconto, 1},
        {"EnviarEmailNFe (only 'S' is true)", c.EnviarEmailNFe, false},
        {"TipoCodigoProduto", c.TipoCodigoProduto, 1}, {"ProcessarEstoqueNFe", c.ProcessarEstoqueNFe, true},
        {"DiasPrazo", c.DiasPrazo, 15}, {"TipoNomeSacado", int(c.TipoNomeSacado), 1},
        {"InstrucaoBoleto", c.InstrucaoBoleto, "PAGUE"}, {"TipoDescontoMaximo", int(c.TipoDescontoMaximo), 1},
        {"PerDescontoMaximo (4 decimals)", c.PerDescontoMaximo.toString(4), "12.3456"},
        {"RatearDescontoOrcamento", c.RatearDescontoOrcamento, true},
        {"ExibirInicializacaoOrcamento (null)", c.ExibirInicializacaoOrcamento, false},
        {"TipoRemarcacaoPreco", c.TipoRemarcacaoPreco, 1}, {"CodTabelaPreco", c.CodTabelaPreco, 4},
        {"TipoRemarcacaoProdutoComposto", c.TipoRemarcacaoProdutoComposto, 1},
        {"PerDF", c.PerDF.toString(2), "1.50"}, {"PerDV", c.PerDV.toString(2), "2.25"},
        {"FormatoPreco", c.FormatoPreco, ",0.000"}, {"TipoTributacao", c.TipoTributacao, 1},
        {"PerContribuicaoSocial", c.PerContribuicaoSocial.toString(2), "9.00"},
        {"PerSimples", c.PerSimples.toString(2), "4.00"}, {"PerPis", c.PerPis.toString(2), "0.65"},
        {"PerCofins", c.PerCofins.toString(2), "3.00"}, {"PerIrpj", c.PerIrpj.toString(2), "15.00"},
        {"TaxaJuros", c.TaxaJuros.toString(2), "2.50"}, {"PerJuro", c.PerJuro.toString(2), "1.00"},
        {"PerMulta", c.PerMulta.toString(2), "2.00"},
        {"PerDescontoMaximoTitulo", c.PerDescontoMaximoTitulo.toString(2), "10.00"},
        {"CodContaCaixaPadrao", c.CodContaCaixaPadrao, 5}, {"CodContaBancoPadrao", c.CodContaBancoPadrao, 6},
        {"TipoEstornoFinanceiro", c.TipoEstornoFinanceiro, 1},
        {"TipoImpressaoDocPrazo", int(c.TipoImpressaoDocPrazo), 2}, {"DiasVencimentoPP", c.DiasVencimentoPP, 28},
        {"DiasCarenciaBloqueio", c.DiasCarenciaBloqueio, 3},
    };
    // Comparing the text forms avoids differences of type between the two sides, such as a QString
    // against a literal. The member's name is printed on failure because the loop has a single
    // assertion.
    for (const Caso& k : casos)
        EXPECT_EQ(k.obtido.toString(), k.esperado.toString()) << k.campo;
}

TEST_P(settings_Store, PublicacaoUsaOsValoresGravadosDaEmpresaCorrente)
{
    criarEmpresa(2, "LOJA DOIS");
    exec("UPDATE EMPRESA SET RAMO_ATIVIDADE = 4 WHERE COD_EMPRESA = 1");
    exec("UPDATE EMPRESA_CONFIGURACAO SET TIPO_NOTA = 3 WHERE COD_EMPRESA = 1");
    // The store has company 2 open with an unsaved TIPO_NOTA of 9, yet publishing must give
    // company 1 and its stored 3. The singleton therefore follows the current company's rows in
    // the database, not the datasets being edited.
    store().ListarInformacoesEmpresa(2);
    editar(store().clntdtstConfiguracao, "TIPO_NOTA", 9);
    store().AtualizarConfiguracaoGlobal();
    const TConfiguracao& c = TConfiguracao::GetInstance();
    EXPECT_EQ(c.CodEmpresa, 1);
    EXPECT_EQ(c.NomeFantasia, "LOJA UM");
    EXPECT_EQ(c.TipoNota, 3);
    EXPECT_FALSE(c.OficinaMecanica);
    EXPECT_EQ(int(c.RamoAtividade), 4);
}

TEST_P(settings_Store, EmpresaSemConfiguracaoNaoZeraAEmpresaCorrente)
{
    // Without a configuration row, the members that come from it publish as zero, while those of
    // the company row, its code included, must still be filled.
    exec("DELETE FROM EMPRESA_CONFIGURACAO WHERE COD_EMPRESA = 1");
    exec("UPDATE EMPRESA SET MATRIZ = 'N' WHERE COD_EMPRESA = 1");
    store().AtualizarConfiguracaoGlobal();
    const TConfiguracao& c = TConfiguracao::GetInstance();
    EXPECT_EQ(c.CodEmpresa, 1);
    EXPECT_EQ(c.RazaoSocial, "LOJA UM LTDA");
    EXPECT_EQ(c.MatrizEmpresa, "N");
    EXPECT_EQ(c.TipoNota, 0);
    EXPECT_EQ(c.DiasPrazo, 0);
    EXPECT_EQ(c.PerMulta, Currency(0));
}

TEST_P(settings_Store, PublicacaoDaEstacao)
{
    // Creating the store first means that the values checked below can come only from the fresh
    // read made by AtualizarConfiguracaoLocal, not from the initial loading.
    store();
    QFile f(AjusteLocal::GetAjusteLocal());
    QDir().mkpath(AjusteLocal::GetDiretorioVistro());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // There is no speed line, so the 9600 expected below is the default for a missing name.
    f.write("IMP_TERM_PORTA=COM4\r\nIMP_TERM_MARCA=2\r\nIMP_TERM_QTDE_COLUNAS=40\r\nIMP_ETI_PORTA=USB\r\n"
            "IMP_ETI_MODELO=3\r\nIMP_ETI_DPI=1\r\nIMP_ETI_IMPRESSORA=fila\r\nIMP_ETI_NOME_IMPRESSORA=Zebra\r\n");
    // Closing flushes the buffered bytes; without it the store could read an empty or partial
    // file.
    f.close();
    store().AtualizarConfiguracaoLocal();
    const TConfiguracao& c = TConfiguracao::GetInstance();
    EXPECT_EQ(int(c.MarcaTermica), 2);
    EXPECT_EQ(c.PortaTermica, "COM4");
    EXPECT_EQ(c.VelocidadeTermica, 9600);
    EXPECT_EQ(c.ColunasTermica, 40);
    EXPECT_EQ(c.PortaEtiqueta, "USB");
    // The record field shares its name with the singleton's accessor of the record.
    EXPECT_EQ(static_cast<const RImpressoraEtiqueta&>(c).ImpressoraEtiqueta, "fila");
    EXPECT_EQ(c.NomeImpressoraEtiqueta, "Zebra");
    EXPECT_EQ(c.ModeloEtiqueta, 3);
    EXPECT_EQ(c.DpiEtiqueta, 1);
}

TEST_P(settings_Store, ArquivoDaEstacaoDanificadoNaoImpedeAsConfiguracoes)
{
    QDir().mkpath(AjusteLocal::GetDiretorioVistro());
    QFile f(AjusteLocal::GetAjusteLocal());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The brand is an integer field, so this text makes the read fail.
    f.write("IMP_TERM_MARCA=Bematech\r\n");
    f.close();
    // A store of its own is loaded after the damaged file is in place. The failure must end as one
    // error message, with the company open and the station row holding defaults.
    TdtmdlAjustes s(nullptr, &m_db->conexao());
    s.ListarInformacoes();
    EXPECT_EQ(s.CodEmpresaAtual(), 1);
    ASSERT_EQ(m_dialogos->messages().size(), 1u);
    EXPECT_EQ(m_dialogos->messages()[0].tipo, Util::mtError);
    EXPECT_EQ(s.clntdtstConfiguracaoLocal.FieldByName("IMP_TERM_VELOCIDADE")->AsInteger(), 9600);
    // The defaults shown in the dataset must not be written over the damaged file during loading.
    EXPECT_EQ(arquivoLocal(), QByteArray("IMP_TERM_MARCA=Bematech\r\n"));
}

TEST_P(settings_Store, CatalogoDePermissoesDoPdv)
{
    // Code 2 belongs to the catalogue but has outdated texts, and code 40 is outside it. Both are
    // permitted, so the test can tell whether a permission survives the update.
    exec("INSERT INTO PERMISSAO_PDV (COD_PERMISSAO_PDV, COD_EMPRESA, FORMULARIO, ACAO, DESCRICAO, PERMITIDO) "
         "VALUES (2, 1, 'velho', 'velho', 'velho', 'S'), (40, 1, 'frmOutro', 'actnOutra', 'Outra', 'S')");
    store();
    // The 30 rows are the 29 catalogue entries, code 2 among them, plus the foreign code 40. New
    // entries start as not permitted, which leaves 28 with "N" once codes 2 and 40 are set aside.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM PERMISSAO_PDV WHERE COD_EMPRESA = 1").toInt(), 30);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM PERMISSAO_PDV WHERE COD_EMPRESA = 1 AND PERMITIDO = 'N'").toInt(), 28);
    // The text is refreshed from the catalogue while the permission already granted stays.
    EXPECT_EQ(valor("SELECT DESCRICAO || '|' || PERMITIDO FROM PERMISSAO_PDV WHERE COD_PERMISSAO_PDV = 2").toString(),
              "Cancelar Venda|S");
    EXPECT_EQ(valor("SELECT DESCRICAO FROM PERMISSAO_PDV WHERE COD_PERMISSAO_PDV = 13").toString(),
              QString::fromUtf8("Fuções Administrativas TEF"));
    EXPECT_EQ(valor("SELECT ACAO FROM PERMISSAO_PDV WHERE COD_PERMISSAO_PDV = 40").toString(), "actnOutra");
    EXPECT_FALSE(store().ContemAlteracoes()) << "the catalogue is applied at once";

    // A company row that is not there (code 0) gets nothing.
    TdtmdlAjustes outro(nullptr, &m_db->conexao());
    outro.AtualizarPermissaoPDV();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM PERMISSAO_PDV").toInt(), 30);
}

TEST_P(settings_Store, SemAlteracoesNaoPerguntaEGravaAEstacao)
{
    store().ListarInformacoes();
    // Loading may have left a file behind, so it is removed to make sure that the one found
    // afterwards was written by SalvarAlteracoes.
    QFile::remove(AjusteLocal::GetAjusteLocal());
    store().SalvarAlteracoes();
    // Nothing is pending, so no question may be asked and no answer is queued.
    EXPECT_TRUE(m_dialogos->messages().empty());
    EXPECT_FALSE(arquivoLocal().isEmpty());
}

TEST_P(settings_Store, RespostaNaoMantemAsEdicoesEGravaAEstacao)
{
    store().ListarInformacoes();
    editar(store().clntdtstEmpresa, "DES_FANTASIA", "NOVO NOME");
    editar(store().clntdtstConfiguracaoLocal, "IMP_TERM_PORTA", "COM7");
    // The answer has to be waiting before SalvarAlteracoes asks. Answering no leaves the database
    // as it was and the edits pending, so a later save can still apply them.
    m_dialogos->QueueMessageResult(Util::mrNo);
    store().SalvarAlteracoes();
    ASSERT_EQ(m_dialogos->messages().size(), 1u);
    EXPECT_EQ(m_dialogos->messages()[0].texto, QString::fromUtf8("Deseja salvar as alterações aplicadas?"));
    EXPECT_EQ(valor("SELECT DES_FANTASIA FROM EMPRESA WHERE COD_EMPRESA = 1").toString(), "LOJA UM");
    EXPECT_TRUE(store().ContemAlteracoes());
    // The station file lies outside the question: the new port is written even though the answer
    // was no.
    EXPECT_TRUE(arquivoLocal().contains("IMP_TERM_PORTA=COM7\r\n"));
}

TEST_P(settings_Store, GravacaoNaOrdemFixaEmUmaTransacao)
{
    store().ListarInformacoes();
    QStringList tabelas;
    // The hook notes which dataset issues each statement, and the statements still reach the
    // database, as the checks at the end show. It keeps a reference to the local list, so no save
    // may run through these providers after the test returns.
    for (TClientDataSet* ds : store().OrdemGravacao())
        ds->Provider()->OnExecuteSQL = [&tabelas, ds](TUpdateKind, const QString&, const QVariantList&) {
            tabelas << ds->Name();
        };
    TdtmdlAjustes& s = store();
    // The edits are made in another order than the one expected, starting with the logo, which
    // must be saved last. This shows that the save order comes from the store and not from the
    // order of editing.
    editar(s.clntdtstLogo, "LOGO", QByteArray("PNG"));
    editar(s.clntdtstEmpresa, "DES_FANTASIA", "NOVO NOME");
    s.clntdtstSerieNfe.Append();
    s.clntdtstSerieNfe.Post();
    s.clntdtstParamPessFisica.Append();
    s.clntdtstParamPessFisica.FieldByName("CLASSE")->SetAsString("A");
    s.clntdtstParamPessFisica.Post();
    editar(s.clntdtstConfiguracao, "TIPO_NOTA", 2);
    s.clntdtstEmail.Append();
    s.clntdtstEmail.FieldByName("DESCRICAO")->SetAsString("Vendas");
    s.clntdtstEmail.FieldByName("DES_EMAIL")->SetAsString("vendas@loja.com.br");
    s.clntdtstEmail.FieldByName("DES_SMTP")->SetAsString("smtp.loja.com.br");
    s.clntdtstEmail.Post();
    m_dialogos->QueueMessageResult(Util::mrYes);
    s.SalvarAlteracoes();
    // A dataset may run several statements. Dropping repeats keeps each first appearance, so the
    // list shows when each dataset began to write.
    tabelas.removeDuplicates();
    EXPECT_EQ(tabelas, QStringList({"clntdtstEmpresa", "clntdtstConfiguracao", "clntdtstEmail",
                                    "clntdtstParamPessFisica", "clntdtstSerieNfe", "clntdtstLogo"}));
    EXPECT_FALSE(s.ContemAlteracoes());
    // The test sets only CLASSE, so the type 0 in the stored row comes from the store's handling
    // of that dataset.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM EMPRESA_CREDITO WHERE COD_EMPRESA = 1 AND TIPO = 0").toInt(), 1);
    EXPECT_EQ(valor("SELECT DES_FANTASIA FROM EMPRESA WHERE COD_EMPRESA = 1").toString(), "NOVO NOME");
}

TEST_P(settings_Store, FalhaDeUmConjuntoDesfazTodosEGuardaAsEdicoes)
{
    store().ListarInformacoes();
    TdtmdlAjustes& s = store();
    editar(s.clntdtstEmpresa, "DES_FANTASIA", "NOVO NOME");
    editar(s.clntdtstConfiguracao, "TIPO_NOTA", 2);
    // A series that another station took meanwhile: the last dataset of the order fails.
    s.clntdtstSerieNfe.Append();
    // The key is already assigned on Append, which lets the test put a row with the same key into
    // the table before the save and so force a collision.
    const int serie = s.clntdtstSerieNfe.FieldByName("COD_SERIE_NF")->AsInteger();
    s.clntdtstSerieNfe.Post();
    exec("INSERT INTO SERIE_NF (COD_SERIE_NF, COD_EMPRESA, SERIE) VALUES (:C, 1, 9)", {{"C", serie}});
    m_dialogos->QueueMessageResult(Util::mrYes);
    // The failure must reach the caller as an exception, in addition to the message shown to the
    // user.
    EXPECT_THROW(s.SalvarAlteracoes(), EDatabaseError);
    // The company and the configuration are applied before the series, so finding their old values
    // shows that the whole transaction was rolled back.
    EXPECT_EQ(valor("SELECT DES_FANTASIA FROM EMPRESA WHERE COD_EMPRESA = 1").toString(), "LOJA UM");
    EXPECT_EQ(valor("SELECT TIPO_NOTA FROM EMPRESA_CONFIGURACAO WHERE COD_EMPRESA = 1").toInt(), 0);
    // The change records must survive the failed save. If they were cleared as each dataset was
    // applied, the edits would be lost although the database never kept them.
    EXPECT_TRUE(DataSetModifeied(s.clntdtstEmpresa));
    EXPECT_TRUE(DataSetModifeied(s.clntdtstConfiguracao));
    // One message is the confirmation and at least one more reports the error.
    EXPECT_GE(m_dialogos->messages().size(), 2u) << "the failure was reported";
    EXPECT_FALSE(arquivoLocal().isEmpty()) << "the station file is written anyway";

    // Once the clash is gone the same edits save.
    exec("DELETE FROM SERIE_NF WHERE COD_SERIE_NF = :C", {{"C", serie}});
    // The first answer was used up by the failed attempt, so the retry needs another one.
    m_dialogos->QueueMessageResult(Util::mrYes);
    s.SalvarAlteracoes();
    EXPECT_EQ(valor("SELECT DES_FANTASIA FROM EMPRESA WHERE COD_EMPRESA = 1").toString(), "NOVO NOME");
    // Series 2 is the number proposed for a company without any series. Finding it under the same
    // key shows that the pending row was saved, not the clashing row with series 9.
    EXPECT_EQ(valor("SELECT SERIE FROM SERIE_NF WHERE COD_SERIE_NF = :C", {{"C", serie}}).toInt(), 2);
}

TEST_P(settings_Store, ReabrirDescartaEdicoes)
{
    editar(store().clntdtstEmpresa, "DES_FANTASIA", "NOVO NOME");
    EXPECT_TRUE(store().ContemAlteracoes());
    // Loading the company again drops the pending edit without asking, so callers that want to
    // keep changes must save before reopening.
    store().ListarInformacoesEmpresa(1);
    EXPECT_FALSE(store().ContemAlteracoes());
    EXPECT_EQ(store().clntdtstEmpresa.FieldByName("DES_FANTASIA")->AsString(), "LOJA UM");
}

TEST_P(settings_Store, SoAbreEmpresasDoFuncionario)
{
    criarEmpresa(2, "LOJA DOIS");
    // Company 3 gets only its own row, with nothing that links it to the employee. That is why the
    // company dataset holds 2 records although the table has 3.
    exec("INSERT INTO EMPRESA (COD_EMPRESA, DES_RAZAO, DES_FANTASIA, DES_CNPJ) VALUES (3, 'X', 'X', '1')");
    store().ListarInformacoesEmpresa(2);
    EXPECT_EQ(store().CodEmpresaAtual(), 2);
    EXPECT_EQ(store().clntdtstEmpresa.RecordCount(), 2);
    EXPECT_THROW(store().ListarInformacoesEmpresa(3), EVistroError);
    EXPECT_EQ(store().CodEmpresaAtual(), 2) << "a refused company leaves the open one as it was";
    // The detail datasets must stay on company 2 as well; a refusal after some of them had been
    // reopened would mix the rows of two companies.
    EXPECT_EQ(getInt(store().clntdtstConfiguracao, "COD_EMPRESA"), 2);
}

TEST_P(settings_Store, SenhasCifradasNoBancoELidasDeVolta)
{
    // A password stored before encryption still reads and is encrypted with the next save.
    exec("UPDATE EMPRESA SET NFE_PROXY_SENHA = 'antiga' WHERE COD_EMPRESA = 1");
    exec("INSERT INTO EMPRESA_EMAIL (COD_EMPRESA_EMAIL, COD_EMPRESA, DESCRICAO, DES_EMAIL, DES_SENHA, DES_SMTP, "
         "PORTA, AUTENTICACAO) VALUES (1, 1, 'A', 'a@loja.com.br', 'plana', 'smtp.loja.com.br', 587, 3)");
    TdtmdlAjustes& s = store();
    // Publishing before any save shows that a plain stored password is accepted as it is.
    s.AtualizarConfiguracaoGlobal();
    EXPECT_EQ(TConfiguracao::GetInstance().ProxySenha, "antiga");

    // Only the certificate password is edited. The proxy password sits in the same row and the
    // e-mail password in a dataset the test never touches, yet all three must be encrypted after
    // the save.
    editar(s.clntdtstEmpresa, "NFE_CERT_SENHA", QString::fromUtf8("certificação"));
    m_dialogos->QueueMessageResult(Util::mrYes);
    s.SalvarAlteracoes();
    const QString cert = valor("SELECT NFE_CERT_SENHA FROM EMPRESA WHERE COD_EMPRESA = 1").toString();
    const QString proxy = valor("SELECT NFE_PROXY_SENHA FROM EMPRESA WHERE COD_EMPRESA = 1").toString();
    const QString email = valor("SELECT DES_SENHA FROM EMPRESA_EMAIL WHERE COD_EMPRESA_EMAIL = 1").toString();
    // Checking the encrypted form alone would not show that the old text is gone, so the stored
    // values are also searched for the plain passwords.
    for (const QString& armazenada : {cert, proxy, email}) {
        EXPECT_TRUE(Segredo::Cifrado(armazenada)) << armazenada.toStdString();
        EXPECT_FALSE(armazenada.contains("antiga") || armazenada.contains("plana"));
    }
    // The accented letters check that the text's encoding survives encryption and decryption.
    EXPECT_EQ(Segredo::Decifrar(cert), QString::fromUtf8("certificação"));
    EXPECT_EQ(Segredo::Decifrar(email), "plana");
    // Published again after the save, now from encrypted columns: the singleton must hold the
    // readable passwords, the same as before for the proxy.
    s.AtualizarConfiguracaoGlobal();
    EXPECT_EQ(TConfiguracao::GetInstance().SenhaCertificado, QString::fromUtf8("certificação"));
    EXPECT_EQ(TConfiguracao::GetInstance().ProxySenha, "antiga");

    // The typed length of the editor still holds.
    s.clntdtstEmpresa.Edit();
    // The limit applies to what is typed, not to the longer encrypted text in the column.
    // Thirty-one characters must be refused on assignment, before any Post.
    EXPECT_THROW(s.clntdtstEmpresa.FieldByName("NFE_CERT_SENHA")->SetAsString(QString(31, 'x')), EVistroError);
    s.clntdtstEmpresa.Cancel();
}

} // namespace

// Supplies the parameters the TEST_P bodies above need in order to run.
VISTRO_BANCOS(settings_Store);
