#pragma once
#include <QDateTime>
#include <QString>

class TdtmdlConexao;

// Writer of one NFE_INUTILIZACAO row (a voided or to-be-voided NF-e number).
class TDInutilizacao {
public:
    explicit TDInutilizacao(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    int CodEmpresa = 0;
    int CodGprDocumento = 0;   // 0: no archived answer
    int Numero = 0;
    int Status = 0;            // 102 voided at SEFAZ, 0 listed
    int Modelo = 55;

    void SetObservacao(const QString& aObservacao) { m_observacao = aObservacao; }
    // Date-time text ("dd/MM/yyyy HH:mm:ss" and the other forms the host writes).
    void SetDataSaida(const QString& aData);
    void SetSerie(int aSerie) { m_serie = aSerie; }

    // Inserts the row and returns its code. Raises "Erro ao gravar inutilização: ...".
    int Inserir();

private:
    TdtmdlConexao* m_conexao;
    QString m_observacao;
    QDateTime m_data;
    int m_serie = 1;
};
