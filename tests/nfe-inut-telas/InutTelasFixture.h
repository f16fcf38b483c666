#pragma once
#include "nfe/events/Nfe.Inutiliza.Data.h"
#include "nfe/screens/Nfe.Controlador.h"
#include "tests/nfe-inut/InutFixture.h"

#include <QPushButton>
#include <QStandardItemModel>

class TfrmInutilizacaoConsulta;

// Texts readable in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The voiding fixture (company 1 at the local SEFAZ, scripted dialogs) with the controller's
// own voiding engine on the test's database, a supervisor "sup" / "segredo", and the list
// screen opened through the controller.
class InutTelasTest : public InutTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The controller's voiding engine (created on first use, reaching the simulator).
    TdtmdlNfeInutiliza& motor();
    // The list screen, shown and searched once on its start-up period.
    TfrmInutilizacaoConsulta& consulta();
    // The next modal window of that name is driven by fn, which returns the modal result.
    template <class Janela>
    void janela(const QString& nome, std::function<int(Janela&)> fn)
    {
        dialogs->QueueWindow(nome, [fn](QObject* j) {
            auto* w = qobject_cast<Janela*>(j);
            if (!w)
                throw std::logic_error("janela de outro tipo");
            w->show();
            const int r = fn(*w);
            w->hide();
            return r;
        });
    }
    // Clicks OK and answers with the result the dialog closed with (0 while it stays open).
    template <class Dialogo>
    static int ok(Dialogo& d)
    {
        d.setResult(0);
        d.cxbtnOK->click();
        return d.result();
    }
    void loginSupervisor(const QString& senha);
    // Messages shown and their kinds, in order.
    std::vector<std::pair<QString, Util::TMsgDlgType>> avisos() const;
    // The rows the list's grid shows: NUMERO of each.
    QList<int> numerosListados();

    TNfe& c = *TNfe::getInstance();
};
