#pragma once
#include "nfe/events/Nfe.Inutiliza.Data.h"
#include "tests/common/TestDatabase.h"
#include "tests/sefaz/SefazFixture.h"
#include "host/util/ScriptedDialogs.h"

#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

// A fresh database with company 1 (the test certificate's CNPJ, São Paulo, homologation), the
// voiding module configured to reach the local SEFAZ, scripted dialogs and a private data
// folder for the module's voiding folder.
class InutTest : public sefaztest::SefazTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the database on the backend given (Banco() when not called first).
    void CriarBanco(testsupport::Backend aBackend);
    // The backend of the database SetUp builds.
    virtual testsupport::Backend Banco() const { return testsupport::defaultBackend(); }

    void exec(const QString& sql, const QVariantMap& valores = {});
    int contar(const QString& tabela, const QString& onde = "1 = 1");
    // An NF-e movement of company 1 (or another), in a series (a SERIE_NF row of that series).
    void nota(int numero, int status, int serie = 1, const QDateTime& emissao = {}, int empresa = 1, int indEmit = 0);
    // A recorded number: with a document group (archived) or without.
    void registrada(int numero, int serie, bool arquivada);
    // Voids a range at the simulator outside the module; with the module's folder the answer
    // files land where the module looks for them.
    RetornoInutilizacao inutilizarNoSimulador(int ini, int fim, int serie = 1, bool naPastaDoModulo = true);
    // The texts of the messages shown, in order.
    QStringList mensagens() const;
    // The document group's stored bytes.
    QByteArray documento(int grupo);

    static QDateTime hoje(int hora = 10) { return QDateTime(QDate::currentDate(), QTime(hora, 0)); }

    std::shared_ptr<Util::ScriptedDialogs> dialogs;
    std::unique_ptr<Util::ScopedDialogs> escopo;
    QTemporaryDir dados;
    QByteArray dadosAnterior;
    std::unique_ptr<testsupport::TestDatabase> db;
    std::unique_ptr<TdtmdlNfeInutiliza> inu;
    int proximoMovimento = 1;
};

using InutBancos = testsupport::NosBancos<InutTest>;
