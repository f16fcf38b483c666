// Draws keys on its own connection and prints them, one a line: keygen <connection> <key> <count> [table]
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 4)
        return 2;
    try {
        // "sqlite:<file>" or "pg:<options>", as the test database writes them.
        TConexaoOpcoes o = a[1].startsWith("sqlite:") ? TConexaoOpcoes::SQLite(a[1].mid(7))
                                                      : TConexaoOpcoes::PostgreSQL(a[1].mid(3));
        o.CriarEsquema = false;
        TdtmdlConexao conexao(o);
        const int n = a[3].toInt();
        for (int i = 0; i < n; ++i) {
            const int v = a.size() > 4 ? conexao.GerarCodigo(a[2], a[4]) : conexao.GerarCodigo(a[2]);
            std::printf("%d\n", v);
        }
        std::fflush(stdout);
    } catch (const EVistroError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
