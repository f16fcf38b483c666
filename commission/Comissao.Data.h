#pragma once
// The commission data module: the record of each run (COMISSAO), the list of runs, the
// company's commission settings and the processing of a run into payable titles.
#include "host/config/Vistro.Tipos.h"
#include "host/data/ADOQuery.h"
#include "host/data/ClientDataSet.h"
#include "host/data/DataSource.h"
#include "host/data/Provider.h"
#include "host/services/Relatorio.h"
#include "host/sqllist/SQLList.h"
#include <QDate>
#include <QObject>
#include <vector>

class TdtmdlConexao;

class TdtmdlComissao : public QObject {
    Q_OBJECT
public:
    // Works on the host connection (dtmdlConexao() when none is given).
    explicit TdtmdlComissao(QObject* aOwner = nullptr, TdtmdlConexao* aConexao = nullptr);
    ~TdtmdlComissao() override;

    static const TSQLList& sqlstComissao();

    TADOQuery adquryComissao;
    TDataSetProvider dtstprvdrComissao;
    TClientDataSet clntdtstComissao;
    TDataSource dtsrcComissao;
    TADOQuery adqryComissaoLista;
    TDataSource dtsrcComissaoLista;
    TADOQuery adqryConfig;

    // Opens the run's row for editing (0: an empty set for a new row).
    void PesquisarComissao(int aCodComissao);
    // Reopens the list with the runs recorded (DATA) in the period, end day included.
    void PesquisarComissao(const QDate& ADataInicio, const QDate& ADataFim);
    // The current company's commission base, credit-sale mode and tolerance days.
    void GetConfig(TTipoComissao& aGerarPor, TTipoComissaoAprazo& aComAprazo, int& aCarencia);
    // Records a run; returns its code.
    int GerarComissao(const QDate& aDataInicio, const QDate& aDataFim, int aCarencia,
                      TTipoComissao aGerarPor, TTipoComissaoAprazo aComAprazo);
    // Deletes an unprocessed run's row; a processed one is refused.
    void ExcluirComissao(int aCodComissao);
    // Turns the work table just generated for the run into one payable title per employee and
    // marks the run processed, all or nothing. False when the user cancelled the due date
    // (nothing written). A run processed before is refused.
    bool ProcessarComissao(int aCodComissao);

    // The per-employee summary of the work table on this module's connection.
    std::vector<RResumoComissao> Resumo();

    // The title's document: "CM", the employee's code in at least two digits, month and year
    // of the period's end ("CM070324").
    static QString DocumentoTitulo(int aCodigo, const QDate& aDataFim);

private:
    void clntdtstComissaoNewRecord(TDataSet& DataSet);
    void clntdtstComissaoDataValidate(TField& Sender);
    TdtmdlConexao& m_conexao;
};
