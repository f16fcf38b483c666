/*
 * Moves a station's printer settings between a one-row dataset and a text file, with one table of
 * fields driving declaration, defaults, reading and writing. DeclararCampos has to run first,
 * since it adds the fields and hooks the defaults for new rows. Ler and CorrigirXml both reduce
 * their input to name/value pairs for preencher, which builds the row; Salvar turns the current
 * row back into lines. A refused value or packet raises before anything is written.
 */
#include "settings/Ajustes.Local.h"
#include "host/data/Exceptions.h"
#include "host/util/Arquivos.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Folders.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace AjusteLocal {
namespace {

struct RCampoLocal {
    const char* nome;
    TFieldType tipo;
    int tamanho;
    QVariant padrao;
};

// The station row, in the order of the file's lines.
const std::vector<RCampoLocal>& campos()
{
    // An entry added here is declared, defaulted, read and saved with no other change. Entries
    // with a null default are passed over by NovoRegistro.
    static const std::vector<RCampoLocal> lista = {
        {"IMP_TERM_PORTA", ftString, 5, QString("COM1")},
        {"IMP_TERM_MARCA", ftInteger, 0, 0},
        {"IMP_TERM_VELOCIDADE", ftInteger, 0, 9600},
        {"IMP_TERM_QTDE_COLUNAS", ftInteger, 0, 48},
        {"IMP_ETI_PORTA", ftString, 5, QString("COM1")},
        {"IMP_ETI_MODELO", ftInteger, 0, 1},
        {"IMP_ETI_DPI", ftInteger, 0, 0},
        {"IMP_ETI_IMPRESSORA", ftString, 100, QVariant()},
        {"IMP_ETI_NOME_IMPRESSORA", ftString, 100, QVariant()},
    };
    return lista;
}

// Older files came from an 8-bit code page; ours are UTF-8.
QString decodificar(const QByteArray& aBytes)
{
    // Stateless makes a sequence cut off at the end an error instead of a state kept for the next
    // call. The result has to be stored as a QString before hasError is asked, because the decoder
    // only runs on that conversion. One invalid sequence sends the whole file to Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString texto = utf8(aBytes);
    if (!utf8.hasError())
        return texto;
    return QString::fromLatin1(aBytes);
}

// Assigns one value read from a file; an empty integer keeps the row's default.
void atribuir(TField& aCampo, const QString& aValor)
{
    if (aCampo.DataType() == ftInteger && aValor.trimmed().isEmpty())
        return;
    try {
        aCampo.SetValue(aCampo.DataType() == ftInteger ? QVariant(aValor.trimmed()) : QVariant(aValor));
    } catch (const EVistroError& e) {
        throw EVistroError(QString("Configuração local, campo %1: %2").arg(aCampo.FieldName(), e.message()));
    }
}

// A new row filled from name/value pairs (first occurrence of a name wins), then posted.
void preencher(TClientDataSet& aDataSet, const QList<QPair<QString, QString>>& aPares)
{
    IniciarDataSet(aDataSet);
    aDataSet.Append();
    try {
        // Going through the known fields, not the pairs, is what ignores unknown names; the break
        // makes the first match count.
        for (const RCampoLocal& c : campos()) {
            const QString nome = QString::fromLatin1(c.nome);
            for (const auto& par : aPares) {
                if (par.first.compare(nome, Qt::CaseInsensitive) == 0) {
                    atribuir(*aDataSet.FieldByName(nome), par.second);
                    break;
                }
            }
        }
        aDataSet.Post();
    } catch (...) {
        // Drops the half-filled row; the rethrow keeps Ler and CorrigirXml from reaching Salvar,
        // so the file stays as it was.
        aDataSet.Cancel();
        throw;
    }
}

// The single ROW element of a data packet, read with no DTD and no entities.
QList<QPair<QString, QString>> lerPacote(const QString& aXml)
{
    QXmlStreamReader xml(Util::LerArquivo(aXml));
    QList<QPair<QString, QString>> pares;
    bool achou = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            throw EVistroError(QString("O arquivo \"%1\" não é um pacote de dados válido.").arg(aXml));
        if (token == QXmlStreamReader::StartElement && !achou
            && xml.name().compare(QLatin1String("ROW"), Qt::CaseInsensitive) == 0) {
            for (const QXmlStreamAttribute& a : xml.attributes())
                pares.append({a.name().toString(), a.value().toString()});
            // Only the first ROW counts, but reading goes on to the end so that malformed XML
            // further down still raises before CorrigirXml deletes the packet.
            achou = true;
        }
    }
    if (xml.hasError())
        throw EVistroError(QString("Não foi possível ler o arquivo \"%1\": %2").arg(aXml, xml.errorString()));
    return pares;
}

} // namespace

QString GetDiretorioVistro()
{
    return QString("%1Vistro/%2/").arg(Util::RetornaPastaDadosAplicativos(), Util::RetornaNomeAplicativo());
}

QString GetAjusteLocal() { return GetDiretorioVistro() + "AjusteLocal.txt"; }

QString GetAjusteLocalXml() { return GetDiretorioVistro() + "AjusteLocal.xml"; }

void DeclararCampos(TClientDataSet& aDataSet)
{
    for (const RCampoLocal& c : campos()) {
        TFieldDef d;
        d.Name = QString::fromLatin1(c.nome);
        d.DataType = c.tipo;
        d.Size = c.tamanho;
        d.Kind = fkInternalCalc;
        aDataSet.AddField(d);
    }
    aDataSet.OnNewRecord = [](TDataSet& ds) { NovoRegistro(ds); };
}

void NovoRegistro(TDataSet& aDataSet)
{
    for (const RCampoLocal& c : campos())
        if (!c.padrao.isNull())
            aDataSet.FieldByName(QString::fromLatin1(c.nome))->SetValue(c.padrao);
}

void Ler(TClientDataSet& aDataSet, const QString& aArquivo)
{
    if (!QFileInfo::exists(aArquivo)) {
        preencher(aDataSet, {});
        Salvar(aDataSet, aArquivo);
        return;
    }
    QList<QPair<QString, QString>> pares;
    for (QString linha : decodificar(Util::LerArquivo(aArquivo)).split('\n')) {
        if (linha.endsWith('\r'))
            linha.chop(1);
        // Splits at the first '=', so a value may contain others: in IMP_ETI_PORTA=COM1 it is at
        // 13, and the value starts at 14. A line with no '=' or nothing before it is skipped.
        const qsizetype igual = linha.indexOf('=');
        if (igual > 0)
            pares.append({linha.left(igual).trimmed(), linha.mid(igual + 1)});
    }
    preencher(aDataSet, pares);
}

void Salvar(TDataSet& aDataSet, const QString& aArquivo)
{
    QString texto;
    for (const RCampoLocal& c : campos()) {
        const QString nome = QString::fromLatin1(c.nome);
        texto += nome + '=' + aDataSet.FieldByName(nome)->AsString() + "\r\n";
    }
    const QString pasta = QFileInfo(aArquivo).absolutePath();
    if (!QDir().mkpath(pasta))
        throw EVistroError(QString("Não foi possível criar a pasta \"%1\".").arg(pasta));
    Util::GravarArquivo(aArquivo, texto.toUtf8());
}

bool CorrigirXml(TClientDataSet& aDataSet, const QString& aXml, const QString& aArquivo)
{
    if (!QFileInfo::exists(aXml))
        return false;
    // The text file is written before the XML is removed, so a failure on the way leaves the
    // packet for another try. If only the removal fails, the next call converts the same packet
    // again.
    preencher(aDataSet, lerPacote(aXml));
    Salvar(aDataSet, aArquivo);
    if (!QFile::remove(aXml))
        throw EVistroError(QString("Não foi possível excluir o arquivo \"%1\".").arg(aXml));
    return true;
}

} // namespace AjusteLocal
