/*
 * Checks the two ways the engine reports problems in a note. The first suite builds a validation
 * report as XML, hands it to ProcessarValidacao and looks at the list of findings, the marked
 * items and the display event. The second creates clients with one defect at a time and reads the
 * problem text that ValidarNFeFaturamento collects. The helpers flatten datasets to strings, so a
 * failing case shows the whole row.
 */
#include "MotorFiscalFixture.h"
#include "host/data/Exceptions.h"
#include "host/util/DataSetUtil.h"
#include "nfe/engine/Validacao.Xml.h"

namespace {

struct Aviso {
    // All values are text, so that a code such as "abc" can be expressed. The code names the item
    // that the finding is about, and "0" stands for the whole note.
    QString codigo, ordem, campo, categoria, descricao;
    std::optional<QString> solucao; // absent: no element
};

// A Validacao text as a queue server writes it; a non-numeric code goes in as given.
QString documento(const QList<Aviso>& avisos)
{
    // Numeric codes go through the typed setter. Others are left out here and spliced into the
    // finished text below, because the setter takes an integer.
    TXMLValidacaoType v = NewValidacao();
    v.SetCodMovimento(7);
    for (const Aviso& a : avisos) {
        TXMLAvisoType x = v.Aviso().Add();
        x.SetCampo(a.campo);
        x.SetCategoria(a.categoria);
        x.SetDescricao(a.descricao);
        if (a.solucao)
            x.SetSolucao(*a.solucao);
        // Written as text, so the reader meets exactly what a server stored.
        bool ok = false;
        const int codigo = a.codigo.toInt(&ok);
        if (ok)
            x.SetCodigo(codigo);
        x.SetOrdem(a.ordem.toInt());
    }
    QString xml = QString::fromUtf8(v.XML());
    for (const Aviso& a : avisos) {
        bool ok = false;
        a.codigo.toInt(&ok);
        // Relies on Campo being the first child when no code was set: "<Aviso><Campo>B" becomes
        // "<Aviso><Codigo>abc</Codigo><Campo>B". The replacement hits every match, so the field
        // name of such a finding must not begin another finding's name or contain characters that
        // XML escapes.
        if (!ok)
            xml.replace("<Aviso><Campo>" + a.campo, "<Aviso><Codigo>" + a.codigo + "</Codigo><Campo>" + a.campo);
    }
    return xml;
}

// A null order prints as "-", which keeps it apart from an order of 0 or an empty text.
QStringList linhas(TClientDataSet& avisos)
{
    QStringList r;
    for (avisos.First(); !avisos.Eof(); avisos.Next())
        r << QString("%1|%2|%3|%4|%5")
                 .arg(avisos.FieldByName("CAMPO")->AsString(), avisos.FieldByName("CATEGORIA")->AsString(),
                      avisos.FieldByName("DESCRICAO")->AsString(), avisos.FieldByName("SOLUCAO")->AsString(),
                      avisos.FieldByName("ORDEM")->IsNull() ? "-" : avisos.FieldByName("ORDEM")->AsString());
    return r;
}

// Collects the codes of the items flagged "S" in PROBLEMAS, in dataset order.
QStringList marcados(TClientDataSet& itens)
{
    QStringList r;
    for (itens.First(); !itens.Eof(); itens.Next())
        if (itens.FieldByName("PROBLEMAS")->AsString() == "S")
            r << itens.FieldByName("COD_MOVIMENTO_ITEM")->AsString();
    return r;
}

} // namespace

class ValidacaoTeste : public MotorFiscalTeste {
protected:
    // Loads a note with two items of the same product, so a mark on one of them can come only from
    // its item code and not from the product.
    void SetUp() override
    {
        produto(1);
        // Configured for the company, so only the report marks its items.
        banco.exec("INSERT INTO PRODUTO_SERVICO_CONFIG (COD_PRODUTO_SERVICO, COD_EMPRESA) VALUES (1, 1)");
        cod = banco.novaNfe(0);
        item1 = item(cod, 1, "1", 1);
        item2 = item(cod, 1, "2", 2);
        engine.PesquisarMovimento(cod, 0);
        engine.OnExibirValidacao = [this](int s) { eventos << s; };
        // A finding of an earlier report.
        IniciarDataSet(engine.clntdtstAvisosNFe);
        engine.clntdtstAvisosNFe.Append();
        engine.clntdtstAvisosNFe.FieldByName("CAMPO")->SetAsString("antigo");
        engine.clntdtstAvisosNFe.Post();
    }
    int cod = 0, item1 = 0, item2 = 0;
    // The arguments of the display event in call order; an empty list means that the event did not
    // fire.
    QList<int> eventos;
};

// A report with findings replaces the old list and fires the event once with -1. A report without
// findings returns false and leaves the list as it was. With cadastro false the rows are still
// read, but no item is marked.
TEST_P(ValidacaoTeste, ProcessarValidacaoLeOsAvisosEMarcaOsItens)
{
    struct Caso {
        const char* nome;
        bool cadastro;
        QList<Aviso> avisos;
        bool resultado;
        QStringList esperadas; // warning rows; empty with resultado false: the old ones stay
        bool marca;            // item 2 marked
    };
    // The case without findings has to come first, since it expects the old row from SetUp and the
    // later cases replace it. A finding for the unknown item 999999 is listed but marks nothing.
    // Order 0 is stored as null, and a missing solution reads as empty text.
    const QList<Caso> casos = {
        {"sem avisos", true, {}, false, {"antigo||||-"}, false},
        {"nota inteira, item, item desconhecido, sem solução", true,
         {{"0", "0", "Emitente", "Cabeçalho", "Sem IE", QString("Informe a IE")},
          {QString::number(item2), "2", "NCM", "Item", "NCM vazio", QString("Informe o NCM")},
          {"999999", "9", "CFOP", "Item", "CFOP & inválido", std::nullopt}},
         true,
         {"Emitente|Cabeçalho|Sem IE|Informe a IE|-", "NCM|Item|NCM vazio|Informe o NCM|2",
          "CFOP|Item|CFOP & inválido||9"},
         true},
        {"sem cadastro não marca", false,
         {{QString::number(item2), "2", "NCM", "Item", "NCM vazio", QString("x")}}, true, {"NCM|Item|NCM vazio|x|2"},
         false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Reloading the note clears the marks of the previous case; without it the third case
        // would still see item 2 marked.
        engine.PesquisarMovimento(cod, 0);
        eventos.clear();
        EXPECT_EQ(engine.ProcessarValidacao(documento(c.avisos), c.cadastro), c.resultado);
        if (c.resultado)
            EXPECT_EQ(linhas(engine.clntdtstAvisosNFe), c.esperadas);
        else
            EXPECT_EQ(linhas(engine.clntdtstAvisosNFe), QStringList{"antigo||||-"});
        EXPECT_EQ(eventos, c.resultado ? QList<int>{-1} : QList<int>{});
        EXPECT_EQ(marcados(engine.clntdtstItens), c.marca ? QStringList{QString::number(item2)} : QStringList{});
        // Marking is for display, so it must not leave changes in the items that a later save
        // would write.
        EXPECT_FALSE(engine.clntdtstItens.HasStoredChanges());
    }
}

// Two kinds of failure are told apart. A bad code stops at its own row and keeps the rows read
// before it, while a document that cannot be accepted adds no row, fires no event and marks no
// item.
TEST_P(ValidacaoTeste, DocumentoInvalidoNaoMudaNadaECodigoInvalidoParaNaLinha)
{
    const QString naoNumerico = documento({{"1", "1", "A", "C", "D", QString("S")}, {"abc", "2", "B", "C", "D", QString("S")}});
    EXPECT_THROW(engine.ProcessarValidacao(naoNumerico, true), EVistroError);
    // Finding A was read before "abc" failed, and the old row is already gone by then.
    EXPECT_EQ(linhas(engine.clntdtstAvisosNFe), QStringList{"A|C|D|S|1"});

    engine.PesquisarMovimento(cod, 0);
    // Empties the list, so that the final count of 0 covers all four bad documents together.
    IniciarDataSet(engine.clntdtstAvisosNFe);
    const QStringList ruins = {
        "<Validacao><Aviso><Campo>x</Campo>",                                  // not well-formed
        "<?xml version=\"1.0\"?><!DOCTYPE Validacao [<!ENTITY e \"eee\">]><Validacao><Aviso><Codigo>0</Codigo>"
        "<Ordem>0</Ordem><Campo>&e;</Campo></Aviso></Validacao>",              // entities refused
        "<Outro><Aviso><Codigo>0</Codigo><Ordem>0</Ordem></Aviso></Outro>",    // not a report
        "<Validacao><Aviso><Ordem>1</Ordem><Campo>x</Campo></Aviso></Validacao>", // no Codigo
    };
    for (const QString& xml : ruins) {
        SCOPED_TRACE(xml.toStdString());
        eventos.clear();
        EXPECT_THROW(engine.ProcessarValidacao(xml, true), EVistroError);
        EXPECT_TRUE(eventos.isEmpty());
        EXPECT_TRUE(marcados(engine.clntdtstItens).isEmpty());
    }
    EXPECT_EQ(engine.clntdtstAvisosNFe.RecordCount(), 0);
}

// Declarations of another encoding do not garble the stored UTF-8 text.
TEST_P(ValidacaoTeste, TextoGuardadoEUtf8QualquerQueSejaADeclaracao)
{
    // The declaration names ISO-8859-1 on purpose. If it were applied to UTF-8 bytes, the two
    // bytes of "ç" would come out as two characters and the comparison below would fail.
    const QString xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Validacao><CodMovimento>1</CodMovimento>"
                        "<Aviso><Codigo>0</Codigo><Ordem>0</Ordem><Campo>Endereço</Campo><Categoria>Destinatário"
                        "</Categoria><Descricao>Não informado</Descricao><Solucao>Informe</Solucao></Aviso></Validacao>";
    ASSERT_TRUE(engine.ProcessarValidacao(xml, true));
    EXPECT_EQ(linhas(engine.clntdtstAvisosNFe), QStringList{"Endereço|Destinatário|Não informado|Informe|-"});
}

class FaturamentoTeste : public MotorFiscalTeste {};

// Each case has its own person and note, and the result is true exactly when no problem row is
// expected. Problems are joined in one text, each after the name check starting with a space, so a
// leading space means that the name itself passed.
TEST_P(FaturamentoTeste, ValidarNFeFaturamentoApontaOsProblemasDoCliente)
{
    struct Caso {
        const char* nome;
        QString nomeCliente, cpf, endereco, numero, bairro, cep;
        // A variant, so that a case can store a null city.
        QVariant cidade;
        bool cliente;
        QString problema; // empty: no row
    };
    const QString nome41(41, 'N');
    // The long values sit one above their limits: 41 for the name, 39 for the address and 13 for
    // the district. CEP 20000000 fails because city 1 is in SP, and without a city the CEP is
    // reported as well. Documents are accepted with or without punctuation. The last case has bad
    // data all over but no client row, so it reports nothing.
    const QList<Caso> casos = {
        {"tudo certo", "Maria", "529.982.247-25", "Rua A", "10", "Centro", "01001000", 1, true, ""},
        {"CNPJ válido", "Loja", "11.222.333/0001-81", "Rua A", "10", "Centro", "01001-000", 1, true, ""},
        {"nome longo e sem endereço", nome41, "52998224725", "", "10", "Centro", "01001000", 1, true,
         "Nome do cliente contêm mais de 40 caracters Endereço não preenchido"},
        {"CPF inválido", "Maria", "123", "Rua A", "10", "Centro", "01001000", 1, true, " CPF/CNPJ inválidos"},
        {"endereço só de espaços", "Maria", "52998224725", "   ", "10", "Centro", "01001000", 1, true,
         " Endereço não preenchido"},
        {"endereço longo", "Maria", "52998224725", QString(39, 'E'), "10", "Centro", "01001000", 1, true,
         " Endereço contêm mais de 38 caracters"},
        {"sem número", "Maria", "52998224725", "Rua A", "", "Centro", "01001000", 1, true, " Número não preenchido"},
        {"bairro longo", "Maria", "52998224725", "Rua A", "10", QString(13, 'B'), "01001000", 1, true,
         " Bairro contêm mais de 12 caracters"},
        {"sem cidade", "Maria", "52998224725", "Rua A", "10", "Centro", "01001000", QVariant(), true,
         " Cliente sem cidade Cep Invalido"},
        {"CEP de outro estado", "Maria", "52998224725", "Rua A", "10", "Centro", "20000000", 1, true, " Cep Invalido"},
        {"não é cliente", nome41, "1", "", "", "", "", QVariant(), false, ""},
    };
    // Starts well above the persons 10 to 12 of the fixture.
    int pessoa = 500;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ++pessoa;
        banco.exec("INSERT INTO PESSOA (COD_PESSOA, DES_NOME, TIPO, CPF_CNPJ, ENDERECO, DES_NUMERO, BAIRRO, CEP,"
                   " COD_CIDADE) VALUES (:P, :N, 0, :D, :E, :NU, :B, :C, :CI)",
                   {{"P", pessoa}, {"N", c.nomeCliente}, {"D", c.cpf}, {"E", c.endereco}, {"NU", c.numero},
                    {"B", c.bairro}, {"C", c.cep}, {"CI", c.cidade}});
        if (c.cliente)
            banco.exec("INSERT INTO CLIENTE (COD_CLIENTE, STATUS) VALUES (:P, 1)", {{"P", pessoa}});
        const int mov = banco.novaNfe(0);
        // novaNfe issues to person 10, so the note is moved to the person of this case.
        banco.exec("UPDATE MOVIMENTO SET COD_PESSOA = :P WHERE COD_MOVIMENTO = :M", {{"P", pessoa}, {"M", mov}});

        TClientDataSet lista;
        listaDeMovimentos(lista, {mov});

        EXPECT_EQ(engine.ValidarNFeFaturamento(lista), c.problema.isEmpty());
        if (c.problema.isEmpty()) {
            // Also shows that rows from the case before are gone, since the last case follows one
            // with a problem.
            EXPECT_TRUE(engine.adqryValidaNF.IsEmpty());
        } else {
            ASSERT_EQ(engine.adqryValidaNF.RecordCount(), 1);
            EXPECT_EQ(engine.adqryValidaNF.FieldByName("PROBLEMA")->AsString(), c.problema);
            EXPECT_EQ(engine.adqryValidaNF.FieldByName("COD_CLIENTE")->AsInteger(), pessoa);
            EXPECT_EQ(engine.adqryValidaNF.FieldByName("PROBLEMA")->DisplayLabel(), "Problema");
        }
    }

    // With no notes to check, the validation passes.
    TClientDataSet vazia;
    listaDeMovimentos(vazia, {});
    EXPECT_TRUE(engine.ValidarNFeFaturamento(vazia));
}

VISTRO_BANCOS(FaturamentoTeste);
VISTRO_BANCOS(ValidacaoTeste);
