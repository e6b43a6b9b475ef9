#include "core.h"
#include "errors.h"
#include "hoofdscherm.h"
#include "platform_process.h"
#include "version.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QSessionManager>
#include <cstdio>
#include <memory>

namespace {

// Where an exception that escaped every handler is reported.
std::function<void(const QString&)> reportException;

// The application object with the program-wide exception handler: whatever
// escapes a handler is logged "M-> " + message and the loop carries on.
template <class Base>
class KorvelApplication : public Base {
public:
    KorvelApplication(int& argc, char** argv) : Base(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return Base::notify(receiver, event);
        } catch (const std::exception& e) {
            report(messageOf(e));
        } catch (...) {
            report(QStringLiteral("Onbekende fout"));
        }
        return false;
    }

private:
    static void report(const QString& message) {
        if (reportException) reportException(message);
    }
};

struct RunOptions {
    bool headless = false;
    QString folder;
    int speed = 1;
};

void say(const QString& text) {
    std::fputs(qPrintable(text + u'\n'), stderr);
    std::fflush(stderr);
}

bool askedFor(int argc, char** argv, std::initializer_list<const char*> names) {
    for (int i = 1; i < argc; ++i)
        for (const char* name : names)
            if (qstrcmp(argv[i], name) == 0) return true;
    return false;
}

// Parses the command line; answers false (after saying why) when the program
// must not run. --help and --version end the process here.
bool parseOptions(QCoreApplication& app, RunOptions& options) {
    QCommandLineParser parser;
    parser.setApplicationDescription(Core::applicationTitle());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Draait zonder venster en zonder pictogram in het systeemvak."));
    const QCommandLineOption folder(QStringLiteral("folder"),
                                    QStringLiteral("Map die de programmamap vervangt: instellingenbestand, "
                                                   "werkmappen en journaals."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption speed(QStringLiteral("speed"),
                                   QStringLiteral("Deelt de interval van elke timer door N (standaard 1)."),
                                   QStringLiteral("N"), QStringLiteral("1"));
    parser.addOptions({headless, folder, speed});
    parser.process(app);

    bool ok = false;
    options.speed = parser.value(speed).toInt(&ok);
    if (!ok || options.speed < 1) {
        say(QStringLiteral("Ongeldige waarde voor --speed: %1 (een geheel getal vanaf 1)").arg(parser.value(speed)));
        return false;
    }
    options.headless = parser.isSet(headless);
    options.folder = parser.isSet(folder) ? QDir(parser.value(folder)).absolutePath()
                                          : QCoreApplication::applicationDirPath();
    return true;
}

// Runs the core until the event loop ends, then the orderly shut-down
// (without asking, when a stop request ended the loop) and the settings file.
int run(QCoreApplication& app, const RunOptions& options, bool windowed) {
    QDir().mkpath(options.folder);
    // A stop request only ends the event loop; the shut-down then runs at the
    // top level, never inside a handler that lets the loop run.
    platform::onStopRequest(&app, [] { QCoreApplication::exit(0); });

    Core core({options.folder, options.speed, nullptr});
    reportException = [&core](const QString& m) { core.ctx().ApplicationEvents1Exception(m); };
    core.FormCreate();

    std::unique_ptr<THoofdscherm> window;
    if (windowed) {
        window = std::make_unique<THoofdscherm>(core);
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, &core, [&core](QSessionManager&) {
            core.shutDown();  // the session ends: no question asked
            core.finish();
            QCoreApplication::exit(0);
        });
        window->show();  // runs FormShow
    } else {
        // Unattended: the log also goes to the standard output.
        QObject::connect(&core.ctx().log, &Log::appended, &core, [](const QString& line) {
            std::fputs(qPrintable(line + u'\n'), stdout);
            std::fflush(stdout);
        });
        say(core.windowTitle() + QStringLiteral(" draait zonder venster in ") + QDir::toNativeSeparators(options.folder));
        core.FormShow();
    }
    const int rc = app.exec();
    core.shutDown();
    core.finish();
    reportException = nullptr;
    return rc;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const bool textOnly = askedFor(argc, argv, {"--headless", "--help", "-h", "-?", "--help-all", "--version", "-v"});
    const bool noDisplay = !textOnly && !platform::displayAvailable(arguments);

    std::unique_ptr<QCoreApplication> app;
    if (textOnly || noDisplay) app = std::make_unique<KorvelApplication<QCoreApplication>>(argc, argv);
    else app = std::make_unique<KorvelApplication<QApplication>>(argc, argv);
    QCoreApplication::setApplicationName(Core::applicationTitle());
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION));

    RunOptions options;
    if (!parseOptions(*app, options)) return 1;
    if (noDisplay && !options.headless)
        say(QStringLiteral("Geen beeldscherm beschikbaar (DISPLAY en WAYLAND_DISPLAY ontbreken): "
                           "de koppeling draait zonder venster."));
    return run(*app, options, !(textOnly || noDisplay));
}
