/*
 * Copies a movement's titles into TITULO_FISCAL with one INSERT ... SELECT that skips titles of
 * STATUS 2 and those already present, so a second call for the same movement adds nothing.
 */
#include "host/services/Nfe.Titulos.h"
#include "host/data/DbSession.h"
#include <QDateTime>

int MarcarTitulosFiscais(DbSession& aSessao, int aCodMovimento)
{
    QSqlQuery q = aSessao.Exec(
        "INSERT INTO TITULO_FISCAL (COD_TITULO, COD_MOVIMENTO, DATA) "
        "SELECT TM.COD_TITULO, TM.COD_MOVIMENTO, :D FROM TITULO_MOVIMENTO TM JOIN TITULO T ON T.COD_TITULO = TM.COD_TITULO "
        "WHERE TM.COD_MOVIMENTO = :M AND T.STATUS <> 2 "
        "AND NOT EXISTS (SELECT 1 FROM TITULO_FISCAL F WHERE F.COD_TITULO = TM.COD_TITULO)",
        {{"D", QDateTime::currentDateTime()}, {"M", aCodMovimento}});
    return q.numRowsAffected();
}
