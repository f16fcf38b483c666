/*
 * Creates, edits, copies, deletes, exports and imports print layouts for two tables with one set
 * of code. Each subclass passes a description of its table (key, XML root, form and column list),
 * from which TLayoutBase builds its SQL, edit form and XML. Creation, copy and import add rows
 * through inserir, which takes a code and stamps the current company, inside a transaction opened
 * by its caller. An exported file can be read back because both directions use the same root and
 * column names.
 */
#include "host/services/Layout.h"
#include "host/config/Configuracao.h"
#include "host/services/Registro.h"
#include "host/services/Servicos.Comum.h"
#include "host/util/Dialogs.h"
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using namespace Servicos;

namespace {

// The column's prefix decides its type, both in the edit form and on import, so a new decimal
// column needs a name that fits these rules.
bool numerica(const QString& coluna)
{
    return coluna.startsWith("PAPEL_") || coluna.startsWith("ESPACO_") || coluna.startsWith("ITENS_");
}

bool inteira(const QString& coluna)
{
    return coluna.startsWith("NUM_") || coluna.startsWith("TIPO_") || coluna == "EJECT_MODE";
}

// Columns absent from valores are left out of the statement, so the database decides their value.
// With DES_NOME and LAYOUT given, the values part reads ":K, :E, :V0, :V1". Table and column names
// come from the table description; the values are bound.
int inserir(TdtmdlConexao& cx, const RTabelaLayout& t, const QVariantMap& valores)
{
    DbSession& s = cx.adcnctnConexao();
    const int codigo = cx.GerarCodigo(t.chave, t.tabela);
    QStringList colunas{t.chave, "COD_EMPRESA"}, marcas{":K", ":E"};
    QVariantMap v{{"K", codigo}, {"E", TConfiguracao::GetInstance().CodEmpresa}};
    int i = 0;
    for (const QString& c : t.colunas) {
        if (!valores.contains(c))
            continue;
        colunas << c;
        marcas << QString(":V%1").arg(i);
        // i advances here, after the marker above has used it, so that marker and bound name carry
        // the same number.
        v[QString("V%1").arg(i++)] = valores.value(c);
    }
    s.Exec(QString("INSERT INTO %1 (%2) VALUES (%3)").arg(t.tabela, colunas.join(", "), marcas.join(", ")), v);
    return codigo;
}

} // namespace

int TLayoutBase::Criar(int aTipoImpressora)
{
    TdtmdlConexao& cx = Conexao(m_conexao);
    TransactionGuard t(cx.adcnctnConexao());
    QVariantMap v{{"DES_NOME", "Novo layout"}, {"LAYOUT", QString()}};
    // Carnê layouts have no such column, so aTipoImpressora has no effect on them.
    if (m_t.colunas.contains("TIPO_IMPRESSORA"))
        v["TIPO_IMPRESSORA"] = aTipoImpressora;
    const int codigo = inserir(cx, m_t, v);
    t.Commit();
    return codigo;
}

// The row is committed before the form opens, because Exibir edits an existing row by its code;
// when Exibir returns false, the row is deleted again and 0 returned.
int TLayoutBase::CriarEExibir(int aTipoImpressora)
{
    const int codigo = Criar(aTipoImpressora);
    if (Exibir(codigo))
        return codigo;
    Conexao(m_conexao).adcnctnConexao().Exec(QString("DELETE FROM %1 WHERE %2 = :K").arg(m_t.tabela, m_t.chave),
                                             {{"K", codigo}});
    return 0;
}

bool TLayoutBase::Exibir(int aCodigo)
{
    RFormularioRegistro f;
    f.nomeJanela = m_t.janela;
    f.titulo = m_t.titulo;
    f.tabela = m_t.tabela;
    f.chave = m_t.chave;
    for (const QString& c : m_t.colunas) {
        RCampoRegistro campo{c, c == "DES_NOME" ? "Nome" : c};
        campo.tipo = c == "LAYOUT" ? RCampoRegistro::Memo
                   : numerica(c)   ? RCampoRegistro::Decimal
                   : inteira(c)    ? RCampoRegistro::Inteiro
                                   : RCampoRegistro::Texto;
        if (c == "DES_NOME")
            campo.tamanho = 60;
        f.campos.push_back(campo);
    }
    f.validar = [](QVariantMap& v) {
        if (v.value("DES_NOME").toString().trimmed().isEmpty())
            throw EVistroError("Informe o nome do layout.");
    };
    return EditarRegistro(Conexao(m_conexao).adcnctnConexao(), f, aCodigo);
}

int TLayoutBase::DuplicarLayout(int aCodigo)
{
    TdtmdlConexao& cx = Conexao(m_conexao);
    TransactionGuard t(cx.adcnctnConexao());
    QVariantMap v = LerRegistro(cx.adcnctnConexao(), m_t.tabela, m_t.chave, m_t.colunas, aCodigo);
    // The suffix has 8 characters: names up to 52 keep it whole, longer ones lose the end of it to
    // stay within 60.
    v["DES_NOME"] = (v.value("DES_NOME").toString() + " (cópia)").left(60);
    const int codigo = inserir(cx, m_t, v);
    t.Commit();
    return codigo;
}

bool TLayoutBase::Excluir(int aCodigo)
{
    if (Util::MensagemDlg("Deseja excluir o layout selecionado?", Util::mtConfirmation, {Util::mbYes, Util::mbNo}, 0,
                          Util::mbNo) != Util::mrYes)
        return false;
    Conexao(m_conexao).adcnctnConexao().Exec(QString("DELETE FROM %1 WHERE %2 = :K").arg(m_t.tabela, m_t.chave),
                                             {{"K", aCodigo}});
    return true;
}

void TLayoutBase::ExportarPara(int aCodigo, const QString& aArquivo)
{
    const QVariantMap v = LerRegistro(Conexao(m_conexao).adcnctnConexao(), m_t.tabela, m_t.chave, m_t.colunas, aCodigo);
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed export
    // leaves an earlier file as it was.
    QSaveFile f(aArquivo);
    if (!f.open(QIODevice::WriteOnly))
        throw EVistroError(QString("Não foi possível gravar o arquivo \"%1\".").arg(aArquivo));
    QXmlStreamWriter w(&f);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(m_t.raiz);
    // NULL columns are omitted, so a later import leaves them out of its INSERT as well.
    for (const QString& c : m_t.colunas)
        if (!v.value(c).isNull())
            w.writeTextElement(c, v.value(c).toString());
    w.writeEndElement();
    w.writeEndDocument();
    if (!f.commit())
        throw EVistroError(QString("Não foi possível gravar o arquivo \"%1\".").arg(aArquivo));
}

QString TLayoutBase::ExportarLayout(int aCodigo)
{
    Util::TArquivoDialogo d;
    d.titulo = "Exportar layout";
    d.filtro = "Arquivo de layout|*.xml";
    d.extensaoPadrao = "xml";
    const QString arquivo = Util::SalvarArquivo(d);
    if (arquivo.isEmpty())
        return {};
    ExportarPara(aCodigo, arquivo);
    return arquivo;
}

// The row is inserted after the whole file has been read, so a file that breaks off halfway writes
// nothing.
int TLayoutBase::ImportarLayout(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EVistroError(QString("Não foi possível ler o arquivo \"%1\".").arg(aArquivo));
    QXmlStreamReader r(&f);
    QVariantMap v;
    bool raiz = false;
    while (!r.atEnd()) {
        r.readNext();
        // A DTD can declare entities that expand to huge text; a layout needs none.
        if (r.tokenType() == QXmlStreamReader::DTD)
            throw EVistroError("O arquivo de layout não pode conter declarações DTD.");
        if (!r.isStartElement())
            continue;
        // The first element must be this type's root: a LayoutCarne file is refused when imported
        // as a label.
        if (!raiz) {
            if (r.name() != m_t.raiz)
                throw EVistroError(QString("O arquivo \"%1\" não é um layout deste tipo.").arg(aArquivo));
            raiz = true;
            continue;
        }
        // Copied before readElementText moves the reader on. Unknown elements are read and
        // ignored; one with child elements sets an error, which ends the loop and is raised below.
        const QString coluna = r.name().toString();
        const QString texto = r.readElementText();
        if (m_t.colunas.contains(coluna))
            v[coluna] = numerica(coluna) ? QVariant::fromValue(Currency::fromString(texto)) : QVariant(texto);
    }
    if (r.hasError() || !raiz)
        throw EVistroError(QString("O arquivo \"%1\" não é um layout válido.").arg(aArquivo));
    TdtmdlConexao& cx = Conexao(m_conexao);
    TransactionGuard t(cx.adcnctnConexao());
    const int codigo = inserir(cx, m_t, v);
    t.Commit();
    return codigo;
}

// The column list rules the base class: a column missing here is not shown, copied, exported or
// imported.
TLayoutEtiqueta::TLayoutEtiqueta(TdtmdlConexao* aConexao)
    : TLayoutBase({"LAYOUT_ETIQUETA", "COD_LAYOUT_ETIQUETA", "LayoutEtiqueta", "frmLayoutEtiqueta", "Modelo de Etiqueta",
                   {"DES_NOME", "PAPEL_LARGURA", "PAPEL_COMPRIMENTO", "NUM_ETIQUETAS", "ESPACO_ENTRE_ETIQUETAS",
                    "TIPO_IMPRESSORA", "LAYOUT"}},
                  aConexao)
{
}

// A code of 0 or less means a new layout, and aTipoImpressora matters only then.
bool TLayoutEtiqueta::ExibirNovoCadastro(int aCodigo, int aTipoImpressora)
{
    return aCodigo > 0 ? ExibirCadastro(aCodigo) : CriarEExibir(aTipoImpressora) > 0;
}

int TLayoutEtiqueta::CriarNovaEtiqueta()
{
    return CriarEExibir(0);
}

TLayoutCarne::TLayoutCarne(TdtmdlConexao* aConexao)
    : TLayoutBase({"LAYOUT_RELATORIO", "COD_LAYOUT_RELATORIO", "LayoutCarne", "frmLayoutCarne", "Modelo de Carnê",
                   {"DES_NOME", "PAPEL_LARGURA", "PAPEL_COMPRIMENTO", "ITENS_COMPRIMENTO", "EJECT_MODE", "LAYOUT"}},
                  aConexao)
{
}

int TLayoutCarne::CriarNovoCarne()
{
    return CriarEExibir(0);
}
