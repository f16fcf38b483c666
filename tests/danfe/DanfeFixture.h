#pragma once
#include "fiscal/NFeDocument.h"
#include <QImage>
#include <QRectF>
#include <QString>

namespace danfetest {

// A complete NF-e of the given number of items (codes "PROD-001", ...), with protocol,
// one instalment and one volume; Id carries a valid key.
NFe NotaExemplo(int itens);
QString ChaveExemplo();
// The same key with its last digit changed: 44 digits, wrong check digit.
QString ChaveComDigitoErrado();

// What poppler reads back from a PDF: the text with every run of whitespace as one space,
// the page count, and one page as an image (colour, dpi dots per inch).
QString TextoPdf(const QString& arquivo);
int PaginasPdf(const QString& arquivo);
QImage ImagemPagina(const QString& arquivo, int pagina, int dpi);

// Share of dark pixels, and the number of light/dark changes along the middle row, in a
// rectangle given in millimetres of an image rendered at dpi.
double Tinta(const QImage& imagem, const QRectF& mm, int dpi);
int Transicoes(const QImage& imagem, const QRectF& mm, int dpi);
// Pixels whose colour is clearly not grey (a coloured logo).
int PixelsColoridos(const QImage& imagem, const QRectF& mm, int dpi);

} // namespace danfetest
