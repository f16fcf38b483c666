/*
 * Implements a text editor whose button or Return key opens a searchable list, and the SQL sources
 * that fill it. Each search stores its rows in m_linhas and the table shows them in the same
 * order, so table row n stands for m_linhas[n] when the user picks one. Escolher then updates the
 * text, hides the list and passes the row to the callbacks and the signal. A source must be set
 * before a search can find rows, and the session behind it must outlive it.
 */
#include "host/forms/Popup.h"
#include "host/data/DbSession.h"
#include "host/forms/Guard.h"
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

TListaPopup::TListaPopup(QWidget* parent) : QWidget(parent)
{
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    m_editor = new QLineEdit(this);
    m_editor->setObjectName("edtTexto");
    m_botao = new QToolButton(this);
    m_botao->setObjectName("btnLista");
    m_botao->setText("…");
    l->addWidget(m_editor, 1);
    l->addWidget(m_botao);
    // Focus given to the composite lands in the text, so a form can treat it as a single field.
    setFocusProxy(m_editor);
    connect(m_botao, &QToolButton::clicked, this, GuardedSlot([this] { Abrir(); }));
    connect(m_editor, &QLineEdit::returnPressed, this, GuardedSlot([this] { Abrir(); }));
    // Qt emits this on Return as well as on focus loss, so OnExit does not always mean that the
    // field was left.
    connect(m_editor, &QLineEdit::editingFinished, this, GuardedSlot([this] {
        if (OnExit)
            OnExit();
    }));
}

void TListaPopup::SetFonte(TFonteLista fonte) { m_fonte = std::move(fonte); }
// Changes the text only: no search runs and no choice callback fires.
void TListaPopup::SetTexto(const QString& texto) { m_editor->setText(texto); }
QString TListaPopup::Texto() const { return m_editor->text(); }

std::vector<QVariantList> TListaPopup::Pesquisar(const QString& filtro)
{
    // A trimmed copy that OnPesquise may rewrite. The callback runs before m_fonte is read, so a
    // source it swaps in already serves this search.
    QString f = filtro.trimmed();
    if (OnPesquise)
        OnPesquise(f);
    m_linhas = m_fonte.Buscar ? m_fonte.Buscar(f) : std::vector<QVariantList>{};
    return m_linhas;
}

void TListaPopup::Escolher(const QVariantList& valores)
{
    // The description sits at position 1; a row with just a code leaves the text as it was.
    if (valores.size() > 1)
        m_editor->setText(valores.at(1).toString());
    // The list does not exist yet when code calls Escolher before the first Abrir. It is hidden
    // ahead of the callbacks, so a window they open does not compete with an open pop-up.
    if (m_popup)
        m_popup->hide();
    if (OnEditValues)
        OnEditValues(valores);
    if (OnSetValues)
        OnSetValues(valores);
    emit valoresEscolhidos(valores);
}

void TListaPopup::preencher(const QString& filtro)
{
    // Refreshes m_linhas before the model is rebuilt from it, which keeps table rows and stored
    // rows in step.
    Pesquisar(filtro);
    m_modelo->clear();
    m_modelo->setHorizontalHeaderLabels(m_fonte.Titulos);
    for (const QVariantList& linha : m_linhas) {
        QList<QStandardItem*> itens;
        // Titles decide the columns: with 3 titles, a row of 2 values gets an empty third cell,
        // and values past the titles are not shown but still reach Escolher.
        for (int c = 0; c < m_fonte.Titulos.size(); ++c)
            itens << new QStandardItem(c < linha.size() ? linha.at(c).toString() : QString());
        m_modelo->appendRow(itens);
    }
    // Selects the first hit so that Return in the search box can take it without an arrow key.
    if (!m_linhas.empty())
        m_tabela->selectRow(0);
}

void TListaPopup::Abrir()
{
    // Built on the first opening and reused afterwards; later calls only refill and move it.
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setObjectName("frmListaPopup");
        m_popup->setFrameShape(QFrame::Box);
        auto* v = new QVBoxLayout(m_popup);
        m_busca = new QLineEdit(m_popup);
        m_busca->setObjectName("edtPesquisa");
        m_busca->setPlaceholderText("Pesquisar...");
        m_tabela = new QTableView(m_popup);
        m_modelo = new QStandardItemModel(m_popup);
        m_tabela->setModel(m_modelo);
        m_tabela->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_tabela->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_tabela->setSelectionMode(QAbstractItemView::SingleSelection);
        m_tabela->horizontalHeader()->setStretchLastSection(true);
        v->addWidget(m_busca);
        v->addWidget(m_tabela);
        m_popup->resize(qMax(width(), 600), 300);
        // textEdited ignores setText, so copying the editor's text into the search box below does
        // not run a second search.
        connect(m_busca, &QLineEdit::textEdited, this, GuardedSlot([this](const QString& t) { preencher(t); }));
        connect(m_tabela, &QTableView::activated, this, GuardedSlot([this](const QModelIndex& i) {
            if (i.isValid() && size_t(i.row()) < m_linhas.size())
                Escolher(m_linhas[size_t(i.row())]);
        }));
        m_busca->installEventFilter(this);
    }
    m_busca->setText(m_editor->text());
    preencher(m_editor->text());
    // The point (0, height()) is the editor's lower left corner, so the list opens right under it.
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_busca->setFocus();
}

bool TListaPopup::eventFilter(QObject* o, QEvent* e)
{
    if (o == m_busca && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The table gets the arrow keys while the cursor stays in the search box; returning true
        // keeps the line edit from handling them as well.
        if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) {
            QCoreApplication::sendEvent(m_tabela, e);
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // With no hits there is no valid row, so Return chooses nothing and the list stays
            // open.
            const QModelIndex i = m_tabela->currentIndex();
            Guarded([&] {
                if (i.isValid() && size_t(i.row()) < m_linhas.size())
                    Escolher(m_linhas[size_t(i.row())]);
            });
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// --- look-ups --------------------------------------------------------------------------

namespace {

// The select list must follow the order of the titles, because cells are matched by position.
struct Consulta {
    QStringList titulos;
    QString sql;  // :FILTRO the text with wildcards, :CODIGO the text as a code (or -1)
};

Consulta consultaPopup(TTipoPopup tipo)
{
    // For plPessoa this becomes " AND (P.COD_PESSOA = :CODIGO OR UPPER(P.DES_NOME) LIKE
    // UPPER(:FILTRO))". It starts with AND, so the query before it needs a WHERE; plEmpresa has no
    // condition of its own and supplies "1 = 1".
    static const QString porNome = " AND (%1 = :CODIGO OR UPPER(%2) LIKE UPPER(:FILTRO))";
    switch (tipo) {
    case plPessoa:
        return {{"Código", "Nome", "UF"},
                "SELECT P.COD_PESSOA, P.DES_NOME, C.UF FROM PESSOA P LEFT JOIN CIDADE C ON C.COD_CIDADE = P.COD_CIDADE "
                "WHERE COALESCE(P.ATIVO, 'S') = 'S'" + porNome.arg("P.COD_PESSOA", "P.DES_NOME") + " ORDER BY P.DES_NOME"};
    case plNaturezaEntrada:
    case plNaturezaSaida:
        return {{"Código", "Natureza", "CFOP", "CFOP fora do estado"},
                QStringLiteral("SELECT COD_NATUREZA, DES_NATUREZA, COD_CFOP, COD_CFOP_FORA_UF FROM NATUREZA_LANCAMENTO "
                               "WHERE COALESCE(ATIVO, 'S') = 'S' AND TIPO = %1").arg(tipo == plNaturezaEntrada ? 0 : 1)
                    + porNome.arg("COD_NATUREZA", "DES_NATUREZA") + " ORDER BY DES_NATUREZA"};
    case plFuncionario:
        return {{"Código", "Nome"},
                "SELECT COD_FUNCIONARIO, DES_NOME FROM FUNCIONARIO WHERE COALESCE(ATIVO, 'S') = 'S'"
                    + porNome.arg("COD_FUNCIONARIO", "DES_NOME") + " ORDER BY DES_NOME"};
    case plPlanoParcelamento:
        return {{"Código", "Plano", "Tipo"},
                "SELECT COD_PLANO_PARCELAMENTO, DES_PLANO_PARCELAMENTO, TIPO_PAGAMENTO FROM PLANO_PARCELAMENTO "
                "WHERE COALESCE(ATIVO, 'S') = 'S'" + porNome.arg("COD_PLANO_PARCELAMENTO", "DES_PLANO_PARCELAMENTO")
                    + " ORDER BY DES_PLANO_PARCELAMENTO"};
    // The id, CODIGO and bar code must match whole, the description in part. The company test sits
    // in the join rather than in the WHERE, so a product without a configuration row still
    // appears, with cost 0.
    case plProduto:
        return {{"Código", "Produto", "Unidade", "Unidade de compra", "Código interno", "Tipo", "Preço", "Embalagem",
                 "Código de barras", "Custo"},
                "SELECT P.COD_PRODUTO_SERVICO, P.DES_PRODUTO, P.UNIDADE, P.UNIDADE_COMPRA, P.CODIGO, P.TIPO_PRODUTO, "
                "P.VAL_VENDA, P.QTD_EMBALE_COMPRA, P.COD_BARRA, COALESCE(C.VAL_CM_COMPRA, 0) "
                "FROM PRODUTO_SERVICO P LEFT JOIN PRODUTO_SERVICO_CONFIG C "
                "ON C.COD_PRODUTO_SERVICO = P.COD_PRODUTO_SERVICO AND C.COD_EMPRESA = :EMPRESA "
                "WHERE COALESCE(P.ATIVO, 'S') = 'S' AND (P.COD_PRODUTO_SERVICO = :CODIGO OR P.CODIGO = :CODIGO "
                "OR P.COD_BARRA = :TEXTO OR UPPER(P.DES_PRODUTO) LIKE UPPER(:FILTRO)) ORDER BY P.DES_PRODUTO"};
    // Units have no numeric code, so the typed text is compared with UNIDADE itself; a null
    // description falls back to it.
    case plUnidade:
        return {{"Unidade", "Descrição"},
                "SELECT UNIDADE, DES_UNIDADE FROM UNIDADE WHERE UPPER(UNIDADE) = UPPER(:TEXTO) "
                "OR UPPER(COALESCE(DES_UNIDADE, UNIDADE)) LIKE UPPER(:FILTRO) ORDER BY UNIDADE"};
    case plFormaPagamento:
        return {{"Código", "Forma de pagamento", "Tipo"},
                "SELECT COD_FORMA_PAGAMENTO, DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO FROM FORMA_PAGAMENTO "
                "WHERE COALESCE(ATIVO, 'S') = 'S'" + porNome.arg("COD_FORMA_PAGAMENTO", "DES_FORMA_PAGAMENTO")
                    + " ORDER BY DES_FORMA_PAGAMENTO"};
    case plTabelaPreco:
        return {{"Código", "Tabela de preço"},
                "SELECT COD_TABELA_PRECO, DES_TABELA_PRECO FROM TABELA_PRECO WHERE COALESCE(ATIVO, 'S') = 'S'"
                    + porNome.arg("COD_TABELA_PRECO", "DES_TABELA_PRECO") + " ORDER BY DES_TABELA_PRECO"};
    case plEmpresa:
        return {{"Código", "Empresa", "UF"},
                "SELECT E.COD_EMPRESA, COALESCE(E.DES_FANTASIA, E.DES_RAZAO), C.UF FROM EMPRESA E "
                "LEFT JOIN CIDADE C ON C.COD_CIDADE = E.COD_CIDADE WHERE 1 = 1"
                    + porNome.arg("E.COD_EMPRESA", "COALESCE(E.DES_FANTASIA, E.DES_RAZAO)") + " ORDER BY E.COD_EMPRESA"};
    }
    return {};
}

} // namespace

TFonteLista FontePopup(TTipoPopup tipo, DbSession& db, int codEmpresa)
{
    const Consulta c = consultaPopup(tipo);
    return FonteConsulta(c.titulos, c.sql, db, codEmpresa);
}

TFonteLista FonteConsulta(const QStringList& titulos, const QString& sql, DbSession& db, int codEmpresa)
{
    TFonteLista f;
    f.Titulos = titulos;
    DbSession* sessao = &db;
    // Captures the session as a pointer but the SQL and company by value, so the source may be
    // copied freely while the session lives.
    f.Buscar = [sessao, sql, codEmpresa](const QString& filtro) {
        bool numero = false;
        const qint64 codigo = filtro.toLongLong(&numero);
        // Typing "12" binds "%12%", 12 and "12"; "abc" binds "%abc%", -1 and "abc". An empty text
        // gives "%%", which matches any description that is not null.
        QVariantMap valores{{"FILTRO", "%" + filtro + "%"}, {"CODIGO", numero ? codigo : -1}, {"TEXTO", filtro}};
        if (sql.contains(":EMPRESA"))
            valores["EMPRESA"] = codEmpresa;
        QSqlQuery q = sessao->Exec(sql, valores);
        std::vector<QVariantList> linhas;
        const int n = q.record().count();
        while (q.next()) {
            QVariantList l;
            for (int i = 0; i < n; ++i)
                l << q.value(i);
            linhas.push_back(l);
        }
        return linhas;
    };
    return f;
}
