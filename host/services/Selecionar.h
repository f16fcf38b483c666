#pragma once
#include <QString>
#include <QVariant>

class TdtmdlConexao;
class TItemRepositorio;

// The host's selection dialogs.
class TSelecionar {
public:
    explicit TSelecionar(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    // The stock place to use for the company: its only one, or the one the user picks when it
    // has several (the company's default place first). 0 when it has none or the user cancels.
    int RetornaLocalEstoque(int aCodEmpresa);

    // Lets the user pick a value of an image list; Null when cancelled.
    QVariant SelecionarImageCbx(const TItemRepositorio& aItem, const QString& aCaption, QVariant& aValor);

private:
    TdtmdlConexao* m_conexao;
};
