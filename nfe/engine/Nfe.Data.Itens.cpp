// The engine's item, tax and totals operations: the item side (Nfe.Itens) bound to the
// engine's datasets and state.
#include "nfe/engine/Nfe.Data.h"

void TdtmdlNFe::prepararItens()
{
    m_itens = std::make_unique<TItensNFe>(TItensNFe::RContexto{
        clntdtstCadastro, clntdtstNfe, clntdtstItens, m_conexao, [this] { return FInterno; },
        FAtualizandoBaseCalculoIPI, [this] {
            return Impostos::RConjuntosCst{FIcmsNaoTributado, FIpiNaoTributado, FPISNaoTributado, FCofinsNaoTributado};
        }});
}

TItensNFe& TdtmdlNFe::Itens() { return *m_itens; }
RProdutoConfig TdtmdlNFe::GetConfigProduto(int aCodProduto) { return m_itens->GetConfigProduto(aCodProduto); }
void TdtmdlNFe::InicializarItem(int aCodProduto) { m_itens->InicializarItem(aCodProduto); }
bool TdtmdlNFe::ValidarCFOP(const QString& aCFOP) { return m_itens->ValidarCFOP(aCFOP); }
void TdtmdlNFe::AtualizarCFOPItens(const std::vector<int>& aItens, const QString& aCFOP)
{
    m_itens->AtualizarCFOPItens(aItens, aCFOP);
}
void TdtmdlNFe::AtualizarConfiguracoesItens() { m_itens->AtualizarConfiguracoesItens(); }
void TdtmdlNFe::CalcularBC() { m_itens->CalcularBC(); }
void TdtmdlNFe::CalcularICMSST() { m_itens->CalcularICMSST(); }
void TdtmdlNFe::CalcularCreditoSN() { m_itens->CalcularCreditoSN(); }
void TdtmdlNFe::AtualizarBaseCalculoIPI() { m_itens->AtualizarBaseCalculoIPI(); }
Currency TdtmdlNFe::GetPorcDescontoSubtotal() const { return m_itens->GetPorcDescontoSubtotal(); }
Currency TdtmdlNFe::CalculaDescontoRealItem() const { return m_itens->CalculaDescontoRealItem(); }
void TdtmdlNFe::AtualizarDescontoItens() { m_itens->AtualizarDescontoItens(); }
void TdtmdlNFe::DescontoItemPorPorcentagem(const std::vector<int>& aItens, Currency aPorcentagem)
{
    m_itens->DescontoItemPorPorcentagem(aItens, aPorcentagem);
}
void TdtmdlNFe::EfetuarAcrescimoItens(Currency aValAcrescimo) { m_itens->EfetuarAcrescimoItens(aValAcrescimo); }
void TdtmdlNFe::AtualizarValorProdutos() { m_itens->AtualizarValorProdutos(); }
