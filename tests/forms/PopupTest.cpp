/*
 * Checks the look-up sources against a real database and the popup list against a source written
 * in the test. A source turns a filter into rows, and the list passes the row chosen to its
 * handlers.
 */
#include "host/forms/Popup.h"
#include "tests/forms/FormsFixture.h"
#include <QLineEdit>

TEST_F(FormsFixture, LookupsSearchByCodeOrNameWithBoundValues)
{
    DbSession& db = Banco().adcnctnConexao();
    db.Exec("INSERT INTO CIDADE (COD_CIDADE, DES_CIDADE, UF) VALUES (1, 'Recife', 'PE')");
    db.Exec("INSERT INTO PESSOA (COD_PESSOA, DES_NOME, COD_CIDADE) VALUES (10, 'Maria Souza', 1), "
            "(11, 'Marcos O''Neil', NULL), (12, 'João', 1)");
    db.Exec("INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, DES_PRODUTO, UNIDADE, VAL_VENDA) "
            "VALUES (5, 500, 'Parafuso', 'UN', 2.5)");
    db.Exec("INSERT INTO PRODUTO_SERVICO_CONFIG (COD_PRODUTO_SERVICO, COD_EMPRESA, VAL_CM_COMPRA) VALUES (5, 1, 1.75)");
    const TFonteLista pessoas = FontePopup(plPessoa, db);
    struct Caso { QString filtro; QStringList nomes; };
    // Letters search the name and digits the code. "mar" finds two names, in alphabetical order.
    // Quotes are plain text of the filter, so "o'n" finds O'Neil and the last filter finds nobody.
    for (const Caso& c : {Caso{"mar", {"Marcos O'Neil", "Maria Souza"}}, Caso{"12", {"João"}},
                          Caso{"o'n", {"Marcos O'Neil"}}, Caso{"x' OR '1'='1", {}}}) {
        QStringList nomes;
        for (const QVariantList& l : pessoas.Buscar(c.filtro))
            nomes << l.at(1).toString();
        EXPECT_EQ(nomes, c.nomes) << c.filtro.toStdString();
    }
    // Column 2 is the state, reached through the person's city.
    EXPECT_EQ(pessoas.Buscar("Maria").at(0).at(2).toString(), "PE");

    // The company is given because the purchase cost is kept per company.
    const auto produtos = FontePopup(plProduto, db, 1).Buscar("500");
    ASSERT_EQ(produtos.size(), 1u);
    ASSERT_EQ(produtos[0].size(), 10);
    // The search went by CODIGO 500, but the first column returns the key, 5.
    EXPECT_EQ(produtos[0].at(0).toInt(), 5);
    // Column 9 is the cost 1.75 from the row of company 1.
    EXPECT_DOUBLE_EQ(produtos[0].at(9).toDouble(), 1.75);
    // Every look-up runs on the schema.
    for (TTipoPopup t : {plNaturezaEntrada, plNaturezaSaida, plFuncionario, plPlanoParcelamento, plUnidade,
                         plFormaPagamento, plTabelaPreco, plEmpresa})
        EXPECT_NO_THROW(FontePopup(t, db).Buscar("a")) << int(t);
}

TEST_F(FormsFixture, PopupListHandsTheChosenRowOn)
{
    TListaPopup lista;
    TFonteLista fonte;
    fonte.Titulos = {"Código", "Nome"};
    QStringList pedidos;
    // Returns both rows whatever the filter is, and records the filter it received.
    fonte.Buscar = [&](const QString& f) {
        pedidos << f;
        return std::vector<QVariantList>{{1, "Um"}, {2, "Dois"}};
    };
    lista.SetFonte(fonte);
    // The handler changes the filter by reference before the search, so the source receives "DO"
    // and not "do".
    lista.OnPesquise = [](QString& f) { f = f.toUpper(); };
    QVariantList editados, definidos;
    lista.OnEditValues = [&](const QVariantList& v) { editados = v; };
    lista.OnSetValues = [&](const QVariantList& v) { definidos = v; };
    EXPECT_EQ(lista.Pesquisar("do").size(), 2u);
    EXPECT_EQ(pedidos, QStringList{"DO"});
    lista.Escolher({2, "Dois"});
    EXPECT_EQ(editados, (QVariantList{2, "Dois"}));
    // Both handlers receive the whole row chosen, and the text shown is its second value.
    EXPECT_EQ(definidos, editados);
    EXPECT_EQ(lista.Texto(), "Dois");
}
