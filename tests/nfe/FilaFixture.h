#pragma once
#include "host/connection/Conexao.h"
#include <QDateTime>
#include <QString>

// A stand-in for the station that serves the request queue: it works on its own connection to
// the database, as another process would, and keeps the protocol's order (the answer
// first, then the code that takes the NF-e out of the queue, in one transaction).
class TServidorFila {
public:
    explicit TServidorFila(const TConexaoOpcoes& aOpcoes);

    void processando(int aCodMovimento);
    // The answer row (STATUS, DES_OBSERVACAO, DES_XML), newer than every earlier one; then the
    // request code and, when given, the movement's status.
    void responder(int aCodMovimento, int aStatusHistorico, const QString& aMensagem, int aCodigoFinal,
                   int aStatusMovimento = -1, const QString& aXml = {});
    // The same after aMs milliseconds of the event loop.
    void responderEm(int aMs, int aCodMovimento, int aStatusHistorico, const QString& aMensagem,
                     int aCodigoFinal, int aStatusMovimento = -1, const QString& aXml = {});
    void historico(int aCodMovimento, int aStatus, const QString& aMensagem, const QDateTime& aData);

    TdtmdlConexao& conexao() { return m_conexao; }

private:
    TdtmdlConexao m_conexao;
};

// Answer times: strictly increasing from a fixed day.
QDateTime proximaData();
// A Validacao document with one finding per description (empty: none).
QString documentoValidacao(int aCodMovimento, const QStringList& aDescricoes);
