#pragma once
// The correction-letter module: keeps the latest CC-e of an NF-e in CARTA_CORRECAO_NFE, sends it
// to SEFAZ through its own NF-e component, archives the registered event as a single-entry 7z
// in a document group of its own, prints and exports it, and registers letters sent elsewhere
// (a file the user picks, or the events an NF-e recovery finds).
// Created for one operation, named "dtmdlCartaCorrecao", and freed at its end.
#include "fiscal/NFeComponent.h"
#include "host/data/ADOQuery.h"
#include "host/data/ClientDataSet.h"
#include "host/data/DataSource.h"
#include "host/data/Provider.h"
#include "host/sqllist/SQLList.h"
#include "host/util/Dialogs.h"
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class TdtmdlConexao;

class TdtmdlCartaCorrecao : public QObject {
    Q_OBJECT
public:
    // Works on the host connection (dtmdlConexao() when none is given). The component keeps
    // the station's settings (certificate folder, schemas, addresses) its owner gives it;
    // each send lays the company's settings over them.
    explicit TdtmdlCartaCorrecao(QObject* aOwner = nullptr, TdtmdlConexao* aConexao = nullptr);
    ~TdtmdlCartaCorrecao() override;

    static const TSQLList& SqlCartaCorrecao();

    // The standard's bounds of the correction text and of the letters of one NF-e.
    static constexpr int cTamanhoMinimoCorrecao = 15;
    static constexpr int cTamanhoMaximoCorrecao = 1000;
    static constexpr int cMaximoCartas = 20;

    int CodMovimento() const { return FCodMovimento; }
    void SetCodMovimento(int aCodMovimento) { FCodMovimento = aCodMovimento; }
    QString ChaveNFe() const { return FChaveNFe; }

    // ---- operations -------------------------------------------------------------------
    // Opens the movement's latest letter (or an empty set) and the NF-e's issuer row.
    void ListarCartaCorrecao(int aCodMovimento);
    // Sends the current letter as a CC-e, archives and prints it. True whenever it returns;
    // failures raise with the text the user sees, and leave the row as it was accepted last.
    bool EnviarCartaCorrecaoNFe();
    // Server mode: writes the correction-letter request of the movement into the queue.
    void AdicionarRequisicao();
    // Prints the current letter's archived event; returns the PDF written (empty when the
    // letter was not found, which the user is told).
    QString Imprimir();
    QString Imprimir(int aCodMovimento);
    // Copies the current letter's event XML to a folder the user picks; the path written,
    // empty when there was nothing to export or the user cancelled.
    QString ExportarXML();
    // Registers a CC-e XML file the user picks, once it is checked to be this NF-e's
    // registered letter; false when cancelled or refused (the user was told why).
    bool AdicionarXML();
    // Registers a CC-e event found at SEFAZ by an NF-e recovery.
    void AdicionarXML(int aCodMovimento, const NFeProcEvento& aEventoNFe);
    // The same for every CC-e event of a recovery, latest sequence first.
    void AdicionarXML(int aCodMovimento, const QList<NFeProcEvento>& aEventos);
    // Reads the access key of the movement's archived NF-e into ChaveNFe().
    void ObterChaveNFe();

    // The correction text as SEFAZ takes it: line breaks and tabs as single spaces, trimmed.
    static QString NormalizarCorrecao(const QString& aTexto);
    // Why a correction text cannot be sent; empty when it can.
    static QString ValidarCorrecao(const QString& aTexto);
    // IBGE code of a state abbreviation as written in upper case; 0 for anything else.
    static int RetornaOrgaoPorUF(const QString& aUF);
    // The description of a SEFAZ status code of the return table; empty for other codes.
    static QString TratarRejeicao(int aCodigo);

    // ---- components -------------------------------------------------------------------
    const TSQLList& sqlstCartaCorrecao;
    TADOQuery adqryCartaCorrecao;
    TDataSetProvider dtstprvdrCartaCorrecao;
    TClientDataSet clntdtstCartaCorrecao{"clntdtstCartaCorrecao"};
    TDataSource dtsrcCartaCorrecao;
    TADOQuery adqryNFe;
    TADOQuery adqryGrupoDocumento;
    TDataSetProvider dtstprvdrGrupoDocumento;
    TADOQuery adqryDocumento;
    TDataSetProvider dtstprvdrDocumento;
    TClientDataSet clntdtstGrupoDocumento{"clntdtstGrupoDocumento"};
    TDataSource dtsrcMD;
    TClientDataSet clntdtstDocumento{"clntdtstDocumento"};
    TADOQuery adqryObtemXml;
    NFeComponent acbrnfNfe;
    Util::TArquivoDialogo opndlgXml;

    // ---- event handlers ---------------------------------------------------------------
    void DataModuleCreate();
    void clntdtstCartaCorrecaoNewRecord(TDataSet& DataSet);
    void clntdtstGrupoDocumentoNewRecord(TDataSet& DataSet);
    void clntdtstDocumentoNewRecord(TDataSet& DataSet);
    void clntdtstCartaCorrecaoReconcileError(TClientDataSet& DataSet, const EDatabaseError& E,
                                             TUpdateKind UpdateKind);

private:
    // What the archive of a letter holds.
    struct Arquivado {
        QString caminho;        // the unpacked "Cce.xml"
        QString nome;           // DES_DOCUMENTO
    };

    void Configurar();
    int ArquivarCartaCorrecao(const QByteArray& aXml, const QString& aNome);
    void CompactarCartaCorrecao(const QByteArray& aXml);
    void DescompactarCartaCorrecao();
    QString GetCartaCorrecaoXML() const;
    QString GetCartaCorrecao7z() const;
    QString GetNomeArquivo() const;
    void ListarDocumento(int aCodigo);
    QString RetornarCartaCorrecao(int aCodigo);
    // Why an event may not be registered for the open NF-e; empty when it may.
    QString VerificarEvento(const NFeProcEvento& aEvento, bool aArquivo) const;
    // Archives the event and writes it into the letter row (appended when there is none), in
    // one transaction.
    void RegistrarEvento(const NFeProcEvento& aEvento, const QByteArray& aXml);
    // After a failed send: the row gets back the text of its archived letter.
    void RestaurarCartaAceita();
    void exigirNFe() const;

    TdtmdlConexao& m_conexao;
    int FCodMovimento = 0;
    QString FChaveNFe;
};
