/*
 * Describes the customer and product forms as data and leaves showing and storing them to
 * EditarRegistro. A form names its table, its key column and its fields, and carries a function
 * that checks the values. That function receives them by reference, so it can also put them into
 * their stored shape, and it refuses them by raising.
 */
#include "host/services/Cadastros.h"
#include "host/services/Registro.h"
#include "host/services/Servicos.Comum.h"
#include "host/util/Validators.h"
#include <QRegularExpression>

using namespace Servicos;

bool TCliente::ExibirCadastro(int aCodCliente)
{
    RFormularioRegistro f{"frmCliente", "Cadastro de Cliente", "PESSOA", "COD_PESSOA",
                          {{"DES_NOME", "Nome", RCampoRegistro::Texto, 80},
                           {"CPF_CNPJ", "CPF/CNPJ", RCampoRegistro::Texto, 20},
                           {"IE", "Inscrição Estadual", RCampoRegistro::Texto, 30},
                           {"DES_EMAIL", "E-mail", RCampoRegistro::Texto, 200},
                           {"DES_FONE", "Fone", RCampoRegistro::Texto, 20},
                           {"ENDERECO", "Endereço", RCampoRegistro::Texto, 80},
                           {"DES_NUMERO", "Número", RCampoRegistro::Texto, 20},
                           {"BAIRRO", "Bairro", RCampoRegistro::Texto, 60},
                           {"CEP", "CEP", RCampoRegistro::Texto, 10}},
                          {}};
    f.validar = [](QVariantMap& v) {
        if (v.value("DES_NOME").toString().isEmpty())
            throw EVistroError("Informe o nome do cliente.");
        // Punctuation is dropped before the check: "123.456.789-09" becomes 11 digits and is
        // checked as a CPF. Any other length is checked as a CNPJ, and an empty document is
        // accepted.
        const QString doc = v.value("CPF_CNPJ").toString().remove(QRegularExpression("[^0-9]"));
        if (!doc.isEmpty() && !(doc.size() == 11 ? Util::ValidaCPF(doc) : Util::ValidaCNPJ(doc)))
            throw EVistroError(doc.size() == 11 ? "CPF Inválido!" : "CNPJ Inválido!");
        // Written back as digits only, so the same document typed with or without punctuation
        // gives the same value.
        v["CPF_CNPJ"] = doc;
        const QString email = v.value("DES_EMAIL").toString();
        // The field may hold several addresses separated by ";" or ",". Empty parts are skipped,
        // so a trailing separator is accepted, but one bad address refuses the whole field.
        for (const QString& e : email.split(QRegularExpression("[;,]"), Qt::SkipEmptyParts))
            if (!Util::ValidarEmail(e.trimmed()))
                throw EVistroError("O e-mail informado é inválido.");
    };
    return EditarRegistro(Conexao(m_conexao).adcnctnConexao(), f, aCodCliente);
}

// Works as the customer form does, with the product table; the Decimal fields need no text length.
bool TProdutoServico::ExibirCadastro(int aCodProduto)
{
    RFormularioRegistro f{"frmProdutoServico", "Cadastro de Produto", "PRODUTO_SERVICO", "COD_PRODUTO_SERVICO",
                          {{"DES_PRODUTO", "Descrição", RCampoRegistro::Texto, 120},
                           {"UNIDADE", "Unidade", RCampoRegistro::Texto, 6},
                           {"COD_BARRA", "Código de barras", RCampoRegistro::Texto, 30},
                           {"DES_NCM", "NCM", RCampoRegistro::Texto, 10},
                           {"PESO_BRUTO", "Peso bruto", RCampoRegistro::Decimal},
                           {"PESO_LIQUIDO", "Peso líquido", RCampoRegistro::Decimal},
                           {"VAL_VENDA", "Preço de venda", RCampoRegistro::Decimal}},
                          {}};
    f.validar = [](QVariantMap& v) {
        if (v.value("DES_PRODUTO").toString().isEmpty())
            throw EVistroError("Informe a descrição do produto.");
        const QString ncm = v.value("DES_NCM").toString();
        // The NCM is optional, but when filled it must be exactly 8 digits: "84713012" passes,
        // while "8471.30.12" is refused because the dots are not removed here.
        if (!ncm.isEmpty() && !QRegularExpression("^[0-9]{8}$").match(ncm).hasMatch())
            throw EVistroError("O NCM deve ter 8 dígitos.");
        // Stored in capitals, so "kg" and "KG" do not become two different units.
        v["UNIDADE"] = v.value("UNIDADE").toString().toUpper();
    };
    return EditarRegistro(Conexao(m_conexao).adcnctnConexao(), f, aCodProduto);
}
