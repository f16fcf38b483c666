#pragma once
#include "host/util/ScriptedDialogs.h"
#include "nfe/events/Nfe.CartaCorrecao.Data.h"
#include "tests/common/TestDatabase.h"
#include "tests/sefaz/SefazFixture.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

namespace ccetest {

// One authorised NF-e of the test company (movement 10) in a fresh database, the simulator
// knowing it, scripted dialogs, and a data folder of its own for the printed PDFs.
class CceTest : public sefaztest::SefazTest {
protected:
    static constexpr int cMovimento = 10;

    void SetUp() override;
    void TearDown() override;
    // The backend of the database SetUp builds.
    virtual testsupport::Backend Banco() const { return testsupport::defaultBackend(); }

    // A module for one operation, configured to reach the simulator, on the movement.
    std::unique_ptr<TdtmdlCartaCorrecao> Modulo(int aCodMovimento = cMovimento);
    // Saves a text as the entry dialog does (editing an empty set appends).
    static void Digitar(TdtmdlCartaCorrecao& m, const QString& aTexto);
    // Types and sends one letter with a fresh module.
    void Enviar(const QString& aTexto);

    struct Carta {
        int linhas = 0;
        int sequencia = -1;
        QString texto;
        int grupo = 0;
        QString enviado;
        bool operator==(const Carta&) const = default;
        friend void PrintTo(const Carta& c, std::ostream* os)
        {
            *os << "{linhas " << c.linhas << ", seq " << c.sequencia << ", \"" << c.texto.toStdString() << "\", grupo "
                << c.grupo << ", " << c.enviado.toStdString() << "}";
        }
    };
    Carta CartaGravada(int aCodMovimento = cMovimento);
    int Contar(const QString& aTabela);
    // The archived blob of a group, unpacked: the entry names and the XML of "Cce.xml".
    QStringList EntradasArquivo(int aGrupo, QByteArray* aXml = nullptr);
    QString ChaveNFe() const { return m_chave; }
    // Authorises another NF-e at the simulator (not in the database); its key.
    QString AutorizarOutra(qint64 nNF);
    // A letter sent straight through a component, bypassing the module.
    NFeProcEvento EnviarDireto(const QString& aChave, int aSequencia, const QString& aTexto);
    QString PastaSaida() const { return m_saida.path(); }

    std::unique_ptr<testsupport::TestDatabase> db;
    std::shared_ptr<Util::ScriptedDialogs> dialogos;
    QStringList abertos;   // PDFs the print road opened

private:
    QString m_chave;
    QTemporaryDir m_dados;
    QTemporaryDir m_saida;
    QByteArray m_dadosAnterior;
};

using CceBancos = testsupport::NosBancos<CceTest>;

} // namespace ccetest
