/*
 * Produces and hands out the documents of stored NF-e: it prints or shows the DANFE, exports the
 * archived XML files, prepares e-mail attachments and marks the titles of an authorized note as
 * fiscal. Printing and attachments both start from LerNFeArquivada, which takes the XML out of the
 * document archive and parses it again, so the PDF reflects the archived note and not the current
 * tables. Lists of movements arrive as comma-separated text and pass through ListaCodigos. Viewing
 * and printing go through two replaceable functions shared by the whole process.
 */
#include "host/services/DNfe.h"
#include "host/util/Conversions.h"
#include "fiscal/Danfe.h"
#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "host/config/Configuracao.h"
#include "host/services/Documento.h"
#include "host/services/Nfe.Titulos.h"
#include "host/services/Servicos.Comum.h"
#include "host/util/Dialogs.h"
#include "host/util/Folders.h"
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

using namespace Servicos;

// Empty parts are dropped, so "12,,15" gives two codes and an empty text gives none.
std::vector<int> ListaCodigos(const QString& aCodigos)
{
    return Util::CodigosInteiros(aCodigos.split(',', Qt::SkipEmptyParts), "movimento");
}

// Returns a reference to the static function, so assigning to the result replaces the viewer for
// later calls.
std::function<void(const QString&)>& TDNfe::Visualizador()
{
    static std::function<void(const QString&)> f = [](const QString& arquivo) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(arquivo)))
            throw EVistroError(QString("Não foi possível abrir o arquivo \"%1\".").arg(arquivo));
    };
    return f;
}

std::function<void(const QString&)>& TDNfe::Impressora()
{
    static std::function<void(const QString&)> f = [](const QString& arquivo) {
        // The system's print spooler takes the PDF as it is; the path goes as an argument.
        QProcess lp;
        // The "--" ends the options, so a path that begins with a hyphen is still read as a file.
        lp.start("lp", {"--", arquivo});
        // The wait also fails when lp cannot be started or takes longer than 30 seconds.
        if (!lp.waitForFinished(30000) || lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0)
            throw EVistroError(QString("Não foi possível imprimir o arquivo \"%1\": %2")
                                   .arg(arquivo, QString::fromLocal8Bit(lp.readAllStandardError()).trimmed()));
    };
    return f;
}

void TDNfe::AtualizarFiscalTitulosNFe(int aCodMovimento)
{
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    try {
        TransactionGuard t(s);
        const QVariant status = s.Scalar("SELECT STATUS FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", aCodMovimento}});
        if (!status.isValid())
            throw EVistroError(QString("movimento %1 não encontrado.").arg(aCodMovimento));
        // Only an authorized note may mark its titles; the status is read in the same transaction
        // as the change.
        if (status.toInt() != snfeAutorizada)
            throw EVistroError(QString("a NF-e %1 não está autorizada.").arg(aCodMovimento));
        MarcarTitulosFiscais(s, aCodMovimento);
        t.Commit();
    } catch (const EVistroError& e) {
        throw EVistroError("Erro ao atualizar os títulos fiscais: " + e.message());
    }
}

NFe TDNfe::LerNFeArquivada(int aCodMovimento, QString* aCaminhoXml)
{
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    const QVariant grupo = s.Scalar("SELECT COD_GPR_DOCUMENTO FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", aCodMovimento}});
    if (!grupo.isValid() || grupo.isNull() || grupo.toInt() <= 0)
        throw EVistroError(QString("A NF-e %1 não possui o XML autorizado arquivado.").arg(aCodMovimento));
    const QString pasta = Util::RetornaPastaTemporaria() + QString("nfe-%1/").arg(aCodMovimento);
    const QStringList arquivos = TDDocumento(m_conexao).ExtrairDocumentos(grupo.toInt(), pasta);
    // A group can hold several files, so they are tried in turn and the first that parses as an
    // NF-e is returned. Files that cannot be opened or parsed are passed over, and the error below
    // comes only when none fits.
    for (const QString& arquivo : arquivos) {
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        try {
            NFe nfe = ReadNFe(f.readAll());
            if (aCaminhoXml)
                *aCaminhoXml = arquivo;
            return nfe;
        } catch (const EFiscalError&) {
            // another file of the group
        }
    }
    throw EVistroError(QString("O arquivo da NF-e %1 não foi encontrado no arquivo de documentos.").arg(aCodMovimento));
}

QString TDNfe::gerarDanfe(int aCodMovimento, bool aCancelada)
{
    const NFe nfe = LerNFeArquivada(aCodMovimento);
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    DanfeOptions opcoes;
    opcoes.cancelada = aCancelada;
    // The suffix keeps the cancelled DANFE from replacing the normal one of the same key.
    opcoes.arquivoPdf = Util::RetornaPastaAplicativo("NF-e/PDF/") + nfe.chave() + (aCancelada ? "-can.pdf" : ".pdf");
    const QByteArray logo = s.Scalar("SELECT E.LOGO FROM EMPRESA E JOIN MOVIMENTO M ON M.COD_EMPRESA = E.COD_EMPRESA "
                                     "WHERE M.COD_MOVIMENTO = :M", {{"M", aCodMovimento}}).toByteArray();
    // Must live until GerarDanfePdf returns: the logo is handed over as a path, and the folder is
    // deleted with this object.
    QTemporaryDir tmp(Util::RetornaPastaTemporaria() + "logo-XXXXXX");
    if (!logo.isEmpty()) {
        QFile f(tmp.filePath("logo"));
        // A logo that was not written in full is left out, and the DANFE is still generated.
        if (f.open(QIODevice::WriteOnly) && f.write(logo) == logo.size())
            opcoes.logotipo = f.fileName();
    }
    GerarDanfePdf(nfe, opcoes);
    return opcoes.arquivoPdf;
}

QStringList TDNfe::ImprimirDANFE(const QString& aCodMovimentos, bool aVisualizar)
{
    QStringList pdfs;
    // The PDFs are generated before the first is opened or printed, so an error in one note stops
    // the run before any output.
    for (int cod : ListaCodigos(aCodMovimentos))
        pdfs << gerarDanfe(cod, false);
    for (const QString& pdf : pdfs)
        (aVisualizar ? Visualizador() : Impressora())(pdf);
    return pdfs;
}

QString TDNfe::ImprimirCancelamentoNFe(const QString& aCodMovimento)
{
    const std::vector<int> codigos = ListaCodigos(aCodMovimento);
    if (codigos.size() != 1)
        throw EVistroError(QString("Código de movimento inválido: \"%1\".").arg(aCodMovimento));
    const QString pdf = gerarDanfe(codigos.front(), true);
    Visualizador()(pdf);
    return pdf;
}

QStringList TDNfe::ExportarNfe(const QString& aCodMovimentos, bool aInformar)
{
    const std::vector<int> codigos = ListaCodigos(aCodMovimentos);
    if (codigos.empty())
        return {};
    const QString pasta = Util::SelecionarPasta("Selecione a pasta de destino");
    if (pasta.isEmpty())
        return {};
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    TDDocumento documentos(m_conexao);
    QStringList escritos;
    for (int cod : codigos) {
        // Collects the groups of the authorized XML, the cancellation and the correction letters.
        // UNION drops repeated codes, so a shared group is extracted once per movement.
        QSqlQuery q = s.Exec("SELECT COD_GPR_DOCUMENTO FROM NFE WHERE COD_MOVIMENTO = :M AND COD_GPR_DOCUMENTO > 0 "
                             "UNION SELECT COD_CANCELAMENTO FROM NFE WHERE COD_MOVIMENTO = :M AND COD_CANCELAMENTO > 0 "
                             "UNION SELECT COD_GPR_DOCUMENTO FROM CARTA_CORRECAO_NFE WHERE COD_MOVIMENTO = :M "
                             "AND COD_GPR_DOCUMENTO > 0", {{"M", cod}});
        std::vector<int> grupos;
        while (q.next())
            grupos.push_back(q.value(0).toInt());
        // The codes are copied and the query closed before the extraction starts its own work on
        // the database.
        q.finish();
        for (int g : grupos)
            escritos << documentos.ExtrairDocumentos(g, pasta);
    }
    // The warning appears even when aInformar is false; that flag governs only the success
    // message.
    if (escritos.isEmpty())
        Util::MensagemDlg("Nenhum arquivo XML foi encontrado para as NF-e selecionadas.", Util::mtWarning, {Util::mbOK}, 0);
    else if (aInformar)
        Util::MensagemDlg("Os arquivos foram exportados com sucesso.", Util::mtInformation, {Util::mbOK}, 0);
    return escritos;
}

void TDNfe::RetornarAnexos(int aCodMovimento, QStringList& aAnexos)
{
    QString xml;
    const NFe nfe = LerNFeArquivada(aCodMovimento, &xml);
    const QString pasta = Util::RetornaPastaTemporaria() + QString("anexos-%1/").arg(aCodMovimento);
    QDir().mkpath(pasta);
    const QString destinoXml = pasta + nfe.chave() + "-nfe.xml";
    // QFile::copy does not overwrite, so a copy left by an earlier call would make it fail.
    QFile::remove(destinoXml);
    if (!QFile::copy(xml, destinoXml))
        throw EVistroError(QString("Não foi possível gravar o anexo \"%1\".").arg(destinoXml));
    DanfeOptions opcoes;
    opcoes.arquivoPdf = pasta + nfe.chave() + ".pdf";
    GerarDanfePdf(nfe, opcoes);
    // Added only once both files are done; entries already in the list stay.
    aAnexos << destinoXml << opcoes.arquivoPdf;
}
