/*
 * Turns the command line into simulator options, runs one simulator and sleeps until a stop
 * signal, so the process lives exactly as long as its parent wants. Serving happens on the
 * simulator's own thread while the main thread only waits. The exit status is 2 for a missing
 * option, 1 for an exception and 0 after a signal.
 */
#include "tools/sefaz-simulator/SefazSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <iostream>

// Serves until SIGINT or SIGTERM. The first line on stdout is "PORTA=<port>", for the
// process that started it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("sefaz-simulator");
    QCommandLineParser p;
    p.setApplicationDescription("SEFAZ local para testes (serviços da NF-e 3.10 por HTTPS com certificado de cliente).");
    p.addHelpOption();
    const QCommandLineOption cert("cert", "Certificado do servidor (PEM).", "arquivo");
    const QCommandLineOption chave("chave", "Chave do servidor (PEM, sem senha).", "arquivo");
    const QCommandLineOption ca("ca", "AC dos certificados de cliente aceitos (PEM).", "arquivo");
    const QCommandLineOption schemas("schemas", "Pasta dos schemas da NF-e.", "pasta");
    const QCommandLineOption porta("porta", "Porta (0: uma livre).", "numero", "0");
    const QCommandLineOption ambiente("ambiente", "Ambiente atendido (1 produção, 2 homologação).", "tpAmb", "2");
    p.addOptions({cert, chave, ca, schemas, porta, ambiente});
    p.process(app);
    // Only presence is tested here, and the first absent option in this order ends the run.
    for (const QCommandLineOption& o : {cert, chave, ca, schemas})
        if (!p.isSet(o)) {
            std::cerr << "sefaz-simulator: --" << o.names().first().toStdString() << " é obrigatório\n";
            return 2;
        }

    SefazSimulatorOptions opcoes;
    opcoes.certificadoServidor = p.value(cert);
    opcoes.chaveServidor = p.value(chave);
    opcoes.caClientes = p.value(ca);
    opcoes.pastaSchemas = p.value(schemas);
    // toInt gives 0 for text that is not a number, so "--porta abc" asks for a free port.
    opcoes.porta = p.value(porta).toInt();
    opcoes.tpAmb = p.value(ambiente).toInt();

    // Block the signals before the server's threads start, then wait for one here.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    // New threads inherit this mask; an unblocked one could take SIGTERM's default action and kill
    // the process before Parar.
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    try {
        SefazSimulator simulador(opcoes);
        simulador.Iniciar();
        std::printf("PORTA=%d\n", simulador.porta());
        // A piped stdout is block-buffered, so without the flush the parent would wait for the
        // port indefinitely.
        std::fflush(stdout);
        int sinal = 0;
        sigwait(&sinais, &sinal);
        simulador.Parar();
    } catch (const std::exception& e) {
        std::cerr << "sefaz-simulator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
