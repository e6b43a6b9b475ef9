#include "host/core/core.h"
#include "host/base/errors.h"
#include "host/log/guard.h"
#include "host/runtime/crashpoint.h"
#include "host/window/hoofdscherm.h"
#include "update/listsignature.h"
#include "host/platform/platform.h"
#include "host/platform/platform_process.h"
#include "host/core/servicereport.h"
#include "host/base/textrules.h"
#include "host/window/translations.h"
#include "host/platform/version.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSessionManager>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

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
    QString updateUrl;
    QString updateProxy;
    QStringList updateKeys;
    bool checkUpdate = false;
    bool downloadUpdate = false;
};

Core::Options coreOptions(const RunOptions& options) {
    Core::Options o;
    o.programFolder = options.folder;
    o.speed = options.speed;
    o.updateUrl = options.updateUrl;
    o.updateProxy = options.updateProxy;
    o.updateKeys = options.updateKeys;
    o.logStatistics = options.headless;
    return o;
}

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

QString programName() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

// The help, in the program's language: what the program is, how to call it,
// then every option with its value and what it does.
QString helpText(const QList<QCommandLineOption>& options) {
    QString text = Core::applicationTitle() +
                   QStringLiteral(": koppelt de centraledatabase van Korvel aan de communicatiedriver van de "
                                  "Vela-boordcomputers in de wagens (gebeurtenissen van de wagens naar de database, "
                                  "ritten en berichten uit de database naar de wagens).\n\n"
                                  "Gebruik: %1 [opties]\n\n"
                                  "Zonder opties start de koppeling met haar venster; alle instellingen staan in het "
                                  "venster en in KorvelVela.xml in de programmamap.\n\nOpties:\n")
                       .arg(programName());
    QStringList heads;
    for (const QCommandLineOption& o : options) {
        QStringList names;
        for (const QString& n : o.names()) names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString head = names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty()) head += QStringLiteral(" <%1>").arg(o.valueName());
        heads << head;
    }
    qsizetype width = 0;
    for (const QString& h : heads) width = std::max(width, h.size());
    for (qsizetype i = 0; i < options.size(); ++i)
        text += QStringLiteral("  ") + heads[i].leftJustified(width + 2) + options[i].description() + u'\n';
    return text;
}

// Why the command line was refused, in the program's language, with the way to the help.
QString refusal(const QCommandLineParser& parser) {
    QString why;
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().first();
        why = QStringLiteral("Onbekende optie: %1%2").arg(name.size() == 1 ? u"-" : u"--", name);
    } else if (!parser.positionalArguments().isEmpty()) {
        why = QStringLiteral("Onverwacht argument: %1").arg(parser.positionalArguments().first());
    } else {
        // The one other failure of the parser: an option without its value.
        const QString option = parser.errorText().section(u'\'', 1, 1);
        why = QStringLiteral("De optie %1 verwacht een waarde").arg(option);
    }
    return why + QStringLiteral(". Zie %1 --help voor de opties.").arg(programName());
}

// Parses the command line; answers false (after saying why) when the program
// must not run. --help and --version end the process here.
bool parseOptions(QCoreApplication& app, RunOptions& options) {
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Toont deze hulp en stopt."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Toont het versienummer en stopt."));
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Draait zonder venster en zonder pictogram in het systeemvak."));
    const QCommandLineOption folder(QStringLiteral("folder"),
                                    QStringLiteral("Map die de programmamap vervangt: instellingenbestand, "
                                                   "werkmappen en journaals."),
                                    QStringLiteral("MAP"));
    const QCommandLineOption speed(QStringLiteral("speed"),
                                   QStringLiteral("Deelt de interval van elke timer door N (standaard 1)."),
                                   QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption updateUrl(QStringLiteral("update-url"),
                                       QStringLiteral("Adres van de updateserver waaronder "
                                                      "/rezadovodi/KorvelVela/Updates.txt ligt "
                                                      "(standaard %1).").arg(UpdateConfig::defaultBase()),
                                       QStringLiteral("URL"));
    const QCommandLineOption updateProxy(QStringLiteral("update-proxy"),
                                         QStringLiteral("Proxyserver voor de updates (poort standaard 80); "
                                                        "zonder deze optie gaat niets via een proxy."),
                                         QStringLiteral("HOST[:POORT]"));
    const QCommandLineOption updateKey(QStringLiteral("update-key"),
                                       QStringLiteral("Publieke sleutel (base64) die de updatelijst mag ondertekenen, "
                                                      "naast de sleutel van de maker; mag vaker voorkomen."),
                                       QStringLiteral("BASE64"));
    const QCommandLineOption checkUpdate(QStringLiteral("check-update"),
                                         QStringLiteral("Controleert zonder venster op een nieuwe versie, meldt de "
                                                        "uitkomst in een regel en stopt: 0 geen nieuwe versie, "
                                                        "1 mislukt, 2 nieuwe versie beschikbaar."));
    const QCommandLineOption downloadUpdate(QStringLiteral("download-update"),
                                            QStringLiteral("Controleert zoals --check-update en haalt een nieuwe "
                                                           "versie gecontroleerd op in TempDownloads, meldt het pad "
                                                           "en stopt: 0 gelukt of geen nieuwe versie, 1 mislukt. "
                                                           "Start het updateprogramma niet."));
    const QList<QCommandLineOption> all{help,        version,     headless,      folder,
                                        speed,       updateUrl,   updateProxy,   updateKey,
                                        checkUpdate, downloadUpdate};
    parser.addOptions(all);
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        say(refusal(parser));
        return false;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(helpText(all)), stdout);
        std::exit(0);
    }
    if (parser.isSet(version)) {
        std::fputs(qPrintable(Core::applicationTitle() + u' ' + QCoreApplication::applicationVersion() + u'\n'), stdout);
        std::exit(0);
    }

    bool ok = false;
    options.speed = parser.value(speed).toInt(&ok);
    if (!ok || options.speed < 1) {
        say(QStringLiteral("Ongeldige waarde voor --speed: %1 (een geheel getal vanaf 1)").arg(parser.value(speed)));
        return false;
    }
    options.updateUrl = parser.value(updateUrl);
    if (!options.updateUrl.isEmpty() && !HttpFetch::isWebAddress(QUrl(options.updateUrl))) {
        say(QStringLiteral("Ongeldige waarde voor --update-url: %1 (een http- of https-adres)").arg(options.updateUrl));
        return false;
    }
    options.updateProxy = parser.value(updateProxy);
    const QString proxyPort = options.updateProxy.section(u':', 1);
    if (parser.isSet(updateProxy) && (options.updateProxy.section(u':', 0, 0).isEmpty() ||
                                      (!proxyPort.isEmpty() && proxyPort.toUShort() == 0))) {
        say(QStringLiteral("Ongeldige waarde voor --update-proxy: %1 (HOST of HOST:POORT)").arg(options.updateProxy));
        return false;
    }
    options.updateKeys = parser.values(updateKey);
    for (const QString& key : options.updateKeys) {
        if (!listsignature::publicKey(key).isEmpty()) continue;
        say(QStringLiteral("Ongeldige waarde voor --update-key: %1 (een publieke sleutel in base64)").arg(key));
        return false;
    }
    options.checkUpdate = parser.isSet(checkUpdate);
    options.downloadUpdate = parser.isSet(downloadUpdate);
    options.headless = parser.isSet(headless);
    options.folder = parser.isSet(folder) ? QDir(parser.value(folder)).absolutePath()
                                          : QCoreApplication::applicationDirPath();
    return true;
}

// The update check (and download) without a window: one line on the
// standard output, the exit code of the outcome.
int runUpdate(const RunOptions& options) {
    QDir().mkpath(options.folder);
    Core core(coreOptions(options));
    // The stored settings count (the keys of a site's own update server); nothing is written back.
    guarded(core.ctx().log,
            [&] { core.settingsFile().restore(core.ctx().settings, core.ctx().log, core.ctx().now()); });
    std::optional<int> code;
    core.updates().runUnattended(options.downloadUpdate, [&code](int rc, const QString& line) {
        std::fputs(qPrintable(line + u'\n'), stdout);
        std::fflush(stdout);
        code = rc;
        QCoreApplication::exit(rc);
    });
    if (!code) QCoreApplication::exec();
    return code.value_or(1);
}

// Runs the core until the event loop ends, then the orderly shut-down
// (without asking, when a stop request ended the loop) and the settings file.
int run(QCoreApplication& app, const RunOptions& options, bool windowed) {
    QDir().mkpath(options.folder);
    // A stop request only ends the event loop; the shut-down then runs at the
    // top level, never inside a handler that lets the loop run.
    platform::onStopRequest(&app, [] { QCoreApplication::exit(0); });

    Core::Options coreOpts = coreOptions(options);
    coreOpts.databaseThread = true;  // a database server that does not answer never stills the link
    Core core(coreOpts);
    reportException = [&core](const QString& m) { ApplicationEvents1Exception(core.ctx().log, m); };
    core.FormCreate();
    core.logConfigurationGaps();
    ServiceReport service(core);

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
        // Unattended: the log also goes to the standard output, from its
        // first line (the start's own lines, the queues restored among them).
        // Every character of a line is written, control characters as escapes.
        const auto echo = [](const QString& line) {
            const QByteArray bytes = (visibleText(line) + u'\n').toUtf8();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            std::fflush(stdout);
        };
        for (const QString& line : core.ctx().log.lines()) echo(line);
        QObject::connect(&core.ctx().log, &Log::appended, &core, echo);
        say(core.windowTitle() + QStringLiteral(" draait zonder venster in ") + QDir::toNativeSeparators(options.folder));
        core.FormShow();
    }
    // Ready once the event loop turns: the settings are restored, the timers run.
    QTimer::singleShot(0, &service, &ServiceReport::ready);
    const int rc = app.exec();
    service.stopping();
    core.shutDown();
    core.finish();
    reportException = nullptr;
    // The database work still waits for the server: the process ends here,
    // with everything kept, rather than tear down what that thread uses.
    if (core.databaseAbandoned()) platform::endProcessNow(rc);
    return rc;
}

}  // namespace

int main(int argc, char* argv[]) {
    platform::keepLocalTimeZoneRead();
    crashpoint::armFromEnvironment();  // the tests of what a kill leaves behind
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const bool textOnly = askedFor(argc, argv, {"--headless", "--help", "-h", "--version", "-v", "--check-update",
                                                "--download-update"});
    const bool noDisplay = !textOnly && !platform::displayAvailable(arguments);

    std::unique_ptr<QCoreApplication> app;
    if (textOnly || noDisplay) app = std::make_unique<KorvelApplication<QCoreApplication>>(argc, argv);
    else app = std::make_unique<KorvelApplication<QApplication>>(argc, argv);
    if (!textOnly && !noDisplay) installDutchQtTexts(*app);
    QCoreApplication::setApplicationName(Core::applicationTitle());
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION));

    RunOptions options;
    if (!parseOptions(*app, options)) return 1;
    if (options.checkUpdate || options.downloadUpdate) return runUpdate(options);
    if (noDisplay && !options.headless)
        say(QStringLiteral("Geen beeldscherm beschikbaar (DISPLAY en WAYLAND_DISPLAY ontbreken): "
                           "de koppeling draait zonder venster."));
    return run(*app, options, !(textOnly || noDisplay));
}
