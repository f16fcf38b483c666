#pragma once
#include <QDateTime>
#include <QString>

class TdtmdlConexao;

// The station's backup plan (BACKUP_PLANO, one row).
struct RPlanoBackup {
    bool Ativo = false;
    QString Pasta;
    QString Horario = "22:00";
    int DiasSemana = 127;     // bit 0 Monday … bit 6 Sunday
    int Copias = 7;
    QDateTime Ultimo;
};

// The backup plan dialog and the copy of the SQLite database.
class TBackup {
public:
    static TBackup& GetInstance();
    explicit TBackup(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    // The plan dialog ("frmBackup"): the schedule is stored on OK; "Fazer backup agora" copies
    // the database at once.
    void ExibirConfiguracao();

    RPlanoBackup LerPlano();
    void GravarPlano(const RPlanoBackup& aPlano);

    // Copies the open SQLite database into the folder with the online backup API (a
    // consistent copy while others keep working), keeps the newest aCopias copies, records
    // the time and returns the copy's path. PostgreSQL is backed up on its server: refused.
    QString FazerBackup(const QString& aPasta, int aCopias);

private:
    TdtmdlConexao* m_conexao;
};
