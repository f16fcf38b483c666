#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TdtmdlConexao;
struct NFe;

// The host's NF-e document writer: DANFE prints, XML export, e-mail attachments, fiscal
// titles and the import of an NF-e XML file as a new movement.
class TDNfe {
public:
    explicit TDNfe(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    int TipoTributacao = 0;   // the company's regime: 0 Simples Nacional, else normal
    int CodMovimento = 0;     // the movement InserirNfePorXml created

    // Marks the titles of the authorised NF-e fiscal. Raises when the NF-e is not authorised.
    void AtualizarFiscalTitulosNFe(int aCodMovimento);

    // Writes the DANFE PDF of each listed movement ("12,15") into "NF-e/PDF/" and opens it
    // (aVisualizar) or sends it to the printer. Returns the PDFs written. Raises for a
    // movement without its authorised XML in the archive.
    QStringList ImprimirDANFE(const QString& aCodMovimentos, bool aVisualizar);
    QStringList ImprimirNfe(const QString& aCodMovimentos, bool aVisualizar) { return ImprimirDANFE(aCodMovimentos, aVisualizar); }
    // The DANFE marked cancelled, opened.
    QString ImprimirCancelamentoNFe(const QString& aCodMovimento);

    // Copies the archived XML files (NF-e, cancellation, correction letters) of the listed
    // movements into a folder the user picks; nothing when cancelled. aInformar: says so when
    // done. Returns the files written.
    QStringList ExportarNfe(const QString& aCodMovimentos, bool aInformar);

    // Writes the NF-e's XML and DANFE into the private work folder and appends their paths.
    void RetornarAnexos(int aCodMovimento, QStringList& aAnexos);

    // Stores the NF-e of the XML file as a new movement of the current company (supplier by
    // CNPJ/CPF, products by code or barcode, created with their fiscal configuration when
    // missing), all in one transaction; sets CodMovimento and returns it. A file that is not
    // an NF-e is refused with a clear message. aEntrada: kept for the callers (True).
    int InserirNfePorXml(const QString& aArquivo, bool aEntrada);

    // How files reach the desktop: replaced in tests.
    static std::function<void(const QString&)>& Visualizador();
    static std::function<void(const QString&)>& Impressora();

    // The NF-e read from the movement's archive (NFE.COD_GPR_DOCUMENTO).
    NFe LerNFeArquivada(int aCodMovimento, QString* aCaminhoXml = nullptr);

private:
    QString gerarDanfe(int aCodMovimento, bool aCancelada);
    TdtmdlConexao* m_conexao;
};

// The movement codes of a comma-separated text ("12, 15"); a code that is not an integer is
// refused.
std::vector<int> ListaCodigos(const QString& aCodigos);
