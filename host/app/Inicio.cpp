/*
 * Turns the command line and the station's ini file into what the host needs to start: the
 * options, the database connection and the session's company. LerOpcoesInicio runs first and its
 * result feeds OpcoesConexao, where a database named on the command line wins over the ini file.
 * PublicarSessao comes last, since it needs an open database and a logged-in employee.
 */
#include "host/app/Inicio.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "host/util/Folders.h"
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>

static QString arquivoEstacao() { return Util::RetornaArquivoEstacao(); }

TOpcoesInicio LerOpcoesInicio(const QStringList& argumentos)
{
    QCommandLineParser p;
    p.setApplicationDescription("Vistro: NF-e, configurações e comissões.");
    p.addHelpOption();
    p.addOption({"database", "Banco SQLite a usar (criado com os dados de demonstração).", "arquivo"});
    p.addOption({"postgres", "Banco PostgreSQL: \"host=...;port=...;user=...;dbname=...\".", "opcoes"});
    p.addOption({"usuario", "Usuário sugerido no login.", "login"});
    p.addOption({"senha-stdin", "Lê a senha da primeira linha da entrada padrão."});
    p.addOption({"screenshot", "Salva a janela principal em PNG e encerra.", "arquivo"});
    p.addOption({"listar-modulos", "Mostra os módulos carregados e suas entradas de menu e encerra."});
    p.addOption({"abrir", "Executa uma entrada de menu de um módulo (objectName).", "acao"});
    // parse() only reports a bad option, where process() would end the program itself. That lets
    // the caller show the error, but it also means help has to be handled here; showHelp ends the
    // process.
    if (!p.parse(argumentos))
        throw EVistroError(p.errorText());
    if (p.isSet("help"))
        p.showHelp(0);
    TOpcoesInicio o;
    o.ArquivoSQLite = p.value("database");
    o.OpcoesPostgreSQL = p.value("postgres");
    o.Usuario = p.value("usuario");
    o.SenhaEntrada = p.isSet("senha-stdin");
    o.Captura = p.value("screenshot");
    // values() keeps each --abrir given, in command-line order, so several entries can be opened
    // in one start.
    o.Abrir = p.values("abrir");
    o.ListarModulos = p.isSet("listar-modulos");
    if (!o.ArquivoSQLite.isEmpty() && !o.OpcoesPostgreSQL.isEmpty())
        throw EVistroError("Informe --database ou --postgres, não os dois.");
    return o;
}

TConexaoOpcoes OpcoesConexao(const TOpcoesInicio& aInicio)
{
    TConexaoOpcoes o;
    if (!aInicio.OpcoesPostgreSQL.isEmpty()) {
        o = TConexaoOpcoes::PostgreSQL(aInicio.OpcoesPostgreSQL);
    } else if (!aInicio.ArquivoSQLite.isEmpty()) {
        // A relative path is resolved against the current directory: --database=x.db started in
        // /tmp gives /tmp/x.db.
        o = TConexaoOpcoes::SQLite(QFileInfo(aInicio.ArquivoSQLite).absoluteFilePath());
    } else {
        // The ini file is read only when the command line names no database. Without Banco/Tipo
        // the type is SQLite, and upper or lower case does not matter.
        QSettings estacao(arquivoEstacao(), QSettings::IniFormat);
        const QString tipo = estacao.value("Banco/Tipo", "SQLite").toString();
        if (tipo.compare("PostgreSQL", Qt::CaseInsensitive) == 0) {
            const QString opcoes = estacao.value("Banco/Opcoes").toString();
            if (opcoes.isEmpty())
                throw EVistroError("Vistro.ini: informe Banco/Opcoes para o PostgreSQL.");
            o = TConexaoOpcoes::PostgreSQL(opcoes);
        } else if (tipo.compare("SQLite", Qt::CaseInsensitive) == 0) {
            QString arquivo = estacao.value("Banco/Arquivo").toString();
            if (arquivo.isEmpty())
                arquivo = Util::RetornaPastaDadosAplicativos() + "Vistro.db";
            o = TConexaoOpcoes::SQLite(arquivo);
        } else {
            throw EVistroError(QStringLiteral("Vistro.ini: tipo de banco desconhecido \"%1\".").arg(tipo));
        }
    }
    // Set after the branches, so both flags apply to either kind of database, wherever its options
    // came from.
    o.CriarEsquema = true;
    o.DadosDemonstracao = true;  // only an empty database gets them
    return o;
}

QString PublicarSessao(DbSession& db, int aCodFuncionario, const QString& aNomeFuncionario)
{
    QSettings estacao(arquivoEstacao(), QSettings::IniFormat);
    // An absent or non-numeric setting gives 0, and anything not above 0 means that no company is
    // configured.
    const int configurada = estacao.value("Sessao/CodEmpresa", 0).toInt();
    // The LEFT JOIN keeps a company without a city, whose UF then comes out empty. Without a
    // setting the lowest code wins: of companies 3 and 7, company 3 is taken.
    QSqlQuery q = configurada > 0
        ? db.Exec("SELECT E.COD_EMPRESA, E.DES_RAZAO, E.DES_FANTASIA, C.UF FROM EMPRESA E LEFT JOIN CIDADE C ON C.COD_CIDADE = E.COD_CIDADE WHERE E.COD_EMPRESA = :COD",
                  {{"COD", configurada}})
        : db.Exec("SELECT E.COD_EMPRESA, E.DES_RAZAO, E.DES_FANTASIA, C.UF FROM EMPRESA E LEFT JOIN CIDADE C ON C.COD_CIDADE = E.COD_CIDADE ORDER BY E.COD_EMPRESA");
    // A configured company that does not exist is an error and does not fall back to the first
    // one. Raising here leaves TConfiguracao untouched.
    if (!q.next())
        throw EVistroError(configurada > 0
            ? QStringLiteral("A empresa %1 configurada nesta estação não existe.").arg(configurada)
            : QStringLiteral("Nenhuma empresa cadastrada no banco de dados."));
    TConfiguracao& cfg = TConfiguracao::GetInstance();
    // Works on a copy of the company part, so fields not set below keep their present values when
    // SetEmpresa puts the copy back.
    REmpresa e = static_cast<REmpresa&>(cfg);
    e.CodEmpresa = q.value(0).toInt();
    e.RazaoSocial = q.value(1).toString();
    e.NomeFantasia = q.value(2).toString();
    e.UFEmpresa = q.value(3).toString();
    cfg.SetEmpresa(e);
    cfg.CodFuncionarioLogado = aCodFuncionario;
    cfg.NomeFuncionarioLogado = aNomeFuncionario;
    return e.NomeFantasia.isEmpty() ? e.RazaoSocial : e.NomeFantasia;
}
