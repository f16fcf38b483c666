#pragma once
#include "fiscal/Danfe.h"
#include "host/data/Currency.h"
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRectF>
#include <QStringList>
#include <memory>

// Drawing shared by the DANFE and the event report: an A4 page (a PDF file or a printer)
// addressed in millimetres, boxed fields with a small caption over the value, and the texts
// in the forms the printed fiscal documents use. Private to the component.
namespace danfe {

inline constexpr double kLarguraPagina = 210.0;
inline constexpr double kAlturaPagina = 297.0;
inline constexpr double kMargem = 5.0;

// Numbers in Brazilian form: "1.234,56" (rounded half to even to the given decimals).
QString Numero(Currency valor, int casas = 2);
QString Inteiro(qint64 valor);                      // "1.234"
QString CnpjCpf(const QString& documento);          // by its length; other texts as given
QString DocumentoDestinatario(const NFeDest& dest);  // CNPJ/CPF, or the foreign id
QString Cep(int cep);                               // "00000-000", empty for 0
QString Data(const QDateTime& dataHora);            // dd/MM/yyyy in the value's own offset
QString Data(const QDate& data);
QString Hora(const QDateTime& dataHora);            // hh:mm:ss
QString NumeroNota(qint64 nNF);                     // "000.000.001"
QString Serie(int serie);                           // "001"

class Impresso {
public:
    // Opens the PDF file for writing; raises EFiscalError when it cannot.
    Impresso(const QString& arquivoPdf, const QString& titulo);
    // Prints on the given printer (A4 portrait, full page); raises EFiscalError when the
    // printer cannot start.
    Impresso(QPrinter& impressora, const QString& titulo);
    // A PDF not finished by concluir() is removed, so a failed render leaves nothing behind.
    ~Impresso();
    Impresso(const Impresso&) = delete;
    Impresso& operator=(const Impresso&) = delete;

    void novaPagina();
    void concluir();
    int paginas() const { return m_paginas; }

    // Fonts are in points; geometry in millimetres from the page's top-left corner.
    void fonte(double pontos, bool negrito = false);
    void linha(double x1, double y1, double x2, double y2, double espessura = 0.2, bool tracejada = false);
    void caixa(const QRectF& r, double espessura = 0.2);
    void preencher(const QRectF& r, const QColor& cor);
    // A boxed field: caption in small capitals at the top, the value below, shrunk to fit
    // its width (down to a floor, then elided).
    void campo(const QRectF& r, const QString& legenda, const QString& valor,
               Qt::Alignment alinhamento = Qt::AlignLeft, double pontos = 8, bool negrito = false);
    // The caption above a group of fields.
    void tituloBloco(double x, double y, const QString& titulo);
    // Text in a rectangle with the current font, wrapped at words.
    void texto(const QRectF& r, const QString& texto, int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    // One line shrunk to fit the width.
    void textoAjustado(const QRectF& r, const QString& texto, double pontos, bool negrito,
                       Qt::Alignment alinhamento);
    // Lines of text wrapped to a width with the given font (explicit line breaks kept).
    QStringList quebrar(const QString& texto, double largura, double pontos, bool negrito = false);
    double alturaLinha(double pontos, bool negrito = false);
    void barras(const QRectF& r, const CodigoBarras& codigo);
    void imagem(const QRectF& r, const QImage& imagem);
    // A large light mark across a rectangle ("SEM VALOR FISCAL", "CANCELADA").
    void marca(const QRectF& r, const QString& texto, const QString& subtitulo, const QColor& cor);

private:
    void iniciar();
    [[noreturn]] void falhaGravacao() const;
    QRectF dispositivo(const QRectF& mm) const;
    QFont criarFonte(double pontos, bool negrito) const;

    QString m_arquivo;                   // empty when printing
    std::unique_ptr<QPdfWriter> m_writer;
    QPagedPaintDevice* m_dispositivo = nullptr;
    QPainter m_painter;
    double m_escala = 1;         // device units per millimetre
    int m_paginas = 0;
    bool m_concluido = false;
};

// Non-empty parts, trimmed, joined by the separator.
QString Juntar(const QStringList& partes, const QString& separador);
// "street, number - complement".
QString LinhaEndereco(const QString& xLgr, const QString& nro, const QString& xCpl);

// The issuer's identification box: caption, logo on the left when there is one, name and
// address centred beside it.
void IdentificacaoEmitente(Impresso& saida, const QRectF& r, const NFeEmit& emitente, const QImage& logotipo);

// The issuer's logo, or a null image when the path is empty or not a readable image.
QImage CarregarLogotipo(const QString& caminho);

// The consultation text printed under the access key.
extern const char* const kTextoConsulta;

} // namespace danfe
