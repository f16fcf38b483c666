// The NF-e document build: the open movement, its NF-e row, items, instalments and references
// turned into one layout-3.10 document in the component's list. Every problem found on the way
// becomes a warning; with any warning the report is shown and the build ends silently.
#include "nfe/engine/Nfe.Data.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/util/Conversions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "host/util/Folders.h"
#include "host/util/Validators.h"
#include "nfe/engine/Nfe.Impostos.h"
#include <QScopeGuard>
#include <array>
#include <utility>

namespace {

const TSQLList& SqlGerar()
{
    static const TSQLList lista(QStringLiteral(":/nfe/Nfe.Data.Gerar.sql"));
    return lista;
}

// Fixed line break for the free texts of the document, the same on whatever platform the program
// runs.
const QString CRLF = QStringLiteral("\r\n");

using Dbutil::getCurrency;
using Dbutil::getData;
using Dbutil::getInt;
using Dbutil::getString;

// A text made up of spaces alone counts as missing, which is what the required-field checks below
// rely on.
bool branco(const QString& s) { return s.trimmed().isEmpty(); }
QString digitos(const QString& s) { return Util::RemoverCaracterSpeciais(s); }

// Digits of a postal code as a number, 0 when they are not one.
int cepInteiro(const QString& s)
{
    // The flag separates a failed conversion from a real number; empty text fails and gives 0.
    // Leading zeros are lost in the number: 01310100 becomes 1310100.
    bool ok = false;
    const int v = digitos(s).toInt(&ok);
    return ok ? v : 0;
}

// A column the dataset does not have counts as null, so a caller takes its default path instead of
// failing on a missing field.
bool nulo(const TDataSet& ds, const char* campo)
{
    const TField* f = ds.FindField(campo);
    return !f || f->IsNull();
}

// ---------------------------------------------------------------------------- code conversions
// Stored code texts to the layout's codes; a text that is no code gives the empty code.

int origemNFe(const QString& s)
{
    // Accepts exactly one character from 0 to 8; everything else becomes 0, which is itself a
    // valid origin. A blank origin can't be recognised from the result, so impostos tests the
    // stored text before warning.
    const QString t = s.trimmed();
    return t.size() == 1 && t[0] >= '0' && t[0] <= '8' ? t.toInt() : 0;
}

// Compares the whole trimmed text, so "0" does not match "00" and "0102" does not match "102". The
// empty result is what callers test to warn about a code or to keep its value out of the sums.
QString codigoDaLista(const QString& s, std::initializer_list<const char*> validos)
{
    const QString t = s.trimmed();
    for (const char* v : validos)
        if (t == QLatin1String(v))
            return t;
    return {};
}

QString cstIcms(const QString& s)
{
    return codigoDaLista(s, {"00", "10", "20", "30", "40", "41", "50", "51", "60", "70", "90"});
}

QString csosnIcms(const QString& s)
{
    return codigoDaLista(s, {"101", "102", "103", "201", "202", "203", "300", "400", "500", "900"});
}

QString cstIpi(const QString& s)
{
    return codigoDaLista(s, {"00", "01", "02", "03", "04", "05", "49", "50", "51", "52", "53", "54", "55", "99"});
}

QString cstPisCofins(const QString& s)
{
    return codigoDaLista(s, {"01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50", "51", "52", "53",
                             "54", "55", "56", "60", "61", "62", "63", "64", "65", "66", "67", "70", "71", "72",
                             "73", "74", "75", "98", "99"});
}

// 13 digits with a correct GS1 check digit.
bool ean13Valido(const QString& s)
{
    const QString t = s.trimmed();
    if (t.size() != 13)
        return false;
    // The loop covers all 13 positions so the check digit is also proved to be a digit, but just
    // the first 12 are added, with weights 1 and 3 in turn.
    int soma = 0;
    for (int i = 0; i < 13; ++i) {
        if (!t[i].isDigit())
            return false;
        if (i < 12)
            soma += t[i].digitValue() * (i % 2 ? 3 : 1);
    }
    // For 1234567890128 the even positions give 26 and the odd ones 22 x 3 = 66, total 92; 10 - 2
    // = 8 matches the last digit. The outer remainder turns 10 into 0 when the sum is a multiple
    // of 10.
    return (10 - soma % 10) % 10 == t[12].digitValue();
}

// Positions 0 to 4 of the presence list are the codes 0 to 4; the next one is code 9.
int presencaNFe(int posicao) { return posicao >= 0 && posicao <= 4 ? posicao : 9; }

// "1.234,56" whatever the station's locale: these figures are part of the legal text.
QString formatFloat(Currency v) { return Util::FormatoMoeda(v); }

// ---------------------------------------------------------------------------- warning texts

struct RAviso {
    // The texts are plain literals holding UTF-8 and are decoded when the warning is written. A %1
    // in descricao is replaced by the argument given to aviso; avisoItem replaces nothing.
    const char* campo;
    // Null in the item warnings, where avisoItem supplies the item's label instead; such a warning
    // must not be passed to aviso.
    const char* categoria;
    const char* descricao;
    const char* solucao;
};

const char* const kCidadeDescricao = "1ª. A cidade não foi selecionada na configuração da empresa.\r\n"
                                     "2ª. O código IBGE do município não está informado no cadastro de cidades.";
const char* const kCidadeSolucao =
    "1ª: Em Gerência | Configurações | Geral | Endereço | Verifique se a cidade está selecionada para a empresa.\r\n"
    "2ª: Em Tabelas Gerais | Cidade | Verifique se o Código IBGE está cadastrado na cidade.";

// Shares its texts with E9 because both come from the issuer's COD_CIDADE_IBGE: a missing city
// code raises one warning for the identification and another for the address.
const RAviso E1{"Cidade", "Identificação", kCidadeDescricao, kCidadeSolucao};
const RAviso E2{"UF", "Identificação", "A UF não foi informada no cadastro da cidade.",
                "Em Tabelas Gerais | Cidade | Verifique se a UF está selecionada a cidade."};
const RAviso E3{"CPF/CNPJ", "Emitente", "O CPF/CNPJ no cadastro da empresa não foi informado ou é invalído.",
                "Em Gerência | Configurações | Geral | Verifique se o CPF/CNPJ está informado corretamente."};
const RAviso E4{"Inscrição Estadual", "Emitente",
                "A Inscrição Estadual no cadastro da empresa não foi informado ou é invalído.",
                "Em Gerência | Configurações | Geral | Verifique se a Inscrição Estadual está informado corretamente."};
const RAviso E5{"Endereço", "Emitente", "O Endereço não foi informado na configuração do endereço da empresa.",
                "Em Gerência | Configurações | Geral | Endereço | Verifique se o Endereço está informado."};
const RAviso E6{"Número", "Emitente", "O Número não foi informado na configuração do endereço da empresa.",
                "Em Gerência | Configurações | Geral | Endereço | Verifique se o Número está informado, caso o local "
                "não tenha número, pode-se informar S/N"};
const RAviso E7{"Bairro", "Emitente", "O Bairro não foi informado na configuração do endereço da empresa.",
                "Em Gerência | Configurações | Geral | Endereço | Verifique se o Bairro está informado."};
const RAviso E8{"Cidade", "Emitente", "A Cidade não foi selecionada na configuração do endereço da empresa.",
                "Em Gerência | Configurações | Geral | Endereço | Verifique se a Cidade está selecionada."};
const RAviso E9{"Código IBGE", "Emitente", kCidadeDescricao, kCidadeSolucao};
const RAviso E10{"CPF/CNPJ", "Destinatário", "O CPF/CNPJ no cadastro do cliente %1 não foi informado ou é invalído.",
                 "Em Principal | Cliente | Cadastro de Cliente | Verifique se o CPF/CNPJ está informado corretamente."};
const RAviso E11{"Nome", "Destinatário", "A Nome no cadastro de cliente não foi informada ou é invalída.",
                 "Em Principal | Cliente | Cadastro de Cliente | Verifique se o Nome está informada corretamente."};
const RAviso E12{"Razão Social", "Destinatário", "A Razão Social no cadastro de cliente não foi informada ou é invalída.",
                 "Em Principal | Cliente | Cadastro de Cliente | Verifique se a Razão Social está informada corretamente."};
const RAviso E13{"Inscrição Estadual", "Destinatário", "A Inscrição Estadual no cadastro de cliente é invalído.",
                 "Em Principal | Cliente | Cadastro de Cliente | F10 - Endereços | Verifique se a Inscrição Estadual "
                 "está informado corretamente."};
const RAviso E14{"Endereço", "Destinatário", "O Endereço não foi informado no cadastro do cliente %1.",
                 "Em Principal | Cliente | Cadastro de Cliente | Endereço | Verifique se o Endereço está informado."};
const RAviso E15{"Número", "Destinatário", "O Número não foi informado no cadastro do cliente %1.",
                 "Em Principal | Cliente | Cadastro de Cliente | Endereço | Verifique se o Número está informado, caso "
                 "o local não tenha número, pode-se informar S/N"};
const RAviso E16{"Bairro", "Destinatário", "O Bairro não foi informado  no cadastro do cliente %1.",
                 "Em Principal | Cliente | Cadastro de Cliente | Endereço | Verifique se o Bairro está informado."};
const RAviso E17{"Cidade", "Destinatário", "A Cidade não foi selecionada no cadastro do cliente %1.",
                 "Em Principal | Cliente | Cadastro de Cliente | Endereço | Verifique se a Cidade está selecionada."};
const RAviso E18{"Código IBGE", "Destinatário", "O código IBGE do município não está informado no cadastro de cidades.",
                 "Em Tabelas Gerais | Cidade | Verifique se o Código IBGE está cadastrado na cidade."};
const RAviso E19{"UF", "Destinatário", "A UF não foi informada no cadastro da cidade.",
                 "Em Tabelas Gerais | Cidade | Verifique se a UF está selecionada a cidade."};

// Item warnings: the category is the item's label.
const RAviso F1{"Item", nullptr, "O número de sequência do item é inválido.",
                "Remova o item usando a opção \"Remover\" e inclua novamente."};
const RAviso F2{"NCM", nullptr,
                "O NCM \"Nomenclatura Comum do Mercosul\" no cadastro do produto não foi informado ou é invalído.",
                "Em Principal | Produto/Serviço | Cadastro | Principal | Verifique se o NCM foi cadastro, caso não "
                "saiba, entre em contato com o seu contador."};
const RAviso F3{"CFOP", nullptr, "O CFOP no cadastro do produto não foi informado ou é invalído.",
                "Em Principal | Produto/Serviço | Cadastro | Principal | Verifique se o CFOP foi cadastro, caso não "
                "saiba, entre em contato com o seu contador."};
const RAviso F4{"Unidade", nullptr, "O Unidade de Venda no cadastro do produto não foi informado.",
                "Em Principal | Produto/Serviço | Cadastro | Principal | Verifique se a Unidade de Venda foi "
                "selecionada."};
const RAviso F5{"Código do produto da ANP", nullptr,
                "Em produtos com CFOP de Combustível é obrigatório informar o código da ANP.",
                "Em Principal | Produto/Serviço | Cadastro | Tributação | Verifique se o Código de produto da ANP foi "
                "cadastro, caso não saiba, consulte a tabela de códigos da ANP. Caso o produto não possua código de "
                "produto ANP, informar 999999999."};
const RAviso F6{"Origem", nullptr, "A Origem no cadastro do produto não foi informado.",
                "Em Principal | Produto/Serviço | Cadastro | Principal | Verifique se a Origem foi selecionada, caso "
                "não saiba, entre em contato com o seu contador."};
// Expands to two initialisers, descricao and solucao, with the comma between them, so each use
// completes the four fields of an RAviso. The tax name is joined in as a literal and must be one.
#define VISTRO_AVISO_CST(nome)                                                                                        \
    "O Código de Situação Tributária(CST) do " nome " no cadastro do produto não foi informado.",                     \
        "Em Principal | Produto/Serviço | Cadastro | Tributação | Entrada/Saída | Verifique se a Código de Situação " \
        "Tributária(CST) do " nome " foi cadastrada, caso não saiba, entre em contato com o seu contador."
const RAviso F7{"CST ICMS", nullptr, VISTRO_AVISO_CST("ICMS")};
const RAviso F8{"CST IPI", nullptr, VISTRO_AVISO_CST("IPI")};
const RAviso F9{"CST PIS", nullptr, VISTRO_AVISO_CST("PIS")};
const RAviso F10{"CST COFINS", nullptr, VISTRO_AVISO_CST("COFINS")};
#undef VISTRO_AVISO_CST

// ---------------------------------------------------------------------------- the build

// One run of the build over the engine's datasets.
class TGeradorNFe {
public:
    // An object serves one build: the document and the item sums start empty and nothing resets
    // them, so a second Gerar on the same object would add the items again.
    explicit TGeradorNFe(TdtmdlNFe& aMotor) : m(aMotor) {}
    NFe Gerar();

private:
    TdtmdlNFe& m;
    NFe n;
    // Read once at the start of Gerar. 0 leads to CRT 1 and CSOSN codes, 1 to 3 to CRT 3 and CST
    // codes; any other value leaves the CRT at 0 and both item codes empty.
    int m_tipoTributacao = 0;
    // The registered name, kept apart from the document's xNome because that one may be replaced
    // by the test-environment text while the warnings still have to name the customer.
    QString m_nomeDestinatario;
    // Item sums of the values the layout's totals are checked against.
    struct RSomas {
        // Filled by item and impostos while the items are walked, and read by conferirTotais
        // against the totals stored in the movement.
        Currency vBC, vICMS, vBCST, vST, vProd, vFrete, vSeg, vDesc, vII, vIPI, vPIS, vCOFINS, vOutro;
    } m_somas;

    // The default null argument means the text has no placeholder. The test is isNull, not
    // isEmpty, so an empty but non-null name still replaces the %1.
    void aviso(const RAviso& a, const QString& arg = {})
    {
        const QString descricao = QString::fromUtf8(a.descricao);
        m.AdicionarAvisosNFe(QString::fromUtf8(a.campo), QString::fromUtf8(a.categoria),
                             arg.isNull() ? descricao : descricao.arg(arg), QString::fromUtf8(a.solucao), false);
    }
    // The final true makes AdicionarAvisosNFe flag the current row of clntdtstItens, so this may
    // be called only while that dataset stands on the item being reported.
    void avisoItem(const RAviso& a, const QString& aRotulo)
    {
        m.AdicionarAvisosNFe(QString::fromUtf8(a.campo), aRotulo, QString::fromUtf8(a.descricao),
                             QString::fromUtf8(a.solucao), true);
    }

    void ide();
    void emitente();
    void destinatario();
    void referencias();
    void itens();
    void item(NFeDet& d);
    void impostos(NFeDet& d, const QString& aRotulo);
    void totais();
    void transporte();
    void pagamento();
    void informacoesAdicionais();
    void conferirTotais();
};

// The order matters: destinatario reads the environment set by ide, item reads the delivery state
// set by destinatario, totais walks the items already built, and the last two steps read the
// finished totals. A warning stops none of them, so the user gets the complete list of problems in
// one run.
NFe TGeradorNFe::Gerar()
{
    m_tipoTributacao = TConfiguracao::GetInstance().TipoTributacao;
    ide();
    emitente();
    destinatario();
    referencias();
    itens();
    totais();
    transporte();
    pagamento();
    informacoesAdicionais();
    conferirTotais();
    return n;
}

void TGeradorNFe::ide()
{
    TDataSet& cad = m.clntdtstCadastro;
    TDataSet& nfe = m.clntdtstNfe;
    TDataSet& emi = m.adqryEmitente;
    NFeIde& i = n.ide;

    const QString numeroDoc = getString(cad, "NUMERO_DOC").trimmed();
    bool ok = false;
    // A number that does not convert, an empty one included, ends the build with an exception
    // instead of a warning, since both cNF and nNF are derived from it.
    const qint64 numero = numeroDoc.toLongLong(&ok);
    if (!ok)
        throw EVistroError(QString("O número da NF-e \"%1\" não é um número inteiro.").arg(numeroDoc));
    // cNF has 8 digits while the number may have 9.
    i.cNF = numero % 100000000;
    // Keeps the whole number: 123456789 stays as it is here, while the remainder above gives cNF
    // 23456789.
    i.nNF = numero;
    i.natOp = getString(nfe, "DES_NATUREZA");
    i.mod = 55;
    // Series 1 stands in for a null or absent column; a stored 0 is a value and is kept.
    i.serie = nulo(nfe, "SERIE") ? 1 : getInt(nfe, "SERIE");
    i.dhEmi = getData(cad, "DATA_EMISSAO");
    i.dhSaiEnt = getData(nfe, "DT_E_S");
    i.tpNF = getInt(nfe, "IND_OPER");
    const int tpEmissao = getInt(nfe, "TP_EMISSAO");
    // The column counts from 0 and the layout from 1, so stored 0, normal emission, becomes 1.
    i.tpEmis = tpEmissao + 1;
    i.procEmi = 0;
    i.indPres = presencaNFe(getInt(nfe, "IND_PRESS"));
    i.indFinal = getString(nfe, "IND_FINAL").trimmed() == "S" ? 1 : 0;
    // Every emission type but the normal one needs the moment contingency began and a
    // justification; the issue date serves as that moment.
    if (tpEmissao != 0) {
        i.dhCont = i.dhEmi;
        i.xJust = QStringLiteral("NF-E EMITIDA SEM COMUNICACAO COM A INTERNET");
    }
    i.tpAmb = m.ACBrNFe.configuracoes().tpAmb;
    i.verProc = Util::RetornaVersaoSistema();
    i.cMunFG = getInt(emi, "COD_CIDADE_IBGE");
    if (i.cMunFG == 0)
        aviso(E1);
    i.tpImp = 1;
    i.cUF = getInt(emi, "COD_UF_IBGE");
    if (i.cUF == 0)
        aviso(E2);
    // Stored from 0, written from 1, as is ID_DEST below. A stored ID_DEST of 2 thus becomes 3, an
    // operation abroad, which is why destinatario compares the raw column with 2 and not with 3.
    i.finNFe = getInt(nfe, "FIN_NFE") + 1;
    i.idDest = getInt(nfe, "ID_DEST") + 1;
}

void TGeradorNFe::emitente()
{
    TDataSet& emi = m.adqryEmitente;
    NFeEmit& e = n.emit;
    // CRT 1 is the Simples Nacional and 3 the normal regime. impostos splits the regimes the same
    // way to choose between CSOSN and CST, so a new regime has to be added in both places.
    switch (m_tipoTributacao) {
    case 0: e.CRT = 1; break;
    case 1: case 2: case 3: e.CRT = 3; break;
    default: e.CRT = 0; break; // no regime is guessed: the writer refuses the document
    }
    e.CNPJCPF = digitos(getString(emi, "DES_CNPJ"));
    // Either kind of document is accepted, so the warning needs both validations to fail.
    if (!Util::ValidaCNPJ(e.CNPJCPF) && !Util::ValidaCPF(e.CNPJCPF))
        aviso(E3);
    const QString uf = getString(emi, "UF").trimmed();
    e.IE = digitos(getString(emi, "IE"));
    // The exemption word is looked for in the stored text, not in the stripped e.IE, and skips the
    // validation. Other registrations are checked together with the state, because each state has
    // its own format.
    if (getString(emi, "IE").trimmed().toUpper() != "ISENTO" && !Util::TValidaIE::ValidarIE(e.IE, uf))
        aviso(E4);
    e.xNome = getString(emi, "DES_RAZAO");
    e.xFant = getString(emi, "DES_FANTASIA");

    NFeEndereco& a = e.enderEmit;
    a.fone = digitos(getString(emi, "DES_FONE"));
    a.CEP = cepInteiro(getString(emi, "DES_CEP"));
    a.xLgr = getString(emi, "DES_ENDERECO");
    if (branco(a.xLgr))
        aviso(E5);
    a.nro = getString(emi, "DES_NUMERO");
    if (branco(a.nro))
        aviso(E6);
    a.xCpl.clear();
    a.xBairro = getString(emi, "DES_BAIRRO");
    if (branco(a.xBairro))
        aviso(E7);
    a.xMun = getString(emi, "DES_CIDADE");
    if (branco(a.xMun))
        aviso(E8);
    a.cMun = getInt(emi, "COD_CIDADE_IBGE");
    if (a.cMun == 0)
        aviso(E9);
    a.UF = uf;
    a.cPais = 1058;
    a.xPais = QStringLiteral("BRASIL");
    e.IEST.clear();
    e.IM.clear();
    e.CNAE.clear();
}

// Takes the identity from the person's row and the address from either the chosen delivery address
// or that same row. The rules for foreign recipients and for non-contributors come last, since
// they undo an IE that earlier steps may have filled.
void TGeradorNFe::destinatario()
{
    TDataSet& p = m.adqryDestinatario;
    TDataSet& cad = m.clntdtstCadastro;
    TDataSet& nfe = m.clntdtstNfe;
    NFeDest& d = n.dest;
    const QString uf = getString(p, "UF").trimmed();
    // Comes from the state in the person's own register, not from the delivery address, and is
    // tested apart from ID_DEST, which has its own rules further down.
    const bool exterior = uf.toUpper() == "EX";
    m_nomeDestinatario = getString(p, "DES_NOME");

    d.CNPJCPF = digitos(getString(p, "CPF_CNPJ"));
    if (!exterior && !Util::ValidaCNPJ(d.CNPJCPF) && !Util::ValidaCPF(d.CNPJCPF))
        aviso(E10, m_nomeDestinatario);
    // The type decides which column gives the name: DES_NOME for 0, DES_RAZAO for 1. Type 1 is
    // also the one that takes the IE from the person's row.
    switch (getInt(p, "TIPO")) {
    case 0:
        d.xNome = getString(p, "DES_NOME");
        if (branco(d.xNome))
            aviso(E11);
        if (exterior)
            d.CNPJCPF = QStringLiteral("000.000.000-00");
        break;
    case 1:
        d.xNome = getString(p, "DES_RAZAO");
        if (branco(d.xNome))
            aviso(E12);
        d.IE = digitos(getString(p, "IE"));
        if (exterior)
            d.CNPJCPF = QStringLiteral("00.000.000/0000-00");
        break;
    default:
        break;
    }
    // In the test environment SEFAZ requires this fixed text as the recipient's name. It is set
    // after the blank-name checks, so a missing name in the register is still reported there.
    if (n.ide.tpAmb == 2)
        d.xNome = QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");

    NFeEndereco a;
    a.fone = digitos(getString(p, "FONE"));
    m.PesquisarEndereco(getInt(cad, "COD_PESSOA"));
    QString cep, ufEndereco;
    // A code above 0 means the movement names a separate delivery address; otherwise the person's
    // own address is used.
    if (getInt(cad, "COD_CLIENTE_ENDERECO") > 0) {
        TDataSet& l = m.clntdtstClienteEndereco;
        // Reduces the registration to either the bare word ISENTO or the stripped number, so that
        // case, spaces and punctuation in the register do not reach the document.
        const QString ie = getString(l, "IE").trimmed().toUpper() == "ISENTO" ? QStringLiteral("ISENTO")
                                                                               : digitos(getString(l, "IE")).trimmed();
        // An address without a registration keeps the IE taken from the person's row above. One
        // that has it replaces that IE, and is checked against the state of this address;
        // operations abroad (ID_DEST 2) raise no warning.
        if (!ie.isEmpty()) {
            d.IE = ie;
            if (!Util::TValidaIE::ValidarIE(ie, getString(l, "UF").trimmed()) && getInt(nfe, "ID_DEST") != 2)
                aviso(E13);
        }
        cep = getString(l, "CEP");
        a.xLgr = getString(l, "DES_ENDERECO");
        a.nro = getString(l, "DES_NUMERO");
        a.xBairro = getString(l, "DES_BAIRRO");
        a.xMun = getString(l, "DES_CIDADE");
        a.cMun = getInt(l, "COD_CIDADE_IBGE");
        ufEndereco = getString(l, "UF");
    } else {
        // The person's row names some columns differently, such as ENDERECO for DES_ENDERECO and
        // BAIRRO for DES_BAIRRO, so the two branches can't share one set of reads.
        cep = getString(p, "CEP");
        a.xLgr = getString(p, "ENDERECO");
        a.nro = getString(p, "DES_NUMERO");
        a.xBairro = getString(p, "BAIRRO");
        a.xMun = getString(p, "DES_CIDADE");
        a.cMun = getInt(p, "COD_CIDADE_IBGE");
        ufEndereco = getString(p, "UF");
    }
    a.CEP = cepInteiro(cep);
    a.UF = ufEndereco.trimmed();
    // The checks stand after both branches so that either source of the address meets the same
    // requirements.
    if (branco(a.xLgr))
        aviso(E14, m_nomeDestinatario);
    if (branco(a.nro))
        aviso(E15, m_nomeDestinatario);
    if (branco(a.xBairro))
        aviso(E16, m_nomeDestinatario);
    if (branco(a.xMun))
        aviso(E17, m_nomeDestinatario);
    if (a.cMun == 0)
        aviso(E18);
    if (a.UF.isEmpty())
        aviso(E19);
    // Complement and country, like the phone above, come from the person's row even when a
    // separate delivery address was chosen.
    a.xCpl = getString(p, "DES_REFERENCIA");
    a.cPais = getInt(p, "COD_PAIS");
    a.xPais = getString(p, "DES_PAIS");
    // Assigned once complete; from here on item can take the state of consumption for fuels from
    // it.
    d.enderDest = a;

    // The column holds a position, the layout wants a code: 0, 1 and 2 become 1 (contributor), 2
    // (exempt) and 9 (non-contributor). A position outside the list also gives 9.
    static const int indIEDest[] = {1, 2, 9};
    const int ind = getInt(nfe, "IND_IE_DEST");
    d.indIEDest = ind >= 0 && ind <= 2 ? indIEDest[ind] : 9;
    // For an operation abroad the IE column of the person's row is read as the foreign
    // identification, so it moves to idEstrangeiro and the IE is emptied.
    if (getInt(nfe, "ID_DEST") == 2) {
        d.idEstrangeiro = getString(p, "IE");
        d.IE.clear();
    }
    // A non-contributor goes without an IE. This has to follow the assignments above, which may
    // have taken one from the person or the address.
    if (ind == 2)
        d.IE.clear();
}

void TGeradorNFe::referencias()
{
    TDataSet& r = m.clntdtstNfeRef;
    // Without an open reference dataset the document simply carries no references, and no warning
    // is given.
    if (!r.Active())
        return;
    // Position 0 is an empty filler so that the stored models 1 to 3 index the array directly: 2
    // gives "2C". The bounds test below turns any other number into an empty model.
    static const char* const modelosEcf[] = {"", "2B", "2C", "2D"};
    for (r.First(); !r.Eof(); r.Next()) {
        NFeRef ref;
        switch (getInt(r, "TIPO")) {
        case 1:
            ref.tipo = NFeRef::RefNFe;
            ref.chave = getString(r, "CHV_NFE");
            break;
        case 2: {
            ref.tipo = NFeRef::RefECF;
            const int modelo = getInt(r, "MODELO");
            ref.mod = modelo >= 0 && modelo <= 3 ? QString::fromLatin1(modelosEcf[modelo]) : QString();
            ref.nECF = QString::number(getInt(r, "NUMERO_ECF"));
            ref.nCOO = QString::number(getInt(r, "COO"));
            break;
        }
        case 3:
            ref.tipo = NFeRef::RefNF;
            ref.cUF = Util::RetornaCodigoUF(getString(r, "UF").trimmed().toUpper());
            // Two digits of the year, then the month: a note issued in March 2015 gives 1503.
            ref.AAMM = getData(r, "DATA_EMISSAO").toString("yyMM");
            ref.CNPJCPF = digitos(getString(r, "CPF_CNPJ"));
            ref.mod = QStringLiteral("01");
            ref.serie = getInt(r, "SERIE");
            ref.nNF = getInt(r, "NUM_NOTA");
            break;
        case 4:
            ref.tipo = NFeRef::RefCTe;
            // The key of a CT-e is kept in the same CHV_NFE column as that of an NF-e; TIPO alone
            // tells them apart.
            ref.chave = getString(r, "CHV_NFE");
            break;
        default:
            break; // an empty entry: the writer names the row instead of guessing its kind
        }
        // One entry is added per row, whatever its type, so positions in the list match the rows
        // of the dataset.
        n.ide.NFref.append(ref);
    }
}

// The item dataset while the build walks it: no roll-up, no display, and the flag edits never
// refused by the lock or by required columns the item may lack (that is what is being reported).
class TItensDaGeracao {
public:
    // Remembers the read-only state before changing it. The handler and display guards are built
    // in the initialiser list, so they are in place before the body touches any field.
    explicit TItensDaGeracao(TClientDataSet& aItens)
        : m_itens(aItens), m_semRollUp(aItens.AfterPost), m_controles(aItens), m_travado(aItens.ReadOnly())
    {
        for (int k = 0; k < aItens.FieldCount(); ++k)
            if (aItens.Fields(k)->Required()) {
                // Just the fields that were required are noted, so the destructor gives the mark
                // back to these and to no others.
                m_requeridos.push_back(aItens.Fields(k));
                aItens.Fields(k)->SetRequired(false);
            }
        aItens.SetReadOnly(false);
    }
    ~TItensDaGeracao()
    {
        // An exception in mid-item can leave the row in edit. That edit is dropped first, while
        // the dataset is still writable and its fields still optional; the lock and the required
        // marks come back after it.
        if (m_itens.State() == dsEdit)
            m_itens.Cancel();
        m_itens.SetReadOnly(m_travado);
        for (TField* f : m_requeridos)
            f->SetRequired(true);
    }
    // A copy would restore the same dataset twice, the first time while the build was still using
    // it.
    TItensDaGeracao(const TItensDaGeracao&) = delete;
    TItensDaGeracao& operator=(const TItensDaGeracao&) = delete;

private:
    TClientDataSet& m_itens;
    // Declared before the control guard, so it is destroyed after it; both go after the
    // destructor's body has finished, so the Cancel there still runs under them.
    THandlerDetach<TDataSetNotifyEvent> m_semRollUp;
    TControlsGuard m_controles;
    bool m_travado;
    std::vector<TField*> m_requeridos;
};

void TGeradorNFe::itens()
{
    TClientDataSet& i = m.clntdtstItens;
    if (!i.Active())
        return;
    // Lives until the function ends, by return or by exception, so every Edit and Post made on the
    // items, those inside AdicionarAvisosNFe included, happens under it.
    TItensDaGeracao guarda(i);
    for (i.First(); !i.Eof(); i.Next()) {
        // Must come before item, which reads the product's description, NCM and unit from
        // adqryProduto and does not check which product is loaded there.
        m.ConsultarProduto(getInt(i, "COD_PRODUTO_SERVICO"));
        // Drops the mark of an earlier build, so an item corrected since then is no longer
        // flagged; item sets it again if it still finds something.
        if (getString(i, "PROBLEMAS") == "S") {
            i.Edit();
            i.FieldByName("PROBLEMAS")->Clear();
        }
        NFeDet d;
        item(d);
        // Only the in-memory flag changed: nothing of it reaches the change log.
        i.Post();
        n.det.append(d);
    }
}

// Fills one document item from the current item row and the product loaded by itens, then adds its
// values to the sums. Missing data raises a warning and the filling goes on, so one item can
// report several problems.
void TGeradorNFe::item(NFeDet& d)
{
    TDataSet& i = m.clntdtstItens;
    TDataSet& p = m.adqryProduto;
    NFeProd& pr = d.prod;
    const int sequencia = getInt(i, "SEQUENCIA");
    const QString rotulo = QString("Item %1 - %2").arg(sequencia).arg(getString(p, "DES_PRODUTO").trimmed());

    pr.cProd = getString(i, "CODIGO");
    // The alternative code is used when the configuration asks for it and the product has one;
    // otherwise the item's own CODIGO set above remains.
    if (TConfiguracao::GetInstance().TipoCodigoProduto == 1 && !branco(getString(p, "COD_ALTERNATIVO")))
        pr.cProd = getString(p, "COD_ALTERNATIVO");
    pr.xProd = getString(p, "DES_PRODUTO").trimmed();
    d.nItem = sequencia;
    if (sequencia == 0)
        avisoItem(F1, rotulo);
    const QString observacao = getString(p, "DES_OBSERVACAO").trimmed();
    const QString adicional = getString(i, "INFO_ADICIONAL").trimmed();
    // The product's observation comes first and the item's own text second. The line break is
    // added only when both exist, so a lone text carries no empty line.
    d.infAdProd = adicional.isEmpty() ? observacao : observacao.isEmpty() ? adicional : observacao + CRLF + adicional;
    pr.NCM = getString(p, "DES_NCM").trimmed();
    // The layout takes the 8-digit code or just the 2-digit chapter. Only the length is tested
    // here, so a code that has the right size but does not exist raises no warning.
    if (pr.NCM.size() != 2 && pr.NCM.size() != 8)
        avisoItem(F2, rotulo);
    pr.EXTIPI = getString(p, "DES_EX_TIPI");
    // Kept as stored because CFOPCombustivel is given this text further down, while the document
    // receives the stripped one.
    const QString cfop = getString(i, "CFOP");
    pr.CFOP = digitos(cfop);
    if (pr.CFOP.isEmpty())
        avisoItem(F3, rotulo);
    pr.uCom = getString(i, "UNIDADE_COMPRA");
    if (branco(pr.uCom))
        avisoItem(F4, rotulo);
    pr.qCom = getCurrency(i, "QUANTIDADE");
    pr.vUnCom = getCurrency(i, "VAL_UNITARIO");
    // The same rounding as the item's gross, so the items add up to the products total.
    pr.vProd = Impostos::ValorBruto(pr.qCom, pr.vUnCom);
    // The CEST is not stored on the item but looked up through the NCM, so an empty NCM skips the
    // lookup.
    pr.CEST = pr.NCM.isEmpty() ? QString() : m.Conexao().getValueField("NCM", "COD_NCM", "CEST", pr.NCM);
    pr.vDesc = getCurrency(i, "VAL_DESCONTO");
    const QString barras = getString(p, "COD_BARRA").trimmed();
    // A bar code that fails the check, such as an internal one, is left out of the document
    // without a warning; both EAN fields then stay unset.
    if (ean13Valido(barras)) {
        pr.cEAN = barras;
        pr.cEANTrib = barras;
    }
    pr.uTrib = getString(p, "UNIDADE");
    // The taxable quantity and price repeat the commercial ones; no conversion between the item's
    // unit and the product's unit is made.
    pr.qTrib = pr.qCom;
    pr.vUnTrib = pr.vUnCom;
    // Rounded before being added, so the sums are made of the figures the document shows: two
    // freights of 1.004 count as 1.00 + 1.00 = 2.00, not as 2.008, which would round to 2.01.
    pr.vFrete = getCurrency(i, "VAL_FRETE").roundTo(2);
    pr.vSeg = getCurrency(i, "VAL_SEGURO").roundTo(2);
    pr.vOutro = getCurrency(i, "VAL_OUTRAS").roundTo(2);
    pr.xPed = getString(i, "PED_NUMERO");
    pr.nItemPed = getString(i, "PED_ITEM");

    const int orig = origemNFe(getString(i, "ORIGEM"));
    // Origins 1 and 6 are the direct imports. impostos repeats this test to fill the import tax,
    // so the declaration and the tax group appear together; change both conditions or neither.
    const bool importado = (orig == 1 || orig == 6) && getCurrency(i, "II_vBC") > Currency();
    if (importado) {
        NFeDI di;
        di.nDI = getString(i, "DI_nDI");
        di.dDI = getData(i, "DI_dDI").date();
        di.xLocDesemb = getString(i, "DI_xLocDesemb");
        di.UFDesemb = getString(i, "DI_UFDesemb");
        di.dDesemb = getData(i, "DI_dDesemb").date();
        di.cExportador = getString(i, "DI_cExportador");
        NFeAdi adi;
        adi.nAdicao = getInt(i, "DI_nAdicao");
        adi.nSeqAdic = getInt(i, "DI_nSeqAdi");
        adi.cFabricante = getString(i, "DI_cFabricante");
        di.adi.append(adi);
        pr.DI.append(di);
    }

    const auto anp = m.Conexao().ExecutarConsulta(SqlGerar().SQLFormat("SQL_PRODUTO_ANP", {getInt(i, "COD_PRODUTO_SERVICO")}));
    // No row, or a code that is not a number, gives 0, which means the product has no ANP code.
    const qint64 cProdANP = anp->IsEmpty() ? 0 : anp->FieldByName("cProdANP")->AsString().toLongLong();
    // The code alone brings the fuel group into the document, whatever the CFOP is. The CFOP
    // matters only when the code is missing: a fuel operation then raises the warning.
    if (cProdANP > 0) {
        NFeComb c;
        c.cProdANP = cProdANP;
        // The state of consumption is the one the goods are delivered to.
        c.UFCons = n.dest.enderDest ? n.dest.enderDest->UF : getString(m.adqryDestinatario, "UF").trimmed();
        pr.comb = c;
    } else if (TdtmdlNFe::CFOPCombustivel(cfop)) {
        avisoItem(F5, rotulo);
    }

    // Reads the item's vProd and vDesc as the base of the approximate taxes, so it must follow
    // their assignment.
    impostos(d, rotulo);

    // These five enter the sums for every item. The tax values are added inside impostos, because
    // there it depends on the tax code whether they count.
    m_somas.vProd += pr.vProd;
    m_somas.vDesc += pr.vDesc;
    m_somas.vFrete += pr.vFrete;
    m_somas.vSeg += pr.vSeg;
    m_somas.vOutro += pr.vOutro;
}

// Fills the tax groups of one item and adds to m_somas only what its codes let into the totals.
// The taxes themselves are not calculated here: bases, rates and values come from the item row,
// vTotTrib being the exception.
void TGeradorNFe::impostos(NFeDet& d, const QString& aRotulo)
{
    TDataSet& i = m.clntdtstItens;
    NFeImposto& im = d.imposto;
    const Currency base = d.prod.vProd - d.prod.vDesc;
    // The percentage applies to the value after the discount: 20% on an item of 250.00 with 50.00
    // off gives 0.20 x 200.00 = 40.00.
    im.vTotTrib = Impostos::Arredondar2(getCurrency(i, "PER_TRIB").toDouble() / 100.0 * base.toDouble());

    NFeICMS& ic = im.ICMS;
    ic.pCredSN = getCurrency(i, "CR_SN_ALQ");
    ic.vCredICMSSN = getCurrency(i, "CR_SN_VL");
    if (branco(getString(i, "ORIGEM")))
        avisoItem(F6, aRotulo);
    ic.orig = origemNFe(getString(i, "ORIGEM"));
    const QString cst = getString(i, "CST_ICMS");
    if (branco(cst))
        avisoItem(F7, aRotulo);
    // At most one of CSOSN and CST gets filled, according to the regime. The tests on the sums
    // below count on the other being empty.
    switch (m_tipoTributacao) {
    case 0:
        ic.CSOSN = csosnIcms(cst);
        if (ic.CSOSN.isEmpty())
            avisoItem(F7, aRotulo);
        break;
    case 1: case 2: case 3:
        ic.CST = cstIcms(cst);
        if (ic.CST.isEmpty())
            avisoItem(F7, aRotulo);
        break;
    default:
        break;
    }
    ic.modBC = 3;
    // A zero rate leaves the base and the value out, even if the item row still holds figures in
    // those columns. The ST, IPI, PIS and COFINS groups follow the same rule.
    if (getCurrency(i, "PER_ICMS") > Currency()) {
        ic.pRedBC = getCurrency(i, "PER_REDUCAO");
        ic.vBC = getCurrency(i, "VL_BC_ICMS");
        ic.pICMS = getCurrency(i, "PER_ICMS");
        ic.vICMS = getCurrency(i, "VL_ICMS");
    }
    ic.modBCST = 4;
    if (getCurrency(i, "ALIQ_ST") > Currency()) {
        ic.pMVAST = getCurrency(i, "pMVAST");
        ic.vBCST = getCurrency(i, "VL_BC_ICMS_ST");
        ic.pICMSST = getCurrency(i, "ALIQ_ST");
        ic.vICMSST = getCurrency(i, "VL_ICMS_ST");
    }
    // What the layout sums into the totals: only the groups that carry the value.
    static const QStringList comProprio = {"00", "10", "20", "51", "70", "90"};
    static const QStringList comST = {"10", "30", "70", "90", "201", "202", "203", "900"};
    // Own ICMS is counted for these CST codes and, under the Simples, for CSOSN 900 alone. An item
    // with CST 60 may carry a base, but it does not enter the sum.
    if (comProprio.contains(ic.CST) || ic.CSOSN == "900") {
        m_somas.vBC += ic.vBC;
        m_somas.vICMS += ic.vICMS;
    }
    // Separate from the test above because the two sets differ: CST 30 and CSOSN 201 bring ST but
    // no own ICMS, CST 00 the reverse, and CST 10 both.
    if (comST.contains(ic.CST) || comST.contains(ic.CSOSN)) {
        m_somas.vBCST += ic.vBCST;
        m_somas.vST += ic.vICMSST;
    }

    // The group depends on the base being non-null, not on its being above zero, so a stored 0
    // still produces it, and with it the matching fields in totais.
    if (!nulo(i, "TRIB_ICMS_UFDest_BC")) {
        NFeICMSUFDest u;
        u.vBCUFDest = getCurrency(i, "TRIB_ICMS_UFDest_BC");
        u.pFCPUFDest = getCurrency(i, "TRIB_ICMS_UFDest_AL_FCP");
        u.pICMSUFDest = getCurrency(i, "TRIB_ICMS_UFDest_AL");
        u.pICMSInter = getCurrency(i, "TRIB_ICMS_UFDest_AL_Inter");
        u.pICMSInterPart = getCurrency(i, "TRIB_ICMS_UFDest_AL_InterPart");
        u.vFCPUFDest = getCurrency(i, "TRIB_ICMS_UFDest_VL_FCP");
        u.vICMSUFDest = getCurrency(i, "TRIB_ICMS_UFDest_VL");
        u.vICMSUFRemet = getCurrency(i, "TRIB_ICMS_UFDest_VL_Remet");
        im.ICMSUFDest = u;
    }

    if (branco(getString(i, "CST_IPI")))
        avisoItem(F8, aRotulo);
    im.IPI.CST = cstIpi(getString(i, "CST_IPI"));
    if (getCurrency(i, "PER_IPI") > Currency()) {
        im.IPI.vBC = getCurrency(i, "VL_BC_IPI");
        im.IPI.pIPI = getCurrency(i, "PER_IPI");
        im.IPI.vIPI = getCurrency(i, "VL_IPI");
    }
    static const QStringList ipiTributado = {"00", "49", "50", "99"};
    // The remaining IPI codes are the non-taxed ones; a value stored on an item with code 53, for
    // instance, stays out of the sum.
    if (ipiTributado.contains(im.IPI.CST))
        m_somas.vIPI += im.IPI.vIPI;

    // PIS and COFINS have the same shape; the non-taxed codes carry no value.
    static const QStringList naoTributado = {"04", "05", "06", "07", "08", "09"};
    // The rows hold references, so writing through grupo fills the item's PIS or COFINS and adding
    // to soma changes m_somas directly, even though the table itself is const.
    const struct {
        NFePISCOFINS& grupo;
        const char* cst; const char* aliquota; const char* base; const char* valor;
        const RAviso& aviso; Currency& soma;
    } grupos[] = {
        {im.PIS, "CST_PIS", "ALIQ_PIS_PERC", "VL_BC_PIS", "VL_PIS", F9, m_somas.vPIS},
        {im.COFINS, "CST_COFINS", "ALIQ_COFINS_PERC", "VL_BC_COFINS", "VL_COFINS", F10, m_somas.vCOFINS},
    };
    for (const auto& g : grupos) {
        if (branco(getString(i, g.cst)))
            avisoItem(g.aviso, aRotulo);
        g.grupo.CST = cstPisCofins(getString(i, g.cst));
        if (getCurrency(i, g.aliquota) > Currency()) {
            g.grupo.vBC = getCurrency(i, g.base);
            g.grupo.p = getCurrency(i, g.aliquota);
            g.grupo.v = getCurrency(i, g.valor);
        }
        // The second test alone would let an unrecognised code through, since the empty text is
        // not in the non-taxed list; the first one keeps its value out of the sum.
        if (!g.grupo.CST.isEmpty() && !naoTributado.contains(g.grupo.CST))
            g.soma += g.grupo.v;
    }

    // Of the import group only vII goes into the sums; the customs expenses and the IOF are
    // written on the item and not totalled.
    if ((ic.orig == 1 || ic.orig == 6) && getCurrency(i, "II_vBC") > Currency()) {
        NFeII ii;
        ii.vBC = getCurrency(i, "II_vBC");
        ii.vDespAdu = getCurrency(i, "II_vDespAdu");
        ii.vII = getCurrency(i, "II_vII");
        ii.vIOF = getCurrency(i, "II_vIOF");
        im.II = ii;
        m_somas.vII += ii.vII;
    }
}

// Draws on two sources. The approximate taxes and the shares for the state of destination are
// added up from the items; the remaining values are the ones stored with the movement. Those are
// not recalculated, which is what gives conferirTotais two independent figures to compare.
void TGeradorNFe::totais()
{
    TDataSet& cad = m.clntdtstCadastro;
    NFeICMSTot& t = n.ICMSTot;
    Currency totTrib, fcp, uf, remet;
    bool difal = false;
    for (const NFeDet& d : std::as_const(n.det)) {
        totTrib += d.imposto.vTotTrib.value_or(Currency());
        if (d.imposto.ICMSUFDest) {
            difal = true;
            fcp += d.imposto.ICMSUFDest->vFCPUFDest;
            uf += d.imposto.ICMSUFDest->vICMSUFDest;
            remet += d.imposto.ICMSUFDest->vICMSUFRemet;
        }
    }
    t.vTotTrib = totTrib;
    // The flag records that some item has the group, whatever its amounts. Without one the three
    // fields stay unset instead of being written as zero.
    if (difal) {
        t.vFCPUFDest = fcp;
        t.vICMSUFDest = uf;
        t.vICMSUFRemet = remet;
    }
    t.vBC = getCurrency(cad, "VAL_BC_ICMS");
    t.vICMS = getCurrency(cad, "VAL_ICMS");
    t.vBCST = getCurrency(cad, "VAL_BC_ICMS_ST");
    t.vST = getCurrency(cad, "VAL_ICMS_ST");
    t.vProd = getCurrency(cad, "VAL_PRODUTOS");
    t.vFrete = getCurrency(cad, "VAL_FRETE");
    t.vSeg = getCurrency(cad, "VAL_SEGURO");
    t.vDesc = getCurrency(cad, "VAL_DESCONTO");
    t.vII = getCurrency(cad, "II_vII");
    t.vIPI = getCurrency(cad, "VAL_IPI");
    t.vPIS = getCurrency(cad, "VAL_PIS");
    t.vCOFINS = getCurrency(cad, "VAL_COFINS");
    t.vOutro = getCurrency(cad, "VAL_OUT_DA");
    t.vNF = getCurrency(cad, "VAL_MOVIMENTO");
}

void TGeradorNFe::transporte()
{
    TDataSet& nfe = m.clntdtstNfe;
    TDataSet& t = m.adqryTransportadora;
    NFeTransp& tr = n.transp;
    // The stored position becomes the layout's code: 0, 1 and 2 stay the same and 3 becomes 9, no
    // freight. A position outside the list is also taken as 9.
    static const int modFrete[] = {0, 1, 2, 9};
    const int frete = getInt(nfe, "IND_FRT");
    tr.modFrete = frete >= 0 && frete <= 3 ? modFrete[frete] : 9;
    // Without a carrier there is no carrier group (it would hold only the separators).
    if (!t.IsEmpty()) {
        NFeTransporta c;
        c.CNPJCPF = getString(t, "CPF_CNPJ");
        c.xNome = getString(t, "DES_RAZAO");
        c.IE = getString(t, "IE");
        c.xEnder = getString(t, "ENDERECO") + " , " + getString(t, "DES_NUMERO") + " - " + getString(t, "BAIRRO");
        c.xMun = getString(t, "DES_CIDADE");
        c.UF = getString(t, "UF").trimmed();
        tr.transporta = c;
    }
    NFeVeiculo v;
    // The plate goes without its hyphen: ABC-1234 becomes ABC1234.
    v.placa = getString(nfe, "DES_PLACA").remove('-');
    v.UF = getString(nfe, "DES_UF_TRANS").trimmed();
    v.RNTC = getString(nfe, "DES_RNTC");
    // The plate decides whether there is a vehicle group; without it the state and the RNTC are
    // dropped too.
    if (!branco(v.placa))
        tr.veicTransp = v;
    NFeVol vol;
    // The currency type holds a scaled integer, so a quantity of 2.7 is cut to 2.0 and its raw
    // value divided by the scale gives the whole number 2.
    vol.qVol = getCurrency(nfe, "QTDE_VOLUME").truncateTo(0).raw() / Currency::Scale;
    vol.esp = getString(nfe, "VOL_ESP");
    vol.marca = getString(nfe, "VOL_MARCA");
    vol.nVol = getString(nfe, "VOL_NUMERO");
    vol.pesoL = getCurrency(nfe, "PESO_LIQ");
    vol.pesoB = getCurrency(nfe, "PESO_BRUTO");
    // Assigns a list of exactly one entry, which is present even when the volume columns are
    // empty.
    tr.vol = {vol};
}

void TGeradorNFe::pagamento()
{
    // Set before the early return, so the payment indicator is in the document even when there are
    // no instalments to list.
    n.ide.indPag = getInt(m.clntdtstNfe, "IND_PGTO");
    TClientDataSet& f = m.clntdtstMovFinanceiro;
    if (!f.Active())
        return;
    // Runs on every way out, exceptions included, so the rest of the program does not see a
    // shortened list. It clears the filter; one that was active before the build is not put back.
    const auto semFiltro = qScopeGuard([&f] {
        f.SetFiltered(false);
        f.SetFilter(QString());
    });
    f.SetFiltered(false);
    f.SetFilter(QStringLiteral("TIPO_FORMA_PAGAMENTO = 1"));
    f.SetFiltered(true);
    const QString numero = getString(m.clntdtstCadastro, "NUMERO_DOC").trimmed();
    // Counted with the filter on, so it is the number of instalments listed here and not of all
    // the payments in the movement.
    const int total = f.RecordCount();
    int k = 0;
    for (f.First(); !f.Eof(); f.Next()) {
        NFeDup dup;
        // The third field is the total: note 123 with three instalments gives "123 1/3", "123 2/3"
        // and "123 3/3".
        dup.nDup = QString("%1 %2/%3").arg(numero).arg(++k).arg(total);
        dup.dVenc = getData(f, "DATA_PREVISAO").date();
        dup.vDup = getCurrency(f, "VALOR");
        n.cobr.dup.append(dup);
    }
}

void TGeradorNFe::informacoesAdicionais()
{
    TDataSet& emi = m.adqryEmitente;
    TDataSet& nfe = m.clntdtstNfe;
    // Only the text N switches the standard notes on. A null, empty or different value suppresses
    // the tax line, the issuer's standard note and the CFOP summary.
    const bool obsPadrao = getString(nfe, "IGNORAR_OBS_PADRAO").trimmed() == "N";
    const NFeICMSTot& t = n.ICMSTot;
    const Currency base = t.vProd - t.vDesc;
    const Currency totTrib = t.vTotTrib.value_or(Currency());
    // With a base of zero or less the percentage is zero, which avoids the division. Otherwise
    // 40.00 of taxes on products of 250.00 less 50.00 gives 40 x 100 / 200 = 20%.
    const Currency percentual = base > Currency() ? totTrib * Currency(100) / base : Currency();

    QStringList linhas;
    // Does not depend on IGNORAR_OBS_PADRAO. The line already ends in CRLF and the closing loop
    // adds another, so a blank line follows it.
    if (!branco(getString(emi, "MD5_PAF")))
        linhas << "MD5:" + getString(emi, "MD5_PAF") + CRLF;
    if (obsPadrao)
        linhas << QString("Val Aprox dos Tributos R$ %1(%2) Fonte: IBPT").arg(formatFloat(totTrib), formatFloat(percentual) + "%");
    if (obsPadrao && !branco(getString(emi, "NFE_DES_OBS_PADRAO")))
        linhas << getString(emi, "NFE_DES_OBS_PADRAO");
    // The empty entry puts a blank line between the automatic notes and the user's own
    // observation, and is added only when there are automatic notes to separate.
    if (!linhas.isEmpty())
        linhas << QString();
    if (!branco(getString(nfe, "DES_OBSERVACAO")))
        linhas << getString(nfe, "DES_OBSERVACAO");

    // The query may still be open on an earlier movement, so it is closed before its parameter
    // changes. The parameter itself is created in prepararGerar.
    TADOQuery& q = m.adqrydDadosTributario;
    q.Close();
    q.Params()->ParamByName("COD_MOVIMENTO")->SetAsInteger(getInt(m.clntdtstCadastro, "COD_MOVIMENTO"));
    q.Open();
    QString resumo, codigo;
    for (q.First(); !q.Eof(); q.Next()) {
        // Padded on the left to four positions, so that 102 is printed as 0102.
        const QString cst = Util::CompletarStr(getString(q, "CST_ICMS"), '0', Util::TLado::Esquerda, 4);
        if (m_tipoTributacao == 0)
            codigo = "CSOSN " + cst;
        else if (m_tipoTributacao >= 1 && m_tipoTributacao <= 3)
            codigo = "CST " + cst;
        if (!branco(resumo))
            resumo += ' ';
        resumo += QString("CFOP %1 %2 VT %3 BC %4 ICMS ST= %5 RED %6 ")
                      .arg(getString(q, "CFOP"), codigo, formatFloat(getCurrency(q, "VL_BC")), formatFloat(Currency()),
                           formatFloat(Currency()), formatFloat(Currency()));
    }
    // The summary is built in any case but reaches the text only together with the other standard
    // notes.
    if (obsPadrao && !branco(resumo))
        linhas << resumo;

    QString texto;
    // Each entry gets its own CRLF, the last one too, so the finished text ends with a line break.
    for (const QString& l : std::as_const(linhas))
        texto += l + CRLF;
    n.infAdic.infCpl = texto;
}

// SEFAZ refuses a document whose totals are not the sums of its items; such a document is
// reported here instead of being sent.
void TGeradorNFe::conferirTotais()
{
    // Each stored total is set against the sum gathered from the items. A difference becomes an
    // ordinary warning, and that is enough to make GerarNfe stop before the document is added.
    const NFeICMSTot& t = n.ICMSTot;
    // Adding a total to the check takes one more row here and the matching sum in item or
    // impostos.
    const struct { const char* campo; const char* nome; Currency total; Currency soma; } pares[] = {
        {"vProd", "dos produtos", t.vProd, m_somas.vProd},
        {"vDesc", "dos descontos", t.vDesc, m_somas.vDesc},
        {"vFrete", "do frete", t.vFrete, m_somas.vFrete},
        {"vSeg", "do seguro", t.vSeg, m_somas.vSeg},
        {"vOutro", "das outras despesas", t.vOutro, m_somas.vOutro},
        {"vBC", "da base de cálculo do ICMS", t.vBC, m_somas.vBC},
        {"vICMS", "do ICMS", t.vICMS, m_somas.vICMS},
        {"vBCST", "da base de cálculo do ICMS ST", t.vBCST, m_somas.vBCST},
        {"vST", "do ICMS ST", t.vST, m_somas.vST},
        {"vII", "do imposto de importação", t.vII, m_somas.vII},
        {"vIPI", "do IPI", t.vIPI, m_somas.vIPI},
        {"vPIS", "do PIS", t.vPIS, m_somas.vPIS},
        {"vCOFINS", "do COFINS", t.vCOFINS, m_somas.vCOFINS},
    };
    const QString solucao = QStringLiteral("Abra a NF-e, confira os valores dos itens e grave-a novamente para "
                                           "recalcular os totais.");
    // Compared as the document carries them: two decimals.
    for (const auto& p : pares)
        if (p.total.roundTo(2) != p.soma.roundTo(2))
            m.AdicionarAvisosNFe(QString::fromLatin1(p.campo), QStringLiteral("Totais"),
                                 QString("O valor total %1 da NF-e (R$ %2) difere da soma dos itens (R$ %3).")
                                     .arg(QString::fromUtf8(p.nome), formatFloat(p.total), formatFloat(p.soma)),
                                 solucao, false);
    // Adds up the stored totals, not the item sums, so it is a check of its own. Products 100.00
    // less 10.00 off, plus ST 5.00, freight 8.00 and IPI 2.00 must give a vNF of 105.00. Own ICMS,
    // PIS and COFINS are not added because they are already inside the price.
    const Currency partes = t.vProd - t.vDesc - t.vICMSDeson + t.vST + t.vFrete + t.vSeg + t.vOutro + t.vII + t.vIPI;
    if (t.vNF.roundTo(2) != partes.roundTo(2))
        m.AdicionarAvisosNFe(QStringLiteral("vNF"), QStringLiteral("Totais"),
                             QString("O valor total da NF-e (R$ %1) difere da soma das suas partes (R$ %2): produtos "
                                     "- descontos + ICMS ST + frete + seguro + outras despesas + II + IPI.")
                                 .arg(formatFloat(t.vNF), formatFloat(partes)),
                             solucao, false);
}

} // namespace

// ---------------------------------------------------------------------------- engine members

void TdtmdlNFe::prepararGerar()
{
    // Creates the parameters once, so that the Consultar methods and informacoesAdicionais can
    // find them by name; this has to run before any of those.
    const TSQLList& sql = SqlGerar();
    adqryDestinatario.SQL()->SetText(sql.SQL("SQL_DESTINATARIO"));
    adqryDestinatario.Params()->CreateParam("COD_PESSOA");
    adqryTransportadora.SQL()->SetText(sql.SQL("SQL_TRANSPORTADORA"));
    adqryTransportadora.Params()->CreateParam("COD_TRANSPORTADORA");
    adqryProduto.SQL()->SetText(sql.SQL("SQL_PRODUTO_NFE"));
    adqryProduto.Params()->CreateParam("COD_PRODUTO_SERVICO");
    adqryProduto.Params()->CreateParam("COD_EMPRESA");
    adqrydDadosTributario.SQL()->SetText(sql.SQL("SQL_DADOS_TRIBUTARIOS"));
    adqrydDadosTributario.Params()->CreateParam("COD_MOVIMENTO");
}

// The person comes from the movement row, so clntdtstCadastro has to be on the movement before
// this is called. destinatario later reads the row left open here.
void TdtmdlNFe::ConsultarDestinatario()
{
    adqryDestinatario.Close();
    adqryDestinatario.Params()->ParamByName("COD_PESSOA")->SetAsInteger(Dbutil::getInt(clntdtstCadastro, "COD_PESSOA"));
    adqryDestinatario.Open();
}

// An empty result is a normal outcome: it is how transporte knows that the note has no carrier.
void TdtmdlNFe::ConsultarTransportadora()
{
    adqryTransportadora.Close();
    adqryTransportadora.Params()->ParamByName("COD_TRANSPORTADORA")
        ->SetAsInteger(Dbutil::getInt(clntdtstNfe, "COD_TRANSPORTADORA"));
    adqryTransportadora.Open();
}

void TdtmdlNFe::ConsultarProduto(int aCodProduto)
{
    // The tax observation is the issuer's: the movement's company, the current one without it.
    int empresa = clntdtstCadastro.Active() ? Dbutil::getInt(clntdtstCadastro, "COD_EMPRESA") : 0;
    // Zero covers both cases, a movement that is not open and one whose company is not filled in.
    if (empresa == 0)
        empresa = TConfiguracao::GetInstance().CodEmpresa;
    adqryProduto.Close();
    adqryProduto.Params()->ParamByName("COD_PRODUTO_SERVICO")->SetAsInteger(aCodProduto);
    adqryProduto.Params()->ParamByName("COD_EMPRESA")->SetAsInteger(empresa);
    adqryProduto.Open();
}

// Adds one row to the list of warnings, whose mere presence makes GerarNfe stop. With aItem it
// also marks the current item, through an Edit and a Post on clntdtstItens; during the build
// TItensDaGeracao keeps the lock and the required columns from refusing them.
void TdtmdlNFe::AdicionarAvisosNFe(const QString& aCampo, const QString& aCategoria, const QString& aDescricao,
                                   const QString& aSolucao, bool aItem)
{
    TClientDataSet& a = clntdtstAvisosNFe;
    a.Append();
    a.FieldByName("CAMPO")->SetAsString(aCampo);
    a.FieldByName("CATEGORIA")->SetAsString(aCategoria);
    a.FieldByName("DESCRICAO")->SetAsString(aDescricao);
    a.FieldByName("SOLUCAO")->SetAsString(aSolucao);
    if (aItem) {
        clntdtstItens.Edit();
        clntdtstItens.FieldByName("PROBLEMAS")->SetAsString("S");
        clntdtstItens.Post();
        // Ties the warning to its item by the sequence number. Warnings about the note as a whole
        // leave ORDEM unfilled.
        a.FieldByName("ORDEM")->SetAsInteger(Dbutil::getInt(clntdtstItens, "SEQUENCIA"));
    }
    a.Post();
}

QString TdtmdlNFe::RetornaEstadoPorCodigoUF(int aCodigo)
{
    // Searched from the start on each call, which is cheap for so few entries. A code that is not
    // in the table gives a null string, not an error.
    static const std::pair<int, const char*> estados[] = {
        {11, "Rondônia"}, {12, "Acre"}, {13, "Amazonas"}, {14, "Roraima"}, {15, "Pará"}, {16, "Amapá"},
        {17, "Tocantins"}, {21, "Maranhão"}, {22, "Piauí"}, {23, "Ceará"}, {24, "Rio Grande do Norte"},
        {25, "Paraíba"}, {26, "Pernambuco"}, {27, "Alagoas"}, {28, "Sergipe"}, {29, "Bahia"},
        {31, "Minas Gerais"}, {32, "Espírito Santo"}, {33, "Rio de Janeiro"}, {35, "São Paulo"},
        {41, "Paraná"}, {42, "Santa Catarina"}, {43, "Rio Grande do Sul"}, {50, "Mato Grosso do Sul"},
        {51, "Mato Grosso"}, {52, "Goiás"}, {53, "Distrito Federal"}};
    for (const auto& [codigo, nome] : estados)
        if (codigo == aCodigo)
            return QString::fromUtf8(nome);
    return {};
}

bool TdtmdlNFe::CFOPCombustivel(const QString& aCFOP) { return IsCFOPCombustivel(aCFOP); }

// Loads everything the build reads, runs it, and adds the document only if no warning came up. The
// builder reads the datasets as it finds them, so each query opened here has to be on the current
// movement before Gerar starts.
void TdtmdlNFe::GerarNfe()
{
    ListarInfoNotaFiscal(Dbutil::getInt(clntdtstCadastro, "COD_MOVIMENTO"));
    ACBrNFe.configuracoes().versaoLayout = kNFeVersao;
    // Whether the list of warnings is empty is the one test of success below, so it is prepared
    // before anything can add to it.
    IniciarDataSet(clntdtstAvisosNFe);
    // The settings routine also reopens the issuer row.
    LerConfiguracao();
    // Covers the case in which the settings routine did not leave the issuer open; ide and
    // emitente read that row directly.
    if (!adqryEmitente.Active())
        ConsultarEmitente();
    ConsultarDestinatario();
    ConsultarTransportadora();
    // One build, one document: nothing of an earlier NF-e stays in the list.
    ACBrNFe.Clear();

    // The component's list is already empty at this point, so a build that fails here or stops on
    // warnings leaves no document behind to be sent by mistake.
    const NFe documento = TGeradorNFe(*this).Gerar();

    if (!clntdtstAvisosNFe.IsEmpty()) {
        // The handler is optional. With or without it the Abort follows, raising the silent
        // exception that keeps the code below from running.
        if (OnExibirValidacao)
            OnExibirValidacao(-1);
        Abort();
    }
    // Pending changes are discarded only after a successful build; when warnings stop it, the
    // datasets stay in edit so the user can correct them. The document is already built by now and
    // does not change with the Cancel.
    for (TClientDataSet* ds : {&clntdtstNfe, &clntdtstCadastro})
        if (ds->State() == dsEdit || ds->State() == dsInsert || ds->State() == dsSetKey)
            ds->Cancel();
    ACBrNFe.Add(documento);
}
