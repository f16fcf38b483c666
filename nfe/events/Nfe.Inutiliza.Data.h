#pragma once
// The number voiding module: finds the numbers of a period that were never issued, voids them
// at SEFAZ (the marked gaps one by one, or one typed range), archives the homologated answers,
// records every voided number in NFE_INUTILIZACAO, lists, exports and imports the answers and
// generates the answer of a range voided elsewhere. Always for the current company.
// One instance per process, named "dtmdlNfeInutiliza", created by the NF-e controller.
#include "fiscal/NFeComponent.h"
#include "host/data/ADOQuery.h"
#include "host/data/ClientDataSet.h"
#include "host/data/Provider.h"
#include "host/sqllist/SQLList.h"
#include "host/util/Dialogs.h"
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

class TdtmdlConexao;

class TdtmdlNfeInutiliza : public QObject {
    Q_OBJECT
    // First, so the queries below can be built on its session.
    TdtmdlConexao& m_conexao;

public:
    // Works on the host connection (dtmdlConexao() when none is given).
    explicit TdtmdlNfeInutiliza(QObject* aOwner = nullptr, TdtmdlConexao* aConexao = nullptr);
    ~TdtmdlNfeInutiliza() override;

    // The module's named SQL texts and the answer template, loaded once from its resource.
    static const TSQLList& SqlInutiliza();

    // The voiding identifier (41 digits): cUF(2), year(2), CNPJ digits(14), "55", series(3),
    // first(9), last(9). The model is always 55, as the files of the voiding folder are named.
    static QString IdentificadorInutilizacao(int aCodigoUF, int aAno, const QString& aCnpj, int aSerie,
                                             qint64 aNumeroInicial, qint64 aNumeroFinal);
    // A free text as it is sent to SEFAZ: line breaks and tabs as blanks, no blanks at the ends.
    static QString TextoSefaz(const QString& aTexto);

    // ---- components -------------------------------------------------------------------
    NFeComponent acbrnfNfe;
    const TSQLList& sqlstNfe;
    TADOQuery adqryEmitente;
    TADOQuery adqryConsulta;
    TADOQuery adqryInutilizacao;
    TDataSetProvider dtstprvdrInutilizacao;
    TClientDataSet clntdtstInutilizacao;     // the gap list (in memory; never applied)
    TADOQuery adqryInutilizacaoLista;
    TADOQuery adqrySeriesInu;
    TClientDataSet clntdtstRetorno;          // results of a batch voiding or an import
    Util::TArquivoDialogo opndlgXml;

    // ---- operations -------------------------------------------------------------------
    // Fills the gap list; true when at least one gap was found.
    bool ProcessarSequencia(const QDateTime& aDataInicio, const QDateTime& aDataFim);
    void SelecionarItensInutilizacao(bool aSelecionar);
    // Batch voiding of the marked gap rows, one number per request; fills clntdtstRetorno.
    void InutilizarNumeracao();
    // Manual voiding of one range, with its own messages.
    void InutilizarNumeracao(int aNumeroInicial, int aNumeroFinal, int aSerie, int aModelo,
                             const QString& aJustificativa);
    // Generates, archives and records the homologated answer of a range voided elsewhere.
    void GerarXmlInutilizada(int aSerie, int aNumeroInicial, int aNumeroFinal, const QDateTime& adhRecebimento,
                             const QString& aProtocolo);
    // Imports answer files; false when the file dialog was cancelled. Fills clntdtstRetorno.
    bool ImportarInutilizacao();
    // Writes the archived answers of the groups (codes as text) to a chosen folder:
    // aTipo 0 separate files, 1 one 7z archive.
    void ExportarInutilizacao(const QStringList& aListaGruposDocumento, int aTipo);
    void ListarInutilizacao(int aCodEmpresa, const QDateTime& aDataInicio, const QDateTime& aDataFim);
    void ListarInutilizacao(int aCodEmpresa, int aNumeroInicio, int NumeroFim);
    // Records one voided number: a new row, or only the document group of the existing one.
    void GravarInutilizacao(int aCodEmpresa, int aNumero, int aSerie, int aStatus, int aModelo,
                            const QDateTime& aData, const QString& aObservacao, int aCodGrpDocumento);

    // ---- event handlers ---------------------------------------------------------------
    void DataModuleCreate();
    void clntdtstInutilizacaoNewRecord(TDataSet& DataSet);
    void clntdtstInutilizacaoReconcileError(TClientDataSet& DataSet, const EDatabaseError& E, TUpdateKind UpdateKind);

    // The component's voiding folder ("<id>-inu.xml", "<id>-procInutNFe.xml").
    QString PastaInutilizacao() const { return acbrnfNfe.configuracoes().pastaInutilizacao; }

private:
    struct Resposta {
        QByteArray xml;
        QString nome;          // bare identifier, the archive name without "-inu.xml"
        int cStat = 0;
        QString xMotivo;
        QDateTime dhRecbto;
    };

    void AbrirEmitente(int aCodEmpresa);
    void ConfigurarComponente();
    // Path of a reusable earlier answer (cStat 102) of the range, empty when there is none.
    QString RetornarInutilizacao(const QString& aUF, const QString& aCnpj, int aSerie, int aNumeroInicial,
                                 int aNumeroFinal);
    Resposta LerRespostaArquivo(const QString& aArquivo);
    Resposta SolicitarInutilizacao(const QString& aCnpj, const QString& aJustificativa, int aAno, int aModelo,
                                   int aSerie, int aNumeroInicial, int aNumeroFinal);
    void AdicionarRetorno(int aNumero, int aStatus, const QString& aRetorno, const QDateTime& aDataHora,
                          const QString& aObservacao, const QString& aArquivo);
    int ArquivarInutilizacao(const QByteArray& aXml, const QString& aNome);
    int ArquivarDocumento(const QString& aArquivo, const QString& aNome);
    QByteArray RetornaTextoArquivo(const QString& aArquivo);
    bool InutilizacaoJaExiste(int aCodEmpresa, int aNumeroInicial, int aNumeroFinal, int aSerie);
    // Records every number of a range under one document group, in one transaction.
    void GravarFaixa(int aCodEmpresa, int aSerie, int aNumeroInicial, int aNumeroFinal, int aStatus, int aModelo,
                     const QDateTime& aData, const QString& aObservacao, int aCodGrpDocumento);
    // Archives the answer and records its range in one transaction.
    int ArquivarEGravar(const Resposta& aResposta, int aCodEmpresa, int aSerie, int aNumeroInicial, int aNumeroFinal,
                        int aStatus, int aModelo, const QDateTime& aData, const QString& aObservacao);
    // Why an answer file may not be imported for the company; empty when it may.
    QString VerificarRespostaImportada(const NFeRetInut& aRetorno, const QByteArray& aXml);
    QString GetInutXML() const;
    void ReabrirLista(const TSQLFormatado& aCondicao);

    int m_codEmpresaEmitente = 0;
};
