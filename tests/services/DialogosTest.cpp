/*
 * Tests services that talk to the user, with the answers prepared beforehand. Options, file names,
 * message results and window handlers are queued on `dialogs`, and the service picks them up when
 * it would otherwise ask, so each must be queued before the call that needs it. A window handler
 * receives the form, fills its fields and clicks its buttons by object name, and returns the
 * dialog's result. The tests then look at the return value, the messages shown and the rows left
 * in the database.
 */
#include "Fixture.h"
#include "host/config/Configuracao.h"
#include "host/services/Backup.h"
#include "host/services/Cadastros.h"
#include "host/services/Cep.h"
#include "host/services/Layout.h"
#include "host/services/Selecionar.h"
#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// Finds a widget by object name and type anywhere below the window. A wrong name or type gives
// null and a failure that quotes the name, so renaming a widget in a form shows up here.
template <class W>
W* filho(QObject* janela, const char* nome)
{
    W* w = janela->findChild<W*>(nome);
    EXPECT_NE(w, nullptr) << nome;
    return w;
}

// Works through QAbstractButton, so it serves every kind of button. click() does nothing on a
// disabled button, just as for a user.
void clicar(QObject* janela, const char* nome)
{
    if (auto* b = filho<QAbstractButton>(janela, nome))
        b->click();
}

} // namespace

using Dialogos = ServicosTest;

TEST_F(Dialogos, StockPlaceIsTheOnlyOneOrTheChosenOne)
{
    TSelecionar sel;
    // Nothing is queued yet, so both answers come without a dialog: company 1 has a single place,
    // and company 2 yields 0.
    EXPECT_EQ(sel.RetornaLocalEstoque(1), 1);
    EXPECT_EQ(sel.RetornaLocalEstoque(2), 0);
    exec("INSERT INTO LOCAL_ESTOQUE (COD_LOCAL_ESTOQUE, COD_EMPRESA, DES_LOCAL_ESTOQUE) VALUES (2, 1, 'DEPÓSITO')");
    dialogs->QueueOption(2);
    EXPECT_EQ(sel.RetornaLocalEstoque(1), 2);
    // An empty option stands for a cancelled choice. It gives the same 0 as having no place, so
    // callers cannot tell the two apart.
    dialogs->QueueOption(std::nullopt);
    EXPECT_EQ(sel.RetornaLocalEstoque(1), 0);
}

TEST_F(Dialogos, PostalCodeLookUp)
{
    exec("INSERT INTO CEP (CEP, DES_ENDERECO, DES_BAIRRO, DES_COMPLEMENTO, COD_CIDADE) "
         "VALUES ('01001000', 'PRAÇA DA SÉ', 'SÉ', 'LADO ÍMPAR', 1)");
    // The table stores digits only, so the hyphen has to be dropped before the search. City and
    // state are not in the inserted row; they come from the city that COD_CIDADE refers to.
    const auto r = TCep().ConsultarPorCep("01001-000");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->Endereco, "PRAÇA DA SÉ");
    EXPECT_EQ(r->Bairro, "SÉ");
    EXPECT_EQ(r->Complemento, "LADO ÍMPAR");
    EXPECT_EQ(r->Cidade, "SÃO PAULO");
    EXPECT_EQ(r->UF, "SP");
    EXPECT_EQ(r->CodCidade, 1);
    // An unknown code, one with seven digits and text that is no code at all are treated alike: an
    // empty result and no exception.
    EXPECT_FALSE(TCep().ConsultarPorCep("01001-001").has_value());
    EXPECT_FALSE(TCep().ConsultarPorCep("0100100").has_value());
    EXPECT_FALSE(TCep().ConsultarPorCep("' OR 1=1 --").has_value());
}

TEST_F(Dialogos, BackupCopiesTheDatabaseAndKeepsTheNewestCopies)
{
    // Only SQLite can be backed up this way. On another backend the service must refuse, and the
    // rest of the test would have nothing to examine.
    if (db->backend() != testsupport::Backend::SQLite) {
        EXPECT_THROW(TBackup().FazerBackup("/tmp", 1), EVistroError);
        return;
    }
    QTemporaryDir pasta;
    // The handler runs while ExibirConfiguracao is executing, so capturing `pasta` by reference is
    // fine. Three backups against a limit of two force the deletion of one. If all three had been
    // given the same name, just one file would remain and the count below would fail.
    dialogs->QueueWindow("frmBackup", [&](QObject* janela) {
        filho<QLineEdit>(janela, "edtPasta")->setText(pasta.path());
        filho<QSpinBox>(janela, "edtCopias")->setValue(2);
        for (int i = 0; i < 3; ++i)
            clicar(janela, "btnBackupAgora");
        return int(QDialog::Accepted);
    });
    TBackup().ExibirConfiguracao();

    const QStringList copias = QDir(pasta.path()).entryList({"vistro-*.db"}, QDir::Files, QDir::Name);
    ASSERT_EQ(copias.size(), 2);
    // Each LerPlano is called on a new TBackup, so the values must have been stored and not merely
    // kept by the object that showed the window.
    EXPECT_EQ(TBackup().LerPlano().Pasta, pasta.path());
    EXPECT_EQ(TBackup().LerPlano().Copias, 2);
    {
        // The copy is opened through a connection with a unique name, because addDatabase replaces
        // an existing connection of the same name. Reading a known company proves that the file is
        // a usable database.
        QSqlDatabase copia = QSqlDatabase::addDatabase("QSQLITE", "copia-" + QUuid::createUuid().toString());
        copia.setDatabaseName(QDir(pasta.path()).filePath(copias.last()));
        ASSERT_TRUE(copia.open());
        QSqlQuery q(copia);
        ASSERT_TRUE(q.exec("SELECT DES_RAZAO FROM EMPRESA WHERE COD_EMPRESA = 1"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "LOJA TESTE LTDA");
    }
    // Active but otherwise left at its defaults, without a folder being set; such a plan must not
    // be stored.
    RPlanoBackup invalido;
    invalido.Ativo = true;
    EXPECT_THROW(TBackup().GravarPlano(invalido), EVistroError);
}

TEST_F(Dialogos, LayoutsDuplicateExportImportAndDelete)
{
    TConfiguracao::GetInstance().CodEmpresa = 1;
    exec("INSERT INTO LAYOUT_ETIQUETA (COD_LAYOUT_ETIQUETA, COD_EMPRESA, DES_NOME, PAPEL_LARGURA, NUM_ETIQUETAS, "
         "TIPO_IMPRESSORA, LAYOUT) VALUES (5, 1, 'Gôndola', 105.5, 3, 1, '^XA<&>^XZ')");
    TLayoutEtiqueta et;
    const int copia = et.DuplicarEtiqueta(5);
    EXPECT_EQ(scalar("SELECT DES_NOME FROM LAYOUT_ETIQUETA WHERE COD_LAYOUT_ETIQUETA = :C", {{"C", copia}}).toString(),
              "Gôndola (cópia)");

    QTemporaryDir dir;
    dialogs->QueueFileName(dir.filePath("gondola.xml"));
    ASSERT_EQ(et.ExportarEtiqueta(5), dir.filePath("gondola.xml"));
    // Exporting and importing again must give a new row with the same values. The label text
    // contains <, & and >, which survive only if they are escaped on writing and restored on
    // reading, and the width tests a decimal value.
    const int importado = et.ImportarEtiqueta(dir.filePath("gondola.xml"));
    QSqlQuery q = db->session().Exec("SELECT DES_NOME, PAPEL_LARGURA, NUM_ETIQUETAS, TIPO_IMPRESSORA, LAYOUT FROM "
                                     "LAYOUT_ETIQUETA WHERE COD_LAYOUT_ETIQUETA = :C", {{"C", importado}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "Gôndola");
    EXPECT_EQ(Currency::fromVariant(q.value(1)), Currency::fromString("105.5"));
    EXPECT_EQ(q.value(2).toInt(), 3);
    EXPECT_EQ(q.value(3).toInt(), 1);
    EXPECT_EQ(q.value(4).toString(), "^XA<&>^XZ");

    // A booklet file is not a label layout, and no DTD is accepted.
    TLayoutCarne carne;
    EXPECT_THROW(carne.Importar(dir.filePath("gondola.xml")), EVistroError);
    QFile dtd(dir.filePath("dtd.xml"));
    ASSERT_TRUE(dtd.open(QIODevice::WriteOnly));
    // The root element is the right one for a label, so the refusal cannot come from the check
    // that rejects other layout files.
    dtd.write("<?xml version=\"1.0\"?><!DOCTYPE LayoutEtiqueta [<!ENTITY x \"y\">]><LayoutEtiqueta><DES_NOME>&x;</DES_NOME></LayoutEtiqueta>");
    dtd.close();
    EXPECT_THROW(et.ImportarEtiqueta(dtd.fileName()), EVistroError);

    // Answering no must keep the layout. After the yes, two of the three rows are left: the
    // original 5 and the imported one.
    dialogs->QueueMessageResult(Util::mrNo);
    EXPECT_FALSE(et.ExcluirLayout(copia));
    dialogs->QueueMessageResult(Util::mrYes);
    EXPECT_TRUE(et.ExcluirLayout(copia));
    EXPECT_EQ(count("LAYOUT_ETIQUETA"), 2);

    // A new layout whose dialog is cancelled leaves nothing behind.
    dialogs->QueueWindow("frmLayoutCarne", [](QObject*) { return int(QDialog::Rejected); });
    EXPECT_EQ(carne.CriarNovoCarne(), 0);
    EXPECT_EQ(count("LAYOUT_RELATORIO"), 0);
}

TEST_F(Dialogos, CustomerEditorRefusesABadCpfAndSavesTheFix)
{
    dialogs->QueueWindow("frmCliente", [](QObject* janela) {
        // The last check digit is wrong. For 529982247 the first digit is 2; with it, the weights
        // 11 down to 2 add up to 347, which leaves 6 when divided by 11, and 11 - 6 = 5. Hence -25
        // is valid and -24 is not.
        filho<QLineEdit>(janela, "edtCPF_CNPJ")->setText("529.982.247-24");
        clicar(janela, "cxbtnOK");   // refused: the dialog stays
        filho<QLineEdit>(janela, "edtCPF_CNPJ")->setText("529.982.247-25");
        filho<QLineEdit>(janela, "edtDES_NOME")->setText("CLIENTE SP ALTERADO");
        clicar(janela, "cxbtnOK");
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(TCliente().ExibirCadastro(10));
    // Exactly one message: the first click was refused and the second went through without
    // complaint.
    ASSERT_EQ(dialogs->messages().size(), 1u);
    EXPECT_EQ(dialogs->messages()[0].texto, "CPF Inválido!");
    EXPECT_EQ(scalar("SELECT DES_NOME FROM PESSOA WHERE COD_PESSOA = 10").toString(), "CLIENTE SP ALTERADO");
    // The mask typed into the form is removed before saving.
    EXPECT_EQ(scalar("SELECT CPF_CNPJ FROM PESSOA WHERE COD_PESSOA = 10").toString(), "52998224725");

    // Four digits instead of eight. The click produces the message, and the handler then closes
    // the form as rejected, so ExibirCadastro reports that nothing was saved.
    dialogs->QueueWindow("frmProdutoServico", [](QObject* janela) {
        filho<QLineEdit>(janela, "edtDES_NCM")->setText("7318");
        clicar(janela, "cxbtnOK");
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(TProdutoServico().ExibirCadastro(100));
    EXPECT_EQ(dialogs->messages().back().texto, "O NCM deve ter 8 dígitos.");
    // No window is queued for this call: an unknown code has to fail before a form is shown.
    EXPECT_THROW(TCliente().ExibirCadastro(999), EVistroError);
}
