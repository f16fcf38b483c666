/*
 * Builds the fixed lists of values that the screens show as text and picture, and paints the small
 * icons that go with them. The lists are registered by name once, when the single repository
 * object is first asked for; the icons are painted later, on the first valid request. An entry
 * holds just an image index, so the item methods go back to the repository to turn it into an
 * icon. The two functions at the end put the shared texts and lists in front of the user through
 * the dialogs service.
 */
#include "host/forms/Repositorio.h"
#include "host/data/Exceptions.h"
#include "host/util/Dialogs.h"
#include <QComboBox>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

const QString TdtmdlRepositorioPadrao::EXCLUIR_REGISTRO_SELECIONADO =
    QStringLiteral("Deseja excluir o registro selecionado?");

// Searches in list order and returns the first entry whose value has the same text. The pointer
// goes into the item's own list, so it is good only while the item lives. Null means that the
// value is null or not in the list.
const TItemRepositorio::Entrada* TItemRepositorio::Procurar(const QVariant& valor) const
{
    if (valor.isNull())
        return nullptr;
    // Only the searched value is trimmed: a padded "S  " from a fixed-width column finds "S". An
    // entry stored with spaces around it would never match.
    const QString t = valor.toString().trimmed();
    for (const Entrada& e : m_entradas)
        if (e.valor.toString() == t)
            return &e;
    return nullptr;
}

QString TItemRepositorio::Texto(const QVariant& valor) const
{
    const Entrada* e = Procurar(valor);
    return e ? e->texto : QString();
}

QIcon TItemRepositorio::Icone(const QVariant& valor) const
{
    const Entrada* e = Procurar(valor);
    // An entry without a picture has image -1, which Imagem turns into an empty icon, the same
    // result as an unknown value.
    return e ? TdtmdlRepositorioPadrao::GetInstance().Imagem(e->imagem) : QIcon();
}

void TItemRepositorio::Preencher(QComboBox* combo) const
{
    // Cleared first, so filling the same combo twice does not double its entries.
    combo->clear();
    for (const Entrada& e : m_entradas)
        combo->addItem(TdtmdlRepositorioPadrao::GetInstance().Imagem(e.imagem), e.texto, e.valor);
}

// The image list: painted, so the host ships no picture files. Indexes the modules rely on:
// 0..5 NF-e status, 6 yes, 7 no, 8 in the side list, 39 a problem.
namespace {
constexpr int cQuantidadeImagens = 48;

// Paints one 16x16 icon: a coloured disc with a letter, or with its own index when it has no
// special meaning.
QIcon pintar(int i)
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    static const QColor status[] = {QColor("#9e9e9e"), QColor("#1e88e5"), QColor("#8e24aa"),
                                    QColor("#43a047"), QColor("#e53935"), QColor("#212121")};
    // Default look for the indexes without a case below. Steps of 37 degrees keep neighbours apart
    // in hue: 9 gives 333, 10 gives 370 % 360 = 10.
    QColor cor = QColor::fromHsv((i * 37) % 360, 160, 200);
    QString letra = QString::number(i);
    if (i >= 0 && i <= 5) {
        cor = status[i];
        // One letter per status, by position: index 4 takes "R" from "DVAARC". The string and the
        // status colours must stay six long and in the same order.
        letra = QString("DVAARC").mid(i, 1);
    } else if (i == 6) {
        cor = QColor("#43a047");
        letra = "S";
    } else if (i == 7) {
        cor = QColor("#e53935");
        letra = "N";
    } else if (i == 8) {
        cor = QColor("#fb8c00");
        letra = "L";
    } else if (i == 39) {
        cor = QColor("#fdd835");
        letra = "!";
    }
    g.setBrush(cor);
    g.setPen(Qt::NoPen);
    g.drawEllipse(1, 1, 14, 14);
    QFont f = g.font();
    // Two digits, as in "12", need the smaller font to fit inside the disc.
    f.setPixelSize(letra.size() > 1 ? 8 : 10);
    f.setBold(true);
    g.setFont(f);
    // White would be hard to read on the yellow disc of 39.
    g.setPen(i == 39 ? Qt::black : Qt::white);
    g.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letra);
    return QIcon(p);
}
} // namespace

TdtmdlRepositorioPadrao& TdtmdlRepositorioPadrao::GetInstance()
{
    // Created on the first call, so the lists exist as soon as anyone can reach the repository.
    static TdtmdlRepositorioPadrao instancia;
    return instancia;
}

TdtmdlRepositorioPadrao::TdtmdlRepositorioPadrao()
{
    using E = TItemRepositorio::Entrada;
    // The values are the status codes and here equal the image indexes, so a new status needs an
    // entry here and a matching case in pintar.
    adicionar("cxdtrpstryStatusNFe", {E{0, "Em digitação", 0}, E{1, "Validada", 1}, E{2, "Assinada", 2},
                                      E{3, "Autorizada", 3}, E{4, "Rejeitada", 4}, E{5, "Cancelada", 5}});
    adicionar("cxdtrpstrySimNao", {E{"S", "Sim", 6}, E{"N", "Não", 7}});
    // "N" is a known value with no text and no picture, so its cell stays blank, while Procurar
    // still finds it.
    adicionar("cxdtrpstryItemLista", {E{"S", "Na lista", 8}, E{"N", "", -1}});
    adicionar("cxdtrpstryProblemas", {E{"S", "Com problemas", 39}, E{"N", "", -1}});
    std::vector<E> cst;
    // Codes are kept as text because the leading zero counts: a number 0 becomes "0" and does not
    // match "00".
    for (const char* c : {"00", "10", "20", "30", "40", "41", "50", "51", "60", "70", "90"})
        cst.push_back(E{QString(c), QString(c), -1});
    adicionar("cxdtrpstryCstIcms", cst);
    std::vector<E> csosn;
    for (const char* c : {"101", "102", "103", "201", "202", "203", "300", "400", "500", "900"})
        csosn.push_back(E{QString(c), QString(c), -1});
    adicionar("cxdtrpstryCsosn", csosn);
    adicionar("cxdtrpstryIndPagamento", {E{0, "0 - À vista", -1}, E{1, "1 - A prazo", -1}, E{2, "2 - Outros", -1}});
    adicionar("cxdtrpstryFinalidade", {E{1, "1 - Normal", -1}, E{2, "2 - Complementar", -1},
                                       E{3, "3 - Ajuste", -1}, E{4, "4 - Devolução", -1}});
    adicionar("cxdtrpstryDestino", {E{1, "1 - Operação interna", -1}, E{2, "2 - Operação interestadual", -1},
                                    E{3, "3 - Operação com exterior", -1}});
    // The values are codes, not positions: the third entry is 9, so a combo's row index must not
    // be taken for the value.
    adicionar("cxdtrpstryIndIEDest", {E{1, "1 - Contribuinte ICMS", -1}, E{2, "2 - Contribuinte isento", -1},
                                      E{9, "9 - Não contribuinte", -1}});
    adicionar("cxdtrpstryPresenca", {E{0, "0 - Não se aplica", -1}, E{1, "1 - Presencial", -1},
                                     E{2, "2 - Internet", -1}, E{3, "3 - Teleatendimento", -1},
                                     E{4, "4 - Entrega em domicílio", -1}, E{9, "9 - Outros", -1}});
    adicionar("cxdtrpstryConsumidorFinal", {E{0, "0 - Normal", -1}, E{1, "1 - Consumidor final", -1}});
}

void TdtmdlRepositorioPadrao::adicionar(const QString& nome, std::vector<TItemRepositorio::Entrada> entradas)
{
    // Registering a name again replaces the earlier item and destroys it, along with any entry
    // pointers taken from it.
    m_itens[nome] = std::make_unique<TItemRepositorio>(nome, std::move(entradas));
}

QIcon TdtmdlRepositorioPadrao::Imagem(int indice) const
{
    // Besides bad indexes, a program without a GUI application also gets an empty icon, because a
    // QPixmap cannot be created there.
    if (indice < 0 || indice >= cQuantidadeImagens || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    // The list is a cache filled by a const method, hence the cast. The icons are painted
    // together, so a list that is not empty is complete and the index checked above is within it.
    auto& imagens = const_cast<std::vector<QIcon>&>(m_imagens);
    if (imagens.empty())  // painted on first use: pixmaps need the GUI application
        for (int i = 0; i < cQuantidadeImagens; ++i)
            imagens.push_back(pintar(i));
    return imagens[size_t(indice)];
}

const TItemRepositorio* TdtmdlRepositorioPadrao::ProcurarItem(const QString& nome) const
{
    const auto it = m_itens.find(nome);
    return it == m_itens.end() ? nullptr : it->second.get();
}

const TItemRepositorio& TdtmdlRepositorioPadrao::Item(const QString& nome) const
{
    // ProcurarItem is for callers that can do without the item; here a missing name is an error
    // and raises.
    if (const TItemRepositorio* i = ProcurarItem(nome))
        return *i;
    throw EVistroError(QStringLiteral("Item do repositório desconhecido: %1.").arg(nome));
}

bool ConfirmarExclusao()
{
    // Any answer other than Yes counts as a refusal, closing the box included.
    return Util::MensagemDlg(TdtmdlRepositorioPadrao::EXCLUIR_REGISTRO_SELECIONADO, Util::mtConfirmation,
                             {Util::mbYes, Util::mbNo}, 0, Util::mbNo) == Util::mrYes;
}

// The chooser works with ints, while the values may be text, so an option carries its position in
// the list and the answer is turned back into the value at that position.
bool SelecionarImageCbx(const TItemRepositorio& item, const QString& titulo, QVariant& valor)
{
    std::vector<Util::TOpcao> opcoes;
    int padrao = -1;
    const auto& entradas = item.Entradas();
    for (size_t i = 0; i < entradas.size(); ++i) {
        opcoes.push_back({entradas[i].texto, int(i)});
        // Marks the current value as the default. There is no trimming here, unlike Procurar, and
        // with repeated values the last one wins. Without a match the default stays -1, which is
        // no position in the list.
        if (!valor.isNull() && entradas[i].valor.toString() == valor.toString())
            padrao = int(i);
    }
    const std::optional<int> escolha = Util::SelecionarOpcao(titulo, opcoes, padrao);
    // The range test protects the index below from an answer that is no position in the list. The
    // caller's former value is cleared too, so keep a copy if it is needed after a cancel.
    if (!escolha || *escolha < 0 || size_t(*escolha) >= entradas.size()) {
        valor = QVariant();
        return false;
    }
    valor = entradas[size_t(*escolha)].valor;
    return true;
}
