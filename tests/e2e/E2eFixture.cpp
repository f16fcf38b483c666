/*
 * Drives the NF-e editor through its lists, fields and actions, and reads the outcome back from
 * the database and the document archive. The helpers build on each other: a note is typed, then
 * signed, then authorised, and each step works on the editor the previous one left open. They do
 * not assert; a step that fails gives 0, null or empty content, so the calling test has to check
 * the result.
 */
#include "tests/e2e/E2eFixture.h"
#include "host/config/Configuracao.h"
#include "host/forms/Permissions.h"
#include "host/forms/Popup.h"
#include "host/services/Documento.h"
#include "host/util/Dbutil.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/screens/Nfe.Cadastro.h"
#include <QAction>
#include <QDoubleSpinBox>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

void DiaDaLoja::SetUp()
{
    // The clerk may do everything; the editor takes its permissions when it is created.
    SetPermissoes(std::make_shared<TPermissoesFixas>(true));
    nfe_operacoes::SetUp();
    TConfiguracao::GetInstance().CodFuncionarioLogado = 1;
    // Drops whatever the base set-up recorded, so a test sees only its own messages.
    dialogos->clearRecords();
}

void DiaDaLoja::TearDown()
{
    nfe_operacoes::TearDown();
    // Undone in the reverse order of SetUp: the permissions go only after the base has been torn
    // down.
    SetPermissoes(nullptr);
}

int DiaDaLoja::StatusMovimento(int aCod)
{
    return Valor("SELECT STATUS FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", aCod}}).toInt();
}

std::vector<QString> DiaDaLoja::Erros() const
{
    std::vector<QString> r;
    for (const auto& m : dialogos->messages())
        if (m.tipo == Util::mtError || m.tipo == Util::mtWarning)
            r.push_back(m.texto);
    return r;
}

TfrmNfeCadastro* DiaDaLoja::Editor(int aCod)
{
    c.ExibirCadastro(aCod);
    return EditorAberto();
}

// Null when the controller has no editor or its window is of another class.
TfrmNfeCadastro* DiaDaLoja::EditorAberto() { return qobject_cast<TfrmNfeCadastro*>(c.Cadastro()); }

QString DiaDaLoja::TextoPdf(const QString& aArquivo)
{
    QProcess p;
    // The final "-" sends the text to standard output, which is read below; -layout keeps the
    // columns in place.
    p.start("pdftotext", {"-layout", aArquivo, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

void DiaDaLoja::Digitar(QAbstractSpinBox* aEditor, const QString& aTexto)
{
    aEditor->setFocus();
    // With everything selected, the typed text replaces the old value instead of being added to
    // it.
    aEditor->selectAll();
    QTest::keyClicks(aEditor, aTexto);
    QTest::keyClick(aEditor, Qt::Key_Return);
}

int DiaDaLoja::NovaNfePeloEditor(const QString& aCliente, const std::vector<RItem>& aItens)
{
    // Opens the editor with no movement; actnNovo then starts the note.
    TfrmNfeCadastro* t = Editor(-1);
    if (!t)
        return 0;
    t->actnNovo->trigger();
    // The customer, the nature and the products are chosen from their lists as the user does.
    const auto clientes = t->cxdbplstNome->Pesquisar(aCliente);
    if (clientes.empty())
        return 0;
    t->cxdbplstNome->Escolher(clientes.front());
    const auto naturezas = t->cxdblkpcmbxNatureza->Pesquisar("VENDA");
    if (naturezas.empty())
        return 0;
    t->cxdblkpcmbxNatureza->Escolher(naturezas.front());
    // Each item is saved before the next is included. A product that is not found ends the typing
    // with 0 and leaves the note unfinished in the editor.
    for (const RItem& i : aItens) {
        t->actnIncluirItem->trigger();
        const auto produtos = t->cxdbplstProduto->Pesquisar(i.busca);
        if (produtos.empty())
            return 0;
        t->cxdbplstProduto->Escolher(produtos.front());
        Digitar(t->cxdbcrncydtQuantidade, i.quantidade);
        t->actnSalvarItem->trigger();
    }
    t->actnSalvar->trigger();
    // Read from the engine's data set after saving; a null code comes back as 0, which callers
    // take as failure.
    return Dbutil::getInt(motor().clntdtstCadastro, "COD_MOVIMENTO");
}

int DiaDaLoja::NovaNfeAssinada(const QString& aCliente, const std::vector<RItem>& aItens)
{
    const int cod = NovaNfePeloEditor(aCliente, aItens);
    TfrmNfeCadastro* t = EditorAberto();
    if (cod <= 0 || !t)
        return 0;
    t->actnValidar->trigger();
    // The status comes from the database, so a validation that changed only the screen does not
    // count.
    return StatusMovimento(cod) == snfeAssinada ? cod : 0;
}

int DiaDaLoja::NovaNfeAutorizada(const QString& aCliente, const std::vector<RItem>& aItens)
{
    const int cod = NovaNfeAssinada(aCliente, aItens);
    TfrmNfeCadastro* t = EditorAberto();
    if (cod <= 0 || !t)
        return 0;
    t->actnTransmitir->trigger();
    return StatusMovimento(cod) == snfeAutorizada ? cod : 0;
}

QByteArray DiaDaLoja::XmlArquivado(int aCod, QByteArray* aArquivo)
{
    const int grupo = Valor("SELECT COD_GPR_DOCUMENTO FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", aCod}}).toInt();
    if (aArquivo)
        *aArquivo = Valor("SELECT DOCUMENTO FROM DOCUMENTO WHERE COD_GPR_DOCUMENTO = :G", {{"G", grupo}}).toByteArray();
    return Documento(grupo);
}

QByteArray DiaDaLoja::Documento(const QVariant& aGrupo)
{
    // The folder is deleted on return, so the file's bytes are read into memory before that.
    QTemporaryDir pasta;
    const QStringList arquivos = TDDocumento(&db->conexao()).ExtrairDocumentos(aGrupo.toInt(), pasta.path());
    // No file, or more than one, gives empty content, as the caller could not tell which one was
    // meant.
    if (arquivos.size() != 1)
        return {};
    QFile f(arquivos.front());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
