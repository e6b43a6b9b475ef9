// korvel-driver-sim: a stand-in for the communication driver of the terminal
// system, for tests and demonstrations on this machine.
//
//   korvel-driver-sim [--host 127.0.0.1] [--port 2000] [--log FILE]
//                     [--script FILE] [--stdin] [--timeout MS]
//
// Port 0 lets the system pick a free port; the LISTENING line shows it.
// Without --script the steps are read from standard input (end of input
// ends the simulator); with --script they come from the file, and --stdin
// adds typed steps after it. See simscript.h for the script language.
#include "tools/simulator/driversimulator.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <memory>
#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <unistd.h>
#endif

namespace {
// Reads typed steps without blocking the event loop.
void readStandardInput(DriverSimulator& sim, QTextStream& out) {
#ifdef Q_OS_UNIX
    Q_UNUSED(out);
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &sim);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, &sim, [&sim, notifier, pending] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {  // end of input: quit once the steps before it are done
            notifier->setEnabled(false);
            sim.runLine(QStringLiteral("quit"));
            return;
        }
        pending->append(chunk, n);
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            sim.runLine(QString::fromUtf8(pending->left(end)));
            pending->remove(0, end + 1);
        }
    });
#else
    Q_UNUSED(sim);
    out << "ERROR standaardinvoer wordt op dit platform niet gelezen; gebruik --script" << Qt::endl;
#endif
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvel-driver-sim"));
    QTextStream out(stdout);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in for the communication driver of the terminal system."));
    parser.addHelpOption();
    QCommandLineOption host({QStringLiteral("host")}, QStringLiteral("Address to listen on."), QStringLiteral("address"),
                            QStringLiteral("127.0.0.1"));
    QCommandLineOption port({QStringLiteral("port")}, QStringLiteral("Port to listen on; 0 picks a free one."),
                            QStringLiteral("port"), QStringLiteral("2000"));
    QCommandLineOption log({QStringLiteral("log")}, QStringLiteral("File that gets one line per received command."),
                           QStringLiteral("file"));
    QCommandLineOption script({QStringLiteral("script")}, QStringLiteral("Script of steps to run."), QStringLiteral("file"));
    QCommandLineOption stdinToo({QStringLiteral("stdin")}, QStringLiteral("Also read steps from standard input after the script."));
    QCommandLineOption timeout({QStringLiteral("timeout")}, QStringLiteral("Default time limit of waiting steps in ms."),
                               QStringLiteral("ms"), QStringLiteral("10000"));
    parser.addOptions({host, port, log, script, stdinToo, timeout});
    parser.process(app);

    QList<simscript::Step> steps{{simscript::Step::Kind::Timeout, {}, parser.value(timeout).toInt()}};
    if (parser.isSet(script)) {
        QFile file(parser.value(script));
        if (!file.open(QIODevice::ReadOnly)) {
            out << "FAIL kan script niet lezen: " << file.fileName() << Qt::endl;
            return 3;
        }
        try {
            steps += simscript::parseScript(QString::fromUtf8(file.readAll()));
        } catch (const simscript::ScriptError& e) {
            out << "FAIL " << e.text << Qt::endl;
            return 3;
        }
    }

    DriverSimulator sim(out);
    if (parser.isSet(log) && !sim.setCommandLog(parser.value(log))) {
        out << "FAIL kan log niet schrijven: " << parser.value(log) << Qt::endl;
        return 3;
    }
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535 || !sim.listen(QHostAddress(parser.value(host)), quint16(portNumber))) return 3;

    QObject::connect(&sim, &DriverSimulator::finished, &app, [](int status) { QCoreApplication::exit(status); });
    sim.run(steps);
    if (!parser.isSet(script) || parser.isSet(stdinToo)) readStandardInput(sim, out);
    return app.exec();
}
