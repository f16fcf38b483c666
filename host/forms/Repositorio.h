#pragma once
#include <QIcon>
#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>

class QComboBox;

// One image-combo item of the editor repository: a list of values, each with its text and
// picture (NF-e status, yes/no, CST lists). Values compare as text, so '0'/'1' and 0/1 match.
class TItemRepositorio {
public:
    struct Entrada {
        QVariant valor;
        QString texto;
        int imagem = -1;  // index in the repository's image list, -1 none
    };
    TItemRepositorio(QString nome, std::vector<Entrada> entradas)
        : m_nome(std::move(nome)), m_entradas(std::move(entradas)) {}

    const QString& Nome() const { return m_nome; }
    const std::vector<Entrada>& Entradas() const { return m_entradas; }
    const Entrada* Procurar(const QVariant& valor) const;
    QString Texto(const QVariant& valor) const;
    QIcon Icone(const QVariant& valor) const;
    // Fills an image combo with the entries (value in Qt::UserRole).
    void Preencher(QComboBox* combo) const;

private:
    QString m_nome;
    std::vector<Entrada> m_entradas;
};

// The host's editor repository: the image list cxmglstCadastroPadrao, the shared image-combo
// items and the texts every screen uses.
class TdtmdlRepositorioPadrao {
public:
    static TdtmdlRepositorioPadrao& GetInstance();

    // The image list; out-of-range indexes give an empty icon.
    QIcon Imagem(int indice) const;
    int QuantidadeImagens() const { return int(m_imagens.size()); }

    // Items by name: "cxdtrpstryStatusNFe" (0..5), "cxdtrpstrySimNao" ('S'/'N'),
    // "cxdtrpstryItemLista" ('S' in the side list), "cxdtrpstryCstIcms", "cxdtrpstryCsosn",
    // "cxdtrpstryIndPagamento", "cxdtrpstryFinalidade", "cxdtrpstryDestino",
    // "cxdtrpstryIndIEDest", "cxdtrpstryPresenca", "cxdtrpstryConsumidorFinal",
    // "cxdtrpstryProblemas" ('S' → image 39). Raises for an unknown name.
    const TItemRepositorio& Item(const QString& nome) const;
    const TItemRepositorio* ProcurarItem(const QString& nome) const;

    // "Deseja excluir o registro selecionado?"
    static const QString EXCLUIR_REGISTRO_SELECIONADO;

private:
    TdtmdlRepositorioPadrao();
    void adicionar(const QString& nome, std::vector<TItemRepositorio::Entrada> entradas);
    std::vector<QIcon> m_imagens;
    std::map<QString, std::unique_ptr<TItemRepositorio>> m_itens;
};

// Asks EXCLUIR_REGISTRO_SELECIONADO (default No); true when the user answered Yes.
bool ConfirmarExclusao();

// Lets the user pick one value of an image list (the option chooser of the dialogs service).
// True with the value when chosen; false with a null value when cancelled.
bool SelecionarImageCbx(const TItemRepositorio& item, const QString& titulo, QVariant& valor);
