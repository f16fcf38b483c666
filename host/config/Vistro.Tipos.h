#pragma once
#include "host/data/Currency.h"
#include <QString>
#include <array>
#include <cstdint>

// Enumerations and records shared by the host and its plug-ins.

// State of an NF-e movement (MOVIMENTO.STATUS).
enum TStatusNFe : int {
    snfeEmDigitacao = 0,
    snfeValidada = 1,
    snfeAssinada = 2,
    snfeAutorizada = 3,
    snfeRejeitada = 4,
    snfeCancelada = 5,
};

// Request code of the server-mode queue (NFE.STATUS_ENVIO_NFE).
enum TStatusRequisicao : int {
    srEmEspera = 0,
    srValidar = 1,
    srTransmitir = 2,
    srCancelar = 3,
    srEnviarEmail = 4,
    srStatus = 5,
    srProcessando = 6,
    srSucesso = 7,
    srErro = 8,
    srCartaCorrecao = 9,
    srAviso = 10,
    srRecuperacaoNFe = 11,
};

// Commission base (EMPRESA.COMISS_POR, COMISSAO.TIPO_POR); only the first two are calculated.
enum TTipoComissao : int {
    tcFuncionario = 0,
    tcProduto = 1,
    tcMarca = 2,
    tcGrupo = 3,
    tcSubGrupo = 4,
};

// Credit-sale mode (EMPRESA.COMISS_APRAZO, COMISSAO.TIPO_APRAZO).
enum TTipoComissaoAprazo : int {
    tcaTodasVendas = 0,         // "Todas as vendas do período"
    tcaVendasRecebidas = 1,     // "Todas as vendas recebidas no período"
    tcaToleranciaRecebimento = 2, // "Considerar tolerância no recebimento"
    tcaNaoComissionar = 3,      // "Não comissionar"
};

// What an e-mail carries; the NF-e module sends kind 1.
enum TTipoEmail : int {
    teGeral = 0,
    teNFe = 1,
    teBoleto = 2,
    teOrcamento = 3,
};

// Which document the host's invoicing works on; the NF-e screens pass 2.
enum TTipoFaturamento : int {
    tfVenda = 0,
    tfOrdemServico = 1,
    tfNFe = 2,
    tfPreVenda = 3,
};

// What the host's invoicing does with the document; the NF-e screens pass 1.
enum TTipoOperacaoFaturamento : int {
    tofConsultar = 0,
    tofFaturar = 1,
};

// Direction of a stock transaction.
enum TTipoTransacaoEstoque : int {
    tteEntrada = 0,
    tteSaida = 1,
};

// Kind of source movement of a return NF-e.
enum TTipoMovimento : int {
    tmCompra = 0,
    tmVenda = 1,
};

// A product's fiscal configuration for one company (PRODUTO_SERVICO_CONFIG with the product's
// weights and approximate tax rate), as the NF-e engine reads it for an item.
struct RProdutoConfig {
    QString OrigemICMS;
    QString CstICMS;
    QString CstCOFINS;
    QString CstPIS;
    QString CstIPI;
    Currency CustoCompra;
    Currency CustoVenda;
    Currency PerICMSMVAST;
    Currency PerICMSRedBCST;
    Currency PerICMSST;
    Currency PerICMSRedBC;
    Currency PerIPI;
    Currency PerReducaICMS;
    Currency pMVAST;
    Currency PesoBruto;
    Currency PesoLiquido;
    Currency IbpTax;
    QString IPIClENQ;
    QString IPICNPJPROD;
    QString IPICENQ;
};

// The current company as the settings module publishes it (SetEmpresa).
struct REmpresa {
    int CodEmpresa = 0;
    int CodLocalEstoque = 0;
    int TimeoutLogin = 0;
    int TipoNota = 0;
    int ModeloImpressaoVenda = 0;
    int NumMaxParcelas = 0;
    int ModoEnvioNFe = 0;            // 0 local, 1 server queue
    int TipoLiberacaoPermissao = 0;
    QString RazaoSocial;
    QString NomeFantasia;
    QString CNPJEmpresa;
    QString MatrizEmpresa;           // the raw flag text, "S" or "N"
    QString UFEmpresa;
    bool OficinaMecanica = false;    // RAMO_ATIVIDADE = 5
    int CodCidadeIBGE = 0;
    QString IMEmpresa;
    QString IEEmpresa;
    QString CEPEmpresa;
    QString EnderecoEmpresa;
    QString BairroEmpresa;
    QString FoneEmpresa;
    QString NumeroEmpresa;
    uint8_t RamoAtividade = 0;
    bool UtilizaPDV = false;
    int LocalNegociacao = 0;
    int CodPesquisaProduto = 0;
    bool ControlaValidade = false;
    bool GerarLoteEntrada = false;
};

struct RNFe {
    QString NumeroSerieCertificado;
    QString SenhaCertificado;
    int TipoAmbiente = 0;
    int TipoDanfe = 0;
    QString ProxyHost;
    QString ProxyUsuario;
    QString ProxySenha;
    int ProxyPorta = 0;
    int FormaEmissao = 0;
    int TipoProcessamento = 0;
    QString ObservacaoPadrao;
    int TipoImportacaoDesconto = 0;
    bool EnviarEmailNFe = false;
    int TipoCodigoProduto = 0;
    bool ProcessarEstoqueNFe = false;
};

struct RBoleto {
    int DiasPrazo = 0;
    uint8_t TipoNomeSacado = 0;
    QString InstrucaoBoleto;
};

struct RDesconto {
    uint8_t TipoDescontoMaximo = 0;
    Currency PerDescontoMaximo;
    bool RatearDescontoOrcamento = false;
    bool ExibirInicializacaoOrcamento = false;
};

struct RFormacaoPreco {
    int TipoRemarcacaoPreco = 0;
    int CodTabelaPreco = 0;
    int TipoRemarcacaoProdutoComposto = 0;
    Currency PerDF;
    Currency PerDV;
    QString FormatoPreco;
};

struct RTributacao {
    int TipoTributacao = 0;          // 0 Simples Nacional, any other value the normal regime
    Currency PerContribuicaoSocial;
    Currency PerSimples;
    Currency PerPis;
    Currency PerCofins;
    Currency PerIrpj;
};

struct RFinanceiro {
    Currency TaxaJuros;
    Currency PerJuro;
    Currency PerMulta;
    Currency PerDescontoMaximoTitulo;
    int CodContaCaixaPadrao = 0;
    int CodContaBancoPadrao = 0;
    int TipoEstornoFinanceiro = 0;
};

struct RFaturamento {
    uint8_t TipoImpressaoDocPrazo = 0;
    int DiasVencimentoPP = 0;
    int DiasCarenciaBloqueio = 0;
};

struct RImpressoraTermica {
    uint8_t MarcaTermica = 0;
    QString PortaTermica;
    int VelocidadeTermica = 0;
    int ColunasTermica = 0;
};

struct RImpressoraEtiqueta {
    QString PortaEtiqueta;
    QString ImpressoraEtiqueta;
    QString NomeImpressoraEtiqueta;
    int ModeloEtiqueta = 0;
    int DpiEtiqueta = 0;
};

// The user a login answered with (USUARIO).
struct RUsuario {
    int CodUsuario = 0;
    QString Login;
    QString Nome;
    bool Supervisor = false;
    int CodFuncionario = 0;
};

// The employee behind a user (FUNCIONARIO).
struct RFuncionario {
    int CodFuncionario = 0;
    QString Nome;
};

// Fuel and lubricant CFOPs, in the text form of CFOP.CFOP.
inline constexpr std::array<const char*, 60> cCFOPCombustivel = {
    "1.651", "1.652", "1.653", "1.658", "1.659", "1.660", "1.661", "1.662", "1.663", "1.664",
    "2.651", "2.652", "2.653", "2.658", "2.659", "2.660", "2.661", "2.662", "2.663", "2.664",
    "3.651", "3.652", "3.653",
    "5.651", "5.652", "5.653", "5.654", "5.655", "5.656", "5.657", "5.658", "5.659", "5.660",
    "5.661", "5.662", "5.663", "5.664", "5.665", "5.666", "5.667",
    "6.651", "6.652", "6.653", "6.654", "6.655", "6.656", "6.657", "6.658", "6.659", "6.660",
    "6.661", "6.662", "6.663", "6.664", "6.665", "6.666", "6.667",
    "7.651", "7.654", "7.667",
};

// True when the CFOP text (with or without its dot) is one of the fuel CFOPs.
bool IsCFOPCombustivel(const QString& cfop);
