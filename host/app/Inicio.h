#pragma once
#include "host/connection/Conexao.h"
#include <QString>
#include <QStringList>

// Where this station's database is: a setting of the station (file "Vistro.ini" in the
// application-data folder, group [Banco]: Tipo=SQLite|PostgreSQL, Arquivo=<file>,
// Opcoes=host=...;dbname=...), overridden by the command line. The default is the SQLite file
// "Vistro.db" in the application-data folder, created with the demo data on first start.
// PostgreSQL passwords are not kept here: libpq reads them from the user's ~/.pgpass.
struct TOpcoesInicio {
    QString ArquivoSQLite;      // --database=<file>
    QString OpcoesPostgreSQL;   // --postgres="host=...;dbname=..."
    QString Usuario;            // --usuario=<login>, suggested in the login dialog
    bool SenhaEntrada = false;  // --senha-stdin: the password is the first line of stdin
    QString Captura;            // --screenshot=<png>: saves the main window and quits
    QStringList Abrir;          // --abrir=<action>: runs a module's menu entry after start
    bool ListarModulos = false; // --listar-modulos: prints the modules and their entries, then quits
};

// The parsed command line (raises EVistroError on a bad option).
TOpcoesInicio LerOpcoesInicio(const QStringList& argumentos);

// The connection options for the station.
TConexaoOpcoes OpcoesConexao(const TOpcoesInicio& aInicio);

// The session's company: the station's setting CodEmpresa in [Sessao], else the first company.
// Publishes it and the logged-in employee into TConfiguracao; returns the company's name.
QString PublicarSessao(DbSession& db, int aCodFuncionario, const QString& aNomeFuncionario);
