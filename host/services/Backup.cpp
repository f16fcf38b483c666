/*
 * Keeps the backup plan in a single database row and copies the open SQLite database to a folder.
 * The dialog reads the plan, lets the user edit it and writes it back on OK; its button runs a
 * copy at once with the values on screen. A copy is written under a temporary name, renamed when
 * complete, and only then are old copies removed and the time recorded in the plan row.
 */
#include "host/services/Backup.h"
#include "host/services/Servicos.Comum.h"
#include "host/util/Dialogs.h"
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDriver>
#include <QTimeEdit>
#include <sqlite3.h>

using namespace Servicos;

TBackup& TBackup::GetInstance()
{
    static TBackup instancia;
    return instancia;
}

RPlanoBackup TBackup::LerPlano()
{
    QSqlQuery q = Conexao(m_conexao).adcnctnConexao().Exec(
        "SELECT ATIVO, PASTA_DESTINO, HORARIO, DIAS_SEMANA, QTD_COPIAS, DATA_ULTIMO FROM BACKUP_PLANO "
        "WHERE COD_BACKUP_PLANO = 1");
    // Without a stored row the defaults of RPlanoBackup are returned: inactive, 22:00, 7 copies.
    RPlanoBackup p;
    if (q.next()) {
        p.Ativo = q.value(0).toString() == "S";
        p.Pasta = q.value(1).toString();
        p.Horario = q.value(2).toString();
        p.DiasSemana = q.value(3).toInt();
        p.Copias = q.value(4).toInt();
        p.Ultimo = q.value(5).toDateTime();
    }
    return p;
}

void TBackup::GravarPlano(const RPlanoBackup& aPlano)
{
    // A plan that is switched off may be saved without a folder, but its time and number of copies
    // must still be valid.
    if (aPlano.Ativo && aPlano.Pasta.trimmed().isEmpty())
        throw EVistroError("Informe a pasta de destino do backup.");
    if (!QTime::fromString(aPlano.Horario, "HH:mm").isValid())
        throw EVistroError(QString("Horário de backup inválido: \"%1\".").arg(aPlano.Horario));
    if (aPlano.Copias < 1)
        throw EVistroError("A quantidade de cópias deve ser maior que zero.");
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    TransactionGuard t(s);
    // The mask keeps the seven day bits and drops the rest: 255 is stored as 127.
    const QVariantMap v{{"A", aPlano.Ativo ? "S" : "N"}, {"P", aPlano.Pasta.trimmed()}, {"H", aPlano.Horario},
                        {"D", aPlano.DiasSemana & 127}, {"Q", aPlano.Copias}};
    // Inserts row 1 or updates it in place. DATA_ULTIMO is left out on purpose of the statement,
    // so saving the plan does not erase the time of the last backup.
    s.Exec("INSERT INTO BACKUP_PLANO (COD_BACKUP_PLANO, ATIVO, PASTA_DESTINO, HORARIO, DIAS_SEMANA, QTD_COPIAS) "
           "VALUES (1, :A, :P, :H, :D, :Q) ON CONFLICT (COD_BACKUP_PLANO) DO UPDATE SET ATIVO = EXCLUDED.ATIVO, "
           "PASTA_DESTINO = EXCLUDED.PASTA_DESTINO, HORARIO = EXCLUDED.HORARIO, DIAS_SEMANA = EXCLUDED.DIAS_SEMANA, "
           "QTD_COPIAS = EXCLUDED.QTD_COPIAS", v);
    t.Commit();
}

QString TBackup::FazerBackup(const QString& aPasta, int aCopias)
{
    TdtmdlConexao& cx = Conexao(m_conexao);
    if (cx.Dialeto() != DbDialect::SQLite)
        throw EVistroError("O backup do banco PostgreSQL é feito no servidor do banco de dados.");
    // mkpath creates the missing parent folders and also succeeds when the folder already exists.
    if (aPasta.trimmed().isEmpty() || !QDir().mkpath(aPasta))
        throw EVistroError(QString("Não foi possível usar a pasta de backup \"%1\".").arg(aPasta));
    QSqlDatabase& db = cx.adcnctnConexao().db();
    QVariant h = db.driver()->handle();
    // The driver hands its native handle over in a QVariant. The cast below is valid only for this
    // exact type, so the type name is checked first.
    if (qstrcmp(h.typeName(), "sqlite3*") != 0)
        throw EVistroError("Conexão SQLite indisponível para o backup.");
    sqlite3* origem = *static_cast<sqlite3* const*>(h.data());
    const QDir pasta(aPasta);
    // Year first and fixed widths make the order of names the order of time, which the removal of
    // old copies below relies on.
    const QString nome = "vistro-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss-zzz") + ".db";
    // The extra ".tmp" also keeps an unfinished copy out of the "vistro-*.db" filter, so it never
    // counts as a copy.
    const QString destinoTmp = pasta.filePath(nome + ".tmp");
    sqlite3* destino = nullptr;
    int rc = sqlite3_open(QFile::encodeName(destinoTmp).constData(), &destino);
    if (rc == SQLITE_OK) {
        sqlite3_backup* b = sqlite3_backup_init(destino, "main", origem, "main");
        if (b) {
            do {
                // Copies up to 256 pages per step. SQLITE_OK means more pages remain and
                // SQLITE_DONE ends the loop; a busy or locked database is tried again after 50 ms,
                // and any other code stops the copy.
                rc = sqlite3_backup_step(b, 256);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    sqlite3_sleep(50);
            } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
            sqlite3_backup_finish(b);
        }
        // Read after the finish call, because the backup API leaves its errors on the destination
        // connection. This also covers an init that returned null, and turns SQLITE_DONE into
        // SQLITE_OK after a good copy.
        rc = sqlite3_errcode(destino);
    }
    // The message belongs to the connection, so it is copied before the close.
    const QString erro = destino ? QString::fromUtf8(sqlite3_errmsg(destino)) : QString();
    // Needed after a failed open too, since SQLite usually returns a handle even then; closing
    // null does nothing. It comes before the rename because Windows does not rename a file that is
    // still open.
    sqlite3_close(destino);
    // The copy appears under its final name only when complete.
    if (rc != SQLITE_OK || !QFile::rename(destinoTmp, pasta.filePath(nome))) {
        QFile::remove(destinoTmp);
        throw EVistroError("Erro ao fazer o backup: " + erro);
    }
    // Newest first, with the copy just made already in the list.
    const QStringList copias = pasta.entryList({"vistro-*.db"}, QDir::Files, QDir::Name | QDir::Reversed);
    // Starts at the first copy too many: with 7 to keep and 9 files, positions 7 and 8 are
    // removed. A count below 1 is taken as 1, so the first file in the list stays.
    for (int i = qMax(1, aCopias); i < copias.size(); ++i)
        QFile::remove(pasta.filePath(copias[i]));
    // Runs after the copy, so the copied database still holds the previous time. Without a plan
    // row the update changes nothing.
    cx.adcnctnConexao().Exec("UPDATE BACKUP_PLANO SET DATA_ULTIMO = :D, DES_ULTIMO = :N WHERE COD_BACKUP_PLANO = 1",
                             {{"D", QDateTime::currentDateTime()}, {"N", nome}});
    return pasta.filePath(nome);
}

void TBackup::ExibirConfiguracao()
{
    RPlanoBackup plano = LerPlano();
    QDialog dlg;
    dlg.setObjectName("frmBackup");
    dlg.setWindowTitle("Plano de Backup");
    auto* form = new QFormLayout(&dlg);
    auto* ativo = new QCheckBox("Backup automático", &dlg);
    ativo->setObjectName("chkAtivo");
    ativo->setChecked(plano.Ativo);
    auto* pasta = new QLineEdit(plano.Pasta, &dlg);
    pasta->setObjectName("edtPasta");
    auto* horario = new QTimeEdit(QTime::fromString(plano.Horario, "HH:mm"), &dlg);
    horario->setObjectName("edtHorario");
    horario->setDisplayFormat("HH:mm");
    auto* copias = new QSpinBox(&dlg);
    copias->setObjectName("edtCopias");
    copias->setRange(1, 365);
    copias->setValue(plano.Copias);
    auto* agora = new QPushButton("Fazer backup agora", &dlg);
    agora->setObjectName("btnBackupAgora");
    form->addRow(ativo);
    form->addRow("Pasta de destino", pasta);
    form->addRow("Horário", horario);
    form->addRow("Cópias mantidas", copias);
    form->addRow(agora);
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    form->addRow(botoes);
    QObject::connect(botoes, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(botoes, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Capturing by reference works because the dialog runs modally inside this method, so the
    // locals outlive the clicks.
    QObject::connect(agora, &QPushButton::clicked, &dlg, [&] {
        // Uses the folder and count on screen, saved or not. Errors are shown here, so they do not
        // escape into Qt's event loop and the dialog stays open.
        try {
            const QString copia = FazerBackup(pasta->text(), copias->value());
            Util::MensagemDlg(QString("Backup concluído: %1").arg(copia), Util::mtInformation, {Util::mbOK}, 0);
        } catch (const EVistroError& e) {
            Util::MensagemDlg(e.message(), Util::mtError, {Util::mbOK}, 0);
        }
    });
    if (Util::ExibirModal(dlg) != QDialog::Accepted)
        return;
    // The fields are written over the plan read at the start, so DiasSemana, which the form does
    // not show, keeps its stored value.
    plano.Ativo = ativo->isChecked();
    plano.Pasta = pasta->text();
    plano.Horario = horario->time().toString("HH:mm");
    plano.Copias = copias->value();
    // The dialog is already closed here, so an invalid plan raises to the caller and the typed
    // values are lost to the form.
    GravarPlano(plano);
}
