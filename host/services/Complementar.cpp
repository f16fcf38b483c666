/*
 * Chooses the CFOP text of an item from the nature of operation, the ICMS CST and the states of
 * the company and the destination. getCfop first settles an internal and an interstate candidate,
 * then finds both states, and only then turns a candidate into its text. trocarGrupo derives a
 * code of another group when the candidates do not fit.
 */
#include "host/services/Complementar.h"
#include "host/services/Servicos.Comum.h"

using namespace Servicos;

TDComplementar& TDComplementar::getInstace()
{
    static TDComplementar instancia;
    return instancia;
}

namespace {

QString textoCfop(DbSession& s, const QVariant& codigo)
{
    if (!codigo.isValid() || codigo.isNull())
        return {};
    return s.Scalar("SELECT CFOP FROM CFOP WHERE COD_CFOP = :C", {{"C", codigo}}).toString().trimmed();
}

// The code with its first digit replaced, when the CFOP table has it.
QString trocarGrupo(DbSession& s, const QString& cfop, QChar deSaida, QChar deEntrada)
{
    if (cfop.isEmpty())
        return {};
    QString outro = cfop;
    // A first digit of 5, 6 or 7 takes deSaida and the rest take deEntrada: with '6' and '2',
    // "5.102" becomes "6.102" and "1.102" becomes "2.102".
    if (cfop[0] == '5' || cfop[0] == '6' || cfop[0] == '7')
        outro[0] = deSaida;
    else
        outro[0] = deEntrada;
    const QVariant existe = s.Scalar("SELECT CFOP FROM CFOP WHERE CFOP = :C", {{"C", outro}});
    return existe.isValid() ? existe.toString().trimmed() : QString();
}

} // namespace

QString TDComplementar::getCfop(int aCodEmpresa, int aCodPessoa, const QString& aCstIcms, int aCodNatureza,
                                int aCodEndereco)
{
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    QSqlQuery n = s.Exec("SELECT COD_CFOP, COD_CFOP_FORA_UF FROM NATUREZA_LANCAMENTO WHERE COD_NATUREZA = :N",
                         {{"N", aCodNatureza}});
    if (!n.next())
        return {};
    QVariant interna = n.value(0), interestadual = n.value(1);
    n.finish();
    const QString cst = aCstIcms.trimmed();
    if (!cst.isEmpty()) {
        QSqlQuery v = s.Exec("SELECT COD_CFOP, COD_CFOP_FORA_UF FROM NATUREZA_CFOP_CST "
                             "WHERE COD_NATUREZA = :N AND CST_ICMS = :C", {{"N", aCodNatureza}, {"C", cst}});
        if (v.next()) {
            // The two columns override the nature's codes separately, so a null in one leaves the
            // nature's own code in force.
            if (!v.value(0).isNull())
                interna = v.value(0);
            if (!v.value(1).isNull())
                interestadual = v.value(1);
        }
    }

    const QString ufEmpresa = s.Scalar("SELECT C.UF FROM EMPRESA E JOIN CIDADE C ON C.COD_CIDADE = E.COD_CIDADE "
                                       "WHERE E.COD_EMPRESA = :E", {{"E", aCodEmpresa}}).toString().trimmed();
    QString ufDestino;
    if (aCodEndereco > 0)
        ufDestino = s.Scalar("SELECT C.UF FROM CLIENTE_ENDERECO E JOIN CIDADE C ON C.COD_CIDADE = E.COD_CIDADE "
                             "WHERE E.COD_CLIENTE_ENDERECO = :E", {{"E", aCodEndereco}}).toString().trimmed();
    // Also reached when the delivery address yields no state; the person's address then decides.
    if (ufDestino.isEmpty())
        ufDestino = s.Scalar("SELECT C.UF FROM PESSOA P JOIN CIDADE C ON C.COD_CIDADE = P.COD_CIDADE "
                             "WHERE P.COD_PESSOA = :P", {{"P", aCodPessoa}}).toString().trimmed();

    const QString cfopInterno = textoCfop(s, interna);
    // An unknown state on either side is treated as the same state.
    if (ufDestino.isEmpty() || ufEmpresa.isEmpty() || ufDestino.compare(ufEmpresa, Qt::CaseInsensitive) == 0)
        return cfopInterno;
    // Tested before the interstate code, which would otherwise be returned for a destination
    // abroad.
    if (ufDestino.compare("EX", Qt::CaseInsensitive) == 0)
        return trocarGrupo(s, cfopInterno, '7', '3');
    const QString cfopInterestadual = textoCfop(s, interestadual);
    if (!cfopInterestadual.isEmpty())
        return cfopInterestadual;
    return trocarGrupo(s, cfopInterno, '6', '2');
}
