#pragma once
#include "fiscal/NFeDocument.h"
#include <QString>
#include <optional>

class QPrinter;

// The print of an NF-e event as a PDF (portrait A4, one page): the correction letter (CC-e)
// with its correction text and the conditions of use, or a cancellation with its
// justification. Issuer and recipient come from the NF-e when it is known; without it the
// report shows the event author's CNPJ only.

struct EventoReportDados {
    NFeEvento evento;
    std::optional<NFeRetEvento> retorno;   // SEFAZ's answer: protocol and registration date
    std::optional<NFe> nfe;                // the NF-e the event belongs to

    static EventoReportDados De(const NFeProcEvento& proc, const std::optional<NFe>& nfe = std::nullopt);
};

struct EventoReportOptions {
    QString arquivoPdf;                    // the PDF to write (its folder is created when missing)
    QString logotipo;                      // optional image file of the issuer's logo
};

// Writes the report. Raises EFiscalError for an event type other than CC-e or cancellation,
// an invalid access key, an NF-e or answer whose key differs from the event's, or a file that
// cannot be written (nothing is left behind then). Homologation (tpAmb 2) prints
// "SEM VALOR FISCAL".
void GerarEventoPdf(const EventoReportDados& dados, const EventoReportOptions& opcoes);
// The same report on a printer (opcoes.arquivoPdf is not used).
void ImprimirEvento(const EventoReportDados& dados, const EventoReportOptions& opcoes, QPrinter& impressora);
