#pragma once
#include "host/data/Currency.h"
#include <QDate>
#include <QString>
#include <functional>
#include <vector>

class DbSession;
class TdtmdlConexao;

// Kind of a report print: summary or detail.
enum TReport : int {
    trResumido = 0,
    trDetalhado = 1,
};

// The work table of a commission run. Temporary and private to the connection that filled it,
// so a run at another station never sees or replaces its rows; its name differs from the
// permanent COMISSAO table, which a temporary table of that name would hide.
inline constexpr const char* cTabelaComissao = "TMP_COMISSAO";

// The commission of work-table rows, summed exactly and rounded once to four decimals:
// total x cash share/100 x cash rate/100 + total x credit share/100 x credit rate/100.
class TSomaComissao {
public:
    void Adicionar(Currency aTotal, Currency aPerAvista, Currency aPerComissaoAvista,
                   Currency aPerAprazo, Currency aPerComissaoAprazo);
    Currency Total() const;
    void operator+=(const TSomaComissao& o) { m_soma += o.m_soma; }

private:
    __int128 m_soma = 0;  // 10^12 times the sum in ten-thousandths
};

// One employee of the run: the sum of his rows (inner join to FUNCIONARIO).
struct RResumoComissao {
    int CodFuncionario = 0;
    int Codigo = 0;
    QString Nome;
    Currency TotalLiquido;
    Currency TotalComissao;
};

// The per-employee summary of the work table on this connection, by employee code.
std::vector<RResumoComissao> ResumoComissao(DbSession& aSessao);

// The host's commission reports, written as PDF files. Each report reads the work table the
// commission run has just filled on the same connection (the collector's report reads the
// period's receipts itself, since it is printed without a run).
//   aImprimir: true sends the PDF to the printer, false opens it;
//   aTitulo: the report's title ("" for its own);
//   aCodEmpresa: the company shown and, for the collector, counted (-1 for the current one).
// Each returns the PDF written.
class TRelatorio {
public:
    static TRelatorio& getInstance();

    QString ComissaoFuncionario(const QDate& aDataInicio, const QDate& aDataFim, bool aImprimir,
                                const QString& aTitulo, int aCodEmpresa);
    QString ComissaoProdutoResumido(const QDate& aDataInicio, const QDate& aDataFim, bool aImprimir,
                                    const QString& aTitulo, int aCodEmpresa);
    QString ComissaoProdutoDetalhado(const QDate& aDataInicio, const QDate& aDataFim, bool aImprimir,
                                     const QString& aTitulo, int aCodEmpresa);
    QString ComissaoCobrador(const QDate& aDataInicio, const QDate& aDataFim, bool aImprimir,
                             const QString& aTitulo, int aCodEmpresa);

    // The connection the reports read (the host's when none is set).
    void SetConexao(TdtmdlConexao* aConexao) { m_conexao = aConexao; }

private:
    TRelatorio() = default;
    TdtmdlConexao& conexao() const;
    QString entregar(const QString& aArquivo, bool aImprimir) const;
    TdtmdlConexao* m_conexao = nullptr;
};
