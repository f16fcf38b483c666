/*
 * Plays the server's side of the request queue by writing to the database over its own connection.
 * A request is marked as being processed and then answered: a history row is added, the movement's
 * status is set if one is given, and the request code is written last. Answers take their times
 * from one counter shared by the whole program, so a later answer is newer; historico alone takes
 * the time from its caller.
 */
#include "FilaFixture.h"
#include <QStringList>
#include <QTimer>

TServidorFila::TServidorFila(const TConexaoOpcoes& aOpcoes) : m_conexao(aOpcoes) {}

QDateTime proximaData()
{
    // The count outlives each test: the first call gives 08:01, the next 08:02, whichever test
    // asks.
    static int n = 0;
    return QDateTime(QDate(2024, 6, 1), QTime(8, 0)).addSecs(60 * ++n);
}

void TServidorFila::processando(int aCodMovimento)
{
    m_conexao.ExecutarComando("UPDATE NFE SET STATUS_ENVIO_NFE = 6 WHERE COD_MOVIMENTO = :C", true,
                              {{"C", aCodMovimento}});
}

void TServidorFila::historico(int aCodMovimento, int aStatus, const QString& aMensagem, const QDateTime& aData)
{
    m_conexao.ExecutarComando(
        "INSERT INTO HISTORICO_NFE (COD_HISTORICO_NFE, COD_MOVIMENTO, DATA, STATUS, DES_OBSERVACAO)"
        " VALUES ((SELECT COALESCE(MAX(COD_HISTORICO_NFE), 0) + 1 FROM HISTORICO_NFE), :C, :D, :S, :O)",
        true, {{"C", aCodMovimento}, {"D", aData}, {"S", aStatus}, {"O", aMensagem}});
}

void TServidorFila::responder(int aCodMovimento, int aStatusHistorico, const QString& aMensagem, int aCodigoFinal,
                              int aStatusMovimento, const QString& aXml)
{
    TADOConnection& con = m_conexao.adcnctnConexao();
    // A window polling over another connection must not find the final code before the answer it
    // belongs to.
    con.BeginTrans();
    historico(aCodMovimento, aStatusHistorico, aMensagem, proximaData());
    // The highest key is the row historico has just added with MAX + 1, so the XML lands on this
    // answer.
    if (!aXml.isEmpty())
        m_conexao.ExecutarComando("UPDATE HISTORICO_NFE SET DES_XML = :X WHERE COD_HISTORICO_NFE ="
                                  " (SELECT MAX(COD_HISTORICO_NFE) FROM HISTORICO_NFE)",
                                  true, {{"X", aXml}});
    // Zero is a status to write; the default of -1 leaves MOVIMENTO alone.
    if (aStatusMovimento >= 0)
        m_conexao.ExecutarComando("UPDATE MOVIMENTO SET STATUS = :S WHERE COD_MOVIMENTO = :C", true,
                                  {{"S", aStatusMovimento}, {"C", aCodMovimento}});
    m_conexao.ExecutarComando("UPDATE NFE SET STATUS_ENVIO_NFE = :S WHERE COD_MOVIMENTO = :C", true,
                              {{"S", aCodigoFinal}, {"C", aCodMovimento}});
    con.CommitTrans();
}

void TServidorFila::responderEm(int aMs, int aCodMovimento, int aStatusHistorico, const QString& aMensagem,
                                int aCodigoFinal, int aStatusMovimento, const QString& aXml)
{
    // The arguments are copied because the caller's strings may be gone when the timer fires; the
    // object itself must still exist then.
    QTimer::singleShot(aMs, [=, this] {
        responder(aCodMovimento, aStatusHistorico, aMensagem, aCodigoFinal, aStatusMovimento, aXml);
    });
}

QString documentoValidacao(int aCodMovimento, const QStringList& aDescricoes)
{
    QString avisos;
    for (const QString& d : aDescricoes)
        avisos += QString("<Aviso><Codigo>0</Codigo><Ordem>0</Ordem><Campo>IE</Campo><Categoria>Destinatário"
                          "</Categoria><Descricao>%1</Descricao><Solucao>Corrija</Solucao></Aviso>")
                      .arg(d);
    return QString("<?xml version=\"1.0\"?><Validacao><CodMovimento>%1</CodMovimento>%2</Validacao>")
        .arg(aCodMovimento)
        .arg(avisos);
}
