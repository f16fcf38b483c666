#pragma once
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

class DbSession;

// A small editing dialog over one row of a table: one editor per listed column, saved with
// one UPDATE in a transaction. The host's layout, customer and product editors are made of it.
struct RCampoRegistro {
    enum Tipo { Texto, Decimal, Inteiro, Memo };
    QString coluna;
    QString rotulo;
    Tipo tipo = Texto;
    int tamanho = 0;          // text: maximum length (0: none)
};

struct RFormularioRegistro {
    QString nomeJanela;       // objectName, "frmCliente"
    QString titulo;
    QString tabela;
    QString chave;
    std::vector<RCampoRegistro> campos;
    // Checks the values before saving; raises EVistroError with the message for the user.
    std::function<void(QVariantMap&)> validar;
};

// Shows the row's dialog; True when the user confirmed and the row was saved. A failed
// validation shows its message and keeps the dialog open. Raises when the row does not exist.
bool EditarRegistro(DbSession& aSessao, const RFormularioRegistro& aFormulario, int aCodigo);

// The listed columns of the row (column name → value). Raises when the row does not exist.
QVariantMap LerRegistro(DbSession& aSessao, const QString& aTabela, const QString& aChave,
                        const QStringList& aColunas, int aCodigo);
// Writes the values of the row in one UPDATE (names checked as plain identifiers).
void GravarRegistro(DbSession& aSessao, const QString& aTabela, const QString& aChave, int aCodigo,
                    const QVariantMap& aValores);
