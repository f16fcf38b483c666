#pragma once
#include "fiscal/NFeDocument.h"

namespace fiscaltest {

// Issue date of the samples, in Brasília time.
QDateTime SampleDate();

// A complete NF-e in its document model, every value already in the form the writer keeps
// (digits only, clean texts), so a written and read-back copy compares equal. With items = 0
// there is one item per tax variant the writer knows (every ICMS/ICMSSN group, IPI taxed and
// exempt, the PIS/COFINS groups, import with DI and II, fuel, DIFAL); a positive count repeats
// those variants up to that many items. Totals add up to the items.
NFe SampleNFe(int items = 0, const QString& cnpjEmitente = QStringLiteral("11222333000181"));

// The variant label of an item of SampleNFe (e.g. "ICMS20", "ICMSSN900"), in item order.
QStringList SampleIcmsGroups();

// A cancellation and a correction letter for the sample's key, and a voiding request.
NFeEvento SampleCancelamento(const QString& chave, const QString& cnpj);
NFeEvento SampleCartaCorrecao(const QString& chave, const QString& cnpj);
NFeInut SampleInutilizacao(const QString& cnpj);

} // namespace fiscaltest
