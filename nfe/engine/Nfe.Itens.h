#pragma once
// The item side of the NF-e engine: the item dataset's columns and rules, the product's fiscal
// configuration, the item tax chain, the roll-up of the item totals into the header and the NF-e
// row, the header rules that keep the document total, and the spreading of the sub-total
// discount, a percentage discount and a surcharge over the items.
//
// It works on the engine's header, NF-e and item datasets, which it is given. The calculations
// themselves are in Nfe.Impostos; here they are read from and written to the datasets in the
// order of the column rules.
#include "host/config/Vistro.Tipos.h"
#include "host/data/ClientDataSet.h"
#include "host/sqllist/SQLList.h"
#include "nfe/engine/Nfe.Impostos.h"
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class TdtmdlConexao;

class TItensNFe {
public:
    struct RContexto {
        TClientDataSet& Cadastro; // the MOVIMENTO row
        TClientDataSet& Nfe;      // the NFE row
        TClientDataSet& Itens;    // the MOVIMENTO_ITEM rows
        TdtmdlConexao& Conexao;
        std::function<bool()> Interno;  // the recipient is in the company's state
        bool& AtualizandoBaseCalculoIPI;
        std::function<Impostos::RConjuntosCst()> Cst; // the engine's sets, read when used
    };
    explicit TItensNFe(RContexto aContexto);
    TItensNFe(const TItensNFe&) = delete;
    TItensNFe& operator=(const TItensNFe&) = delete;

    static const TSQLList& SqlItens();

    // ---- product configuration and batch re-application ----------------------------------
    // The product's fiscal configuration for the NF-e's company (the current company while the
    // NF-e has none); the empty record when the product has no configuration row.
    RProdutoConfig GetConfigProduto(int aCodProduto);
    void InicializarItem(int aCodProduto);
    // True when the CFOP table has the code; the found row is kept in CfopEncontrado.
    bool ValidarCFOP(const QString& aCFOP);
    void AtualizarCFOPItens(const std::vector<int>& aItens, const QString& aCFOP);
    void AtualizarConfiguracoesItens();

    // ---- item tax chain (current item, in edit or insert) ----------------------------------
    void CalcularBC();
    void CalcularICMSST();
    void CalcularCreditoSN();

    // ---- totals, discount and surcharge ----------------------------------------------------
    void AtualizarBaseCalculoIPI();
    Currency GetPorcDescontoSubtotal() const;
    Currency CalculaDescontoRealItem() const;
    void AtualizarDescontoItens();
    void DescontoItemPorPorcentagem(const std::vector<int>& aItens, Currency aPorcentagem);
    void EfetuarAcrescimoItens(Currency aValAcrescimo);
    void AtualizarValorProdutos();
    // Every item's chain again with the header's expenses spread exactly, then one roll-up.
    void RecalcularItens();
    // The roll-up of the item totals into the header and the NF-e row.
    void AtualizarTotais();

    // Items whose product has no fiscal configuration for the NF-e's company, as
    // "SEQUENCIA - DES_PRODUTO", from the last open.
    QStringList ItensSemConfiguracao() const { return m_semConfiguracao; }

    struct RCfop { int CodCfop = 0; QString DesCfop; };
    std::optional<RCfop> CfopEncontrado;

private:
    RContexto c;
    int m_lote = 0;            // > 0: the roll-up waits for the end of a batch
    bool m_rolando = false;    // the roll-up is running
    std::optional<std::array<Currency, 3>> m_cotasFixas; // shares the chain must keep
    QStringList m_semConfiguracao;

    mutable std::unordered_map<const TDataSet*, std::unordered_map<std::string, TField*>> m_campos;
    TField* campo(const TDataSet& aDataSet, const char* aNome) const;
    Currency moeda(const TDataSet& aDataSet, const char* aNome) const;
    QString texto(const TDataSet& aDataSet, const char* aNome) const;
    int inteiro(const TDataSet& aDataSet, const char* aNome) const;
    void atribuir(TDataSet& aDataSet, const char* aNome, Currency aValor) const;
    void definir(TDataSet& aDataSet, const char* aNome, Currency aValor) const;

    void declararCampos();
    void ligarRegras();

    // Item events.
    void clntdtstItensNewRecord();
    void clntdtstItensAfterOpen();
    void clntdtstItensAfterPost();
    // Item column rules.
    void regraQuantidade(TField& aCampo);
    void regraValorLiquido(TField& aCampo);
    void regraProduto(TField& aCampo);
    void regraCfop(TField& aCampo);
    void regraNatureza(TField& aCampo);
    void regraCstIcms(TField& aCampo);
    void regraCstIpi(TField& aCampo);
    void regraCstPisCofins(TField& aCampo, const QSet<int>& aNaoTributado, const char* aAliquota,
                           const char* aBase, Currency aAliquotaEmpresa);
    void regraMargem(TField& aCampo);
    void regraPeso();
    // Header column rules.
    void regraTotal();
    void regraDescontoSubTotal(TField& aCampo);
    void regraDespesas();

    Impostos::RCabecalhoCalculo cabecalho() const;
    Impostos::RItemCalculo itemAtual() const;
    Impostos::RImpostosItem calcularAtual() const;
    void escreverST(const Impostos::RImpostosItem& aImpostos);
    Currency aliquota(const QString& aOrigem, const QString& aDestino) const;
    QString cfopDoItem(const QString& aCstIcms, int aCodNatureza, int aCodEndereco) const;
    int codEmpresa() const;

    // Runs aPasso on every item (edit, step, post) with the roll-up held until the end, then
    // spreads the header's expenses exactly and rolls up once. The position and the display are
    // restored also on failure.
    void emLote(const std::function<void()>& aPasso, bool aRelocarPrimeiro = false);
    void ratearDespesas();
    void totalDocumento();
};
