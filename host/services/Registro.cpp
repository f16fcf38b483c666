/*
 * Reads, edits and writes one table row through a form described by data. EditarRegistro loads the
 * row with LerRegistro, builds one editor and one reader function per field, and on OK collects
 * the values, lets the form validate them and saves with GravarRegistro. Table and column names go
 * into the SQL text and are therefore checked first, while values are bound as parameters.
 */
#include "host/services/Registro.h"
#include "host/connection/Conexao.h"
#include "host/data/DbSession.h"
#include "host/data/Exceptions.h"
#include "host/util/Dialogs.h"
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Must run before any SQL is built, because names cannot be bound as parameters and are pasted
// into the statement.
void verificarNomes(const QString& tabela, const QString& chave, const QStringList& colunas)
{
    if (!IdentificadorValido(tabela) || !IdentificadorValido(chave))
        throw EVistroError("Tabela ou chave inválida.");
    for (const QString& c : colunas)
        if (!IdentificadorValido(c))
            throw EVistroError(QString("Campo inválido: \"%1\".").arg(c));
}

} // namespace

QVariantMap LerRegistro(DbSession& aSessao, const QString& aTabela, const QString& aChave, const QStringList& aColunas,
                        int aCodigo)
{
    verificarNomes(aTabela, aChave, aColunas);
    QSqlQuery q = aSessao.Exec(QString("SELECT %1 FROM %2 WHERE %3 = :K").arg(aColunas.join(", "), aTabela, aChave),
                               {{"K", aCodigo}});
    if (!q.next())
        throw EVistroError(QString("Registro %1 não encontrado.").arg(aCodigo));
    QVariantMap v;
    // The values are taken by position, so the SELECT has to list the columns in the order of
    // aColunas.
    for (int i = 0; i < aColunas.size(); ++i)
        v[aColunas[i]] = q.value(i);
    return v;
}

void GravarRegistro(DbSession& aSessao, const QString& aTabela, const QString& aChave, int aCodigo,
                    const QVariantMap& aValores)
{
    verificarNomes(aTabela, aChave, aValores.keys());
    QStringList sets;
    QVariantMap valores{{"K", aCodigo}};
    int i = 0;
    // Numbered placeholders keep each value tied to its column: with NOME and VALOR the statement
    // gets "NOME = :V0, VALOR = :V1", and :K stays free for the key.
    for (auto it = aValores.begin(); it != aValores.end(); ++it, ++i) {
        sets << QString("%1 = :V%2").arg(it.key()).arg(i);
        valores[QString("V%1").arg(i)] = it.value();
    }
    // With no values there would be an UPDATE with an empty SET list, so nothing is sent.
    if (sets.isEmpty())
        return;
    TransactionGuard t(aSessao);
    aSessao.Exec(QString("UPDATE %1 SET %2 WHERE %3 = :K").arg(aTabela, sets.join(", "), aChave), valores);
    t.Commit();
}

bool EditarRegistro(DbSession& aSessao, const RFormularioRegistro& f, int aCodigo)
{
    QStringList colunas;
    for (const auto& c : f.campos)
        colunas << c.coluna;
    // Read before the dialog is built: a missing row raises here and no window appears.
    const QVariantMap atual = LerRegistro(aSessao, f.tabela, f.chave, colunas, aCodigo);

    QDialog dlg;
    dlg.setObjectName(f.nomeJanela);
    dlg.setWindowTitle(f.titulo);
    auto* form = new QFormLayout(&dlg);
    // Parallel to f.campos: reader i returns the value of field i, so each case below must add
    // exactly one. The readers hold plain pointers to editors owned by dlg and are valid only
    // while it lives.
    std::vector<std::function<QVariant()>> leitores;
    for (const auto& c : f.campos) {
        QWidget* editor = nullptr;
        switch (c.tipo) {
        case RCampoRegistro::Texto: {
            auto* e = new QLineEdit(atual.value(c.coluna).toString(), &dlg);
            if (c.tamanho > 0)
                e->setMaxLength(c.tamanho);
            leitores.push_back([e] { return QVariant(e->text().trimmed()); });
            editor = e;
            break;
        }
        case RCampoRegistro::Memo: {
            auto* e = new QPlainTextEdit(atual.value(c.coluna).toString(), &dlg);
            leitores.push_back([e] { return QVariant(e->toPlainText()); });
            editor = e;
            break;
        }
        case RCampoRegistro::Decimal: {
            auto* e = new QDoubleSpinBox(&dlg);
            e->setDecimals(4);
            // Decimals and range are set before the value, because a spin box fits the value to
            // its current limits. With Qt's defaults of two decimals and a maximum of 99.99,
            // 250.1234 would be cut to 99.99.
            e->setRange(0, 1e9);
            e->setValue(atual.value(c.coluna).toDouble());
            leitores.push_back([e] { return QVariant::fromValue(Currency(e->value())); });
            editor = e;
            break;
        }
        case RCampoRegistro::Inteiro: {
            auto* e = new QSpinBox(&dlg);
            e->setRange(0, 1000000);
            e->setValue(atual.value(c.coluna).toInt());
            leitores.push_back([e] { return QVariant(e->value()); });
            editor = e;
            break;
        }
        }
        editor->setObjectName("edt" + c.coluna);
        form->addRow(c.rotulo, editor);
    }
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    botoes->button(QDialogButtonBox::Ok)->setObjectName("cxbtnOK");
    botoes->button(QDialogButtonBox::Cancel)->setObjectName("cxbtnCancelar");
    form->addRow(botoes);
    bool salvo = false;
    QObject::connect(botoes, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(botoes, &QDialogButtonBox::accepted, &dlg, [&] {
        QVariantMap valores;
        for (size_t i = 0; i < f.campos.size(); ++i)
            valores[f.campos[i].coluna] = leitores[i]();
        try {
            // validar receives the map by reference, so whatever it changes is what gets saved.
            if (f.validar)
                f.validar(valores);
            GravarRegistro(aSessao, f.tabela, f.chave, aCodigo, valores);
            // Set only once the write has returned. An EVistroError from validation or saving
            // skips this and accept(), so the dialog stays open with the user's input.
            salvo = true;
            dlg.accept();
        } catch (const EVistroError& e) {
            Util::MensagemDlg(e.message(), Util::mtWarning, {Util::mbOK}, 0);
        }
    });
    Util::ExibirModal(dlg);
    return salvo;
}
