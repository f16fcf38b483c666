#pragma once
// A shop's day on the demo database the controller's operations share for the whole program
// (scripted dialogs, a data folder whose station file points the NF-e component at the local
// SEFAZ, the DANFE viewer recorded), driven through the editor as a user types.
#include "tests/nfe-operacoes/OperacoesFixture.h"
#include <vector>

class QAbstractSpinBox;
class TfrmNfeCadastro;

// Texts readable in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class DiaDaLoja : public nfe_operacoes {
protected:
    void SetUp() override;
    void TearDown() override;

    int StatusMovimento(int aCod);
    // Errors and warnings shown since the records were last cleared.
    std::vector<QString> Erros() const;
    // The editor the controller shows for the movement (-1: none yet).
    TfrmNfeCadastro* Editor(int aCod);
    // The open editor.
    TfrmNfeCadastro* EditorAberto();
    // The text of a PDF, as pdftotext lays it out (empty when it is no PDF).
    static QString TextoPdf(const QString& aArquivo);
    static void Digitar(QAbstractSpinBox* aEditor, const QString& aTexto);

    // A new NF-e typed in the editor for a demo customer (found by name) with demo products
    // (found by name) and their quantities; its code (0 when the typing failed).
    struct RItem { QString busca; QString quantidade; };
    int NovaNfePeloEditor(const QString& aCliente = "MARIA",
                          const std::vector<RItem>& aItens = {{"CAMISETA ALGODÃO BRANCA", "2"}, {"CAFÉ TORRADO", "3"}});
    // The same validated in the editor; 0 when it did not end signed.
    int NovaNfeAssinada(const QString& aCliente = "MARIA",
                        const std::vector<RItem>& aItens = {{"CAMISETA ALGODÃO BRANCA", "2"}, {"CAFÉ TORRADO", "3"}});
    // The same transmitted too; 0 when it did not end authorised.
    int NovaNfeAutorizada(const QString& aCliente = "MARIA",
                          const std::vector<RItem>& aItens = {{"CAMISETA ALGODÃO BRANCA", "2"}, {"CAFÉ TORRADO", "3"}});
    // The XML archived for the movement's NF-e (unpacked from its 7z), with the raw archive.
    QByteArray XmlArquivado(int aCod, QByteArray* aArquivo = nullptr);
    // The only file of an archived group (a cancellation, a letter, a voiding), unpacked.
    QByteArray Documento(const QVariant& aGrupo);
};
