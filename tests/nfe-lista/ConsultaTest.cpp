// The NF-e list: the listing query on a real database, and the screen driven offscreen with a
// recording controller whose search and deletion run the real engine.
#include "../nfe/NfeFixture.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/forms/Permissions.h"
#include "host/forms/Popup.h"
#include "host/util/Dbutil.h"
#include "nfe/screens/Nfe.Consulta.h"
#include <QAction>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

namespace {

// Keeps the order received, which lets the tests compare the order of a batch and not just its
// contents.
QString juntar(const std::vector<int>& v)
{
    QStringList r;
    for (int c : v)
        r << QString::number(c);
    return r.join(',');
}

// Records what the screen asks; the search and the deletion go to the real engine.
class Gravador : public INfeConsultaControlador {
public:
    explicit Gravador(TdtmdlNFe& m) : motor(m) {}
    // Held by reference, so the engine has to outlive the recorder; the fixture declares it first
    // for that reason.
    TdtmdlNFe& motor;
    // One text per call, the name followed by its arguments, in the order the calls arrive. The
    // tests compare these texts literally.
    QStringList chamadas;
    bool falharRequisicao = false;

    // Only the search type is logged, not the company or the values; the tests check those through
    // the rows listed.
    void PesquisarNfe(int t, int e, const QVariantList& v) override
    {
        chamadas << QString("Pesquisar:%1").arg(t);
        motor.PesquisarNFe(t, e, v);
    }
    void ExibirCadastro(int c) override { chamadas << QString("Cadastro:%1").arg(c); }
    bool ExcluirNFe(const std::vector<int>& c) override
    {
        // Logged before the engine runs, so a deletion the engine refuses still shows up as asked
        // for.
        chamadas << "Excluir:" + juntar(c);
        return motor.ExcluirNFe(c);
    }
    void AdicionarRequisicao(TStatusRequisicao r, const std::vector<int>& c) override
    {
        // The request kind is logged as its number, then the codes: Requisicao:1:7,5. The failure
        // is thrown after logging, so a test sees both the call and its error.
        chamadas << QString("Requisicao:%1:%2").arg(int(r)).arg(juntar(c));
        if (falharRequisicao)
            throw EVistroError("fila indisponível");
    }
    bool ValidarNFeFaturamento(TClientDataSet& d) override
    {
        // Logs how many rows were handed over and accepts them whatever they hold.
        chamadas << QString("Boleto:%1").arg(d.RecordCount());
        return true;
    }
    void GerarMovimentoFinanceiro(TClientDataSet& d) override
    {
        QStringList c;
        // Reads the codes by walking the dataset it was given, which moves that dataset's cursor.
        for (d.First(); !d.Eof(); d.Next())
            c << QString::number(Dbutil::getInt(d, "COD_MOVIMENTO"));
        chamadas << "Financeiro:" + c.join(',');
    }
    void ExibirLog(int c) override { chamadas << QString("Log:%1").arg(c); }
    void ExibirCartaCorrecao(int c) override { chamadas << QString("Carta:%1").arg(c); }
    void ExportarNfe(const QString& c) override { chamadas << "Exportar:" + c; }
    void ImprimirNFe(const QString& c) override { chamadas << "Danfe:" + c; }
    void ImprimirCartaCorrecao(int c) override { chamadas << QString("ImprimirCarta:%1").arg(c); }
    // The flag is written as 0 or 1, as in Xml:5:0.
    void AdicionarXmlNFe(int c, bool carregar) override { chamadas << QString("Xml:%1:%2").arg(c).arg(carregar); }
    void AdicionarCancelamento(int c) override { chamadas << QString("Cancelamento:%1").arg(c); }
    void Faturar(const std::vector<int>& c) override { chamadas << "Faturar:" + juntar(c); }
    void Finalizar(int c) override { chamadas << QString("Finalizar:%1").arg(c); }
};

// The defaults describe a note the listing shows: company 1, IND_EMIT 0, document type 30 and an
// NFE row. A test sets only the fields that matter to it, and designated initializers must follow
// the order declared here.
struct RNota {
    int status = 0;
    int empresa = 1;
    QString numero = "00001";
    QString emissao = "2024-03-05 10:00:00";
    QString lancamento = "2024-03-05 10:00:00";
    // A QVariant rather than an int, so that a test can store NULL.
    QVariant envio = 0;
    QString processado = "N";
    int pessoa = 10;
    int indEmit = 0;
    int tdf = 30;
    bool comNfe = true;
};

} // namespace

class ConsultaNfe : public ::testing::TestWithParam<testsupport::Backend> {
protected:
    // The order of these members matters: the engine takes the database's connection and the
    // recorder takes the engine, and they are destroyed in reverse.
    NfeBanco banco{GetParam()};
    TdtmdlNFe motor{nullptr, &banco.conexao()};
    std::shared_ptr<Gravador> gravador = std::make_shared<Gravador>(motor);

    void SetUp() override
    {
        // The configuration is shared by the whole process and some tests switch the mode to 1, so
        // each test starts from 0.
        TConfiguracao::GetInstance().ModoEnvioNFe = 0;
        // Employee 1 works for companies 1 and 2; company 3 is someone else's.
        for (int e : {1, 2, 3})
            banco.exec("INSERT INTO EMPRESA (COD_EMPRESA, DES_RAZAO, DES_FANTASIA, DES_CNPJ) VALUES (:E, :R, :F, '1')",
                       {{"E", e}, {"R", QString("Empresa %1").arg(e)}, {"F", QString("Loja %1").arg(e)}});
        banco.exec("INSERT INTO FUNCIONARIO_EMPRESA (COD_FUNCIONARIO, COD_EMPRESA) VALUES (1, 1)");
        banco.exec("INSERT INTO FUNCIONARIO_EMPRESA (COD_FUNCIONARIO, COD_EMPRESA) VALUES (1, 2)");
        banco.exec("INSERT INTO FUNCIONARIO_EMPRESA (COD_FUNCIONARIO, COD_EMPRESA) VALUES (2, 3)");
    }

    // Inserts the movement and, unless told otherwise, its NFE row, and returns the generated
    // code. The employee is always 1 and the value always 100.
    int nota(const RNota& n)
    {
        // The code comes from the database's own generator, so tests must use the value returned
        // and not assume one.
        const int cod = banco.conexao().GerarCodigo("COD_MOVIMENTO");
        banco.exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, COD_FUNCIONARIO, NUMERO_DOC,"
                   " PROCESSADO, STATUS, DATA_EMISSAO, DATA_LANCAMENTO, IND_EMIT, COD_TDF, VAL_MOVIMENTO)"
                   " VALUES (:C, :E, :P, 1, :N, :PR, :S, :DE, :DL, :IE, :T, 100)",
                   {{"C", cod}, {"E", n.empresa}, {"P", n.pessoa}, {"N", n.numero}, {"PR", n.processado},
                    {"S", n.status}, {"DE", n.emissao}, {"DL", n.lancamento}, {"IE", n.indEmit}, {"T", n.tdf}});
        if (n.comNfe)
            banco.exec("INSERT INTO NFE (COD_MOVIMENTO, IND_OPER, COD_SERIE_NF, STATUS_ENVIO_NFE) VALUES (:C, 1, 1, :EV)",
                       {{"C", cod}, {"EV", n.envio}});
        return cod;
    }

    // The codes in listing order, separated by commas; an empty listing gives an empty text.
    // Walking the dataset moves its cursor, so a test that cares about the focused row has to set
    // it afterwards.
    QString listados()
    {
        QStringList r;
        TClientDataSet& ds = motor.clntdtstNFConsulta;
        for (ds.First(); !ds.Eof(); ds.Next())
            r << QString::number(Dbutil::getInt(ds, "COD_MOVIMENTO"));
        return r.join(',');
    }

    std::unique_ptr<TfrmNfeConsulta> tela()
    {
        auto t = std::make_unique<TfrmNfeConsulta>(motor, gravador);
        t->show(); // registers the side list
        return t;
    }

    // Searches by the number 1 on the number page: every note of the fixtures below has it.
    void pesquisarNumero(TfrmNfeConsulta& t, int numero = 1)
    {
        // The current page decides the kind of search, and this one is logged as Pesquisar:2.
        // Going through the action exercises the same path as the user's click.
        t.pgcntrlPesquisa->setCurrentWidget(t.tbshtNumero);
        t.cxspndtNumero->setValue(numero);
        t.actnPesquisar->trigger();
    }

    // Finds the row by its code, since the position depends on the listing's order. It returns -1
    // for a note that is not listed, which the deletion test uses as proof.
    int linhaDe(TfrmNfeConsulta& t, int cod)
    {
        for (int i = 0; i < t.dbtvConsulta->Model()->rowCount(); ++i)
            if (t.dbtvConsulta->Model()->Valor(i, "COD_MOVIMENTO").toInt() == cod)
                return i;
        return -1;
    }

    void selecionar(TfrmNfeConsulta& t, std::initializer_list<int> codigos)
    {
        QItemSelectionModel* sm = t.dbtvConsulta->View()->selectionModel();
        // Each row is added to the selection already there, one at a time, so the order of the
        // codes becomes the order of selection. Callers that want only their own rows clear the
        // selection first.
        for (int cod : codigos)
            sm->select(t.dbtvConsulta->Model()->index(linhaDe(t, cod), 0),
                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Moves the dataset's cursor and leaves the grid's selection to the caller.
    void focar(TfrmNfeConsulta& t, int cod) { ASSERT_TRUE(motor.clntdtstNFConsulta.Locate("COD_MOVIMENTO", cod)); }

    void paraLista(TfrmNfeConsulta& t, std::initializer_list<int> codigos)
    {
        // Cleared before, so that only the given rows go to the side list, and after, so that they
        // do not stay selected for the next action.
        t.dbtvConsulta->View()->clearSelection();
        selecionar(t, codigos);
        t.actnAdicionarLista->trigger();
        t.dbtvConsulta->View()->clearSelection();
    }

    // Searches are left out because the screen repeats them after many actions; tests that care
    // about the refresh read the full log.
    QStringList chamadasSemPesquisa() const
    {
        QStringList r;
        for (const QString& c : gravador->chamadas)
            if (!c.startsWith("Pesquisar:"))
                r << c;
        return r;
    }

    QStringList mensagens() const
    {
        QStringList r;
        for (const auto& m : banco.dialogos->messages())
            r << m.texto;
        return r;
    }
};

// ---- the listing query ----------------------------------------------------------------------

TEST_P(ConsultaNfe, PesquisaPorTipoEmpresaEFiltrosDaListagem)
{
    const int n123 = nota({.numero = "00123"});
    // Seven digits do not fit the usual padding to five, and the number must be found all the
    // same.
    const int nSeis = nota({.numero = "1234567"});
    const int emiteIni = nota({.emissao = "2024-04-01 00:00:00", .lancamento = "2024-05-01 00:00:00"});
    // Fractions of a second on the last day are still that day.
    const int emiteFim = nota({.emissao = "2024-04-30 23:59:59.500", .lancamento = "2024-05-02 00:00:00"});
    // Issue and posting dates are crossed: the two notes above are issued in April and posted in
    // May, this one the other way round. A search that used the wrong date column would list the
    // wrong notes.
    const int depois = nota({.emissao = "2024-05-01 00:00:00", .lancamento = "2024-04-15 00:00:00"});
    const int outraPessoa = nota({.pessoa = 11});
    const int empresa2 = nota({.empresa = 2, .numero = "00777"});
    nota({.empresa = 3, .numero = "00777"});              // not the employee's company
    nota({.numero = "00777", .indEmit = 1});              // issued by someone else
    nota({.numero = "00777", .tdf = 2});                  // another document type
    nota({.numero = "00777", .comNfe = false});           // no NFE row
    // The only one of the notes numbered 777 that a search in company 1 may list.
    const int empresa1 = nota({.numero = "00777"});

    // Type 0 searches by issue date, 1 by posting date, 2 by number and 3 by person. Company -1
    // means all the companies of the employee, so 777 finds the notes of companies 2 and 1 but not
    // the one of company 3, which stays hidden even when asked for by its code.
    const struct {
        int tipo, empresa;
        QVariantList valores;
        QString esperado;
    } casos[] = {
        {2, 1, {123}, QString::number(n123)},
        {2, 1, {1234567}, QString::number(nSeis)},
        {0, 1, {QDate(2024, 4, 1), QDate(2024, 4, 30)}, QString("%1,%2").arg(emiteIni).arg(emiteFim)},
        {1, 1, {QDate(2024, 4, 1), QDate(2024, 4, 30)}, QString::number(depois)},
        {3, 1, {11}, QString::number(outraPessoa)},
        {2, 1, {777}, QString::number(empresa1)},
        {2, 2, {777}, QString::number(empresa2)},
        {2, -1, {777}, QString("%1,%2").arg(empresa2).arg(empresa1)},
        {2, 3, {777}, QString()},
    };
    for (const auto& k : casos) {
        motor.PesquisarNFe(k.tipo, k.empresa, k.valores);
        EXPECT_EQ(listados(), k.esperado) << "tipo " << k.tipo << " empresa " << k.empresa;
    }
    // An unknown search type is refused with an exception instead of giving an empty listing.
    EXPECT_THROW(motor.PesquisarNFe(4, 1, {1}), EVistroError);
}

TEST_P(ConsultaNfe, ColunasCalculadasDaListagem)
{
    // The listing turns the stored sending status into a display code: 6, 7, 8 and 10 become 2, 3,
    // 4 and 5, and 0 stays 0. The other values tried here, NULL among them, show as 1.
    const struct { QVariant envio; int exibido; } casos[] = {
        {0, 0}, {6, 2}, {7, 3}, {8, 4}, {10, 5}, {1, 1}, {3, 1}, {QVariant(), 1},
    };
    std::vector<int> codigos;
    for (const auto& k : casos)
        codigos.push_back(nota({.envio = k.envio}));
    // The first note loses its series to test the listing's default.
    banco.exec("UPDATE NFE SET COD_SERIE_NF = NULL WHERE COD_MOVIMENTO = :C", {{"C", codigos[0]}});
    motor.PesquisarNFe(2, 1, {1});
    for (size_t i = 0; i < codigos.size(); ++i) {
        // Located by code, so the check does not depend on the listing's order.
        ASSERT_TRUE(motor.clntdtstNFConsulta.Locate("COD_MOVIMENTO", codigos[i]));
        EXPECT_EQ(Dbutil::getInt(motor.clntdtstNFConsulta, "STATUS_ENVIO_NFE"), casos[i].exibido) << i;
        EXPECT_EQ(Dbutil::getString(motor.clntdtstNFConsulta, "ITEM_EM_LISTA"), "N");
        EXPECT_EQ(Dbutil::getString(motor.clntdtstNFConsulta, "DES_FANTASIA"), "Loja 1");
        EXPECT_EQ(Dbutil::getString(motor.clntdtstNFConsulta, "DES_FUNCIONARIO"), "ANA");
        // Series 2 from SERIE_NF; without a series the listing says 1.
        EXPECT_EQ(Dbutil::getInt(motor.clntdtstNFConsulta, "SERIE"), i == 0 ? 1 : 2);
    }
}

// ---- search pages ---------------------------------------------------------------------------

TEST_P(ConsultaNfe, PaginasDePesquisa)
{
    // Issued in 2024 by default but posted today, so only a search by posting date finds it with
    // the screen's initial dates.
    const int hoje = nota({.numero = "00042", .lancamento = QDate::currentDate().toString("yyyy-MM-dd 08:00:00")});
    const int maria = nota({.numero = "00043", .emissao = "2023-01-01 00:00:00", .lancamento = "2023-01-01 00:00:00"});
    const int loja = nota({.numero = "00044", .pessoa = 11});
    auto t = tela();
    EXPECT_EQ(t->cxdtdtInicio->date(), QDate::currentDate());
    // Button 1 is the posting date, chosen when the screen opens; button 0, used further down, is
    // the issue date.
    EXPECT_EQ(t->rdgrpData->checkedId(), 1);
    EXPECT_EQ(t->EmpresaSelecionada(), 1);
    EXPECT_EQ(t->cxspndtNumero->text(), "00001");

    t->actnPesquisar->trigger(); // "Lançamento" today
    EXPECT_EQ(listados(), QString::number(hoje));

    t->rdgrpData->button(0)->setChecked(true);
    t->cxdtdtInicio->setDate(QDate(2023, 1, 1));
    t->cxdtdtFim->setDate(QDate(2023, 1, 1));
    t->actnPesquisar->trigger();
    EXPECT_EQ(listados(), QString::number(maria));

    pesquisarNumero(*t, 44);
    EXPECT_EQ(listados(), QString::number(loja));

    // With no recipient chosen nothing is searched.
    t->pgcntrlPesquisa->setCurrentWidget(t->tbshtDestinatario);
    // Drops the earlier searches, so an empty log proves that this one never reached the
    // controller.
    gravador->chamadas.clear();
    t->actnPesquisar->trigger();
    EXPECT_TRUE(gravador->chamadas.isEmpty());
    EXPECT_EQ(mensagens(), QStringList{"Informe o destinatário a pesquisar."});
    t->ppplstDestinatario->Escolher({11, "Loja Ltda", "RJ"});
    t->actnPesquisar->trigger();
    EXPECT_EQ(listados(), QString::number(loja));
    EXPECT_EQ(Dbutil::getCurrency(motor.clntdtstNFConsulta, "VAL_MOVIMENTO"), Currency(100));
    // The footer under the number column shows how many rows are listed, not a sum of the numbers.
    EXPECT_EQ(t->dbtvConsulta->Rodape()->Texto("NUMERO_DOC"), "1");
}

// ---- action state ---------------------------------------------------------------------------

TEST_P(ConsultaNfe, AcoesPorLinhasPermissaoEModo)
{
    // The single note has number 1, so searching for 999 gives the cases without rows.
    nota({});
    const struct {
        bool linhas, permitido;
        int modo;
    } casos[] = {
        {true, true, 0}, {true, true, 1}, {false, true, 1}, {true, false, 1}, {false, false, 0},
    };
    for (const auto& k : casos) {
        // Each case builds its own screen after the mode is set, and applies the permissions
        // before searching. Finding rows must therefore not enable an action the user may not run.
        TConfiguracao::GetInstance().ModoEnvioNFe = k.modo;
        auto t = tela();
        SetPermissoes(std::make_shared<TPermissoesFixas>(k.permitido));
        AplicarPermissoes(t.get());
        pesquisarNumero(*t, k.linhas ? 1 : 999);
        // Mode 1 works through the server; only then do the transmit action and the sending status
        // column appear.
        const bool servidor = k.modo == 1;
        const QString caso = QString("linhas %1 permitido %2 modo %3").arg(k.linhas).arg(k.permitido).arg(k.modo);
        for (QAction* a : {t->actnExcluir, t->actnExportarNFes, t->actnEnviarEmail, t->actnValidar,
                           t->actnCartaCorrecao})
            EXPECT_EQ(a->isEnabled(), k.permitido && k.linhas) << a->objectName().toStdString() << caso.toStdString();
        // An action out of sight cannot run either.
        EXPECT_EQ(t->actnTransmitir->isEnabled(), k.permitido && k.linhas && servidor) << caso.toStdString();
        // Reading the log needs a row but no permission, whereas invoicing needs the permission
        // and stays enabled over an empty listing.
        EXPECT_EQ(t->actnLog->isEnabled(), k.linhas) << caso.toStdString();
        EXPECT_EQ(t->actnFaturar->isEnabled(), k.permitido) << caso.toStdString();
        EXPECT_EQ(t->actnTransmitir->isVisible(), servidor) << caso.toStdString();
        EXPECT_EQ(t->dbtvConsulta->ColunaVisivel("STATUS_ENVIO_NFE"), servidor) << caso.toStdString();
    }
    // The permissions set here are not tied to the screen, so they are removed before the next
    // test.
    SetPermissoes(nullptr);
}

TEST_P(ConsultaNfe, MarcaDaListaLateralSegueSeusItens)
{
    const int a = nota({});
    const int b = nota({});
    auto t = tela();
    pesquisarNumero(*t);
    EXPECT_FALSE(t->dbtvConsulta->ColunaVisivel("ITEM_EM_LISTA"));
    // The mark column appears only while the side list holds something: it was hidden before this
    // call and hides again once the list is emptied.
    paraLista(*t, {b});
    EXPECT_TRUE(t->dbtvConsulta->ColunaVisivel("ITEM_EM_LISTA"));
    pesquisarNumero(*t); // the marks survive a new search
    EXPECT_EQ(t->dbtvConsulta->Model()->Valor(linhaDe(*t, b), "ITEM_EM_LISTA").toString(), "S");
    EXPECT_EQ(t->dbtvConsulta->Model()->Valor(linhaDe(*t, a), "ITEM_EM_LISTA").toString(), "N");
    t->actnLimparLista->trigger();
    EXPECT_FALSE(t->dbtvConsulta->ColunaVisivel("ITEM_EM_LISTA"));
}

// ---- the chosen NF-e ------------------------------------------------------------------------

TEST_P(ConsultaNfe, AcoesEmLoteRecebemAsNotasNaOrdemDaSelecao)
{
    // Two notes with status 0, so that a case can select the later one first and tell the order of
    // selection from the order of the listing.
    const int d0a = nota({.status = 0});
    const int d0b = nota({.status = 0});
    const int assinada = nota({.status = 2});
    const int autorizada = nota({.status = 3});
    const int cancelada = nota({.status = 5});
    TConfiguracao::GetInstance().ModoEnvioNFe = 1;

    // Where the notes come from: rows selected in the grid, the focused row alone, or the side
    // list, which comes before the other two.
    enum Fonte { Selecao, Foco, Lista };
    // Each action drops the notes whose status it does not take. Validation keeps status 0, so
    // selecting d0b, assinada and d0a sends d0b and d0a in that order; transmission takes 0 and 2,
    // e-mail only 3. Exporting a selection leaves out status 0 but accepts it from the side list,
    // and option 1 of validation passes on both listed notes whatever their status.
    const struct {
        const char* acao;
        // The answer given to the option dialog. No value stands for a dialog closed without
        // choosing, and then nothing may be asked of the controller.
        std::optional<int> opcao;
        Fonte fonte;
        std::vector<int> notas;
        QString esperado;
    } casos[] = {
        {"actnValidar", 0, Selecao, {d0b, assinada, d0a}, QString("Requisicao:1:%1,%2").arg(d0b).arg(d0a)},
        {"actnValidar", 0, Foco, {d0a}, QString("Requisicao:1:%1").arg(d0a)},
        {"actnValidar", 0, Foco, {autorizada}, QString()},
        {"actnValidar", 0, Lista, {autorizada, d0b, d0a}, QString("Requisicao:1:%1,%2").arg(d0b).arg(d0a)},
        {"actnValidar", 1, Lista, {d0a, autorizada}, "Boleto:2"},
        {"actnValidar", std::nullopt, Selecao, {d0a}, QString()},
        {"actnTransmitir", {}, Selecao, {autorizada, assinada, d0a, cancelada},
         QString("Requisicao:2:%1,%2").arg(assinada).arg(d0a)},
        {"actnEnviarEmail", {}, Selecao, {cancelada, autorizada, d0a}, QString("Requisicao:4:%1").arg(autorizada)},
        {"actnEnviarEmail", {}, Lista, {d0a}, QString()},
        {"actnExportarNFes", {}, Selecao, {cancelada, d0a, assinada, autorizada},
         QString("Exportar:%1,%2,%3").arg(cancelada).arg(assinada).arg(autorizada)},
        // The side list goes whole to export and print.
        {"actnExportarNFes", {}, Lista, {d0a, autorizada}, QString("Exportar:%1,%2").arg(d0a).arg(autorizada)},
        {"actnImprimir", 1, Selecao, {autorizada, d0a, assinada}, QString("Danfe:%1,%2").arg(autorizada).arg(assinada)},
        {"actnImprimir", 2, Foco, {cancelada}, QString("ImprimirCarta:%1").arg(cancelada)},
        {"actnImprimir", std::nullopt, Foco, {cancelada}, QString()},
    };
    for (const auto& k : casos) {
        // A new screen for each case starts with an empty side list.
        auto t = tela();
        pesquisarNumero(*t);
        if (k.fonte == Lista) {
            for (int c : k.notas)
                paraLista(*t, {c});
            // The grid's selection does not count while the side list holds rows.
            selecionar(*t, {d0a, d0b, assinada, autorizada, cancelada});
        } else if (k.fonte == Selecao) {
            // The focused row starts selected; the test picks its own rows.
            t->dbtvConsulta->View()->clearSelection();
            // selecionar takes an initializer list, which cannot be made from a vector, so the
            // rows are added one by one in the case's order.
            for (int c : k.notas)
                selecionar(*t, {c});
        } else {
            focar(*t, k.notas.front());
        }
        if (QString(k.acao) == "actnValidar" || QString(k.acao) == "actnImprimir")
            banco.dialogos->QueueOption(k.opcao);
        // Cleared after the preparation, so that the last entry can only be a search made by the
        // action itself.
        gravador->chamadas.clear();
        t->findChild<QAction*>(k.acao)->trigger();
        EXPECT_EQ(chamadasSemPesquisa().join('|'), k.esperado) << k.acao << " " << int(k.fonte);
        // A queued request is followed by a new search.
        if (k.esperado.startsWith("Requisicao")) {
            EXPECT_EQ(gravador->chamadas.last(), "Pesquisar:2") << k.acao;
        }
        EXPECT_TRUE(banco.dialogos->failures().isEmpty()) << banco.dialogos->failures().join('|').toStdString();
    }
}

TEST_P(ConsultaNfe, FocoEAtualizacaoDaGradeVoltamDepoisDeUmaFalha)
{
    const int a = nota({});
    const int b = nota({});
    const int c = nota({});
    auto t = tela();
    pesquisarNumero(*t);
    // The focus is on b while the batch holds c and a. Collecting the batch visits other rows, so
    // the screen has to bring the cursor back.
    focar(*t, b);
    t->dbtvConsulta->View()->clearSelection();
    selecionar(*t, {c, a});
    // Makes the recorder throw once it has logged the request.
    gravador->falharRequisicao = true;
    banco.dialogos->QueueOption(0);
    t->actnValidar->trigger(); // the guard shows the failure
    EXPECT_EQ(chamadasSemPesquisa(), QStringList{QString("Requisicao:1:%1,%2").arg(c).arg(a)});
    EXPECT_EQ(mensagens(), QStringList{"fila indisponível"});
    // The dataset's cursor and the grid's focused row are checked separately, since either could
    // be left behind on its own.
    EXPECT_EQ(Dbutil::getInt(motor.clntdtstNFConsulta, "COD_MOVIMENTO"), b);
    EXPECT_EQ(t->dbtvConsulta->LinhaFocada(), linhaDe(*t, b));
    // Repainting must be on again even though the action ended with an exception; otherwise the
    // grid would stay frozen.
    EXPECT_TRUE(t->dbtvConsulta->View()->updatesEnabled());
}

// ---- delete ---------------------------------------------------------------------------------

TEST_P(ConsultaNfe, ExcluirFiltraConfirmaEExcluiTudoOuNada)
{
    const int autorizada = nota({.status = 3});
    const int cancelada = nota({.status = 5});
    const int digitada = nota({.status = 0});
    // Looks deletable by its status 0, but sending status 6 means the server is working on it.
    const int emProcesso = nota({.status = 0, .envio = 6});
    const int outra = nota({.status = 2});
    // Counts in the table itself, because a row missing from the listing would not prove that it
    // was deleted.
    auto contar = [&](int cod) {
        return banco.valor("SELECT COUNT(*) FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt();
    };
    auto t = tela();
    pesquisarNumero(*t);

    // Only authorised and cancelled ones: nothing to delete.
    t->dbtvConsulta->View()->clearSelection();
    selecionar(*t, {autorizada, cancelada});
    t->actnExcluir->trigger();
    EXPECT_EQ(mensagens(), QStringList{"Não exitem NFes a serem excluídas."});
    EXPECT_TRUE(chamadasSemPesquisa().isEmpty());

    // Answered No: nothing.
    banco.dialogos->clearRecords();
    t->dbtvConsulta->View()->clearSelection();
    selecionar(*t, {digitada, autorizada});
    banco.dialogos->QueueMessageResult(Util::mrNo);
    t->actnExcluir->trigger();
    ASSERT_EQ(banco.dialogos->messages().size(), 1u);
    EXPECT_EQ(banco.dialogos->messages()[0].tipo, Util::mtConfirmation);
    // No is the default button, so pressing Enter by reflex deletes nothing.
    EXPECT_EQ(banco.dialogos->messages()[0].botaoPadrao, Util::mbNo);
    EXPECT_TRUE(chamadasSemPesquisa().isEmpty());
    EXPECT_EQ(contar(digitada), 1);

    // One of the batch is being processed by the server: none of them goes.
    banco.dialogos->clearRecords();
    t->dbtvConsulta->View()->clearSelection();
    selecionar(*t, {digitada, emProcesso});
    banco.dialogos->QueueMessageResult(Util::mrYes);
    t->actnExcluir->trigger();
    // The screen filters by status only and passes both notes on; it is the engine that refuses.
    // The other note has to survive too, because the batch is deleted whole or not at all.
    EXPECT_EQ(chamadasSemPesquisa(), QStringList{QString("Excluir:%1,%2").arg(digitada).arg(emProcesso)});
    EXPECT_EQ(contar(digitada), 1);
    EXPECT_EQ(contar(emProcesso), 1);

    // Yes over a mixed batch: the deletable ones go, the listing is searched again.
    gravador->chamadas.clear();
    t->dbtvConsulta->View()->clearSelection();
    // The authorised note sits in the middle of the selection, so the two around it must keep
    // their order once it is dropped.
    selecionar(*t, {outra, autorizada, digitada});
    banco.dialogos->QueueMessageResult(Util::mrYes);
    t->actnExcluir->trigger();
    // The full log is compared here, to show that the search comes after the deletion and happens
    // once.
    EXPECT_EQ(gravador->chamadas,
              (QStringList{QString("Excluir:%1,%2").arg(outra).arg(digitada), "Pesquisar:2"}));
    EXPECT_EQ(contar(outra) + contar(digitada), 0);
    EXPECT_EQ(contar(autorizada), 1);
    EXPECT_EQ(linhaDe(*t, digitada), -1);
}

// ---- invoicing ------------------------------------------------------------------------------

TEST_P(ConsultaNfe, FaturarPelaListaOuPelaLinhaAtual)
{
    const int aFaturar = nota({.status = 3});
    // Differs from the note above only in PROCESSADO, which marks it as already invoiced.
    const int faturada = nota({.status = 3, .processado = "S"});
    const int cancelada = nota({.status = 5});
    const int outra = nota({.status = 2});
    struct Caso {
        std::vector<int> lista;
        // Zero leaves the focus where the search put it.
        int foco;
        QStringList esperado;
        // Empty when the case must end without a message.
        QString mensagem;
    };
    // From the side list, notes already invoiced or cancelled are dropped: of the four in the
    // first case, aFaturar and outra remain and go first to the financial step and then to
    // invoicing, in one batch. With an empty list the focused row alone goes to Finalizar instead.
    // When nothing is left, the message depends on whether the list or the row was used.
    const Caso casos[] = {
        {{faturada, aFaturar, cancelada, outra}, 0,
         {QString("Financeiro:%1,%2").arg(aFaturar).arg(outra), QString("Faturar:%1,%2").arg(aFaturar).arg(outra)}, {}},
        {{faturada, cancelada}, 0, {}, "Não é possível faturar NFes já faturadas."},
        {{}, aFaturar, {QString("Finalizar:%1").arg(aFaturar)}, {}},
        {{}, faturada, {}, "Não é possível faturar um NFe já faturada."},
        {{}, cancelada, {}, "Não é possível faturar uma NF-e cancelada."},
    };
    for (const Caso& k : casos) {
        auto t = tela();
        banco.dialogos->clearRecords();
        pesquisarNumero(*t);
        for (int c : k.lista)
            paraLista(*t, {c});
        if (k.foco)
            focar(*t, k.foco);
        // Cleared after the side list is filled, so that only the calls of the invoicing remain.
        gravador->chamadas.clear();
        t->actnFaturar->trigger();
        EXPECT_EQ(chamadasSemPesquisa(), k.esperado) << k.mensagem.toStdString();
        EXPECT_EQ(mensagens(), k.mensagem.isEmpty() ? QStringList() : QStringList{k.mensagem});
        // A refused case has no refresh to check.
        if (!k.esperado.isEmpty()) {
            // The side list is emptied, the listing searched again and the row found again.
            EXPECT_EQ(t->clntdtstLista->RecordCount(), 0);
            EXPECT_EQ(gravador->chamadas.last(), "Pesquisar:2");
            if (k.foco) {
                // The new search rebuilds the listing, so the cursor has to be placed on the
                // invoiced note again.
                EXPECT_EQ(Dbutil::getInt(motor.clntdtstNFConsulta, "COD_MOVIMENTO"), k.foco);
            }
        }
    }
    // An empty listing and side list end silently.
    auto t = tela();
    pesquisarNumero(*t, 999);
    gravador->chamadas.clear();
    banco.dialogos->clearRecords();
    t->actnFaturar->trigger();
    EXPECT_TRUE(gravador->chamadas.isEmpty());
    EXPECT_TRUE(mensagens().isEmpty());
}

// ---- single-row actions ---------------------------------------------------------------------

TEST_P(ConsultaNfe, AcoesDeUmaLinha)
{
    const int cancelada = nota({.status = 5});
    const int autorizada = nota({.status = 3});
    // In this mode the grid shows the sending status column, which one of the cases double-clicks.
    TConfiguracao::GetInstance().ModoEnvioNFe = 1;
    auto t = tela();
    pesquisarNumero(*t);
    // Creating a note opens the form with code 0, altering it with the focused note's code. A
    // double click opens the log on the sending status column and the form on NUMERO_DOC. The
    // correction letter is refused for the cancelled note before the controller is called.
    const struct {
        int foco;
        // What the user does. The grid's handlers are called directly, the menu entries through
        // their actions.
        std::function<void(TfrmNfeConsulta&)> agir;
        QString esperado;
        QString mensagem;
    } casos[] = {
        {autorizada, [](TfrmNfeConsulta& x) { x.actnNovo->trigger(); }, "Cadastro:0", {}},
        {autorizada, [](TfrmNfeConsulta& x) { x.actnAlterar->trigger(); }, QString("Cadastro:%1").arg(autorizada), {}},
        {cancelada, [](TfrmNfeConsulta& x) { x.dbtvConsultaDES_NOMEPropertiesButtonClick(); },
         QString("Cadastro:%1").arg(cancelada), {}},
        {cancelada, [](TfrmNfeConsulta& x) { x.dbtvConsultaCellDblClick("STATUS_ENVIO_NFE"); },
         QString("Log:%1").arg(cancelada), {}},
        {cancelada, [](TfrmNfeConsulta& x) { x.dbtvConsultaCellDblClick("NUMERO_DOC"); },
         QString("Cadastro:%1").arg(cancelada), {}},
        {autorizada, [](TfrmNfeConsulta& x) { x.actnCartaCorrecao->trigger(); }, QString("Carta:%1").arg(autorizada), {}},
        {cancelada, [](TfrmNfeConsulta& x) { x.actnCartaCorrecao->trigger(); }, {},
         "A carta de correção só é habilitada para NF-es Autorizadas."},
        {cancelada, [](TfrmNfeConsulta& x) { x.actnAdicionarNFe->trigger(); }, QString("Xml:%1:0").arg(cancelada), {}},
        {cancelada, [](TfrmNfeConsulta& x) { x.actnAdicionarXmlCancelamento->trigger(); },
         QString("Cancelamento:%1").arg(cancelada), {}},
    };
    for (const auto& k : casos) {
        // The cases share one screen, so each sets its own focus and starts with empty logs.
        focar(*t, k.foco);
        gravador->chamadas.clear();
        banco.dialogos->clearRecords();
        k.agir(*t);
        EXPECT_EQ(chamadasSemPesquisa().join('|'), k.esperado);
        EXPECT_EQ(mensagens(), k.mensagem.isEmpty() ? QStringList() : QStringList{k.mensagem});
    }
    // These shortcuts are fixed here because the cases above trigger the actions directly and
    // would not notice a changed key.
    EXPECT_EQ(t->actnAdicionarNFe->shortcut(), QKeySequence("Ctrl+Shift+A"));
    EXPECT_EQ(t->actnAdicionarXmlCancelamento->shortcut(), QKeySequence("Ctrl+Shift+C"));
}

VISTRO_BANCOS(ConsultaNfe);
