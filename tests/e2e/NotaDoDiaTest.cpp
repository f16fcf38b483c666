// One NF-e's life as the shop lives it: typed in the editor, validated, authorised, printed,
// exported, corrected and cancelled with the sale reversed.
#include "fiscal/XmlSigner.h"
#include "host/config/Configuracao.h"
#include "host/data/Currency.h"
#include "host/forms/Popup.h"
#include "host/util/Dbutil.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/events/Nfe.CartaCorrecao.Cadastro.h"
#include "nfe/events/Nfe.CartaCorrecao.Consulta.h"
#include "nfe/screens/Nfe.Cadastro.h"
#include "tests/e2e/E2eFixture.h"
#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

namespace {

// One text serves for the typing, the archived XML and the print, and its accents must survive all
// three.
const QString cCorrecao = "Corrigido o endereço de entrega para a Rua das Flores, 25.";

bool Pdf(const QString& aArquivo)
{
    // A file that is missing or cannot be opened counts as no PDF; otherwise the first five bytes
    // decide.
    QFile f(aArquivo);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
}

} // namespace

// The stages run in one test because each needs what the last one left: the code from typing, the
// key from authorisation, and the stock balances that the cancellation must restore.
TEST_F(DiaDaLoja, NotaDigitadaAutorizadaCorrigidaECancelada)
{
    const int cod = NovaNfePeloEditor();
    ASSERT_GT(cod, 1);
    // The message after the macro is evaluated only when the check fails, so front() is never
    // called on an empty list.
    ASSERT_TRUE(Erros().empty()) << Erros().front().toStdString();
    TfrmNfeCadastro* t = EditorAberto();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Valor("SELECT COD_PESSOA FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", cod}}).toInt(), 1);
    // One row for each of the two products in the default item list.
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM MOVIMENTO_ITEM WHERE COD_MOVIMENTO = :M", {{"M", cod}}).toInt(), 2);
    // 2 × 39,90 + 3 × 18,75
    EXPECT_EQ(Currency::fromString(Valor("SELECT VAL_MOVIMENTO FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", cod}})
                                       .toString()),
              Currency::fromString("136.05"));

    // Validated: signed, nothing sent.
    t->actnValidar->trigger();
    ASSERT_TRUE(Erros().empty()) << Erros().front().toStdString();
    EXPECT_EQ(StatusMovimento(cod), snfeAssinada);
    EXPECT_EQ(sim->requisicoes(SefazServico::Autorizacao), 0);

    // Transmitted: authorised, archived as a 7z, signed and valid, locked; the stock follows.
    TConfiguracao::GetInstance().ProcessarEstoqueNFe = true;
    // Reads the balance at stock location 1, the one compared before the sale, after it and after
    // the cancellation.
    const auto saldo = [this](int aProduto) {
        return Valor("SELECT SALDO FROM PRODUTO_ESTOQUE WHERE COD_PRODUTO_SERVICO = :P AND COD_LOCAL_ESTOQUE = 1",
                     {{"P", aProduto}}).toDouble();
    };
    // Products 1 and 3 are the shirt and the coffee. The balances are taken just before
    // transmitting: from 50 shirts, the sale of 2 must leave 48 and the cancellation bring back
    // 50.
    const double camisetas = saldo(1), cafe = saldo(3);
    t->actnTransmitir->trigger();
    ASSERT_TRUE(Erros().empty()) << Erros().front().toStdString();
    EXPECT_EQ(StatusMovimento(cod), snfeAutorizada);
    const QString chave = Valor("SELECT CHV_NFE FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", cod}}).toString();
    // An NF-e access key has 44 digits.
    ASSERT_EQ(chave.size(), 44);
    // The SEFAZ side is asked as well, so an authorisation recorded only in the shop's database
    // would not pass.
    EXPECT_EQ(sim->situacao(chave).cStat, 100);
    EXPECT_DOUBLE_EQ(saldo(1), camisetas - 2);
    EXPECT_DOUBLE_EQ(saldo(3), cafe - 3);
    QByteArray arquivo;
    const QByteArray xml = XmlArquivado(cod, &arquivo);
    // XmlArquivado returns the XML already unpacked, so the format is checked on the raw bytes it
    // hands out through the second argument.
    EXPECT_TRUE(arquivo.startsWith(QByteArray("7z\xBC\xAF\x27\x1C", 6)));
    EXPECT_EQ(sefaztest::ErroSchema(xml, "procNFe_v3.10.xsd"), "");
    QString erroAssinatura;
    // Checks the signature over infNFe; on failure the reason is in erroAssinatura.
    EXPECT_TRUE(VerifyXmlSignature(xml, "infNFe", &erroAssinatura)) << erroAssinatura.toStdString();
    EXPECT_TRUE(xml.contains("<dest><CPF>12345678909</CPF>")) << xml.toStdString();
    EXPECT_EQ(xml.count("<det nItem="), 2);
    EXPECT_FALSE(QDir(dados->filePath("Vistro/NF-e/PDF")).entryList({"*.pdf"}, QDir::Files).isEmpty());
    for (TClientDataSet* ds : motor().ClientDataSets())
        if (ds->Tag() == 1)
            EXPECT_TRUE(ds->ReadOnly()) << ds->Name().toStdString();
    // Opened again from the database, since the lock must hold for a note loaded later and not
    // only for the one just sent.
    t = Editor(cod);
    ASSERT_NE(t, nullptr);
    // Read-only or disabled will do: what matters is that the value cannot be typed over.
    EXPECT_TRUE(t->cxdbcrncydtFrete->isReadOnly() || !t->cxdbcrncydtFrete->isEnabled());
    EXPECT_TRUE(t->cxdbcrncydtQuantidade->isReadOnly() || !t->cxdbcrncydtQuantidade->isEnabled());
    EXPECT_FALSE(t->actnTransmitir->isEnabled());

    // Printed, and exported to a folder.
    abertos.clear();
    t->actnImprimirDanfe->trigger();
    ASSERT_EQ(abertos.size(), 1);
    EXPECT_TRUE(Pdf(abertos.front()));
    // The -layout text is full of padding; simplified() turns each run of spaces and line breaks
    // into one space, so names of several words can be found.
    const QString danfe = TextoPdf(abertos.front()).simplified();
    for (const QString& parte : {QString("CAMISETA ALGODÃO BRANCA M"), QString("CAFÉ TORRADO E MOÍDO 500G"),
                                 QString("136,05"), sim->situacao(chave).nProt})
        EXPECT_TRUE(danfe.contains(parte)) << parte.toStdString() << "\n" << danfe.toStdString();
    QTemporaryDir destino;
    dialogos->QueueFileName(destino.path());
    t->actnExportarNfe->trigger();
    EXPECT_TRUE(HouveMensagem("Os arquivos foram exportados com sucesso."));
    const QStringList exportados = QDir(destino.path()).entryList({"*.xml"}, QDir::Files);
    ASSERT_EQ(exportados.size(), 1);
    EXPECT_EQ(exportados.front(), chave + "-nfe.xml");
    QFile exportado(QDir(destino.path()).filePath(exportados.front()));
    ASSERT_TRUE(exportado.open(QIODevice::ReadOnly));
    // The export must match the archive byte for byte, or its signature might no longer hold.
    EXPECT_EQ(exportado.readAll(), xml);

    // A correction letter, sequence 1, sent and printed.
    dialogos->clearRecords();
    abertos.clear();
    // The list window opens the letter window from its OK button, so the inner script is queued
    // inside the outer one, before that click.
    dialogos->QueueWindow("frmCartaCorrecaoConsulta", [](QObject* janela) {
        auto* lista = static_cast<TfrmCartaCorrecaoConsulta*>(janela);
        lista->show();
        dialogos->QueueWindow("frmCartaCorrecaoCadastro", [](QObject* j) {
            auto* d = static_cast<TfrmCartaCorrecaoCadastro*>(j);
            d->show();
            d->cxdbmDescricao->setPlainText(cCorrecao);
            d->cxbtnOK->click();
            return d->result();
        });
        lista->cxbtnOK->click();
        // Only closes the list; the letter was already sent during the click above.
        return int(Util::mrCancel);
    });
    c.ExibirCartaCorrecao(cod);
    ASSERT_TRUE(Erros().empty()) << Erros().front().toStdString();
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM CARTA_CORRECAO_NFE WHERE COD_MOVIMENTO = :M AND ENVIADO = 'S'", {{"M", cod}})
                  .toInt(),
              1);
    EXPECT_EQ(Valor("SELECT MAX(COD_CORRECAO) FROM CARTA_CORRECAO_NFE WHERE COD_MOVIMENTO = :M", {{"M", cod}}).toInt(), 1);
    // The sequence is checked twice: as the highest code in the table and as the number in the
    // message SEFAZ received.
    EXPECT_TRUE(sim->ultimaMensagem(SefazServico::RecepcaoEvento).contains("<nSeqEvento>1</nSeqEvento>"));
    const QByteArray carta = Documento(
        Valor("SELECT COD_GPR_DOCUMENTO FROM CARTA_CORRECAO_NFE WHERE COD_MOVIMENTO = :M", {{"M", cod}}));
    EXPECT_EQ(sefaztest::ErroSchema(carta, "procCCeNFe_v1.00.xsd"), "");
    EXPECT_TRUE(carta.contains(cCorrecao.toUtf8()));
    // Emptied again so that the count below covers only the print asked for here.
    abertos.clear();
    c.ImprimirCartaCorrecao(cod);
    ASSERT_EQ(abertos.size(), 1);
    EXPECT_TRUE(TextoPdf(abertos.front()).simplified().contains(cCorrecao));

    // Cancelled with the sale reversed.
    dialogos->clearRecords();
    t = Editor(cod);
    ASSERT_NE(t, nullptr);
    // Two answers for the cancel action: the reason, then Yes to the question checked below. The
    // NF-e layout asks for a reason of at least 15 characters; this one has 26.
    dialogos->QueueText(true, "Cliente desistiu da compra");
    dialogos->QueueMessageResult(Util::mrYes);
    t->actnCancelarNfe->trigger();
    ASSERT_TRUE(Erros().empty()) << Erros().front().toStdString();
    EXPECT_EQ(StatusMovimento(cod), snfeCancelada);
    // 101 is SEFAZ's status for a cancelled NF-e, where it was 100 after the authorisation.
    EXPECT_EQ(sim->situacao(chave).cStat, 101);
    EXPECT_TRUE(HouveMensagem("Deseja realmente fazer o cancelamento da NF-e?"));
    EXPECT_DOUBLE_EQ(saldo(1), camisetas);
    EXPECT_DOUBLE_EQ(saldo(3), cafe);
    // The cancellation is archived in a group of its own, kept in COD_CANCELAMENTO, apart from the
    // authorised note's group.
    const QByteArray cancelamento = Documento(Valor("SELECT COD_CANCELAMENTO FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", cod}}));
    EXPECT_EQ(sefaztest::ErroSchema(cancelamento, "procEventoCancNFe_v1.00.xsd"), "");
    EXPECT_TRUE(cancelamento.contains(chave.toUtf8()));
    for (TClientDataSet* ds : motor().ClientDataSets())
        if (ds->Tag() == 1)
            EXPECT_TRUE(ds->ReadOnly()) << ds->Name().toStdString();
    // Its print now is the cancellation's.
    abertos.clear();
    // The same print action is used as before; the note's state decides what comes out. Matching
    // "CANCELAD" without regard to case accepts either ending of the word.
    Editor(cod)->actnImprimirDanfe->trigger();
    ASSERT_EQ(abertos.size(), 1);
    EXPECT_TRUE(TextoPdf(abertos.front()).contains("CANCELAD", Qt::CaseInsensitive));
}

// A sale to the customer in another state, at its other address, goes out as an interstate
// operation addressed there.
TEST_F(DiaDaLoja, NotaParaOutroEstadoAutorizadaComoInterestadual)
{
    // The customer's other address, chosen in the editor before validating.
    int cod = NovaNfePeloEditor("CARIOCA");
    ASSERT_GT(cod, 0);
    TfrmNfeCadastro* t = EditorAberto();
    const auto enderecos = t->cxdbplstEndereco->Pesquisar("");
    // Column 0 holds the address code. The search is by code 1 and not by position, so the order
    // of the list does not matter.
    auto entrega = std::find_if(enderecos.begin(), enderecos.end(),
                                [](const QVariantList& e) { return e.value(0).toInt() == 1; });
    ASSERT_NE(entrega, enderecos.end());
    t->cxdbplstEndereco->Escolher(*entrega);
    // Saved before validating, so that the XML is built and signed with the address just chosen.
    t->actnSalvar->trigger();
    t->actnValidar->trigger();
    t->actnTransmitir->trigger();
    ASSERT_TRUE(Erros().empty()) << Erros().front().toStdString();
    ASSERT_EQ(StatusMovimento(cod), snfeAutorizada);
    const QByteArray xml = XmlArquivado(cod);
    EXPECT_EQ(sefaztest::ErroSchema(xml, "procNFe_v3.10.xsd"), "");
    // idDest 2 marks an interstate operation; the address and state must be those of the chosen
    // address, not the customer's first one.
    for (const char* parte : {"<idDest>2</idDest>", "<dest><CNPJ>44555666000181</CNPJ>", "<UF>RJ</UF>",
                              "<indIEDest>1</indIEDest><IE>86123452</IE>",
                              "<enderDest><xLgr>AVENIDA RIO BRANCO</xLgr><nro>100</nro>"})
        EXPECT_TRUE(xml.contains(parte)) << parte;
    // CFOP codes that begin with 6 are for sales to another state; each of the two default items
    // must carry one.
    EXPECT_EQ(xml.count("<CFOP>6102</CFOP>"), 2) << xml.toStdString();
}

// Goods with ICMS-ST and with IPI: the document's total is the goods plus both taxes.
TEST_F(DiaDaLoja, NotaComSubstituicaoEIpiFechaOTotal)
{
    const int cod = NovaNfeAutorizada("MARIA", {{"CARREGADOR", "2"}, {"FONE DE OUVIDO", "1"}});
    // The typing can fail without any recorded error, for instance when a product is not found, so
    // the list is tested before front() is used.
    ASSERT_GT(cod, 0) << (Erros().empty() ? std::string() : Erros().front().toStdString());
    const QByteArray xml = XmlArquivado(cod);
    EXPECT_EQ(sefaztest::ErroSchema(xml, "procNFe_v3.10.xsd"), "");
    // Starts at ICMSTot because fields such as vProd also appear in every item. In
    // "<vIPI>3.50</vIPI>" it skips the six characters of the opening tag and reads up to the next
    // "<", giving 3.50.
    const auto total = [&xml](const char* campo) {
        const QByteArray tot = xml.mid(xml.indexOf("<ICMSTot>"));
        const QByteArray abre = QByteArray("<") + campo + ">";
        const int i = tot.indexOf(abre) + abre.size();
        return Currency::fromString(QString::fromLatin1(tot.mid(i, tot.indexOf('<', i) - i)));
    };
    // 2 × 59,90 + 35,00; IPI 10 % of 35,00
    EXPECT_EQ(total("vProd"), Currency::fromString("154.80"));
    // Only its presence is checked here; the exact amount enters through the sum below.
    EXPECT_GT(total("vST"), Currency());
    EXPECT_EQ(total("vIPI"), Currency::fromString("3.50"));
    // No freight or discount was typed, so the total has just these three parts: 154.80, the ST
    // and 3.50.
    EXPECT_EQ(total("vNF"), total("vProd") + total("vST") + total("vIPI")) << xml.toStdString();
    // The movement must store the same total as the XML, taxes included, and not just the value of
    // the goods.
    EXPECT_EQ(Currency::fromString(Valor("SELECT VAL_MOVIMENTO FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", cod}})
                                       .toString()),
              total("vNF"));
}
