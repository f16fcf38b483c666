/*
 * Keeps the correction letter of one NF-e movement: sends it to SEFAZ as an event, archives the
 * event XML, prints and exports it, and takes in letters registered elsewhere. ListarCartaCorrecao
 * comes first: it sets the current movement and opens the letter row and the NF-e data that the
 * other steps read. Sending and importing follow the same path: the XML is compressed into a
 * pending group and document, the letter row is edited to point at that group, and both are
 * applied together. Printing and export go the other way, from the row's group code to the stored
 * 7z and an extracted work file. The archive datasets and the NF-e component are shared by these
 * paths, so one operation has to finish before another begins.
 */
#include "nfe/events/Nfe.CartaCorrecao.Data.h"
#include "fiscal/EventoReport.h"
#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "fiscal/TextoSefaz.h"
#include "fiscal/XmlSigner.h"
#include "host/config/Configuracao.h"
#include "host/config/Vistro.Tipos.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/services/DNfe.h"
#include "host/util/Arquivos.h"
#include "host/util/Conversions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "host/util/Folders.h"
#include "host/util/Segredo.h"
#include "host/util/SevenZip.h"
#include "host/util/Validators.h"
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <algorithm>
#include <optional>

namespace {

// Shared by the two failures that carry no status from SEFAZ: an exception during the transmission
// and a reply without an event result.
const QString cPrefixoErroEnvio = QStringLiteral("Ocorreu o seguinte erro ao enviar a carta de correção:\r\n");
// Passed to ListarDocumento when the archive datasets only have to be open for appending, not to
// load a stored group.
constexpr int cDocumentoVazio = -1000;

// Today at midnight, so the DATA of archive rows carries a day and no time.
QDateTime hoje() { return QDateTime(QDate::currentDate(), QTime(0, 0)); }

void informar(const QString& aTexto)
{
    Util::MensagemDlg(aTexto, Util::mtInformation, {Util::mbOK}, 0);
}

// A missing file is fine, and the result of the removal is ignored. ExportarXML still notices a
// file that could not be removed, because its copy then fails.
void removerArquivo(const QString& aArquivo)
{
    if (QFile::exists(aArquivo))
        QFile::remove(aArquivo);
}

} // namespace

const TSQLList& TdtmdlCartaCorrecao::SqlCartaCorrecao()
{
    // Loaded on the first call and kept for the life of the program, so later modules reuse the
    // same statements.
    static const TSQLList lista(QStringLiteral(":/nfe/events/Nfe.CartaCorrecao.Data.sql"));
    return lista;
}

// Without a connection the module uses the one from dtmdlConexao(). The other queries take their
// session from adqryCartaCorrecao, which ties them to one session but also means it must be
// constructed before them; that order comes from the declarations in the class, not from this
// list.
TdtmdlCartaCorrecao::TdtmdlCartaCorrecao(QObject* aOwner, TdtmdlConexao* aConexao)
    : QObject(aOwner),
      sqlstCartaCorrecao(SqlCartaCorrecao()),
      adqryCartaCorrecao((aConexao ? *aConexao : dtmdlConexao()).adcnctnConexao(), "adqryCartaCorrecao"),
      dtstprvdrCartaCorrecao(&adqryCartaCorrecao, "dtstprvdrCartaCorrecao"),
      adqryNFe(adqryCartaCorrecao.Session(), "adqryNFe"),
      adqryGrupoDocumento(adqryCartaCorrecao.Session(), "adqryGrupoDocumento"),
      dtstprvdrGrupoDocumento(&adqryGrupoDocumento, "dtstprvdrGrupoDocumento"),
      adqryDocumento(adqryCartaCorrecao.Session(), "adqryDocumento"),
      dtstprvdrDocumento(&adqryDocumento, "dtstprvdrDocumento"),
      adqryObtemXml(adqryCartaCorrecao.Session(), "adqryObtemXml"),
      m_conexao(aConexao ? *aConexao : dtmdlConexao())
{
    setObjectName(QStringLiteral("dtmdlCartaCorrecao"));
    adqryCartaCorrecao.SQL()->SetText(sqlstCartaCorrecao.SQL("SQL_CARTA_CORRECAO"));
    adqryNFe.SQL()->SetText(sqlstCartaCorrecao.SQL("SQL_NFE"));
    adqryGrupoDocumento.SQL()->SetText(sqlstCartaCorrecao.SQL("SQL_GRUPO_DOCUMENTO"));
    adqryDocumento.SQL()->SetText(sqlstCartaCorrecao.SQL("SQL_DOCUMENTO"));
    adqryObtemXml.SQL()->SetText(sqlstCartaCorrecao.SQL("SQL_OBTEM_XML"));

    dtstprvdrCartaCorrecao.SetTableName("CARTA_CORRECAO_NFE");
    // Updates find the row by its key columns alone, COD_MOVIMENTO and COD_CORRECAO, not by
    // comparing the old value of the other columns.
    dtstprvdrCartaCorrecao.SetUpdateMode(upWhereKeyOnly);
    clntdtstCartaCorrecao.SetProvider(&dtstprvdrCartaCorrecao);
    // ListarCartaCorrecao looks this parameter up by name, so it has to exist before the first
    // listing.
    clntdtstCartaCorrecao.Params()->CreateParam("COD_MOVIMENTO");

    dtstprvdrGrupoDocumento.SetTableName("GPR_DOCUMENTO");
    dtstprvdrGrupoDocumento.SetUpdateMode(upWhereKeyOnly);
    dtstprvdrDocumento.SetTableName("DOCUMENTO");
    dtstprvdrDocumento.SetUpdateMode(upWhereKeyOnly);
    // Nests the documents inside their group, linked by COD_GPR_DOCUMENTO. The first argument
    // becomes the name of the nested field that ListarDocumento looks up, so the two strings must
    // stay equal.
    dtstprvdrGrupoDocumento.AddDetail("adqryDocumento", &dtstprvdrDocumento, "COD_GPR_DOCUMENTO",
                                      "COD_GPR_DOCUMENTO");
    clntdtstGrupoDocumento.SetProvider(&dtstprvdrGrupoDocumento);
    clntdtstGrupoDocumento.Params()->CreateParam("COD_GPR_DOCUMENTO");

    clntdtstCartaCorrecao.AddField(TFieldDef::Of("COD_MOVIMENTO", ftInteger).AsKey().Req());
    // Part of the key, yet it changes with every accepted letter: the row is reused and its
    // sequence moves on, so it tells the last letter registered for the movement.
    clntdtstCartaCorrecao.AddField(TFieldDef::Of("COD_CORRECAO", ftInteger).Label("Sequência").AsKey().Req());
    TFieldDef data = TFieldDef::Of("DATA", ftDateTime).Label("Data");
    data.DisplayFormat = "dd/mm/yy hh:nn";
    clntdtstCartaCorrecao.AddField(data);
    // The field is as wide as the limit checked in ValidarCorrecao, so a text that passes the
    // check also fits the row.
    clntdtstCartaCorrecao.AddField(TFieldDef::Of("DES_CORRECAO", ftString, cTamanhoMaximoCorrecao).Label("Descrição"));
    clntdtstCartaCorrecao.AddField(TFieldDef::Of("COD_GPR_DOCUMENTO", ftInteger));
    clntdtstCartaCorrecao.AddField(TFieldDef::Of("ENVIADO", ftString, 1).Label("Enviado"));

    clntdtstCartaCorrecao.OnNewRecord = [this](TDataSet& d) { clntdtstCartaCorrecaoNewRecord(d); };
    clntdtstGrupoDocumento.OnNewRecord = [this](TDataSet& d) { clntdtstGrupoDocumentoNewRecord(d); };
    clntdtstDocumento.OnNewRecord = [this](TDataSet& d) { clntdtstDocumentoNewRecord(d); };
    // One handler serves the three datasets, since a failed write is reported in the same way for
    // the letter, the group and the document.
    auto reconcile = [this](TClientDataSet& d, const EDatabaseError& e, TUpdateKind k) {
        clntdtstCartaCorrecaoReconcileError(d, e, k);
    };
    clntdtstCartaCorrecao.OnReconcileError = reconcile;
    clntdtstGrupoDocumento.OnReconcileError = reconcile;
    clntdtstDocumento.OnReconcileError = reconcile;

    dtsrcCartaCorrecao.SetDataSet(&clntdtstCartaCorrecao);
    dtsrcMD.SetDataSet(&clntdtstGrupoDocumento);

    opndlgXml.titulo = "Seleciona a carta de correção";
    opndlgXml.filtro = "Carta de Correção|*.xml";
    opndlgXml.extensaoPadrao = "xml";

    DataModuleCreate();
}

TdtmdlCartaCorrecao::~TdtmdlCartaCorrecao() = default;

// ---------------------------------------------------------------------------- handlers

void TdtmdlCartaCorrecao::DataModuleCreate()
{
    // Our event report is built in code; the station's folders come from its settings file.
    AplicarConfiguracaoEstacao(acbrnfNfe.configuracoes());
    // Set after the station's settings so that the layout version is this constant whatever the
    // settings put there.
    acbrnfNfe.configuracoes().versaoLayout = kNFeVersao;
}

// Needs FCodMovimento from ListarCartaCorrecao. Sequence 0 means nothing registered yet: the send
// adds 1, so the first letter goes out as 1. ENVIADO "N" also tells RestaurarCartaAceita that
// there is no accepted text to bring back.
void TdtmdlCartaCorrecao::clntdtstCartaCorrecaoNewRecord(TDataSet& DataSet)
{
    DataSet.FieldByName("COD_MOVIMENTO")->SetAsInteger(FCodMovimento);
    DataSet.FieldByName("COD_CORRECAO")->SetAsInteger(0);
    DataSet.FieldByName("ENVIADO")->SetAsString("N");
}

void TdtmdlCartaCorrecao::clntdtstGrupoDocumentoNewRecord(TDataSet& DataSet)
{
    // The code is drawn when the row is appended, before anything is written, so the document and
    // the letter row can refer to the group while it is still pending.
    DataSet.FieldByName("COD_GPR_DOCUMENTO")->SetAsInteger(m_conexao.GerarCodigo("COD_GPR_DOCUMENTO"));
    DataSet.FieldByName("DATA")->SetAsDateTime(hoje());
}

// Runs while the new group is the current record and copies its code, so the group must be
// appended first. The number is fixed at 1 because a group created here gets a single document.
void TdtmdlCartaCorrecao::clntdtstDocumentoNewRecord(TDataSet& DataSet)
{
    DataSet.FieldByName("COD_GPR_DOCUMENTO")->SetAsInteger(Dbutil::getInt(clntdtstGrupoDocumento, "COD_GPR_DOCUMENTO"));
    DataSet.FieldByName("COD_DOCUMENTO")->SetAsInteger(1);
    DataSet.FieldByName("DATA")->SetAsDateTime(hoje());
}

void TdtmdlCartaCorrecao::clntdtstCartaCorrecaoReconcileError(TClientDataSet&, const EDatabaseError& E, TUpdateKind)
{
    // Only shows the database message; the record and the update are left as they are.
    Util::MensagemDlg(E.message(), Util::mtError, {Util::mbOK}, 0);
}

// ---------------------------------------------------------------------------- texts

QString TdtmdlCartaCorrecao::NormalizarCorrecao(const QString& aTexto)
{
    // Single place for the clean-up of the text, so what is validated, sent and stored has the
    // same form.
    return ::TextoSefaz(aTexto);
}

// Returns the message for the user, or an empty string when the text is acceptable. The length is
// measured after normalising, because that is the text SEFAZ receives; both limits are inclusive,
// so a text of exactly the minimum or maximum length passes.
QString TdtmdlCartaCorrecao::ValidarCorrecao(const QString& aTexto)
{
    const QString t = NormalizarCorrecao(aTexto);
    if (t.isEmpty())
        return "Por favor, informe o texto da correção.";
    if (t.size() < cTamanhoMinimoCorrecao)
        return "O texto de correção deve conter mais de 15 caracteres.";
    if (t.size() > cTamanhoMaximoCorrecao)
        return "O texto de correção deve conter no máximo 1000 caracteres.";
    return {};
}

// Returns 0 for anything but two capitals: "SP" goes on to the lookup, while "sp" and "SPO" stop
// here.
int TdtmdlCartaCorrecao::RetornaOrgaoPorUF(const QString& aUF)
{
    // Only the abbreviation as written in the national table.
    if (aUF.size() != 2 || aUF != aUF.toUpper())
        return 0;
    return Util::RetornaCodigoUF(aUF);
}

QString TdtmdlCartaCorrecao::TratarRejeicao(int aCodigo)
{
    // Built once, on the first call, and then only read.
    static const QMap<int, QString> textos = {
        {108, "Serviço Paralisado Momentaneamente (curto prazo)"},
        {109, "Serviço Paralisado sem Previsão"},
        {203, "Rejeição: Emissor não habilitado para emissão da NF-e"},
        {205, "Rejeição: NF-e está denegada na base de dados da SEFAZ"},
        {213, "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital"},
        {214, "Rejeição: Tamanho da mensagem excedeu o limite estabelecido"},
        {217, "Rejeição: NF-e não consta na base de dados da SEFAZ"},
        {219, "Rejeição: Circulação da NF-e verificada\tWS"},
        {220, "Rejeição: Prazo de Cancelamento superior ao previsto na Legislação"},
        {221, "Rejeição: Confirmado o recebimento da NF-e pelo destinatário"},
        {222, "Rejeição: Protocolo de Autorização de Uso difere do cadastrado"},
        {225, "Rejeição: Falha no Schema XML da NFe"},
        {236, "Rejeição: Chave de Acesso com dígito verificador inválido"},
        {238, "Rejeição: Cabeçalho - Versão do arquivo XML superior a Versão vigente"},
        {239, "Rejeição: Cabeçalho - Versão do arquivo XML não suportada"},
        {240, "Rejeição: Cancelamento/Inutilização - Irregularidade Fiscal do Emitente"},
        {242, "Rejeição: Cabeçalho - Falha no Schema XML"},
        {243, "Rejeição: XML Mal Formado"},
        {250, "Rejeição: UF diverge da UF autorizadora"},
        {252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento"},
        {280, "Rejeição: Certificado Transmissor inválido"},
        {281, "Rejeição: Certificado Transmissor Data Validade"},
        {282, "Rejeição: Certificado Transmissor sem CNPJ"},
        {283, "Rejeição: Certificado Transmissor - erro Cadeia de Certificação"},
        {284, "Rejeição: Certificado Transmissor revogado"},
        {285, "Rejeição: Certificado Transmissor difere ICP-Brasil"},
        {286, "Rejeição: Certificado Transmissor erro no acesso a LCR"},
        {290, "Rejeição: Certificado Assinatura inválido"},
        {291, "Rejeição: Certificado Assinatura Data Validade"},
        {292, "Rejeição: Certificado Assinatura sem CNPJ"},
        {293, "Rejeição: Certificado Assinatura - erro Cadeia de Certificação"},
        {294, "Rejeição: Certificado Assinatura revogado"},
        {295, "Rejeição: Certificado Assinatura difere ICP-Brasil"},
        {296, "Rejeição: Certificado Assinatura erro no acesso a LCR"},
        {297, "Rejeição: Assinatura difere do calculado"},
        {298, "Rejeição: Assinatura difere do padrão do Projeto"},
        {299, "Rejeição: XML da área de cabeçalho com codificação diferente de UTF-8"},
        {402, "Rejeição: XML da área de dados com codificação diferente de UTF-8"},
        {404, "Rejeição: Uso de prefixo de namespace não permitido\tWS"},
        {409, "Rejeição: Campo cUF inexistente no elemento nfeCabecMsg do SOAP Header"},
        {410, "Rejeição: UF informada no campo cUF não é atendida pelo Web Service\tWS"},
        {411, "Rejeição: Campo versaoDados inexistente no elemento nfeCabecMsg do SOAP Header"},
        {420, "Rejeição: Cancelamento para NF-e já cancelada"},
        {489, "Rejeição: CNPJ informado inválido (DV ou zeros)"},
        {490, "Rejeição: CPF informado inválido (DV ou zeros)"},
        {491, "Rejeição: O tpEvento informado inválido"},
        {492, "Rejeição: O verEvento informado inválido"},
        {493, "Rejeição: Evento não atende o Schema XML específico"},
        {494, "Rejeição: Chave de Acesso inexistente"},
        {501, "Rejeição: Pedido de Cancelamento intempestivo (NF-e autorizada a mais de 7 dias)"},
        {502, "Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes"},
        {516, "Rejeição: Falha no schema XML - inexiste a tag raiz esperada para a mensagem"},
        {517, "Rejeição: Falha no schema XML - inexiste atributo versao na tag raiz da mensagem"},
        {545, "Rejeição: Falha no schema XML - versão informada na versaoDados do SOAPHeader diverge da versão da mensagem"},
        {572, "Rejeição: Erro Atributo ID do evento não corresponde a concatenação dos campos (\"ID\" + tpEvento + chNFe + nSeqEvento)"},
        {573, "Rejeição: Duplicidade de Evento"},
        {574, "Rejeição: O autor do evento diverge do emissor da NF-e"},
        {575, "Rejeição: O autor do evento diverge do destinatário da NF-e"},
        {576, "Rejeição: O autor do evento não é um órgão autorizado a gerar o evento"},
        {577, "Rejeição: A data do evento não pode ser menor que a data de emissão da NF-e"},
        {578, "Rejeição: A data do evento não pode ser maior que a data do processamento"},
        {579, "Rejeição: A data do evento não pode ser menor que a data de autorização para NF-e não emitida em contingência"},
        {580, "Rejeição: O evento exige uma NF-e autorizada"},
        {587, "Rejeição: Usar somente o namespace padrão da NF-e"},
        {588, "Rejeição: Não é permitida a presença de caracteres de edição no início/fim da mensagem ou entre as tags da mensagem"},
        {594, "Rejeição: O número de sequencia do evento informado é maior que o permitido"},
        {999, "Rejeição: Erro não catalogado (mensagem)"},
    };
    // A code outside the table gives an empty string, so a caller has to be ready to show its own
    // text.
    return textos.value(aCodigo);
}

// ---------------------------------------------------------------------------- work files

QString TdtmdlCartaCorrecao::GetCartaCorrecaoXML() const
{
    // The name is fixed, so the next letter compressed or extracted overwrites this file; a path
    // handed out is good only until then. There is no separator in the pattern, so the temporary
    // folder has to end with one.
    return QString("%1Cce.xml").arg(Util::RetornaPastaTemporaria());
}

QString TdtmdlCartaCorrecao::GetCartaCorrecao7z() const
{
    return QString("%1Cce.7z").arg(Util::RetornaPastaTemporaria());
}

// Leaves the XML and its 7z side by side in the temporary folder. The line break is added after
// the XML's own bytes, which are otherwise stored as received.
void TdtmdlCartaCorrecao::CompactarCartaCorrecao(const QByteArray& aXml)
{
    const QString xml = GetCartaCorrecaoXML();
    Util::GravarArquivo(xml, aXml + "\n");
    Util::CompactarArquivoTrabalho(xml, GetCartaCorrecao7z());
}

// Expects the 7z to have been written just before, as RetornarCartaCorrecao does.
void TdtmdlCartaCorrecao::DescompactarCartaCorrecao()
{
    Util::DescompactarArquivoTrabalho(GetCartaCorrecao7z(), GetCartaCorrecaoXML());
}

// ---------------------------------------------------------------------------- archive

void TdtmdlCartaCorrecao::ListarDocumento(int aCodigo)
{
    // Reloads the archive datasets, which is also where ArquivarCartaCorrecao leaves its pending
    // rows. Do not call this between archiving and applying, or those rows are put at risk.
    clntdtstGrupoDocumento.Close();
    clntdtstGrupoDocumento.Params()->ParamByName("COD_GPR_DOCUMENTO")->SetAsInteger(aCodigo);
    clntdtstGrupoDocumento.Open();
    // The nested field is available once the group is open, and the link is needed only the first
    // time; afterwards the document dataset follows the current group.
    if (!clntdtstDocumento.DataSetField())
        clntdtstDocumento.SetDataSetField(clntdtstGrupoDocumento.FieldByName("adqryDocumento"));
}

// Names the file after the first event returned by the last send. Without one the name is just
// "-Cce.xml", which is why RegistrarEvento passes a name of its own for letters this component did
// not send.
QString TdtmdlCartaCorrecao::GetNomeArquivo() const
{
    const QList<EventoRetornado>& eventos = acbrnfNfe.eventosRetornados();
    const QString id = eventos.isEmpty() ? QString() : eventos.first().idArquivo();
    return SomenteDigitos(id) + "-Cce.xml";
}

int TdtmdlCartaCorrecao::ArquivarCartaCorrecao(const QByteArray& aXml, const QString& aNome)
{
    // Leaves the new group and its document pending in the archive datasets: the caller applies
    // them with the letter row, so neither is written without the other.
    CompactarCartaCorrecao(aXml);
    const QString arquivo7z = GetCartaCorrecao7z();
    // 0 means no archive was produced. The callers differ: the send still records the letter,
    // which SEFAZ already holds, while RegistrarEvento refuses to go on.
    if (!QFile::exists(arquivo7z))
        return 0;
    int grupo = 0;
    try {
        const QByteArray conteudo = Util::LerArquivo(arquivo7z);
        // The group goes first, because the document's new-record handler reads the code from it.
        clntdtstGrupoDocumento.Append();
        clntdtstDocumento.Append();
        clntdtstDocumento.FieldByName("DES_DOCUMENTO")->SetAsString(aNome.trimmed().isEmpty() ? GetNomeArquivo() : aNome);
        clntdtstDocumento.FieldByName("DOCUMENTO")->SetValue(conteudo);
        // The nested document is posted before its group, while the group record is still being
        // inserted.
        clntdtstDocumento.Post();
        clntdtstGrupoDocumento.Post();
        grupo = Dbutil::getInt(clntdtstGrupoDocumento, "COD_GPR_DOCUMENTO");
    } catch (...) {
        removerArquivo(arquivo7z);
        // Discards the half-built group, so that a later apply cannot write it; the error then
        // goes on to the caller.
        clntdtstGrupoDocumento.CancelUpdates();
        throw;
    }
    removerArquivo(arquivo7z);
    return grupo;
}

// Brings an archived letter back to the work file and returns its path, or an empty string when
// the group has no document. A path does not prove that the extraction worked, so callers also
// test that the file exists.
QString TdtmdlCartaCorrecao::RetornarCartaCorrecao(int aCodigo)
{
    ListarDocumento(aCodigo);
    if (clntdtstDocumento.IsEmpty())
        return {};
    Util::GravarArquivo(GetCartaCorrecao7z(), clntdtstDocumento.FieldByName("DOCUMENTO")->AsBytes());
    DescompactarCartaCorrecao();
    return GetCartaCorrecaoXML();
}

// ---------------------------------------------------------------------------- listing

void TdtmdlCartaCorrecao::ListarCartaCorrecao(int aCodMovimento)
{
    // Kept for the steps that run later without a movement argument: new rows, the request queue,
    // the reading of the NF-e and its key.
    FCodMovimento = aCodMovimento;
    clntdtstCartaCorrecao.Close();
    clntdtstCartaCorrecao.Params()->ParamByName("COD_MOVIMENTO")->SetAsInteger(aCodMovimento);
    clntdtstCartaCorrecao.Open();
    // Supplies the access key, the issuer, the certificate and the proxy, so it must always match
    // the movement of the letter row.
    adqryNFe.Close();
    adqryNFe.Params()->ParamByName("COD_MOVIMENTO")->SetAsInteger(aCodMovimento);
    adqryNFe.Open();
}

void TdtmdlCartaCorrecao::exigirNFe() const
{
    // Catches both a module where nothing was listed yet and a movement without an NF-e, before
    // any field is read.
    if (!adqryNFe.Active() || adqryNFe.IsEmpty())
        throw EVistroError(QString("A NF-e do movimento %1 não foi encontrada.").arg(FCodMovimento));
}

void TdtmdlCartaCorrecao::Configurar()
{
    // The settings come from the listed NF-e and are loaded again for each send, so a module that
    // changes movement does not keep the previous issuer's certificate or environment.
    exigirNFe();
    NFeComponentSettings& c = acbrnfNfe.configuracoes();
    c.numeroSerieCertificado = Dbutil::getString(adqryNFe, "NFE_CERT_NUMERO");
    // The password is stored encrypted and is decrypted only for the component; the proxy password
    // below is handled alike.
    c.senhaCertificado = Segredo::Decifrar(Dbutil::getString(adqryNFe, "NFE_CERT_SENHA"));
    c.tpAmb = NFeComponent::StrToTpAmb(Dbutil::getString(adqryNFe, "NFE_TIP_AMB"));
    c.uf = Dbutil::getString(adqryNFe, "UF");
    // The first two parts are joined without a separator, so the data folder has to end with one.
    const QString pasta = QString("%1%2/NFe").arg(Util::RetornaPastaDadosAplicativos(), Util::RetornaNomeAplicativo());
    c.pastaXml = pasta;
    // Sites behind a proxy could not send a letter otherwise; without proxy settings nothing changes.
    c.proxyHost = Dbutil::getString(adqryNFe, "NFE_PROXY_HOST");
    c.proxyPorta = Dbutil::getInt(adqryNFe, "NFE_PROXY_PORTA");
    c.proxyUsuario = Dbutil::getString(adqryNFe, "NFE_PROXY_USUARIO");
    c.proxySenha = Segredo::Decifrar(Dbutil::getString(adqryNFe, "NFE_PROXY_SENHA"));
}

// ---------------------------------------------------------------------------- sending

bool TdtmdlCartaCorrecao::EnviarCartaCorrecaoNFe()
{
    // Returns true or throws; there is no false result. An exception does not by itself mean that
    // the letter was refused, because the later steps can fail after SEFAZ has registered it.
    if (!clntdtstCartaCorrecao.Active() || clntdtstCartaCorrecao.IsEmpty())
        throw EVistroError("Por favor, informe o texto da correção.");

    std::unique_ptr<Util::TfrmProgresso> progresso = Util::CriarProgresso();
    // Closes the progress window on every exit, exceptions included. Declared after the pointer,
    // so it is destroyed first, while the window still exists.
    struct Finalizar {
        Util::TfrmProgresso& p;
        ~Finalizar() { p.Finalizar(); }
    } finalizar{*progresso};
    progresso->Iniciar();
    progresso->SetOperacao("Enviando Carta de Correção");

    // Ends an edit still open in the grid or dialog, so the text is read from the row and not from
    // a half-finished edit.
    clntdtstCartaCorrecao.CheckBrowseMode();
    // Marks the point of no return: until it is true, a failure means that the stored text may
    // have to be put back.
    bool aceita = false;
    try {
        // Opens the archive before transmitting, so a database problem here stops the send while
        // nothing is registered yet.
        ListarDocumento(cDocumentoVazio);
        Configurar();

        const QString texto = NormalizarCorrecao(Dbutil::getString(clntdtstCartaCorrecao, "DES_CORRECAO"));
        const QString erroTexto = ValidarCorrecao(texto);
        if (!erroTexto.isEmpty())
            throw EVistroError(erroTexto);
        // With 3 on record this letter goes out as 4. The row itself keeps 3 until SEFAZ accepts,
        // so a refused attempt uses up no sequence.
        const int sequencia = Dbutil::getInt(clntdtstCartaCorrecao, "COD_CORRECAO") + 1;
        // SEFAZ takes at most 20 letters per NF-e; the 21st would only come back refused.
        if (sequencia > cMaximoCartas)
            throw EVistroError("Não é permitido o envio de mais de 20 cartas de correção.");
        // Punctuation is dropped before counting, so a formatted key is accepted as long as it has
        // 44 digits.
        const QString chaveNFe = SomenteDigitos(Dbutil::getString(adqryNFe, "CHV_NFE"));
        if (chaveNFe.size() != 44)
            throw EVistroError("A NF-e não possui chave de acesso; a carta de correção só pode ser enviada para uma NF-e autorizada.");
        const QString uf = Dbutil::getString(adqryNFe, "UF");

        // Drawn after the checks above, so a letter stopped by them takes no batch number.
        const qint64 lote = m_conexao.GerarCodigo("LOTE_CARTA_CORRECAO");
        NFeEvento evento;
        evento.chNFe = chaveNFe;
        evento.CNPJCPF = Util::RemoverCaracterSpeciais(Dbutil::getString(adqryNFe, "DES_CNPJ"));
        // Brazil has more than one time zone, so the event time is taken for the issuer's state.
        evento.dhEvento = AgoraNaUF(uf);
        evento.tpEvento = kEventoCartaCorrecao;
        evento.nSeqEvento = sequencia;
        evento.xCorrecao = texto;
        evento.cOrgao = Util::RetornaCodigoUF(uf);
        // The component outlives one send, so an event from an earlier attempt would otherwise go
        // out again with this one.
        acbrnfNfe.eventos().clear();
        acbrnfNfe.eventos().append(evento);

        bool processado = false;
        try {
            processado = acbrnfNfe.EnviarEvento(lote);
        } catch (const std::exception& e) {
            throw EVistroError(cPrefixoErroEnvio + MensagemDe(e));
        }
        // The reply has two levels. This is the refusal of the whole batch, with the batch's own
        // status; the result of the letter itself is checked further down.
        if (!processado) {
            const NFeRetEnvEvento& r = acbrnfNfe.retornoEvento();
            throw EVistroError(QString("Ocorreram erros ao enviar a Carta de Correção:\r\nLote: ") + QString::number(r.idLote)
                               + "\r\n" + "Ambiente: " + NFeComponent::TpAmbToStr(r.tpAmb) + "\r\n" + "Orgao: "
                               + QString::number(r.cOrgao) + "\r\n" + "\r\n" + "Status: " + QString::number(r.cStat)
                               + "\r\n" + "Motivo: " + r.xMotivo);
        }
        if (acbrnfNfe.eventosRetornados().isEmpty())
            throw EVistroError(cPrefixoErroEnvio + "a SEFAZ não devolveu o resultado do evento.");
        const EventoRetornado retornado = acbrnfNfe.eventosRetornados().first();
        // Only 135 counts as registered, the same rule VerificarEvento applies to letters that
        // come from outside.
        if (retornado.retorno.cStat != 135)
            throw EVistroError(QString("Ocorreu o seguinte erro ao enviar a carta de correção:\r\nCódigo:%1\r\nMotivo: %2")
                                   .arg(retornado.retorno.cStat)
                                   .arg(retornado.retorno.xMotivo));
        // From here on the new text is the accepted one, so the handler at the end must not bring
        // back the previous letter.
        aceita = true;

        // SEFAZ holds the new sequence now: it is recorded even when the archive fails, so the
        // next letter does not repeat it; the recovery can fill the archive later.
        QString erroArquivo;
        int grupo = 0;
        try {
            grupo = ArquivarCartaCorrecao(retornado.xml, QString());
            if (grupo == 0)
                erroArquivo = "o arquivo compactado não foi gerado.";
        } catch (const std::exception& e) {
            erroArquivo = MensagemDe(e);
        }
        clntdtstCartaCorrecao.Edit();
        clntdtstCartaCorrecao.FieldByName("COD_CORRECAO")->SetAsInteger(sequencia);
        clntdtstCartaCorrecao.FieldByName("DES_CORRECAO")->SetAsString(texto);
        // A group of 0 records a letter that is registered but not archived. Printing and export
        // then find nothing, and AdicionarXML fills the gap when it is given the event.
        clntdtstCartaCorrecao.FieldByName("COD_GPR_DOCUMENTO")->SetAsInteger(grupo);
        clntdtstCartaCorrecao.FieldByName("ENVIADO")->SetAsString("S");
        clntdtstCartaCorrecao.Post();
        try {
            // With an archive, the group and the row stand or fall together. Without one there is
            // no group to write, and the row is saved alone so the sequence is not lost.
            if (grupo > 0)
                ApplyUpdatesTogether({&clntdtstGrupoDocumento, &clntdtstCartaCorrecao});
            else
                GravarDataset(clntdtstCartaCorrecao);
        } catch (const std::exception& e) {
            // Drops both sets of pending changes so a later apply does not write them by surprise.
            // The message gives the sequence and the protocol because the database holds neither.
            clntdtstGrupoDocumento.CancelUpdates();
            clntdtstCartaCorrecao.CancelUpdates();
            throw EVistroError(QString("A carta de correção foi registrada na SEFAZ (sequência %1, protocolo %2), mas não "
                                       "foi gravada: %3")
                                   .arg(sequencia)
                                   .arg(retornado.retorno.nProt, MensagemDe(e)));
        }
        // Raised only after the row was saved: the caller sees an error, but the letter counts as
        // sent and the next one takes the following sequence.
        if (!erroArquivo.isEmpty())
            throw EVistroError("A carta de correção foi registrada na SEFAZ, mas não foi arquivada: " + erroArquivo);
    } catch (...) {
        if (!aceita)
            RestaurarCartaAceita();
        throw;
    }
    // Printing comes after everything is stored, so an error here reaches the caller with the
    // letter already sent and saved.
    Imprimir();
    return true;
}

void TdtmdlCartaCorrecao::RestaurarCartaAceita()
{
    // A refused letter must not pass for the accepted one: a row that was sent gets back the
    // text of its archived event; a never-sent row keeps the typed text to be sent again.
    try {
        // Example: letter 2 was accepted with text A, the user saves text B and SEFAZ refuses it.
        // The open edit is cancelled, A is read from the archived XML and written over B. The
        // sequence needs no repair, as it changes only after acceptance.
        clntdtstCartaCorrecao.Cancel();
        if (clntdtstCartaCorrecao.IsEmpty() || Dbutil::getString(clntdtstCartaCorrecao, "ENVIADO") != "S")
            return;
        const int grupo = Dbutil::getInt(clntdtstCartaCorrecao, "COD_GPR_DOCUMENTO");
        if (grupo <= 0)
            return;
        const QString caminho = RetornarCartaCorrecao(grupo);
        if (caminho.isEmpty() || !QFile::exists(caminho))
            return;
        const QString aceito = NFeComponent::LerEventoXML(caminho).evento.xCorrecao;
        // An archive without text must not blank the row, and an equal text needs no write.
        if (aceito.isEmpty() || aceito == Dbutil::getString(clntdtstCartaCorrecao, "DES_CORRECAO"))
            return;
        clntdtstCartaCorrecao.Edit();
        clntdtstCartaCorrecao.FieldByName("DES_CORRECAO")->SetAsString(aceito);
        GravarDataset(clntdtstCartaCorrecao);
    } catch (const std::exception&) {
        // The send's own error is what the user must see.
        clntdtstCartaCorrecao.CancelUpdates();
    }
}

void TdtmdlCartaCorrecao::AdicionarRequisicao()
{
    const TSQLFormatado sql = sqlstCartaCorrecao.SQLFormat(
        "SQL_REQUISICAO_CARTA_CORRECAO", {int(srCartaCorrecao), QString(), std::vector<int>{FCodMovimento}});
    // The statement decides whether the movement may be queued, and the number of affected rows is
    // the only answer used: 0 means that no request was made.
    QSqlQuery q = adqryCartaCorrecao.Session().Exec(sql.Sql, sql.Parametros);
    if (q.numRowsAffected() == 0)
        throw EVistroError("A carta de correção não foi colocada na fila: a NF-e não foi encontrada ou já possui "
                           "uma requisição em andamento.");
}

// ---------------------------------------------------------------------------- printing and export

QString TdtmdlCartaCorrecao::Imprimir()
{
    // Works on the current letter row and returns the path of the PDF, or an empty string after
    // telling the user that there is no archived letter.
    const int grupo = clntdtstCartaCorrecao.Active() && !clntdtstCartaCorrecao.IsEmpty()
                          ? Dbutil::getInt(clntdtstCartaCorrecao, "COD_GPR_DOCUMENTO")
                          : 0;
    const QString caminho = grupo > 0 ? RetornarCartaCorrecao(grupo) : QString();
    if (grupo <= 0 || caminho.isEmpty() || !QFile::exists(caminho)) {
        informar("A carta de correção não foi encontrada.");
        return {};
    }
    // The report is built from the archived event, not from the row, so text typed after the last
    // accepted letter does not get printed.
    const NFeProcEvento proc = NFeComponent::LerEventoXML(caminho);
    // The issuer and recipient come from the archived NF-e when it is this event's.
    std::optional<NFe> nfe;
    // The NF-e only enriches the report. When it cannot be read, or its key differs from the
    // event's, nfe stays empty and the letter is still printed.
    try {
        NFe lida = TDNfe(&m_conexao).LerNFeArquivada(FCodMovimento);
        if (lida.chave() == proc.evento.chNFe)
            nfe = std::move(lida);
    } catch (const EVistroError&) {
    }
    EventoReportOptions opcoes;
    // The name joins the key and the sequence padded to two digits, so letter 2 ends in
    // "-02-Cce.pdf". Printing it again reuses the name, while another sequence gets a file of its
    // own.
    opcoes.arquivoPdf = Util::RetornaPastaAplicativo("NF-e/PDF/")
                        + QString("%1-%2-Cce.pdf").arg(proc.evento.chNFe).arg(proc.evento.nSeqEvento, 2, 10, QChar('0'));
    const QString logotipo = Util::RetornaArquivoAplicativo("NF-e/logoMarca.bmp");
    if (QFile::exists(logotipo))
        opcoes.logotipo = logotipo;
    GerarEventoPdf(EventoReportDados::De(proc, nfe), opcoes);
    // The viewer receives a path, so the PDF has to be complete before this call.
    TDNfe::Visualizador()(opcoes.arquivoPdf);
    return opcoes.arquivoPdf;
}

QString TdtmdlCartaCorrecao::Imprimir(int aCodMovimento)
{
    // Changes the module's current movement, which stays selected after printing.
    ListarCartaCorrecao(aCodMovimento);
    return Imprimir();
}

QString TdtmdlCartaCorrecao::ExportarXML()
{
    // Returns the path written, or an empty string when nothing is archived or no folder was
    // chosen. The archive is checked first, so the user is not asked for a folder in vain.
    const int grupo = clntdtstCartaCorrecao.Active() && !clntdtstCartaCorrecao.IsEmpty()
                          ? Dbutil::getInt(clntdtstCartaCorrecao, "COD_GPR_DOCUMENTO")
                          : 0;
    ListarDocumento(grupo);
    if (clntdtstDocumento.IsEmpty())
        return {};
    const QString pasta = Util::SelecionarPasta("Seleciona a pasta de destino");
    if (pasta.trimmed().isEmpty())
        return {};

    TCursorEspera espera;
    // The stored name is a bare file name: nothing in it may lead out of the chosen folder.
    QString nome = QFileInfo(Dbutil::getString(clntdtstDocumento, "DES_DOCUMENTO").replace('\\', '/')).fileName();
    // A stored "C:\temp\carta" has been cut to "carta" and becomes "carta.xml"; a name that ends
    // in a separator is empty by now and becomes "Cce.xml".
    if (nome.isEmpty())
        nome = "Cce.xml";
    if (!nome.contains(".xml", Qt::CaseInsensitive))
        nome += ".xml";
    const QString origem = RetornarCartaCorrecao(grupo);
    if (origem.isEmpty() || !QFile::exists(origem))
        throw EVistroError("O arquivo da carta de correção não pôde ser extraído do arquivo compactado.");
    const QString destino = QDir(pasta).filePath(nome);
    // QFile::copy does not overwrite, so an earlier export with the same name has to go first.
    removerArquivo(destino);
    if (!QFile::copy(origem, destino))
        throw EVistroError(QString("Não foi possível gravar o arquivo \"%1\".").arg(destino));
    informar("Arquivo exportado com sucesso.");
    return destino;
}

// ---------------------------------------------------------------------------- letters sent elsewhere

QString TdtmdlCartaCorrecao::VerificarEvento(const NFeProcEvento& aEvento, bool aArquivo) const
{
    // Returns the reason for refusal, or an empty string when the event belongs to the listed
    // NF-e; adqryNFe must therefore be open on the right movement. aArquivo is true for a file
    // picked by the user and adds the signature check at the end.
    const NFeEvento& e = aEvento.evento;
    const NFeRetEvento& r = aEvento.retEvento;
    if (e.tpEvento != kEventoCartaCorrecao)
        return QString("O evento não é uma carta de correção (tipo %1).").arg(e.tpEvento);
    // Tested apart from other codes to tell a bare event, with no SEFAZ answer attached, from one
    // that SEFAZ refused.
    if (r.cStat == 0)
        return "O arquivo não traz o registro do evento na SEFAZ.";
    if (r.cStat != 135)
        return QString("A SEFAZ não registrou a carta de correção (%1 - %2).").arg(r.cStat).arg(r.xMotivo);
    const QString chaveNFe = SomenteDigitos(Dbutil::getString(adqryNFe, "CHV_NFE"));
    if (chaveNFe.size() != 44)
        return "A NF-e não possui chave de acesso.";
    // The event must carry this NF-e's key, while the answer may leave it out; if the answer has
    // one, it must match too.
    if (e.chNFe != chaveNFe || (!r.chNFe.isEmpty() && r.chNFe != chaveNFe))
        return QString("A carta de correção é de outra NF-e (chave %1).").arg(e.chNFe);
    // A 0 in the answer is treated as not informed and skipped. An answer for sequence 3 attached
    // to event 2 is refused, one with sequence 0 is not.
    if ((r.tpEvento != 0 && r.tpEvento != e.tpEvento) || (r.nSeqEvento != 0 && r.nSeqEvento != e.nSeqEvento))
        return "O registro da SEFAZ não corresponde ao evento.";
    // Only digits are compared, so a CNPJ stored with punctuation equals the plain one in the
    // event.
    if (SomenteDigitos(e.CNPJCPF) != SomenteDigitos(Dbutil::getString(adqryNFe, "DES_CNPJ")))
        return QString("A carta de correção é de outro emitente (CNPJ %1).").arg(e.CNPJCPF);
    if (e.nSeqEvento < 1 || e.nSeqEvento > cMaximoCartas)
        return QString("A sequência do evento é inválida (%1).").arg(e.nSeqEvento);
    if (aArquivo) {
        QString erro;
        // Checks the event's own XML when the reader separated it, and the whole document
        // otherwise.
        if (!VerifyXmlSignature(e.xml.isEmpty() ? aEvento.xml : e.xml, "infEvento", &erro))
            return "A assinatura do evento não confere: " + erro;
    }
    return {};
}

void TdtmdlCartaCorrecao::RegistrarEvento(const NFeProcEvento& aEvento, const QByteArray& aXml)
{
    // Opens the archive for appending. The archive comes before the letter row because the row
    // needs the group code.
    ListarDocumento(cDocumentoVazio);
    const NFeEvento& e = aEvento.evento;
    const int grupo = ArquivarCartaCorrecao(aXml, SomenteDigitos(e.Id()) + "-Cce.xml");
    if (grupo == 0)
        throw EVistroError("Erro ao arquivar a carta de correção: o arquivo compactado não foi gerado.");
    try {
        // A movement keeps one row: a first letter inserts it, a later one replaces its contents.
        if (clntdtstCartaCorrecao.IsEmpty())
            clntdtstCartaCorrecao.Append();
        else
            clntdtstCartaCorrecao.Edit();
        // The row takes what SEFAZ accepted, so the next letter follows this sequence.
        clntdtstCartaCorrecao.FieldByName("COD_MOVIMENTO")->SetAsInteger(FCodMovimento);
        clntdtstCartaCorrecao.FieldByName("COD_CORRECAO")->SetAsInteger(e.nSeqEvento);
        clntdtstCartaCorrecao.FieldByName("DES_CORRECAO")->SetAsString(e.xCorrecao);
        // The event time carries its own offset, while the row holds local time.
        clntdtstCartaCorrecao.FieldByName("DATA")->SetAsDateTime(e.dhEvento.toLocalTime());
        clntdtstCartaCorrecao.FieldByName("COD_GPR_DOCUMENTO")->SetAsInteger(grupo);
        clntdtstCartaCorrecao.FieldByName("ENVIADO")->SetAsString("S");
        clntdtstCartaCorrecao.Post();
        ApplyUpdatesTogether({&clntdtstGrupoDocumento, &clntdtstCartaCorrecao});
    } catch (...) {
        // The failure may come before or after Post: Cancel drops an edit still open,
        // CancelUpdates drops one that was posted but not applied. The group goes too, so no
        // archive is left waiting without its letter.
        clntdtstCartaCorrecao.Cancel();
        clntdtstCartaCorrecao.CancelUpdates();
        clntdtstGrupoDocumento.CancelUpdates();
        throw;
    }
}

bool TdtmdlCartaCorrecao::AdicionarXML()
{
    // Imports a file for the movement already listed. Returns false when the user cancels or the
    // file is refused with a warning, and throws for a missing NF-e or a failure to read or store.
    exigirNFe();
    const QString arquivo = Util::AbrirArquivo(opndlgXml);
    if (arquivo.trimmed().isEmpty())
        return false;
    if (!QFileInfo(arquivo).isFile())
        throw EVistroError(QString("O arquivo \"%1\" não existe.").arg(arquivo));
    // These bytes go to the archive, so the signed content stays as it was in the file and is not
    // written anew from the parsed event.
    const QByteArray xml = Util::LerArquivo(arquivo);
    NFeProcEvento proc;
    try {
        proc = NFeComponent::LerEventoXML(arquivo);
    } catch (const EVistroError& e) {
        Util::MensagemDlg("O arquivo informado não é uma carta de correção válida.\r\n" + e.message(), Util::mtWarning,
                          {Util::mbOK}, 0);
        return false;
    }
    const QString motivo = VerificarEvento(proc, true);
    if (!motivo.isEmpty()) {
        Util::MensagemDlg("A carta de correção não foi adicionada:\r\n" + motivo, Util::mtWarning, {Util::mbOK}, 0);
        return false;
    }
    // An older letter than the one on record would send the next sequence back to a used one.
    if (!clntdtstCartaCorrecao.IsEmpty() && Dbutil::getString(clntdtstCartaCorrecao, "ENVIADO") == "S"
        && Dbutil::getInt(clntdtstCartaCorrecao, "COD_CORRECAO") > proc.evento.nSeqEvento) {
        // With sequence 3 on record a file with 2 stops here, while one with 3 or 4 goes on and
        // replaces the row and its archive link.
        Util::MensagemDlg(QString("A carta de correção não foi adicionada:\r\nJá está registrada a carta de sequência %1.")
                              .arg(Dbutil::getInt(clntdtstCartaCorrecao, "COD_CORRECAO")),
                          Util::mtWarning, {Util::mbOK}, 0);
        return false;
    }
    RegistrarEvento(proc, xml);
    informar("A carta de correção foi adicionado com sucesso.");
    return true;
}

void TdtmdlCartaCorrecao::AdicionarXML(int aCodMovimento, const NFeProcEvento& aEventoNFe)
{
    // Registers an event obtained by the caller, without dialogs: other event types and unaccepted
    // letters are ignored, and a letter that does not fit the NF-e raises an error.
    ListarCartaCorrecao(aCodMovimento);
    ListarDocumento(cDocumentoVazio);
    if (aEventoNFe.evento.tpEvento != kEventoCartaCorrecao || aEventoNFe.retEvento.cStat != 135)
        return;
    const QString motivo = VerificarEvento(aEventoNFe, false);
    if (!motivo.isEmpty())
        throw EVistroError("A carta de correção encontrada na SEFAZ não pôde ser registrada: " + motivo);
    if (!clntdtstCartaCorrecao.IsEmpty()) {
        // A letter on record without an archive is not skipped, even at the same sequence; this is
        // how an archive that failed during the send gets filled.
        const bool arquivada = Dbutil::getInt(clntdtstCartaCorrecao, "COD_GPR_DOCUMENTO") > 0;
        if (arquivada && Dbutil::getInt(clntdtstCartaCorrecao, "COD_CORRECAO") >= aEventoNFe.evento.nSeqEvento)
            return; // already archived
    }
    RegistrarEvento(aEventoNFe, aEventoNFe.xml);
}

void TdtmdlCartaCorrecao::AdicionarXML(int aCodMovimento, const QList<NFeProcEvento>& aEventos)
{
    // Other events of the NF-e are left out before sorting, so only correction letters are
    // compared by sequence.
    QList<NFeProcEvento> cartas;
    for (const NFeProcEvento& e : aEventos)
        if (e.evento.tpEvento == kEventoCartaCorrecao)
            cartas.append(e);
    // The latest accepted letter is the one the row must hold.
    std::stable_sort(cartas.begin(), cartas.end(), [](const NFeProcEvento& a, const NFeProcEvento& b) {
        // Highest sequence first: 1, 3, 2 becomes 3, 2, 1. Once 3 is archived, the calls for 2 and
        // 1 find a newer letter on record and return; if 3 was not accepted, 2 gets its turn.
        return a.evento.nSeqEvento > b.evento.nSeqEvento;
    });
    for (const NFeProcEvento& e : cartas)
        AdicionarXML(aCodMovimento, e);
}

// ---------------------------------------------------------------------------- the NF-e's key

void TdtmdlCartaCorrecao::ObterChaveNFe()
{
    // Cleared first, so each early return leaves an empty key and not the one of the previous
    // movement.
    FChaveNFe.clear();
    adqryObtemXml.Close();
    adqryObtemXml.Params()->ParamByName("COD_MOVIMENTO")->SetAsInteger(FCodMovimento);
    adqryObtemXml.Open();
    // Closes the query on every way out, the early returns and exceptions included.
    struct Fechar {
        TADOQuery& q;
        ~Fechar() { q.Close(); }
    } fechar{adqryObtemXml};
    if (adqryObtemXml.IsEmpty())
        return;
    const QString pasta = Util::RetornaPastaTemporaria();
    const QString xml = pasta + "NFe.xml";
    const QString arquivo7z = pasta + "NFe.7z";
    Util::GravarArquivo(arquivo7z, adqryObtemXml.FieldByName("DOCUMENTO")->AsBytes());
    Util::DescompactarArquivoTrabalho(arquivo7z, xml);
    if (!QFile::exists(xml))
        return;
    // Loads the NF-e into the same component that sends the letters.
    acbrnfNfe.LoadFromFile(xml);
    // Keeps the last 44 characters, which drops any prefix before the key; a shorter value passes
    // unchanged.
    FChaveNFe = acbrnfNfe.item(0).chave().right(44);
}
