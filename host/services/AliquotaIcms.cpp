/*
 * Looks up the ICMS rate between two states, in one table when they are equal and in another when
 * they differ. It reads the database on each lookup and keeps no rates in memory.
 */
#include "host/services/AliquotaIcms.h"
#include "host/services/Servicos.Comum.h"

using namespace Servicos;

TAliquotaICMS& TAliquotaICMS::GetInstance()
{
    static TAliquotaICMS instancia;
    return instancia;
}

Currency TAliquotaICMS::getAliquotaIcms(const QString& aUFOrigem, const QString& aUFDestino)
{
    // Normalised before comparing, so " sp" and "SP" count as the same state and take the internal
    // rate.
    const QString origem = aUFOrigem.trimmed().toUpper();
    const QString destino = aUFDestino.trimmed().toUpper();
    // No state yet (recipient not chosen) or abroad: there is no ICMS rate to apply.
    if (origem.isEmpty() || destino.isEmpty() || origem == "EX" || destino == "EX")
        return Currency();
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    // The pair has a direction: origin and destination swapped are another row.
    const QVariant v = origem == destino
        ? s.Scalar("SELECT PER_ICMS_INTERNA FROM ALIQUOTA_ICMS_UF WHERE UF = :O", {{"O", origem}})
        : s.Scalar("SELECT PER_ICMS FROM ALIQUOTA_ICMS_INTERESTADUAL WHERE UF_ORIGEM = :O AND UF_DESTINO = :D",
                   {{"O", origem}, {"D", destino}});
    // A missing rate raises instead of returning 0, which would pass for a real rate.
    if (!v.isValid() || v.isNull())
        throw EVistroError(QString("Alíquota de ICMS não cadastrada para a operação de \"%1\" para \"%2\".")
                               .arg(origem, destino));
    return LerMoeda(v);
}
