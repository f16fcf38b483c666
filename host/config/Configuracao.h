#pragma once
#include "host/config/Vistro.Tipos.h"
#include <QString>

// The host's configuration singleton. The settings module publishes the current company's and
// the station's records into it; the plug-ins read the fields directly (CodEmpresa, UFEmpresa,
// ModoEnvioNFe, TipoTributacao, FormatoPreco, ...), so every record is a base of the singleton
// and its fields are fields of the singleton.
class TConfiguracao : public REmpresa,
                      public RNFe,
                      public RBoleto,
                      public RDesconto,
                      public RFormacaoPreco,
                      public RTributacao,
                      public RFinanceiro,
                      public RFaturamento,
                      public RImpressoraTermica,
                      public RImpressoraEtiqueta {
public:
    // The one instance of the process, created on first use.
    static TConfiguracao& GetInstance();

    // Company record; afterwards the company fields read back these values.
    void SetEmpresa(const REmpresa& aEmpresa) { static_cast<REmpresa&>(*this) = aEmpresa; }

    // The other records, read or replaced as a whole.
    RNFe& NFe() { return *this; }
    RBoleto& Boleto() { return *this; }
    RDesconto& Desconto() { return *this; }
    RFormacaoPreco& FormacaoPreco() { return *this; }
    RTributacao& Tributacao() { return *this; }
    RFinanceiro& Financeiro() { return *this; }
    RFaturamento& Faturamento() { return *this; }
    RImpressoraTermica& ImpressoraTermica() { return *this; }
    RImpressoraEtiqueta& ImpressoraEtiqueta() { return *this; }

    // Set by the host's login.
    int CodFuncionarioLogado = 0;
    QString NomeFuncionarioLogado;

    // Every record and the logged-in employee back to their empty values.
    void Limpar() { *this = TConfiguracao(); }

    // MD5 of the text's UTF-8 bytes as 32 lower-case hex digits. An equality check only.
    static QString GetMD5(const QString& aTexto);
};
