// The fiscal XML archive: the NF-e XML packed alone into a 7z archive in DOCUMENTO, loaded back
// into the component, and NF-e or cancellation files the user attaches.
#include "nfe/engine/Nfe.Data.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/services/Documento.h"
#include "host/util/Arquivos.h"
#include "host/util/Dbutil.h"
#include "host/util/Folders.h"
#include "host/util/SevenZip.h"
#include <QDate>
#include <QFile>
#include <QFileInfo>

namespace {

// Reduces formatted and bare numbers to the same form so that they can be compared:
// "12.345.678/0001-95" gives "12345678000195".
QString digitos(const QString& aTexto)
{
    QString d;
    for (QChar c : aTexto)
        if (c.isDigit())
            d += c;
    return d;
}

QDateTime hojeSemHora() { return QDateTime(QDate::currentDate(), QTime(0, 0)); }

void remover(const QString& aArquivo)
{
    if (QFile::exists(aArquivo))
        QFile::remove(aArquivo);
}

// Links a group to the movement's NF-e row; a missing row would leave the group orphaned.
void vincular(DbSession& aSessao, const char* aColuna, int aGrupo, int aCodMovimento)
{
    // A column name cannot be a bound parameter, so it goes into the SQL text; callers here pass
    // fixed literals, never user input.
    QSqlQuery q = aSessao.Exec(QString("UPDATE NFE SET %1 = :G WHERE COD_MOVIMENTO = :M").arg(aColuna),
                               {{"G", aGrupo}, {"M", aCodMovimento}});
    if (q.numRowsAffected() < 1)
        throw EVistroError(QString("A NF-e do movimento %1 não foi encontrada.").arg(aCodMovimento));
}

} // namespace

void TdtmdlNFe::prepararArquivo()
{
    // The handlers fill the keys and dates of appended rows, so they must be in place before
    // ArquivarNFe edits an empty dataset.
    clntdtstGrupoDocumento.OnNewRecord = [this](TDataSet& d) { clntdtstGrupoDocumentoNewRecord(d); };
    clntdtstDocumento.OnNewRecord = [this](TDataSet& d) { clntdtstDocumentoNewRecord(d); };
}

QString TdtmdlNFe::NFeXML() const { return Util::RetornaPastaTemporaria() + "NFe.xml"; }
QString TdtmdlNFe::NFe7z() const { return Util::RetornaPastaTemporaria() + "NFe.7z"; }

void TdtmdlNFe::clntdtstGrupoDocumentoNewRecord(TDataSet& DataSet)
{
    DataSet.FieldByName("COD_GPR_DOCUMENTO")->SetAsInteger(m_conexao.GerarCodigo("COD_GPR_DOCUMENTO"));
    DataSet.FieldByName("DATA")->SetAsDateTime(hojeSemHora());
}

void TdtmdlNFe::clntdtstDocumentoNewRecord(TDataSet& DataSet)
{
    // Copies the code from the current group row, so the group must have its code before a
    // document is appended.
    DataSet.FieldByName("COD_GPR_DOCUMENTO")->SetAsInteger(Dbutil::getInt(clntdtstGrupoDocumento, "COD_GPR_DOCUMENTO"));
    DataSet.FieldByName("COD_DOCUMENTO")->SetAsInteger(1);
    DataSet.FieldByName("DATA")->SetAsDateTime(hojeSemHora());
}

void TdtmdlNFe::CompactarNFe()
{
    // Consumes NFe.xml: after this call only the archive is left, even if packing failed.
    Util::CompactarArquivoTrabalho(NFeXML(), NFe7z());
}

void TdtmdlNFe::DescompactarNFe()
{
    try {
        // Deletes NFe.7z in every case; callers learn the outcome by testing whether NFe.xml
        // exists.
        Util::DescompactarArquivoTrabalho(NFe7z(), NFeXML());
    } catch (const EVistroError&) {
        // A damaged archive gives no file, like an empty one.
    }
}

void TdtmdlNFe::ArquivarNFe(const QString& aNomeXml)
{
    ArquivarNFe(Dbutil::getInt(clntdtstCadastro, "COD_MOVIMENTO"), aNomeXml);
}

void TdtmdlNFe::ArquivarNFe(int aCodMovimento, const QString& aNomeXml)
{
    if (ACBrNFe.count() == 0)
        throw EVistroError("Não há NF-e carregada para arquivar.");
    const QString arquivo7z = NFe7z();
    // Removes the archive on every way out, exceptions included; CompactarNFe already takes care
    // of the XML.
    struct Limpar {
        QString arquivo;
        ~Limpar() { remover(arquivo); }
    } limpar{arquivo7z};

    ACBrNFe.GravarXML(0, NFeXML());
    CompactarNFe();
    QFile f(arquivo7z);
    if (!f.open(QIODevice::ReadOnly))
        throw EVistroError("O XML da NF-e não pôde ser compactado.");
    // Read completely before the transaction starts, so a packing or opening failure leaves the
    // database untouched.
    const QByteArray conteudo = f.readAll();
    f.close();

    // The Edit calls below act on the rows this brings in, so it must run for aCodMovimento even
    // when another NF-e is open.
    PesquisarDocumentoXml(aCodMovimento);
    DbSession& sessao = m_conexao.adcnctnConexao();
    try {
        // The guard lives inside the try block, so it is destroyed before the catch body runs and
        // the reload there comes after the rollback.
        TransactionGuard transacao(sessao);
        // Editing an empty group or document appends it, so a movement keeps one of each.
        clntdtstGrupoDocumento.Edit();
        // Comes after the group's Edit because a new document takes its COD_GPR_DOCUMENTO from the
        // group row.
        clntdtstDocumento.Edit();
        clntdtstDocumento.FieldByName("DES_DOCUMENTO")->SetAsString(aNomeXml);
        clntdtstDocumento.FieldByName("DOCUMENTO")->SetValue(conteudo);
        clntdtstDocumento.Post();
        clntdtstGrupoDocumento.Post();
        const int grupo = Dbutil::getInt(clntdtstGrupoDocumento, "COD_GPR_DOCUMENTO");
        clntdtstGrupoDocumento.ApplyUpdates(0);
        // Part of the same transaction: if no NFE row is updated, vincular throws and the group
        // and document are undone with it.
        vincular(sessao, "COD_GPR_DOCUMENTO", grupo, aCodMovimento);
        transacao.Commit();
    } catch (...) {
        // The datasets show what the database holds after the rollback.
        PesquisarDocumentoXml(aCodMovimento);
        // The caller still gets the original error; the reload only repairs the datasets.
        throw;
    }

    // The archive datasets stay with the NF-e the engine has open.
    if (clntdtstCadastro.Active() && !clntdtstCadastro.IsEmpty()) {
        const int aberta = Dbutil::getInt(clntdtstCadastro, "COD_MOVIMENTO");
        if (aberta != aCodMovimento)
            PesquisarDocumentoXml(aberta);
    }
}

void TdtmdlNFe::CarregarNFe()
{
    // Emptied before every load, so no other NF-e can stay in the component.
    ACBrNFe.Clear();
    const QString xml = NFeXML();
    const QString arquivo7z = NFe7z();
    QByteArray conteudo;
    if (clntdtstDocumento.Active() && !clntdtstDocumento.IsEmpty())
        conteudo = clntdtstDocumento.FieldByName("DOCUMENTO")->AsBytes();
    // A leftover file from an earlier run would pass the existence test below and be loaded as
    // this NF-e.
    remover(xml);
    if (conteudo.isEmpty())
        return;
    // DescompactarNFe works on files, so the stored bytes are written out first; it deletes this
    // archive when done.
    Util::GravarArquivo(arquivo7z, conteudo);
    DescompactarNFe();
    if (!QFile::exists(xml))
        return;
    try {
        ACBrNFe.LoadFromFile(xml);
    } catch (const std::exception& e) {
        // A failed load may leave part of a document behind. The error is shown rather than passed
        // on, so callers find an empty component.
        ACBrNFe.Clear();
        const QString motivo = MensagemDe(e);
        Util::MensagemDlg(QString("Ocorreu um problema no carregamento do arquivo NF-e.\r\n%1").arg(motivo),
                          Util::mtError, {Util::mbOK}, 0);
    }
    remover(xml);
}

namespace {

struct DadosNFe {
    QString cnpjEmpresa; // digits
    QString chave;       // digits; empty while SEFAZ has not given one
};

// The LEFT JOIN keeps a movement that has no NFE row yet: the company's CNPJ comes back with an
// empty key. Only a missing movement or company raises the error.
DadosNFe dadosDaNFe(DbSession& aSessao, int aCodMovimento)
{
    QSqlQuery q = aSessao.Exec("SELECT E.DES_CNPJ, N.CHV_NFE FROM MOVIMENTO M "
                               "INNER JOIN EMPRESA E ON E.COD_EMPRESA = M.COD_EMPRESA "
                               "LEFT JOIN NFE N ON N.COD_MOVIMENTO = M.COD_MOVIMENTO "
                               "WHERE M.COD_MOVIMENTO = :M",
                               {{"M", aCodMovimento}});
    if (!q.next())
        throw EVistroError(QString("A NF-e do movimento %1 não foi encontrada.").arg(aCodMovimento));
    return {digitos(q.value(0).toString()), digitos(q.value(1).toString())};
}

// Why a document of this key cannot be the movement's NF-e; empty when it can.
QString conferirChave(const DadosNFe& aNFe, const QString& aChave)
{
    const QString chave = digitos(aChave);
    if (chave.size() != 44)
        return QString("O arquivo informado não traz uma chave de acesso válida.");
    // An access key starts with the state (2 digits) and the year and month (4), so the issuer's
    // CNPJ is the 14 digits from index 6.
    if (chave.mid(6, 14) != aNFe.cnpjEmpresa)
        return QString("O arquivo informado não foi emitido pela empresa da NF-e (CNPJ %1).").arg(chave.mid(6, 14));
    // While the movement has no key, any key of the same company passes; once it has one, only
    // that key does.
    if (!aNFe.chave.isEmpty() && aNFe.chave != chave)
        return QString("O arquivo informado é de outra NF-e (chave %1).").arg(chave);
    return {};
}

// The constant false lets a caller show the reason and return in one statement.
bool recusar(const QString& aMotivo)
{
    Util::MensagemDlg(aMotivo, Util::mtWarning, {Util::mbOK}, 0);
    return false;
}

} // namespace

bool TdtmdlNFe::AdicionarXmlNFe(int aCodMovimento, const QString& aXmlNFe, bool aCarregarNFe)
{
    bool arquivou = false;
    bool lido = false;
    try {
        // The component is borrowed to read the candidate, so whatever NF-e it held is gone even
        // if the file is refused; aCarregarNFe asks for the archived one back.
        ACBrNFe.Clear();
        ACBrNFe.LoadFromFile(aXmlNFe);
        lido = true;
    } catch (const std::exception&) {
        ACBrNFe.Clear();
        recusar("O arquivo informado não é uma NF-e válida.");
    }
    if (lido) {
        // Checked before anything changes: the issuer, the key and SEFAZ's authorisation.
        const NotaFiscal& nota = ACBrNFe.item(0);
        QString motivo = conferirChave(dadosDaNFe(m_conexao.adcnctnConexao(), aCodMovimento), nota.chave());
        // The key and the issuer block are separate fields of the file, so a matching key alone
        // does not prove that the contents belong to it.
        if (motivo.isEmpty() && digitos(nota.nfe.emit.CNPJCPF) != nota.chave().mid(6, 14))
            motivo = "O CNPJ do emitente do arquivo informado não confere com a chave de acesso.";
        if (motivo.isEmpty() && !nota.confirmada)
            motivo = "O arquivo informado não traz a autorização de uso da NF-e pela SEFAZ.";
        if (!motivo.isEmpty()) {
            // nota refers into the component and must not be used after this; motivo is a string
            // of its own.
            ACBrNFe.Clear();
            recusar(motivo);
        } else {
            // Saves the NF-e just loaded as item 0, so the component must not be cleared or
            // reloaded between the checks and this call.
            ArquivarNFe(aCodMovimento, nota.chave() + "-nfe.xml");
            arquivou = true;
        }
    }
    // Loads from the archive datasets, which ArquivarNFe leaves on the NF-e open in
    // clntdtstCadastro; that may be a different movement from aCodMovimento.
    if (aCarregarNFe)
        CarregarNFe();
    return arquivou;
}

bool TdtmdlNFe::AdicionarCancelamento(int aCodMovimento, const QString& aNomeArquivo)
{
    QString arquivo = aNomeArquivo.trimmed();
    // Without a name the user picks the file; giving up there returns false without a message.
    if (arquivo.isEmpty()) {
        arquivo = Util::AbrirArquivo(opndlgXML);
        if (arquivo.isEmpty())
            return false;
    }
    ACBrNFe.eventos().clear();
    const NFeProcEvento evento = NFeComponent::LerEventoXML(arquivo);
    if (evento.evento.tpEvento != kEventoCancelamento)
        return recusar("O arquivo informado não é um evento de cancelamento de NF-e.");
    const QString motivo = conferirChave(dadosDaNFe(m_conexao.adcnctnConexao(), aCodMovimento), evento.evento.chNFe);
    if (!motivo.isEmpty())
        return recusar(motivo);
    // The registration must answer this very event: a reply for another key does not count, even
    // if it is registered.
    if (!evento.retEvento.registrado() || digitos(evento.retEvento.chNFe) != digitos(evento.evento.chNFe))
        return recusar("O arquivo informado não traz o registro do cancelamento pela SEFAZ.");

    // The name comes from the key's digits only: the file's text never names a file.
    DbSession& sessao = m_conexao.adcnctnConexao();
    // Opened only after the checks, so no refusal message waits on the user while a transaction is
    // open. The archived document and its link are committed together.
    TransactionGuard transacao(sessao);
    const int grupo = TDDocumento(&m_conexao).ArquivarDocumento(arquivo, digitos(evento.evento.chNFe) + "-Can.xml");
    vincular(sessao, "COD_CANCELAMENTO", grupo, aCodMovimento);
    transacao.Commit();
    return true;
}

// Stores XML already held in memory. Unlike AdicionarCancelamento it checks neither the key nor
// the registration, so the caller must pass the right movement.
void TdtmdlNFe::ArquivarCancelamento(const QByteArray& aXml, const QString& aNomeArquivo, int aCodMovimento)
{
    // Borrows the NFe.xml work path because ArquivarDocumento takes a file; Limpar removes it
    // afterwards, also when archiving or linking throws.
    const QString xml = NFeXML();
    struct Limpar {
        QString arquivo;
        ~Limpar() { remover(arquivo); }
    } limpar{xml};
    Util::GravarArquivo(xml, aXml + "\n");
    DbSession& sessao = m_conexao.adcnctnConexao();
    TransactionGuard transacao(sessao);
    const int grupo = TDDocumento(&m_conexao).ArquivarDocumento(xml, aNomeArquivo);
    vincular(sessao, "COD_CANCELAMENTO", grupo, aCodMovimento);
    transacao.Commit();
}
