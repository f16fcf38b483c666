/*
 * Keeps files as database blobs in numbered groups and writes them back to disk. Storing has one
 * path: a file is read into memory and handed on as bytes, and a transaction writes the group row
 * and its single document row. Reading back either writes a group's first document as stored or
 * writes the whole group out, unpacking 7z content on the way.
 */
#include "host/services/Documento.h"
#include "host/services/Servicos.Comum.h"
#include "host/util/Arquivos.h"
#include "host/util/Folders.h"
#include "host/util/SevenZip.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Servicos;

namespace {

// Content is recognised by these leading bytes, not by its name, so an archive stored as
// "nota.xml" is still unpacked.
const QByteArray kAssinatura7z("7z\xBC\xAF\x27\x1C", 6);

// Ends with a slash so that callers can append a bare file name. An empty folder means the private
// work folder; a missing one is created with its parents.
QString pastaDestino(const QString& aPasta)
{
    QString pasta = aPasta.isEmpty() ? Util::RetornaPastaTemporaria() : aPasta;
    if (!QDir().mkpath(pasta))
        throw EVistroError(QString("Não foi possível criar a pasta \"%1\".").arg(pasta));
    return QDir(pasta).absolutePath() + '/';
}

} // namespace

// With no name given, the file's own is used without its folder: "C:/tmp/nota.pdf" is stored as
// "nota.pdf".
int TDDocumento::ArquivarDocumento(const QString& aArquivo, const QString& aNome)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EVistroError(QString("Erro ao arquivar documento: não foi possível ler o arquivo \"%1\".").arg(aArquivo));
    return ArquivarConteudo(f.readAll(), aNome.isEmpty() ? QFileInfo(aArquivo).fileName() : aNome);
}

int TDDocumento::ArquivarConteudo(const QByteArray& aConteudo, const QString& aNome)
{
    TdtmdlConexao& cx = Conexao(m_conexao);
    DbSession& s = cx.adcnctnConexao();
    try {
        // Both inserts stand or fall together: an exception leaves the guard without Commit.
        TransactionGuard t(s);
        const int grupo = cx.GerarCodigo("COD_GPR_DOCUMENTO");
        const QDateTime agora = QDateTime::currentDateTime();
        s.Exec("INSERT INTO GPR_DOCUMENTO (COD_GPR_DOCUMENTO, DATA) VALUES (:G, :D)",
               {{"G", grupo}, {"D", agora}});
        // The group is new, so its document can take the fixed code 1. The name is cut to 200
        // characters.
        s.Exec("INSERT INTO DOCUMENTO (COD_DOCUMENTO, COD_GPR_DOCUMENTO, DOCUMENTO, DES_DOCUMENTO, DATA) "
               "VALUES (1, :G, :B, :N, :D)",
               {{"G", grupo}, {"B", aConteudo}, {"N", aNome.left(200)}, {"D", agora}});
        t.Commit();
        return grupo;
    } catch (const EVistroError& e) {
        throw EVistroError("Erro ao arquivar documento: " + e.message());
    }
}

bool TDDocumento::ObterDocumento(QString& aCaminho, int aCodGrupo, int aTipo)
{
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    QSqlQuery q = s.Exec("SELECT DOCUMENTO, DES_DOCUMENTO FROM DOCUMENTO WHERE COD_GPR_DOCUMENTO = :G "
                         "ORDER BY COD_DOCUMENTO", {{"G", aCodGrupo}});
    // An empty group returns before a folder is created, with aCaminho untouched.
    if (!q.next())
        return false;
    QString nome = NomeArquivoSeguro(q.value(1).toString());
    if (nome.isEmpty())
        nome = QString("documento-%1").arg(aCodGrupo);
    const QString pasta = pastaDestino(aTipo == 1 ? QString() : aCaminho);
    const QString caminho = pasta + nome;
    Util::GravarArquivo(caminho, q.value(0).toByteArray());
    aCaminho = caminho;
    return true;
}

QStringList TDDocumento::ExtrairDocumentos(int aCodGrupo, const QString& aPasta)
{
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    const QString pasta = pastaDestino(aPasta);
    QSqlQuery q = s.Exec("SELECT DOCUMENTO, DES_DOCUMENTO, COD_DOCUMENTO FROM DOCUMENTO "
                         "WHERE COD_GPR_DOCUMENTO = :G ORDER BY COD_DOCUMENTO", {{"G", aCodGrupo}});
    QStringList escritos;
    while (q.next()) {
        const QByteArray conteudo = q.value(0).toByteArray();
        QString nome = NomeArquivoSeguro(q.value(1).toString());
        // Document 2 of group 7 without a usable name becomes "documento-7-2"; the code keeps
        // nameless documents of a group apart.
        if (nome.isEmpty())
            nome = QString("documento-%1-%2").arg(aCodGrupo).arg(q.value(2).toInt());
        if (conteudo.startsWith(kAssinatura7z)) {
            // Each archive gets its own temporary folder, deleted at the end of this pass, so the
            // entries must be copied out before then.
            QTemporaryDir tmp(Util::RetornaPastaTemporaria() + "arq-XXXXXX");
            const QString arquivo = tmp.filePath("doc.7z");
            Util::GravarArquivo(arquivo, conteudo);
            const QStringList entradas = Util::TSevenZip().Extract(arquivo, tmp.filePath("x"));
            // Archives hold their work file under a fixed name ("NFe.xml"): a single entry is
            // written under the document's own name, so several NF-e never overwrite each other.
            for (const QString& entrada : entradas) {
                const QString destino = pasta + (entradas.size() == 1 ? nome : QFileInfo(entrada).fileName());
                QFile f(entrada);
                if (!f.open(QIODevice::ReadOnly))
                    throw EVistroError(QString("Não foi possível ler o arquivo \"%1\".").arg(entrada));
                Util::GravarArquivo(destino, f.readAll());
                escritos << destino;
            }
            continue;
        }
        Util::GravarArquivo(pasta + nome, conteudo);
        escritos << pasta + nome;
    }
    return escritos;
}
