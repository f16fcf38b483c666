#pragma once
// The controller's last operations on one demo database for the whole program (the controller
// and its engine live for the process), scripted dialogs, a data folder of its own whose station
// file points the NF-e component at the local SEFAZ, and the DANFE viewer recorded.
#include "host/util/ScriptedDialogs.h"
#include "nfe/screens/Nfe.Controlador.h"
#include "tests/common/TestDatabase.h"
#include "tests/sefaz/SefazFixture.h"
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TdtmdlNFe;

class nfe_operacoes : public sefaztest::SefazTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An authorised NF-e of the test company as movement aCod (status aStatus), its XML archived
    // the way the module archives it; authorised at the simulator too when aNaSefaz. Its key.
    QString NfeArquivada(int aCod, qint64 nNF, int aStatus = 3, bool aNaSefaz = false);
    // The XML of Nota(nNF) archived for a movement that already has its NFE row; its key.
    QString ArquivarNota(int aCod, qint64 nNF, bool aNaSefaz = false);
    bool HouveMensagem(const QString& aTexto) const;
    QStringList Janelas() const;
    QVariant Valor(const QString& aSql, const QVariantMap& aParametros = {});

public:
    // Shared by every suite of the program (set up once before the first).
    static testsupport::TestDatabase* db;
    static std::shared_ptr<Util::ScriptedDialogs> dialogos;
    static QTemporaryDir* dados;
    static QStringList abertos; // PDFs the print roads opened

protected:
    TNfe& c = *TNfe::getInstance();
    TdtmdlNFe& motor() { return *c.DataModulo(); }

private:
    QString arquivarXml(int aCod, const QByteArray& aXml, const QString& aChave);
};
