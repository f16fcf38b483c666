/*
 * Exercises the services that write documents, voided number ranges, instalments, stock movements,
 * titles, invoicing and reversals. A test fills a service object, calls its writing method and
 * then checks the outcome through separate SQL queries or files, so the service is not its own
 * witness. Refusals are checked twice over: the call must throw EVistroError and the tables must
 * be unchanged. The later suites build on the earlier services: invoicing reads instalments, and a
 * reversal needs an applied stock transaction and an invoiced movement first. Each suite is
 * instantiated at the end.
 */
#include "Fixture.h"
#include "host/services/Documento.h"
#include "host/services/Faturamento.h"
#include "host/services/Inutilizacao.h"
#include "host/services/MovimentoFinanceiro.h"
#include "host/services/Titulo.h"
#include "host/services/TransacaoEstoque.h"
#include "host/services/Venda.h"
#include "host/util/Folders.h"
#include "host/util/SevenZip.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

// Returns the whole file. The open check is non-fatal because a function that returns a value
// cannot use ASSERT; if the open fails, the test is marked failed and the result is empty.
QByteArray lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
    return f.readAll();
}

// Must return void, because a failing ASSERT_TRUE expands to a plain return. That leaves only this
// helper, not the calling test. The file is closed when f goes out of scope, so the bytes can be
// read once the call returns.
void gravar(const QString& caminho, const QByteArray& conteudo)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

// A stock transaction of company 1 at place 1 with the given (product, quantity) lines.
std::unique_ptr<TDTransacaoEstoque> transacao(TTipoTransacaoEstoque tipo,
                                              std::initializer_list<std::pair<int, const char*>> itens, int mov = 0)
{
    auto t = std::make_unique<TDTransacaoEstoque>();
    t->CodLocalEstoque = 1;
    t->CodMovimento = mov;
    t->SetTipo(tipo);
    t->SetCodEmpresa(1);
    for (const auto& [produto, quantidade] : itens) {
        // Bound by reference so that the assignments below reach the line held by the transaction,
        // not a copy. The reference is used only until the next AddItem.
        auto& item = t->AddItem();
        item.CodProdutoServico = produto;
        // Quantities travel as text so that four-decimal values such as 0.0001 never pass through
        // a double.
        item.SetQuantidade(Currency::fromString(quantidade));
    }
    return t;
}

// Balance of a product at stock place 1, the same place transacao sets. The result is a Currency,
// so comparisons with expected balances are exact.
Currency saldo(ServicosTest& t, int produto)
{
    return Currency::fromVariant(t.db->session().Scalar(
        "SELECT SALDO FROM PRODUTO_ESTOQUE WHERE COD_PRODUTO_SERVICO = :P AND COD_LOCAL_ESTOQUE = 1", {{"P", produto}}));
}

} // namespace

class Documentos : public ServicosBancos {};

TEST_P(Documentos, ArchivedFileComesBackByteForByte)
{
    QTemporaryDir dir;
    // The explicit length keeps the zero byte inside the data; without it the array would end
    // after the 21 characters of the XML declaration. Together with the 0xff byte this shows that
    // the content is never treated as text.
    QByteArray conteudo("<?xml version=\"1.0\"?>\x00\xff\x01 binário", 30);
    gravar(dir.filePath("orig.xml"), conteudo);

    TDDocumento doc;
    const int g1 = doc.ArquivarDocumento(dir.filePath("orig.xml"), "../../35240311222333000181-inu.xml");
    const int g2 = doc.ArquivarDocumento(dir.filePath("orig.xml"), "outro.xml");
    // Archiving the same file twice gives two groups: neither equal content nor an equal source
    // path merges them.
    EXPECT_NE(g1, g2);

    QString caminho;
    // The path is an output parameter, and the checks below depend on it, hence the fatal
    // assertion.
    ASSERT_TRUE(doc.ObterDocumento(caminho, g1, 1));
    // A stored name that climbs out of the folder is written by its bare name inside it.
    EXPECT_EQ(QFileInfo(caminho).fileName(), "35240311222333000181-inu.xml");
    EXPECT_TRUE(caminho.startsWith(Util::RetornaPastaTemporaria()));
    EXPECT_EQ(lerArquivo(caminho), conteudo);

    QString nada;
    // An unknown group is reported by the return value and an untouched path, not by an exception.
    EXPECT_FALSE(doc.ObterDocumento(nada, 9999, 1));
    EXPECT_TRUE(nada.isEmpty());
}

TEST_P(Documentos, MissingFileRaisesAndWritesNothing)
{
    TDDocumento doc;
    EXPECT_THROW(doc.ArquivarDocumento("/nao/existe.xml", "x.xml"), EVistroError);
    // The database is new for this test, so zero rows in both tables shows that no group was left
    // behind without its document.
    EXPECT_EQ(count("GPR_DOCUMENTO"), 0);
    EXPECT_EQ(count("DOCUMENTO"), 0);
}

TEST_P(Documentos, SevenZipGroupIsUnpackedOnExtraction)
{
    QTemporaryDir dir;
    gravar(dir.filePath("NFe.xml"), "<nfeProc/>");
    // The archive holds NFe.xml, yet it is stored below under a name ending in .xml. Extraction
    // therefore has to recognise the packed content and cannot go by the stored name.
    Util::Compactar7z({dir.filePath("NFe.xml")}, dir.filePath("NFe.7z"));
    TDDocumento doc;
    const int grupo = doc.ArquivarDocumento(dir.filePath("NFe.7z"), "3524-nfe.xml");

    // A second, empty folder, so the extracted file cannot be confused with the source files in
    // the first one.
    QTemporaryDir destino;
    const QStringList escritos = doc.ExtrairDocumentos(grupo, destino.path());
    ASSERT_EQ(escritos.size(), 1);
    // The extracted file takes the name given when archiving, not the name NFe.xml inside the
    // archive.
    EXPECT_EQ(QFileInfo(escritos[0]).fileName(), "3524-nfe.xml");
    EXPECT_EQ(lerArquivo(escritos[0]), QByteArray("<nfeProc/>"));
}

class Inutilizacoes : public ServicosBancos {};

TEST_P(Inutilizacoes, RowCarriesEveryField)
{
    TDInutilizacao inu;
    inu.CodEmpresa = 1;
    inu.CodGprDocumento = 7;
    inu.Numero = 42;
    inu.Status = 102;
    inu.Modelo = 55;
    inu.SetObservacao("Inutilização de número homologado");
    // Day first, then month: this must come back as 15 March 2024, 14:30.
    inu.SetDataSaida("15/03/2024 14:30:00");
    inu.SetSerie(3);
    const int cod = inu.Inserir();

    // The values are checked by position, so the column order here and the indexes below must
    // change together. Modelo is stored in the TIPO_DOC column.
    QSqlQuery q = db->session().Exec("SELECT COD_EMPRESA, COD_GPR_DOCUMENTO, NUMERO, STATUS, TIPO_DOC, DES_OBSERVACAO, "
                                     "DATA, SERIE FROM NFE_INUTILIZACAO WHERE COD_NFE_INUTILIZACAO = :C", {{"C", cod}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toInt(), 7);
    EXPECT_EQ(q.value(2).toInt(), 42);
    EXPECT_EQ(q.value(3).toInt(), 102);
    EXPECT_EQ(q.value(4).toInt(), 55);
    EXPECT_EQ(q.value(5).toString(), "Inutilização de número homologado");
    EXPECT_EQ(q.value(6).toDateTime(), QDateTime(QDate(2024, 3, 15), QTime(14, 30)));
    EXPECT_EQ(q.value(7).toInt(), 3);
}

TEST_P(Inutilizacoes, BadInputIsRefused)
{
    // CodEmpresa is left at its default, which Inserir has to refuse even though a number is set.
    TDInutilizacao semEmpresa;
    semEmpresa.Numero = 1;
    EXPECT_THROW(semEmpresa.Inserir(), EVistroError);
    TDInutilizacao inu;
    // The date is refused by the setter itself, so a bad text never gets as far as Inserir.
    EXPECT_THROW(inu.SetDataSaida("32/13/2024"), EVistroError);
    EXPECT_EQ(count("NFE_INUTILIZACAO"), 0);
}

class Parcelas : public ServicosBancos {};

TEST_P(Parcelas, InstalmentKeepsFourDecimalsAndItsPaymentForm)
{
    // The instalment belongs to a movement, which must exist first; the next test shows that
    // Inserir refuses a missing one.
    movimento(1, "100");
    TMovimentoFinanceiro mf;
    mf.SetDoc("00001 1/3");
    mf.SetDataPrevista("09/04/2024 00:00:00");
    mf.Valor = Currency::fromString("33.3333");
    mf.ValorNominal = Currency::fromString("33.3333");
    mf.Sequencia = 1;
    // Written in lower case on purpose: the name must still find the seeded BOLETO row, whose code
    // 2 is expected below.
    mf.SetFormadePagamento("boleto");
    mf.Inserir(1);

    QSqlQuery q = db->session().Exec("SELECT DES_DOCUMENTO, DATA_PREVISAO, VALOR, VALOR_NOMINAL, SEQUENCIA, "
                                     "COD_FORMA_PAGAMENTO FROM MOVIMENTO_FINANCEIRO WHERE COD_MOVIMENTO = 1");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "00001 1/3");
    EXPECT_EQ(q.value(1).toDate(), QDate(2024, 4, 9));
    // 33.3333 has to survive the column unrounded; a two-decimal column or a rounding writer would
    // give 33.33.
    EXPECT_EQ(Currency::fromVariant(q.value(2)), Currency::fromString("33.3333"));
    EXPECT_EQ(Currency::fromVariant(q.value(3)), Currency::fromString("33.3333"));
    EXPECT_EQ(q.value(4).toInt(), 1);
    EXPECT_EQ(q.value(5).toInt(), 2);
}

TEST_P(Parcelas, UnknownPaymentFormOrMovementWritesNothing)
{
    movimento(1, "100");
    TMovimentoFinanceiro forma;
    // The setter accepts any text. The name is looked up only in Inserir, and this one matches
    // neither seeded payment form.
    forma.SetFormadePagamento("CHEQUE PRÉ");
    EXPECT_THROW(forma.Inserir(1), EVistroError);
    TMovimentoFinanceiro mov;
    EXPECT_THROW(mov.Inserir(999), EVistroError);
    EXPECT_EQ(count("MOVIMENTO_FINANCEIRO"), 0);
}

class Estoque : public ServicosBancos {};

TEST_P(Estoque, EntryAddsAndExitSubtracts)
{
    struct Caso { TTipoTransacaoEstoque tipo; const char* quantidade; const char* esperado; };
    // The cases share one balance and depend on their order: 0 + 10 = 10, 10 - 2.5 = 7.5, 7.5 - 24
    // = -16.5, -16.5 + 0.0001 = -16.4999. The fixture seeds no balance row, so the first entry
    // also has to create it.
    const Caso casos[] = {
        {tteEntrada, "10", "10"},
        {tteSaida, "2.5", "7.5"},
        {tteSaida, "24", "-16.5"},   // no check asked: the balance may go negative
        {tteEntrada, "0.0001", "-16.4999"},
    };
    for (const Caso& c : casos) {
        auto t = transacao(c.tipo, {{100, c.quantidade}});
        t->SetDescricao("REF. NFe 00001");
        t->SetDataHora("10/03/2024 10:00:00");
        // Inserir only records the transaction; the balance changes in AtualizarEstoque, which
        // also marks the row as processed.
        t->Inserir();
        t->AtualizarEstoque(false);
        EXPECT_EQ(saldo(*this, 100), Currency::fromString(c.esperado)) << c.quantidade;
    }
    EXPECT_EQ(count("TRANSACAO_ESTOQUE", "PROCESSADO = 'S'"), 4);
}

TEST_P(Estoque, ApplyingTwiceCountsOnce)
{
    auto t = transacao(tteEntrada, {{101, "5"}});
    t->Inserir();
    t->AtualizarEstoque(false);
    // The second call must be a silent no-op. Counting again would give 10 instead of 5.
    t->AtualizarEstoque(false);
    EXPECT_EQ(saldo(*this, 101), Currency(5));
}

TEST_P(Estoque, InvalidTransactionsWriteNothing)
{
    // Each case breaks one rule and leaves the others intact. The first item is valid throughout,
    // so a writer that stored lines before checking them all would leave rows behind and fail the
    // counts below.
    struct Caso { const char* nome; int local; bool comTipo; int produto2; const char* quantidade2; };
    const Caso casos[] = {
        {"sem tipo", 1, false, 101, "1"},
        {"item sem produto", 1, true, 0, "1"},
        {"quantidade zero", 1, true, 101, "0"},
        {"local de outra empresa", 77, true, 101, "1"},
    };
    for (const Caso& c : casos) {
        TDTransacaoEstoque t;
        t.CodLocalEstoque = c.local;
        if (c.comTipo)
            t.SetTipo(tteSaida);
        t.SetCodEmpresa(1);
        auto& a = t.AddItem();
        a.CodProdutoServico = 100;
        a.SetQuantidade(Currency(1));
        auto& b = t.AddItem();
        b.CodProdutoServico = c.produto2;
        b.SetQuantidade(Currency::fromString(c.quantidade2));
        EXPECT_THROW(t.Inserir(), EVistroError) << c.nome;
        // A transaction that was refused by Inserir cannot be applied to the balance either.
        EXPECT_THROW(t.AtualizarEstoque(false), EVistroError) << c.nome;
    }
    EXPECT_EQ(count("TRANSACAO_ESTOQUE"), 0);
    EXPECT_EQ(count("TRANSACAO_ESTOQUE_ITEM"), 0);
    EXPECT_EQ(count("PRODUTO_ESTOQUE"), 0);
}

TEST_P(Estoque, CheckedExitBeyondBalanceRollsBackEveryItem)
{
    exec("INSERT INTO PRODUTO_ESTOQUE (COD_PRODUTO_SERVICO, COD_LOCAL_ESTOQUE, SALDO) VALUES (100, 1, 10), (101, 1, 1)");
    // Product 100 alone would pass (10 - 3 = 7), but 101 would fall to -1. Listing the good item
    // first shows that its change is undone when the second one fails.
    auto t = transacao(tteSaida, {{100, "3"}, {101, "2"}});
    t->Inserir();
    EXPECT_THROW(t->AtualizarEstoque(true), EVistroError);
    EXPECT_EQ(saldo(*this, 100), Currency(10));
    EXPECT_EQ(saldo(*this, 101), Currency(1));
    // The recorded transaction itself stays, still unprocessed; only the balance update is rolled
    // back.
    EXPECT_EQ(count("TRANSACAO_ESTOQUE", "PROCESSADO = 'N'"), 1);
}

class Titulos : public ServicosBancos {};

TEST_P(Titulos, PayableTitleWithItsNamesResolved)
{
    TTitulo titulo(ttPagar);
    titulo.SetDoc("CM070324");
    titulo.SetCodEmpresa(1);
    // This nature is not among the seeded ones, so Gravar has to create it. The join in the query
    // below proves that the title points to the new row.
    titulo.SetNatureza("COMISSÕES");
    titulo.SetEmissao("31/03/2024");
    titulo.SetVencimento("10/04/2024");
    titulo.SetFormaPagamento("DINHEIRO");
    titulo.SetValorNominal(Currency::fromString("123.4567"));
    titulo.SetCodPessoa(7);
    titulo.SetObservacao("Comissão do Periodo: 01/03/24 a 31/03/24");
    const int cod = titulo.Gravar(true);

    QSqlQuery q = db->session().Exec(
        "SELECT T.TIPO, T.DES_DOCUMENTO, N.DES_NATUREZA, T.COD_FORMA_PAGAMENTO, T.DATA_VENCIMENTO, T.VALOR_NOMINAL, "
        "T.COD_PESSOA, T.OBSERVACAO, T.STATUS FROM TITULO T JOIN NATUREZA_LANCAMENTO N ON N.COD_NATUREZA = T.COD_NATUREZA "
        "WHERE T.COD_TITULO = :C", {{"C", cod}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), "CM070324");
    EXPECT_EQ(q.value(2).toString(), "COMISSÕES");
    EXPECT_EQ(q.value(3).toInt(), 1);
    EXPECT_EQ(q.value(4).toDate(), QDate(2024, 4, 10));
    EXPECT_EQ(Currency::fromVariant(q.value(5)), Currency::fromString("123.4567"));
    EXPECT_EQ(q.value(6).toInt(), 7);
    EXPECT_EQ(q.value(7).toString(), "Comissão do Periodo: 01/03/24 a 31/03/24");
    EXPECT_EQ(q.value(8).toInt(), 0);

    // A second title of the same nature reuses the row created for the first.
    TTitulo outro(ttPagar);
    outro.SetCodEmpresa(1);
    // Same name in lower case. The match has to fold the accented Õ as well, not just the ASCII
    // letters, or a second nature would appear.
    outro.SetNatureza("comissões");
    outro.SetVencimento("10/04/2024");
    outro.SetValorNominal(Currency(1));
    outro.Gravar(true);
    EXPECT_EQ(count("NATUREZA_LANCAMENTO", "DES_NATUREZA = 'COMISSÕES'"), 1);
}

TEST_P(Titulos, TitleWithoutValueOrDueDateIsRefused)
{
    // Each of the two titles lacks exactly one required value, so a refusal can only come from
    // that value.
    TTitulo semValor;
    semValor.SetCodEmpresa(1);
    semValor.SetVencimento("10/04/2024");
    EXPECT_THROW(semValor.Gravar(true), EVistroError);
    TTitulo semVencimento;
    semVencimento.SetCodEmpresa(1);
    semVencimento.SetValorNominal(Currency(10));
    EXPECT_THROW(semVencimento.Gravar(true), EVistroError);
    EXPECT_EQ(count("TITULO"), 0);
}

class Faturamentos : public ServicosBancos {};

TEST_P(Faturamentos, InstalmentsBecomeReceivableTitles)
{
    movimento(1, "100", snfeAutorizada);
    for (int i = 1; i <= 3; ++i) {
        TMovimentoFinanceiro mf;
        mf.SetDoc(QString("00001-%1/3").arg(i));
        // The day is i * 5 padded to two digits, giving 05/04, 10/04 and 15/04/2024.
        mf.SetDataPrevista(QString("%1/04/2024").arg(i * 5, 2, 10, QChar('0')));
        // 33.33 + 33.33 + 33.34 = 100, the movement's value; the last instalment carries the odd
        // cent.
        mf.Valor = Currency::fromString(i < 3 ? "33.33" : "33.34");
        mf.ValorNominal = mf.Valor;
        mf.Sequencia = i;
        mf.SetFormadePagamento("BOLETO");
        mf.Inserir(1);
    }
    // The return value is the number of titles created, one for each instalment.
    EXPECT_EQ(TFaturamento().Finalizar(1, tfNFe, tofFaturar), 3);

    EXPECT_EQ(count("TITULO", "TIPO = 0 AND COD_PESSOA = 10 AND COD_FORMA_PAGAMENTO = 2"), 3);
    EXPECT_EQ(Currency::fromVariant(scalar("SELECT SUM(VALOR_NOMINAL) FROM TITULO")), Currency(100));
    EXPECT_EQ(scalar("SELECT DATA_VENCIMENTO FROM TITULO WHERE DES_DOCUMENTO = '00001-3/3'").toDate(), QDate(2024, 4, 15));
    EXPECT_EQ(count("TITULO_MOVIMENTO", "COD_MOVIMENTO = 1"), 3);
    EXPECT_EQ(scalar("SELECT PROCESSADO FROM MOVIMENTO WHERE COD_MOVIMENTO = 1").toString(), "S");
    EXPECT_FALSE(scalar("SELECT DATA_FATURAMENTO FROM MOVIMENTO WHERE COD_MOVIMENTO = 1").isNull());
    // An authorised NF-e's titles are fiscal from the start.
    EXPECT_EQ(count("TITULO_FISCAL", "COD_MOVIMENTO = 1"), 3);

    // A movement that is already processed is refused, so invoicing twice cannot double the
    // titles.
    EXPECT_THROW(TFaturamento().Finalizar(1, tfNFe, tofFaturar), EVistroError);
    EXPECT_EQ(count("TITULO"), 3);
}

TEST_P(Faturamentos, EntryWithoutInstalmentsGetsOnePayableTitle)
{
    // An entry (IND_OPER 0) from person 11 with no instalments: one title must cover the full
    // 250.5, and it is payable because of the direction.
    movimento(2, "250.5", snfeEmDigitacao, 0, 11);
    EXPECT_EQ(TFaturamento().Finalizar(2, tfNFe, tofFaturar), 1);
    EXPECT_EQ(count("TITULO", "TIPO = 1 AND COD_PESSOA = 11 AND VALOR_NOMINAL = 250.5"), 1);
    EXPECT_EQ(count("TITULO_FISCAL"), 0);
    // Consulting a processed movement creates nothing and returns 0, while tofFaturar on one
    // throws, as the previous test shows.
    EXPECT_EQ(TFaturamento().Finalizar(2, tfNFe, tofConsultar), 0);
}

TEST_P(Faturamentos, SeveralAtOnceAreAllOrNothing)
{
    movimento(1, "10");
    movimento(2, "0");   // nothing to invoice: the whole run is refused
    movimento(3, "30");
    // Movement 1 is valid and comes before the refused one, so zero titles afterwards means its
    // work was rolled back too.
    EXPECT_THROW(TFaturamento().Faturar({1, 2, 3}, false, tfNFe), EVistroError);
    EXPECT_EQ(count("TITULO"), 0);
    EXPECT_EQ(count("MOVIMENTO", "PROCESSADO = 'S'"), 0);

    EXPECT_EQ(TFaturamento().Faturar({1, 3}, false, tfNFe), 2);
    EXPECT_EQ(count("MOVIMENTO", "PROCESSADO = 'S'"), 2);

    // The answer must be queued before the call that asks. With true as second argument Faturar
    // asks for confirmation, and No leaves the two earlier titles as they are.
    dialogs->QueueMessageResult(Util::mrNo);
    movimento(4, "40");
    EXPECT_EQ(TFaturamento().Faturar({4}, true, tfNFe), 0);
    EXPECT_EQ(count("TITULO"), 2);
}

class Estornos : public ServicosBancos {};

namespace {

// Brings product 100 from 20 to -4 with an exit of 24 tied to the movement, then marks the
// movement's stock as processed. The balance check is off, otherwise the exit would be refused.
void saidaProcessada(ServicosTest& t, int mov)
{
    t.exec("INSERT INTO PRODUTO_ESTOQUE (COD_PRODUTO_SERVICO, COD_LOCAL_ESTOQUE, SALDO) VALUES (100, 1, 20)");
    auto tr = transacao(tteSaida, {{100, "24"}}, mov);
    tr->Inserir();
    tr->AtualizarEstoque(false);
    t.exec("UPDATE MOVIMENTO SET ESTOQUE_PROCESSADO = 'S' WHERE COD_MOVIMENTO = :M", {{"M", mov}});
}

} // namespace

TEST_P(Estornos, CancelledSaleGetsStockBackAndTitlesCancelled)
{
    movimento(1, "100", snfeCancelada);
    saidaProcessada(*this, 1);
    TFaturamento().Finalizar(1, tfNFe, tofFaturar);
    ASSERT_EQ(saldo(*this, 100), Currency(-4));

    // The reversal returns the 24 units: -4 + 24 = 20.
    TVenda().Estornar(1, 0, 1);
    EXPECT_EQ(saldo(*this, 100), Currency(20));
    EXPECT_EQ(count("TITULO", "STATUS = 2"), 1);
    EXPECT_EQ(scalar("SELECT ESTOQUE_PROCESSADO FROM MOVIMENTO WHERE COD_MOVIMENTO = 1").toString(), "N");

    // Running it again changes nothing more.
    TVenda().Estornar(1, 0, 1);
    // A second return of the stock would show as 44.
    EXPECT_EQ(saldo(*this, 100), Currency(20));
}

TEST_P(Estornos, PaidTitleStopsTheWholeReversal)
{
    movimento(1, "100", snfeCancelada);
    saidaProcessada(*this, 1);
    TFaturamento().Finalizar(1, tfNFe, tofFaturar);
    const int titulo = scalar("SELECT COD_TITULO FROM TITULO").toInt();
    // A settlement with status 0 linked to the title makes it count as paid, which blocks the
    // reversal.
    exec("INSERT INTO BAIXA_TITULO (COD_BAIXA_TITULO, COD_EMPRESA, STATUS) VALUES (1, 1, 0)");
    exec("INSERT INTO TITULO_BAIXA (COD_BAIXA_TITULO, COD_TITULO, VAL_PAGO) VALUES (1, :T, 100)", {{"T", titulo}});

    EXPECT_THROW(TVenda().Estornar(1, 0, 1), EVistroError);
    // Stock, title and movement flag all keep their earlier state: the refusal must not leave the
    // sale half reversed.
    EXPECT_EQ(saldo(*this, 100), Currency(-4));
    EXPECT_EQ(count("TITULO", "STATUS = 0"), 1);
    EXPECT_EQ(scalar("SELECT ESTOQUE_PROCESSADO FROM MOVIMENTO WHERE COD_MOVIMENTO = 1").toString(), "S");
    // A movement that does not exist is an error, not an empty reversal.
    EXPECT_THROW(TVenda().Estornar(999, 0, 1), EVistroError);
}

// Tests written with TEST_P run only in suites that are instantiated, so a new suite class needs
// its own line here.
VISTRO_BANCOS(Documentos);
VISTRO_BANCOS(Inutilizacoes);
VISTRO_BANCOS(Parcelas);
VISTRO_BANCOS(Estoque);
VISTRO_BANCOS(Titulos);
VISTRO_BANCOS(Faturamentos);
VISTRO_BANCOS(Estornos);
