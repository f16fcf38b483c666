// The item operations through the controller: the CFOP prompt loop, the percentage discount and
// the fiscal configuration re-applied, on the demo NF-e's two items (keys 1 and 2).
#include "tests/nfe-operacoes/OperacoesFixture.h"
#include "host/data/Exceptions.h"
#include "host/util/Dbutil.h"
#include "nfe/engine/Nfe.Data.h"

namespace {

// Leaves the dataset's cursor on the item it read. The check is an EXPECT because gtest's ASSERT
// macros need a function returning void, so a missing item is reported and the read still goes on.
QString textoDoItem(TdtmdlNFe& m, int aItem, const char* aCampo)
{
    TClientDataSet& i = m.clntdtstItens;
    EXPECT_TRUE(i.Locate("COD_MOVIMENTO_ITEM", aItem));
    return Dbutil::getString(i, aCampo);
}

// Counts exact matches of the whole text; each comparison adds 0 or 1, so other messages of the
// same operation don't count.
int avisos(const Util::ScriptedDialogs& d, const QString& aTexto)
{
    int n = 0;
    for (const auto& m : d.messages())
        n += m.texto == aTexto;
    return n;
}

} // namespace

TEST_F(nfe_operacoes, AtualizarCFOPPerguntaAteUmValidoOuODesistir)
{
    const QString original1 = textoDoItem(motor(), 1, "CFOP");
    const QString original2 = textoDoItem(motor(), 2, "CFOP");
    // Item 2 must start with another CFOP, or the last case would pass even if nothing were
    // written.
    ASSERT_NE(original2, "5.405");
    const QString invalido = "O CFOP informado é inválido.";
    const struct {
        const char* nome;
        // Queued in order: the first value says whether the prompt was confirmed, the second is
        // the text typed.
        std::vector<std::pair<bool, QString>> respostas;
        QStringList itens;
        QString cfop1, cfop2;
        int avisos;
    } casos[] = {
        {"cancelado de início", {{false, {}}}, {"1", "2"}, original1, original2, 0},
        {"inválido e depois cancelado", {{true, "9.999"}, {false, {}}}, {"1", "2"}, original1, original2, 1},
        {"inválido duas vezes e depois válido", {{true, "9.999"}, {true, "0"}, {true, " 5.405 "}}, {"2"}, original1,
         "5.405", 2},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        c.ExibirCadastro(1);
        // Messages recorded by the previous case would otherwise be counted among this one's
        // warnings.
        dialogos->clearRecords();
        for (const auto& [confirmado, texto] : k.respostas)
            dialogos->QueueText(confirmado, texto);
        c.AtualizarCFOP(k.itens);
        // The loop has to use up the script: "9.999" and "0" each bring one warning and a new
        // prompt, then " 5.405 " is accepted without its blanks and ends it.
        EXPECT_EQ(dialogos->pendingAnswers(), 0);
        EXPECT_EQ(avisos(*dialogos, invalido), k.avisos);
        EXPECT_EQ(textoDoItem(motor(), 1, "CFOP"), k.cfop1);
        EXPECT_EQ(textoDoItem(motor(), 2, "CFOP"), k.cfop2);
    }
}

TEST_F(nfe_operacoes, CodigoDeItemNaoNumericoERecusadoAntesDePerguntar)
{
    // The good code comes first, so an operation that checked the codes as it went along would
    // already have asked something before reaching x2.
    const std::function<void()> operacoes[] = {
        [this] { c.AtualizarCFOP({"1", "x2"}); },
        [this] { c.DescontoItemPorPorcentagem({"1", "x2"}); },
    };
    for (const auto& operacao : operacoes) {
        try {
            operacao();
            ADD_FAILURE() << "a lista com um código não numérico foi aceita";
        } catch (const EVistroError& e) {
            EXPECT_TRUE(e.message().contains("\"x2\"")) << e.message().toStdString();
        }
    }
    EXPECT_TRUE(dialogos->requests().empty());
}

TEST_F(nfe_operacoes, DescontoPorPorcentagemAplicaAteCemPorCento)
{
    // Item 1: 2 × 39.90 = 79.80 gross.
    const struct {
        const char* nome;
        bool confirmado;
        const char* porcentagem;
        const char* desconto1; // nullptr: the operation raises
    } casos[] = {
        {"cem por cento", true, "100", "79.8"},
        {"dez por cento", true, "10", "7.98"},
        {"acima de cem", true, "100.01", nullptr},
        {"zero", true, "0", "0"},
        {"negativo", true, "-5", "0"},
        {"cancelado", false, "50", "0"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        // Reopening the movement drops the discount of the case before: after 7.98 from the 10 %
        // case, the refused 100.01 % case still expects 0.
        c.ExibirCadastro(1);
        // The cancelled case carries 50, which would give 39.90 if the cancellation were ignored.
        dialogos->QueueCurrency(k.confirmado, Currency::fromString(k.porcentagem));
        if (!k.desconto1) {
            try {
                c.DescontoItemPorPorcentagem({"1"});
                ADD_FAILURE() << "aceitou mais de 100 %";
            } catch (const EVistroError& e) {
                EXPECT_EQ(e.message(), "A Porcentagem não pode ser superior a 100 %");
            }
        } else {
            c.DescontoItemPorPorcentagem({"1"});
        }
        // A raise must leave the discount untouched, hence zero for the nullptr case.
        const char* esperado = k.desconto1 ? k.desconto1 : "0";
        motor().clntdtstItens.Locate("COD_MOVIMENTO_ITEM", 1);
        EXPECT_EQ(Dbutil::getCurrency(motor().clntdtstItens, "VAL_DESC_PARCIAL"), Currency::fromString(esperado));
        // Item 2 was not in the list, so its discount stays zero.
        motor().clntdtstItens.Locate("COD_MOVIMENTO_ITEM", 2);
        EXPECT_EQ(Dbutil::getCurrency(motor().clntdtstItens, "VAL_DESC_PARCIAL"), Currency(0));
    }
}

TEST_F(nfe_operacoes, AtualizarConfiguracoesItensReaplicaOsDadosDoProduto)
{
    TClientDataSet& i = motor().clntdtstItens;
    // 9 matches neither product's weight, so the values found afterwards must come from the
    // re-applied configuration.
    for (i.First(); !i.Eof(); i.Next()) {
        i.Edit();
        i.FieldByName("PESO_BRUTO")->SetAsFloat(9);
        i.Post();
    }
    c.AtualizarConfiguracoesItens();
    // The products' gross weights: 0.2 (item 1) and 0.52 (item 2).
    const std::pair<int, double> pesos[] = {{1, 0.2}, {2, 0.52}};
    for (const auto& [item, peso] : pesos) {
        ASSERT_TRUE(i.Locate("COD_MOVIMENTO_ITEM", item));
        EXPECT_NEAR(i.FieldByName("PESO_BRUTO")->AsFloat(), peso, 1e-9) << item;
    }
}
