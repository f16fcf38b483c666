#pragma once
#include "fiscal/NFeDocument.h"
#include <QList>
#include <QString>

class QPrinter;

// The DANFE (the printed companion of an NF-e) as a PDF: portrait A4, the standard's blocks
// in the standard's order, the items continued over as many pages as they need. Texts are
// Portuguese, money reads "1.234,56" whatever the station's locale.

struct DanfeOptions {
    QString arquivoPdf;          // the PDF to write (its folder is created when missing)
    QString logotipo;            // optional image file of the issuer's logo; unreadable = no logo
    bool cancelada = false;      // prints the "NF-e CANCELADA" mark
};

// Renders the DANFE of nfe (with or without its protocol) and returns the number of pages.
// Homologation (tpAmb 2) prints "SEM VALOR FISCAL". Raises EFiscalError when the access key
// is not a valid 44-digit key or the file cannot be written (nothing is left behind then).
int GerarDanfePdf(const NFe& nfe, const DanfeOptions& opcoes);
// The same DANFE on a printer (opcoes.arquivoPdf is not used); returns the number of pages.
int ImprimirDanfe(const NFe& nfe, const DanfeOptions& opcoes, QPrinter& impressora);

// One bar of a linear barcode, in modules (the narrowest bar is 1).
struct BarraCodigo {
    int inicio = 0;
    int largura = 0;
    bool operator==(const BarraCodigo&) const = default;
};

struct CodigoBarras {
    int modulos = 0;             // total width in modules, without quiet zones
    QList<BarraCodigo> barras;
};

// Code 128 (set C) of an access key, encoded by zint. Raises EFiscalError when the text is
// not exactly 44 digits or zint refuses it.
CodigoBarras CodigoBarrasChave(const QString& chave);

// The access key in groups of four digits ("3516 0412 ..."), as the DANFE prints it.
QString FormatarChaveAcesso(const QString& chave);
