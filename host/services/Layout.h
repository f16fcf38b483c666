#pragma once
#include <QString>
#include <QStringList>

class TdtmdlConexao;

// A layout table as the editors see it: key, key generator, exported columns, file root.
struct RTabelaLayout {
    QString tabela, chave, raiz, janela, titulo;
    QStringList colunas;      // besides the key and the company
};

// The operations the label and booklet layout editors share: create, show, duplicate, delete,
// export to and import from an XML file.
class TLayoutBase {
public:
    TLayoutBase(RTabelaLayout aTabela, TdtmdlConexao* aConexao) : m_t(std::move(aTabela)), m_conexao(aConexao) {}

    // A new layout of the current company with default values; returns its code.
    int Criar(int aTipoImpressora = 0);
    // The editing dialog; True when saved.
    bool Exibir(int aCodigo);
    // A new layout shown in its dialog; removed again when the dialog is cancelled. Its code,
    // 0 when cancelled.
    int CriarEExibir(int aTipoImpressora);
    // A copy named "<name> (cópia)"; returns the new code.
    int DuplicarLayout(int aCodigo);
    // Asks first; True when deleted.
    bool Excluir(int aCodigo);
    // Asks the file (save dialog) and writes it; the path written, empty when cancelled.
    QString ExportarLayout(int aCodigo);
    // Writes the layout to the file.
    void ExportarPara(int aCodigo, const QString& aArquivo);
    // A new layout of the current company from a file; refuses a file of another kind.
    int ImportarLayout(const QString& aArquivo);

private:
    RTabelaLayout m_t;
    TdtmdlConexao* m_conexao;
};

// The label layout editor (LAYOUT_ETIQUETA).
class TLayoutEtiqueta : public TLayoutBase {
public:
    explicit TLayoutEtiqueta(TdtmdlConexao* aConexao = nullptr);
    bool ExibirCadastro(int aCodigo) { return Exibir(aCodigo); }
    // aCodigo -1: a new layout for the printer kind, then its dialog.
    bool ExibirNovoCadastro(int aCodigo, int aTipoImpressora);
    int DuplicarEtiqueta(int aCodigo) { return DuplicarLayout(aCodigo); }
    bool ExcluirLayout(int aCodigo) { return Excluir(aCodigo); }
    QString ExportarEtiqueta(int aCodigo) { return ExportarLayout(aCodigo); }
    int ImportarEtiqueta(const QString& aArquivo) { return ImportarLayout(aArquivo); }
    int CriarNovaEtiqueta();
};

// The booklet layout editor (LAYOUT_RELATORIO).
class TLayoutCarne : public TLayoutBase {
public:
    explicit TLayoutCarne(TdtmdlConexao* aConexao = nullptr);
    bool ExibirCadastro(int aCodigo) { return Exibir(aCodigo); }
    int Duplicar(int aCodigo) { return DuplicarLayout(aCodigo); }
    bool ExcluirLayout(int aCodigo) { return Excluir(aCodigo); }
    QString Exportar(int aCodigo) { return ExportarLayout(aCodigo); }
    int Importar(const QString& aArquivo) { return ImportarLayout(aArquivo); }
    int CriarNovoCarne();
};
