#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

class TdtmdlConexao;

// The host's document archive: groups (GPR_DOCUMENTO) of stored files (DOCUMENTO).
class TDDocumento {
public:
    explicit TDDocumento(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    // Stores the file as the only document of a new group, under the given name; returns the
    // group code. Raises "Erro ao arquivar documento: ..." when the file cannot be read or the
    // rows cannot be written (nothing is left half-written).
    int ArquivarDocumento(const QString& aArquivo, const QString& aNome);
    // The same from bytes already in memory.
    int ArquivarConteudo(const QByteArray& aConteudo, const QString& aNome);

    // Writes the group's first document out under its stored name and sets aCaminho to it.
    // aTipo 1: into the process's private work folder; any other value: into the folder
    // aCaminho names (the work folder when it is empty). False when the group holds no file.
    bool ObterDocumento(QString& aCaminho, int aCodGrupo, int aTipo);

    // Writes every document of the group into the folder; a stored 7z archive is unpacked
    // (one entry under the document's name, several by their bare names). Returns the paths
    // written.
    QStringList ExtrairDocumentos(int aCodGrupo, const QString& aPasta);

private:
    TdtmdlConexao* m_conexao;
};
