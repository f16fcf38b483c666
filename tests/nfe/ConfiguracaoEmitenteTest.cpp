#include "MotorFiscalFixture.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "host/util/Folders.h"
#include "host/util/Segredo.h"
#include <QDir>
#include <QFile>

namespace {

QByteArray lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Every SEFAZ setting of the issuer row reaches the component, from the movement's company or
// the current one, and the folders and the logo file follow the row.
TEST_P(MotorFiscalTeste, LerConfiguracaoCopiaOEmitenteParaOComponente)
{
    empresa(1, "11222333000181");
    banco.exec("UPDATE EMPRESA SET NFE_CERT_NUMERO = ' 0A1B2C ', NFE_CERT_SENHA = :CS, NFE_TIP_AMB = 1,"
               " NFE_TIP_FORMA_EMIS = 5, NFE_PROXY_HOST = 'proxy.loja', NFE_PROXY_PORTA = 3128,"
               " NFE_PROXY_USUARIO = 'loja', NFE_PROXY_SENHA = 'plano', LOGO = :L WHERE COD_EMPRESA = 1",
               {{"CS", Segredo::Cifrar("cért-senha")}, {"L", QByteArray("BM\x01\x02", 4)}});
    empresa(2, "99888777000166");
    banco.exec("UPDATE EMPRESA SET NFE_CERT_NUMERO = 'FF', NFE_TIP_AMB = 2, NFE_TIP_FORMA_EMIS = 1,"
               " COD_CIDADE = 2 WHERE COD_EMPRESA = 2");
    empresa(3, "33444555000199", QVariant()); // no city: no issuer row at all

    struct Caso {
        const char* nome;
        int empresaMovimento;  // -1: no NF-e open
        int empresaAtual;
        const char* uf;
        const char* serie;
        const char* senha;
        int amb, emis;
        const char* proxy;
        const char* senhaProxy;
        bool logo;
    };
    const Caso casos[] = {
        {"empresa do movimento", 1, 2, "SP", "0A1B2C", "cért-senha", 1, 5, "proxy.loja", "plano", true},
        {"movimento sem empresa usa a atual", 0, 2, "RJ", "FF", "", 2, 1, "", "", false},
        {"sem NF-e aberta usa a atual", -1, 1, "SP", "0A1B2C", "cért-senha", 1, 5, "proxy.loja", "plano", true},
        {"empresa sem cidade", 3, 1, "", "", "", 2, 1, "", "", false},
    };
    const QString logo = pasta.aplicativo("NF-e/logoMarca.bmp");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TConfiguracao::GetInstance().CodEmpresa = c.empresaAtual;
        if (c.empresaMovimento >= 0) {
            const int cod = banco.novaNfe(0);
            banco.exec("UPDATE MOVIMENTO SET COD_EMPRESA = :E WHERE COD_MOVIMENTO = :M",
                       {{"E", c.empresaMovimento}, {"M", cod}});
            engine.PesquisarMovimento(cod, 0);
        } else {
            engine.clntdtstCadastro.Close();
        }
        // A stale logo is always replaced by the company's, or removed.
        QDir().mkpath(pasta.aplicativo("NF-e"));
        QFile antigo(logo);
        ASSERT_TRUE(antigo.open(QIODevice::WriteOnly));
        antigo.write("antigo");
        antigo.close();

        engine.LerConfiguracao();
        const NFeComponentSettings& s = engine.ACBrNFe.configuracoes();
        EXPECT_EQ(s.uf, c.uf);
        EXPECT_EQ(s.numeroSerieCertificado, c.serie);
        EXPECT_EQ(s.senhaCertificado, QString::fromUtf8(c.senha));
        EXPECT_EQ(s.tpAmb, c.amb);
        EXPECT_EQ(s.tpEmis, c.emis);
        EXPECT_EQ(s.proxyHost, c.proxy);
        EXPECT_EQ(s.proxyPorta, c.logo ? 3128 : 0);
        EXPECT_EQ(s.proxySenha, c.senhaProxy);
        EXPECT_EQ(s.versaoLayout, kNFeVersao);
        EXPECT_EQ(QDir(s.pastaXml).absolutePath(), QDir(pasta.aplicativo("NF-e/XML")).absolutePath());
        EXPECT_TRUE(QDir(pasta.aplicativo("NF-e/PDF")).exists());
        EXPECT_TRUE(QDir(pasta.aplicativo("NF-e/XML")).exists());
        EXPECT_EQ(QFile::exists(logo), c.logo);
        if (c.logo)
            EXPECT_EQ(lerArquivo(logo), QByteArray("BM\x01\x02", 4));
    }
}

// A missing "NF-e" folder is created with its parents instead of failing every build; the
// component's own files folder lives under the application's data folder.
TEST_P(MotorFiscalTeste, PastasCriadasComOsPaisEArquivosDoComponenteNosDadosDoAplicativo)
{
    empresa(1, "11222333000181");
    banco.exec("UPDATE EMPRESA SET LOGO = :L WHERE COD_EMPRESA = 1", {{"L", QByteArray("BM")}});
    ASSERT_FALSE(QDir(pasta.aplicativo("NF-e")).exists());
    TConfiguracao::GetInstance().CodEmpresa = 1;
    TdtmdlNFe novo(nullptr, &banco.conexao());
    EXPECT_EQ(QDir(novo.ACBrNFe.configuracoes().pastaXml).absolutePath(),
              QDir(pasta.dados(Util::RetornaNomeAplicativo() + "/NFe")).absolutePath());
    novo.LerConfiguracao();
    EXPECT_TRUE(QDir(pasta.aplicativo("NF-e/PDF")).exists());
    EXPECT_EQ(lerArquivo(pasta.aplicativo("NF-e/logoMarca.bmp")), QByteArray("BM"));
}

// A stored code outside the standard's is refused rather than sent; an encrypted password that
// the key does not open is an error that never shows the password.
TEST_P(MotorFiscalTeste, ConfiguracaoInvalidaERecusada)
{
    empresa(1, "11222333000181");
    TConfiguracao::GetInstance().CodEmpresa = 1;
    for (const char* sql : {"UPDATE EMPRESA SET NFE_TIP_AMB = 3, NFE_TIP_FORMA_EMIS = 1",
                            "UPDATE EMPRESA SET NFE_TIP_AMB = 1, NFE_TIP_FORMA_EMIS = 8"}) {
        SCOPED_TRACE(sql);
        banco.exec(sql);
        EXPECT_THROW(engine.LerConfiguracao(), EVistroError);
    }
    const QString cifrada = Segredo::Cifrar("segredo-do-certificado");
    banco.exec("UPDATE EMPRESA SET NFE_TIP_AMB = 2, NFE_TIP_FORMA_EMIS = 1, NFE_CERT_SENHA = :S",
               {{"S", cifrada}});
    Segredo::SetArquivoChave(pasta.dados("outra.key"));
    try {
        engine.LerConfiguracao();
        ADD_FAILURE() << "a senha cifrada com outra chave foi aceita";
    } catch (const EVistroError& e) {
        EXPECT_FALSE(e.message().contains("segredo-do-certificado"));
    }
}

VISTRO_BANCOS(MotorFiscalTeste);
