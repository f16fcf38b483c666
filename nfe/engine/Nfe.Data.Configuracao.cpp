// The engine's component set-up from the issuer's row: certificate, emission form,
// environment, state, proxy and folders.
#include "nfe/engine/Nfe.Data.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/util/Dbutil.h"
#include "host/util/Folders.h"
#include "host/util/Segredo.h"
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// The standard's codes; a stored value outside them is a settings fault, never guessed.
int codigoConfigurado(TDataSet& aEmitente, const char* aCampo, std::initializer_list<int> aValidos, int aPadrao,
                      const char* aDescricao)
{
    TField* f = aEmitente.FindField(aCampo);
    if (aEmitente.IsEmpty() || !f || f->IsNull())
        return aPadrao;
    const int codigo = f->AsInteger();
    for (int v : aValidos)
        if (v == codigo)
            return codigo;
    throw EVistroError(QString("%1 da NF-e inválido(a) nas configurações da empresa: %2.")
                           .arg(QString::fromUtf8(aDescricao)).arg(codigo));
}

} // namespace

DbSession& TdtmdlNFe::sessaoDe(TdtmdlConexao& aConexao) { return aConexao.adcnctnConexao(); }

void TdtmdlNFe::prepararConfiguracao()
{
    adqryEmitente.SQL()->SetText(sqlstConsulta.SQL("SQL_EMITENTE"));
    adqryEmitente.Params()->CreateParam("COD_EMPRESA");

    // The component's files folder: "NFe" in the application's own folder of the user's
    // application data; its document and voiding files go there until a build names the XML folder.
    NFeComponentSettings& c = ACBrNFe.configuracoes();
    const QString pasta = QDir(Util::RetornaPastaDadosAplicativos() + Util::RetornaNomeAplicativo()).filePath("NFe") + '/';
    c.pastaXml = pasta;
    c.pastaInutilizacao = pasta;
    c.versaoLayout = kNFeVersao;
}

void TdtmdlNFe::CriarDiretorios()
{
    // Created with their parents, so a missing "NF-e" folder never fails the build.
    Util::RetornaPastaAplicativo("NF-e/PDF/");
    Util::RetornaPastaAplicativo("NF-e/XML/");
}

void TdtmdlNFe::ConsultarEmitente()
{
    CriarDiretorios();
    int empresa = 0;
    if (clntdtstCadastro.Active() && !clntdtstCadastro.IsEmpty())
        empresa = Dbutil::getInt(clntdtstCadastro, "COD_EMPRESA");
    if (empresa == 0)
        empresa = TConfiguracao::GetInstance().CodEmpresa;
    adqryEmitente.Close();
    adqryEmitente.Params()->ParamByName("COD_EMPRESA")->SetAsInteger(empresa);
    adqryEmitente.Open();

    const QString logo = Util::RetornaArquivoAplicativo("NF-e/logoMarca.bmp");
    if (QFile::exists(logo) && !QFile::remove(logo))
        throw EVistroError(QString("Não foi possível substituir o logotipo \"%1\".").arg(logo));
    TField* campo = adqryEmitente.IsEmpty() ? nullptr : adqryEmitente.FindField("LOGO");
    if (!campo || campo->IsNull())
        return;
    const QByteArray imagem = campo->AsBytes();
    QSaveFile arquivo(logo);
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(imagem) != imagem.size() || !arquivo.commit())
        throw EVistroError(QString("Não foi possível gravar o logotipo \"%1\".").arg(logo));
}

void TdtmdlNFe::LerConfiguracao()
{
    CriarDiretorios();
    ConsultarEmitente();
    NFeComponentSettings& c = ACBrNFe.configuracoes();
    TDataSet& e = adqryEmitente;
    // Stored passwords may be encrypted; they go to the component only, never to a text.
    c.senhaCertificado = Segredo::Decifrar(Dbutil::getString(e, "NFE_CERT_SENHA"));
    c.numeroSerieCertificado = Dbutil::getString(e, "NFE_CERT_NUMERO").trimmed();
    c.tpEmis = codigoConfigurado(e, "NFE_TIP_FORMA_EMIS", {1, 2, 3, 4, 5, 6, 7, 9}, 1, "Forma de emissão");
    c.pastaXml = Util::RetornaPastaAplicativo("NF-e/XML/");
    // Without a setting the component talks to homologation, never to production.
    c.tpAmb = codigoConfigurado(e, "NFE_TIP_AMB", {1, 2}, 2, "Ambiente");
    c.uf = Dbutil::getString(e, "UF").trimmed().toUpper();
    c.proxyHost = Dbutil::getString(e, "NFE_PROXY_HOST").trimmed();
    c.proxyPorta = Dbutil::getInt(e, "NFE_PROXY_PORTA");
    c.proxyUsuario = Dbutil::getString(e, "NFE_PROXY_USUARIO");
    c.proxySenha = Segredo::Decifrar(Dbutil::getString(e, "NFE_PROXY_SENHA"));
    c.versaoLayout = kNFeVersao;
}
