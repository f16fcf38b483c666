/*
 * Drives the voiding list screen through its own actions and compares what the grid shows with the
 * rows in NFE_INUTILIZACAO, the messages and, where sending matters, the simulator's request
 * count. Modal windows are answered from a queue, so a test queues its handlers before it triggers
 * the action that opens the windows. Rows written straight to the table reach the grid only with
 * another search, and several tests use this to tell whether an action searched again.
 */
#include "tests/nfe-inut-telas/InutTelasFixture.h"

#include "host/forms/Grade.h"
#include "nfe/events/Nfe.Inutiliza.Cadastro.h"
#include "nfe/events/Nfe.Inutiliza.Consulta.h"
#include "nfe/events/Nfe.Inutiliza.GerarXml.h"
#include "nfe/events/Nfe.Inutiliza.Manual.h"
#include "nfe/events/Nfe.Inutiliza.Retorno.h"
#include "tests/common/TestPki.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// At 27 characters it passes the 15 character minimum of the manual dialog, and it differs from
// the text the dialogs start with, so a stored row shows which of the two was used.
const QString kJustificativa = QString::fromUtf8("Numeração pulada na emissão");

} // namespace

// Adds direct table access to the screen helpers: a test can seed rows without sending anything,
// and read back what was stored without trusting the grid.
class nfe_inut_telas : public InutTelasTest {
protected:
    // Every recorded number with its series, status and justification, by number.
    QList<std::tuple<int, int, int, QString>> gravadas()
    {
        QList<std::tuple<int, int, int, QString>> r;
        // Series leads the order, so number 90 of series 1 comes before number 3 of series 2;
        // expected lists have to follow that.
        QSqlQuery q = db->session().Exec(
            "SELECT NUMERO, SERIE, STATUS, DES_OBSERVACAO FROM NFE_INUTILIZACAO ORDER BY SERIE, NUMERO");
        // A NULL justification comes out as an empty string, so it cannot be told apart from a
        // stored empty one.
        while (q.next())
            r.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toString()});
        return r;
    }
    // Keys far above what the key generator hands out.
    void gravar(int cod, int numero, const QDateTime& data, int tipoDoc = 55)
    {
        // cod makes the key, 9001 for 1, so calls within one test need different values.
        // Justification and document group are left unset.
        exec("INSERT INTO NFE_INUTILIZACAO (COD_NFE_INUTILIZACAO, COD_EMPRESA, NUMERO, SERIE, TIPO_DOC, STATUS, DATA)"
             " VALUES (:C, 1, :N, 1, :T, 0, :D)",
             {{"C", 9000 + cod}, {"N", numero}, {"T", tipoDoc}, {"D", data}});
    }
    // The list starts on the period page, so the number page has to be brought to the front before
    // the search is triggered.
    void pesquisarNumeros(int de, int ate)
    {
        TfrmInutilizacaoConsulta& f = consulta();
        f.pgcntrlPesquisa->setCurrentWidget(f.tbshtNumero);
        f.cxspndtNumeroInicio->setValue(de);
        f.cxspndtNumeroFim->setValue(ate);
        f.actnPesquisar->trigger();
    }
};

// Checks lifetimes: the engine is created once, belongs to the application object and outlives the
// list window, which is gone after it is closed.
TEST_F(nfe_inut_telas, UmMotorPorProcessoEUmaJanelaDeLista)
{
    // The host's menu entry opens the list.
    QAction* entrada = nullptr;
    for (QAction* a : c.Acoes())
        if (a->objectName() == "actnConsultaInutilizacao")
            entrada = a;
    ASSERT_NE(entrada, nullptr);
    entrada->trigger();
    QWidget* lista = c.ConsultaInutilizacao();
    ASSERT_NE(lista, nullptr);
    EXPECT_EQ(lista->objectName(), "frmInutilizacaoConsulta");
    EXPECT_EQ(lista->windowTitle(), QString::fromUtf8("Inutilização"));
    TdtmdlNfeInutiliza* m = c.DataModuloInutiliza();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->objectName(), "dtmdlNfeInutiliza");
    EXPECT_EQ(m->parent(), QCoreApplication::instance());
    // Showing the list again and listing through the controller must both reuse what exists; the
    // pointers taken above are compared to prove it.
    c.ExibirConsultaInutilizacao();
    c.ListarInutilizacao(1, 0, 10);
    EXPECT_EQ(c.DataModuloInutiliza(), m);
    EXPECT_EQ(c.ConsultaInutilizacao(), lista);
    lista->close();
    // The deletion on close is deferred and no event loop runs here to carry it out, so the
    // pending deletions are delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c.ConsultaInutilizacao(), nullptr);
    EXPECT_EQ(c.DataModuloInutiliza(), m);
}

TEST_F(nfe_inut_telas, PesquisaPorPeriodoOuPorNumero)
{
    const QDate hoje = QDate::currentDate();
    // One row an hour into today, one at 23:00 on the last day of the month, which is found only
    // if the final day counts to its end, and one three months back that must stay out.
    gravar(1, 1, hoje.startOfDay().addSecs(3600));
    gravar(2, 2, QDateTime(QDate(hoje.year(), hoje.month(), hoje.daysInMonth()), QTime(23, 0)), 65);
    gravar(3, 50, hoje.addMonths(-3).startOfDay());
    TfrmInutilizacaoConsulta& f = consulta();

    // Shown on the current company and the current month, on the period page.
    EXPECT_EQ(f.EmpresaSelecionada(), 1);
    EXPECT_EQ(f.pgcntrlPesquisa->currentWidget(), f.tbshtPeriodo);
    EXPECT_EQ(f.cxdtdtInicio->date(), QDate(hoje.year(), hoje.month(), 1));
    EXPECT_EQ(f.cxdtdtFim->date(), QDate(hoje.year(), hoje.month(), hoje.daysInMonth()));
    EXPECT_EQ(numerosListados(), (QList<int>{1, 2}));
    EXPECT_EQ(f.dbtvConsulta->Rodape()->Texto("NUMERO"), "2");
    TDataSetModel* m = f.dbtvConsulta->Model();
    // Row 1 was stored with type 65 and row 0 with 55; the display role turns the codes into
    // names.
    EXPECT_EQ(m->data(m->index(1, m->ColunaDoCampo("TIPO_DOC")), Qt::DisplayRole).toString(), "NFC-e");
    EXPECT_EQ(m->data(m->index(0, m->ColunaDoCampo("TIPO_DOC")), Qt::DisplayRole).toString(), "NF-e");
    // The group is hidden from the user but stays in the dataset, where the export reads it.
    EXPECT_FALSE(f.dbtvConsulta->ColunaVisivel("COD_GPR_DOCUMENTO"));
    EXPECT_TRUE(f.actnExportar->isEnabled());
    EXPECT_FALSE(f.actnAlterar->isVisible());
    EXPECT_FALSE(f.actnImprimir->isVisible());

    // Number 50 is three months old and is still found: a search by number does not look at the
    // period.
    pesquisarNumeros(40, 60);
    EXPECT_EQ(numerosListados(), QList<int>{50});
    EXPECT_TRUE(f.actnExportar->isEnabled());
    // No row lies in this range, and the empty result has to switch the export off again.
    pesquisarNumeros(100, 200);
    EXPECT_TRUE(numerosListados().isEmpty());
    EXPECT_FALSE(f.actnExportar->isEnabled());
}

TEST_F(nfe_inut_telas, ManualInutilizaAFaixaDigitadaEPesquisaDeNovo)
{
    TfrmInutilizacaoConsulta& f = consulta();
    // Nothing is recorded yet, so the first search made by consulta() came back empty.
    EXPECT_FALSE(f.actnExportar->isEnabled());

    // Cancelled: nothing is sent, and the list is searched again all the same.
    gravar(1, 90, QDateTime::currentDateTime());
    janela<TfrmNfeInutilizacaoManual>("frmNfeInutilizacaoManual", [](TfrmNfeInutilizacaoManual& d) {
        d.cxspndtNumeroInicio->setValue(3);
        d.cxspndtNumeroFinal->setValue(5);
        d.cxbtnCancelar->click();
        return d.result();
    });
    f.actnManual->trigger();
    EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao), 0);
    EXPECT_TRUE(dialogs->messages().empty());
    // Number 90 was inserted after the first search, so seeing it here proves that a new search
    // followed the cancelled dialog.
    EXPECT_EQ(numerosListados(), QList<int>{90});

    janela<TfrmNfeInutilizacaoManual>("frmNfeInutilizacaoManual", [this](TfrmNfeInutilizacaoManual& d) {
        d.cxspndtNumeroInicio->setValue(5);
        d.cxspndtNumeroFinal->setValue(3);
        EXPECT_EQ(ok(d), 0); // first greater than last: the dialog stays
        // The window is still open after the refusal, so the range is corrected in place and
        // confirmed within the same handler.
        d.cxspndtNumeroInicio->setValue(3);
        d.cxspndtNumeroFinal->setValue(5);
        d.cxspndtSerie->setValue(2);
        // The line break at the end must not be stored: the rows compared below hold the text
        // without it.
        d.cxmJustificativa->setPlainText(kJustificativa + "\n");
        return ok(d);
    });
    f.actnManual->trigger();
    // One request covers the whole range 3 to 5, although a row is stored for each number in it.
    EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao), 1);
    EXPECT_EQ(mensagens(), (QStringList{QString::fromUtf8("O número inicial não pode ser maior que o número final."),
                                        QString::fromUtf8("Numeração inutilizada com sucesso.")}));
    EXPECT_EQ(gravadas(), (QList<std::tuple<int, int, int, QString>>{
                              {90, 1, 0, ""}, {3, 2, 102, kJustificativa}, {4, 2, 102, kJustificativa},
                              {5, 2, 102, kJustificativa}}));
    // The grid orders by number across series, unlike gravadas(): 3, 4 and 5 of series 2 stand
    // before 90 of series 1.
    EXPECT_EQ(numerosListados(), (QList<int>{3, 4, 5, 90}));
    EXPECT_EQ(dialogs->failures(), QStringList{});
}

TEST_F(nfe_inut_telas, LacunasMarcadasNaJanelaSaoInutilizadasEListadas)
{
    // The gaps expected later follow from these notes: 1 and 4 leave 2 and 3 open in series 1,
    // while 6 and 8 leave 7 open in series 2.
    nota(1, 3);
    nota(4, 5);
    nota(6, 3, 2);
    nota(8, 3, 2);
    TfrmInutilizacaoConsulta& f = consulta();

    // No period, or a period without gaps.
    dialogs->QueuePeriod(false);
    f.actnNovo->trigger();
    dialogs->QueuePeriod(true, QDate::currentDate().addDays(-9), QDate::currentDate().addDays(-8));
    f.actnNovo->trigger();
    EXPECT_EQ(mensagens(), QStringList{QString::fromUtf8("Não foram encontradas NFes a serem inutilizadas.")});
    dialogs->clearRecords();

    // The period, the gap window and the return window all come up inside a single trigger(), so
    // their answers are queued beforehand in that order.
    dialogs->QueuePeriod(true, QDate::currentDate(), QDate::currentDate());
    janela<TfrmNfeInutiliza>("frmNfeInutiliza", [](TfrmNfeInutiliza& d) {
        // Finds a row by its number, so the test does not depend on the grid's order. Celula()
        // gives null past the last row, which ends the scan.
        auto linhaDe = [&d](int numero) {
            for (int l = 0; d.Celula(l, "NUMERO"); ++l)
                if (d.Celula(l, "NUMERO")->text().toInt() == numero)
                    return l;
            return -1;
        };
        auto marcados = [&d] {
            QList<int> r;
            for (int l = 0; d.Celula(l, "NUMERO"); ++l)
                if (d.Celula(l, "SELECIONADO")->checkState() == Qt::Checked)
                    r << d.Celula(l, "NUMERO")->text().toInt();
            // Sorted so that the comparison does not depend on how the series are arranged.
            std::sort(r.begin(), r.end());
            return r;
        };
        // Grouped by series, everything marked, numbers read-only.
        EXPECT_EQ(d.cxgrdInutilizacao->Modelo()->rowCount(), 2);
        // The two top rows of the model are the series; the total counts the three numbers beneath
        // them.
        EXPECT_EQ(d.lblTotal->text(), "3");
        EXPECT_EQ(marcados(), (QList<int>{2, 3, 7}));
        EXPECT_FALSE(d.Celula(0, "NUMERO")->isEditable());
        EXPECT_TRUE(d.Celula(0, "DES_OBSERVACAO")->isEditable());
        d.cxbtnDesmarcar->click();
        EXPECT_TRUE(marcados().isEmpty());
        d.cxbtnMarcar->click();
        EXPECT_EQ(marcados(), (QList<int>{2, 3, 7}));

        // Number 3 is unmarked and only number 2 gets a text of its own. The stored rows then show
        // that unmarked numbers are skipped and that a justification belongs to its number, not to
        // the whole window.
        d.Celula(linhaDe(3), "SELECIONADO")->setCheckState(Qt::Unchecked);
        d.Celula(linhaDe(2), "DES_OBSERVACAO")->setText(kJustificativa);
        EXPECT_EQ(marcados(), (QList<int>{2, 7}));
        return ok(d);
    });
    janela<TfrmRetornoInutilizacao>("frmRetornoInutilizacao", [](TfrmRetornoInutilizacao& d) {
        EXPECT_FALSE(d.cxbtnCancelar->isVisible());
        QStandardItemModel* m = d.cxgrdRetorno->Modelo();
        EXPECT_EQ(m->rowCount(), 2);
        for (int r = 0; r < m->rowCount(); ++r) {
            EXPECT_FALSE(m->item(r, 0)->icon().isNull());
            EXPECT_EQ(m->item(r, 2)->text(), QString::fromUtf8("Inutilização de número homologado"));
        }
        // The order of the result rows is left open, hence the sort. Numbers are padded to five
        // digits, so 2 reads 00002.
        QStringList numeros{m->item(0, 1)->text(), m->item(1, 1)->text()};
        numeros.sort();
        EXPECT_EQ(numeros, (QStringList{"00002", "00007"}));
        return Util::mrOk;
    });
    f.actnNovo->trigger();

    // Numbers 2 and 7 belong to different series and go out as separate requests.
    EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao), 2);
    // Number 7 keeps the text the window filled in. Rows from this path are expected with status
    // 0, where the manual dialog's rows above carry 102.
    EXPECT_EQ(gravadas(), (QList<std::tuple<int, int, int, QString>>{
                              {2, 1, 0, kJustificativa},
                              {7, 2, 0, QString::fromUtf8("Falha de técnica de sistema")}}));
    EXPECT_EQ(numerosListados(), (QList<int>{2, 7}));
    EXPECT_EQ(dialogs->failures(), QStringList{});
    // A handler whose window never opened would still be queued, so zero shows that both windows
    // came up.
    EXPECT_EQ(dialogs->pendingAnswers(), 0);
}

TEST_F(nfe_inut_telas, GerarXmlSoComSupervisor)
{
    TfrmInutilizacaoConsulta& f = consulta();
    // Voids 7 to 8 at the simulator without recording them. The processed file this leaves is what
    // the XML generation needs, and the list's engine finds it because motor() gave it the same
    // folders.
    const RetornoInutilizacao r = inutilizarNoSimulador(7, 8);
    ASSERT_TRUE(QFile::exists(r.arquivoProcessado));

    // Refused: the dialog never opens and nothing is recorded.
    dialogs->QueueWindow("frmLogin", [](QObject*) { return Util::mrCancel; });
    f.actnGerarXml->trigger();
    EXPECT_EQ(dialogs->failures(), QStringList{});
    EXPECT_EQ(dialogs->pendingAnswers(), 0);
    EXPECT_TRUE(gravadas().isEmpty());

    // The login comes before the XML dialog, so its answer is queued first.
    loginSupervisor("segredo");
    const QString protocolo = r.retorno.nProt;
    janela<TfrmNfeInutilizacaoGerarXml>("frmNfeInutilizacaoGerarXml", [&](TfrmNfeInutilizacaoGerarXml& d) {
        d.cxspndtNumeroInicio->setValue(7);
        d.cxspndtNumeroFinal->setValue(8);
        // The dialog opens without a receipt time, so this OK is refused with the one message
        // expected below; the second OK comes once both fields are filled.
        EXPECT_EQ(ok(d), 0);
        d.cxdtdtDhRecebimento->setDateTime(QDateTime::currentDateTime());
        d.cxtxtdtProtocolo->setText(protocolo);
        return ok(d);
    });
    f.actnGerarXml->trigger();
    EXPECT_EQ(mensagens(), QStringList{QString::fromUtf8("Informe a data e a hora de recebimento da inutilização.")});
    // No justification is typed in this dialog. The stored one is the text without accents, not
    // the accented default of the other dialogs.
    EXPECT_EQ(gravadas(), (QList<std::tuple<int, int, int, QString>>{
                              {7, 1, 102, "Falha de tecnica de sistema"}, {8, 1, 102, "Falha de tecnica de sistema"}}));
    EXPECT_EQ(numerosListados(), (QList<int>{7, 8}));
    EXPECT_EQ(dialogs->failures(), QStringList{});
}

TEST_F(nfe_inut_telas, ExportaOsGruposDasLinhasSelecionadas)
{
    // Numbers 10 and 20 go through the engine and get an archived answer; 30 is only registered,
    // without one.
    motor().InutilizarNumeracao(10, 10, 1, 55, kJustificativa);
    motor().InutilizarNumeracao(20, 20, 1, 55, kJustificativa);
    registrada(30, 1, false);
    dialogs->clearRecords();
    pesquisarNumeros(1, 100);
    TfrmInutilizacaoConsulta& f = consulta();
    ASSERT_EQ(numerosListados(), (QList<int>{10, 20, 30}));
    TGrade& g = *f.dbtvConsulta;
    auto grupo = [&](int linha) { return QString::number(g.Model()->Valor(linha, "COD_GPR_DOCUMENTO").toInt()); };

    // Focus on the second row, then two more rows picked: the one without an answer is left out.
    QAbstractItemView* v = g.View();
    v->setCurrentIndex(g.Model()->index(1, 0));
    // Select adds to the rows already picked; ClearAndSelect would drop the focused one.
    v->selectionModel()->select(g.Model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    v->selectionModel()->select(g.Model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Rows 1, 2 and 0 were picked in that order. Row 2 is number 30 and has no group, so rows 1
    // and 0 remain, in the order of picking and not of the grid.
    EXPECT_EQ(f.GruposSelecionados(), (QStringList{grupo(1), grupo(0)}));

    QTemporaryDir destino;
    // Option 0 exports loose files, and the file name answer is the target folder; two groups
    // therefore give two files.
    dialogs->QueueOption(0);
    dialogs->QueueFileName(destino.path());
    f.actnExportar->trigger();
    EXPECT_EQ(QDir(destino.path()).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(mensagens(), QStringList{"Os arquivos foram exportados com sucesso."});
    // The export must leave both the grid's focus and the dataset's position alone: row 1 is
    // number 20 in each.
    EXPECT_EQ(g.LinhaFocada(), 1);
    EXPECT_EQ(motor().adqryInutilizacaoLista.FieldByName("NUMERO")->AsInteger(), 20);

    // The export kind not chosen: nothing is asked further.
    dialogs->clearRecords();
    dialogs->QueueOption(std::nullopt);
    f.actnExportar->trigger();
    // Only rows without an archived answer: nothing is called at all.
    v->selectionModel()->clearSelection();
    // Clearing the selection leaves the current index on number 20, so this also shows that a
    // focused row is not exported unless it is selected.
    v->selectionModel()->select(g.Model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.actnExportar->trigger();
    EXPECT_TRUE(dialogs->messages().empty());
    EXPECT_EQ(dialogs->pendingAnswers(), 0);
    EXPECT_EQ(dialogs->failures(), QStringList{});
}

TEST_F(nfe_inut_telas, ImportarMostraORetornoSemPesquisarDeNovo)
{
    TfrmInutilizacaoConsulta& f = consulta();
    ASSERT_TRUE(numerosListados().isEmpty());
    const RetornoInutilizacao r = inutilizarNoSimulador(50, 51, 1, false);
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath("resposta.xml");
    QFile saida(arquivo);
    ASSERT_TRUE(saida.open(QIODevice::WriteOnly));
    // Only SEFAZ's bare answer is written, without the request it belongs to; the import takes it
    // in that form too.
    saida.write(r.xmlRetorno);
    // Closed here so that the content is on disk before the import reads it.
    saida.close();

    // Choosing no file must end the action before the return window, for which nothing is queued
    // yet.
    dialogs->QueueFileNames({});
    f.actnImportar->trigger();
    dialogs->QueueFileNames({arquivo});
    janela<TfrmRetornoInutilizacao>("frmRetornoInutilizacao", [](TfrmRetornoInutilizacao& d) {
        QStandardItemModel* m = d.cxgrdRetorno->Modelo();
        EXPECT_EQ(m->rowCount(), 2);
        for (int i = 0; i < m->rowCount(); ++i) {
            // The answer file is the preview line under its number.
            EXPECT_EQ(m->item(i, 0)->rowCount(), 1);
            // Keeps a missing child from crashing the run; the count above has already reported
            // it.
            if (m->item(i, 0)->child(0)) {
                EXPECT_EQ(m->item(i, 0)->child(0)->text(), "resposta.xml");
            }
        }
        return Util::mrOk;
    });
    f.actnImportar->trigger();
    EXPECT_EQ(gravadas().size(), 2);
    // Two rows are recorded by now, yet the grid is as empty as before: the import does not search
    // again.
    EXPECT_TRUE(numerosListados().isEmpty());
    EXPECT_EQ(dialogs->failures(), QStringList{});
    EXPECT_EQ(dialogs->pendingAnswers(), 0);
}
