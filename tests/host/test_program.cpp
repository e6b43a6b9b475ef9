/*
 * Starts the built program as a separate process and checks what it prints for --version and
 * --help, how it refuses a bad command line, and how it shuts down on a stop signal. For the
 * shut-down, prepareFolder writes a settings file and an SQLite dispatch database into a temporary
 * folder. A UDP socket on a free loopback port receives the program's notifications, and
 * waitForStart watches them for the start notification. Then the stop signal is sent twice.
 * Afterwards the test reads the exit code, the created folders, the journals, the settings file as
 * it was written back, and the dispatch database's stop row.
 */
#include "host/settings/settingsfile.h"
#include "tests/support/testsupport.h"
#include "host/platform/version.h"
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>
#include <csignal>
#ifdef Q_OS_UNIX
#include <signal.h>
#endif

// The real program started as a process, stopped the way a service manager
// or a user at a terminal stops it.
namespace {
const QString kProgram = programBuild() + QStringLiteral("/KorvelVela");

// An unreadable file gives an empty array, so the later contains/endsWith checks fail instead of
// the test stopping on an error.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program folder whose settings keep every notification on this machine
// and use an SQLite dispatch database; the link stays off.
void prepareFolder(const QString& folder, quint16 udpPort) {
    createDispatchDatabase(folder + QStringLiteral("/dispatch.db"));
    QString database;
    // Each setting name becomes an element with its dots turned into underscores, for example
    // "a.Text" becomes <a_Text>, the form the settings file uses.
    for (const auto& [name, value] : dispatchDatabaseSettings(folder))
        database += QStringLiteral("    <%1>%2</%1>\r\n").arg(QString(name).replace(u'.', u'_'), value);
    QFile f(folder + QStringLiteral("/KorvelVela.xml"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Written as Latin-1 with CRLF line ends, to match the declared iso-8859-1 header. The Eigen
    // element is one the settings do not define; the shut-down test later checks that it survives
    // the write-back.
    f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  <Hoofdscherm>\r\n"
                           "    <UDPAdres_Text>127.255.255.255</UDPAdres_Text>\r\n"
                           "    <UDPPoort_Text>%1</UDPPoort_Text>\r\n"
                           "%2"
                           "    <Eigen>blijft staan</Eigen>\r\n"
                           "  </Hoofdscherm>\r\n</Configuration>\r\n")
                .arg(udpPort)
                .arg(database)
                .toLatin1());
}

// Removes every display variable, so the row without a platform really has no screen;
// QT_QPA_PLATFORM is set again only when a platform is given.
QProcessEnvironment environment(const QString& platform) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return env;
}

// Waits for the notification 1900 that every start sends: the program runs.
bool waitForStart(QUdpSocket& receiver, QProcess& program) {
    // Polls at most 200 times 50 ms, about ten seconds, and gives up early once the process is no
    // longer running.
    for (int i = 0; i < 200 && program.state() == QProcess::Running; ++i) {
        while (receiver.hasPendingDatagrams()) {
            // Each datagram goes through Notifier::encipher with the key "vindex" before its text
            // is compared.
            const QByteArray text = Notifier::encipher(receiver.receiveDatagram().data(), "vindex");
            if (text.startsWith("1900,")) return true;
        }
        QTest::qWait(50);
    }
    return false;
}
}  // namespace

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void versionAndHelp() {
        QProcess p;
        p.start(kProgram, {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        // The whole first line must match exactly, with the version from version.h.
        QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("Vuruv Korvel voor Vela " KORVEL_VERSION));
        p.start(kProgram, {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QByteArray help = p.readAllStandardOutput();
        // In Dutch, first saying what the program does.
        QVERIFY2(help.startsWith("Vuruv Korvel voor Vela: koppelt de centraledatabase van Korvel aan de "
                                 "communicatiedriver"),
                 help.constData());
        for (const char* text : {"Gebruik: KorvelVela [opties]", "Opties:", "-h, --help", "-v, --version",
                                 "--headless", "--folder <MAP>", "--speed <N>", "--update-proxy <HOST[:POORT]>"})
            QVERIFY2(help.contains(text), text);
        // None of these English words from Qt's own default help may appear, which shows the help
        // text is the program's own.
        for (const char* english : {"Usage:", "Options:", "Displays"}) QVERIFY2(!help.contains(english), english);
    }

    // What the program does not know is refused in Dutch, with the way to the
    // help, and nothing runs.
    void refusedCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Onbekende optie: --bogus. Zie KorvelVela --help voor de opties.";
        QTest::newRow("unknown short option") << QStringList{"-x"} << "Onbekende optie: -x. Zie KorvelVela --help voor de opties.";
        QTest::newRow("extra argument") << QStringList{"--headless", "extra"}
                                        << "Onverwacht argument: extra. Zie KorvelVela --help voor de opties.";
        QTest::newRow("missing value") << QStringList{"--headless", "--folder"}
                                       << "De optie --folder verwacht een waarde. Zie KorvelVela --help voor de opties.";
    }
    void refusedCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QProcess p;
        // An empty temporary working directory lets the last check prove that a refused start
        // created no file there.
        p.setWorkingDirectory(dir.path());
        p.setProcessEnvironment(environment(QStringLiteral("offscreen")));
        p.start(kProgram, arguments);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        // The last line: Qt may warn first about its own environment.
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed().split(u'\n').last(), said);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        // The folder must still be empty: the refusal came before the program made anything.
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void badSpeedRunsNothing() {
        QTemporaryDir dir;
        QProcess p;
        p.start(kProgram, {QStringLiteral("--headless"), QStringLiteral("--folder"), dir.path(), QStringLiteral("--speed"),
                           QStringLiteral("nul")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("Ongeldige waarde voor --speed: nul"));
        // The folder given by --folder must also stay empty, so the bad --speed value was refused
        // before any folder was prepared.
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void stopSignalRunsTheOrderlyShutDown_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("headless, SIGTERM") << QStringList{QStringLiteral("--headless")} << QString() << int(SIGTERM)
                                           << QByteArray("draait zonder venster");
        QTest::newRow("headless, SIGINT") << QStringList{QStringLiteral("--headless")} << QString() << int(SIGINT)
                                          << QByteArray("draait zonder venster");
        // An empty platform together with the removed display variables leaves the program without
        // a screen; it must still run and say so.
        QTest::newRow("no display") << QStringList{} << QString() << int(SIGTERM)
                                    << QByteArray("Geen beeldscherm beschikbaar");
        // The empty byte array is contained in any output, so this row makes no demand on standard
        // error.
        QTest::newRow("window offscreen") << QStringList{} << QStringLiteral("offscreen") << int(SIGTERM) << QByteArray();
    }
    void stopSignalRunsTheOrderlyShutDown() {
#ifndef Q_OS_UNIX
        QSKIP("stop signals are POSIX");
#else
        QFETCH(QStringList, options);
        QFETCH(QString, platform);
        QFETCH(int, signal);
        QFETCH(QByteArray, said);
        QTemporaryDir dir;
        QUdpSocket receiver;
        // Port 0 lets the system pick a free port, which prepareFolder writes into the settings as
        // the notification port.
        QVERIFY(receiver.bind(QHostAddress::AnyIPv4, 0));
        prepareFolder(dir.path(), receiver.localPort());

        QProcess p;
        p.setProcessEnvironment(environment(platform));
        p.start(kProgram, options + QStringList{QStringLiteral("--folder"), dir.path(), QStringLiteral("--speed"),
                                                QStringLiteral("10")});
        QVERIFY(p.waitForStarted(10000));
        // On failure the program's standard error becomes the failure message.
        if (!waitForStart(receiver, p)) QFAIL(p.readAllStandardError().constData());
        ::kill(pid_t(p.processId()), signal);
        ::kill(pid_t(p.processId()), signal);  // a second request during the shut-down changes nothing
        // Up to 20 seconds, because the orderly shut-down writes logs, settings and a database row
        // before the process ends.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardError().contains(said));

        const QString folder = dir.path() + u'/';
        for (const char* sub :
             {"Vela", "Backups", "TempDownloads", "PZNXML", "PZNXML/BACKUPS", "PZNXML/BACKUPS/UIT", "PZN"})
            QVERIFY2(QDir(folder + QLatin1String(sub)).exists(), sub);
        // The log's journal; an empty inbound queue leaves no "RAM-IN" journal.
        const QStringList journals = journalsOnly(folder + QStringLiteral("Vela"));
        // Exactly one journal is expected; a second one would mean an inbound queue was journaled
        // although it was empty.
        QCOMPARE(journals.size(), 1);
        // The journal's name starts with a digit and ends in .TXT.
        QVERIFY(journals[0].endsWith(QStringLiteral(".TXT")) && journals[0].front().isDigit());
        QVERIFY(readAll(folder + QStringLiteral("Vela/") + journals[0])
                    .contains(" M-> Vuruv Korvel Vela server normaal uitgeschakeld\r\n"));
        // The daily log holds the lines as they were logged, the last one included.
        const QStringList daily = QDir(folder + QStringLiteral("Vela")).entryList({QStringLiteral("LOGBOEK*.TXT")});
        QCOMPARE(daily.size(), 1);
        QVERIFY(readAll(folder + QStringLiteral("Vela/") + daily[0])
                    .endsWith(" M-> Vuruv Korvel Vela server normaal uitgeschakeld\r\n"));

        const QByteArray settings = readAll(folder + QStringLiteral("KorvelVela.xml"));
        // The header, the Eigen element (now followed by FormVersion 0) and the closing tags show
        // the file was rewritten with its content and line ends kept.
        QVERIFY(settings.startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n"));
        QVERIFY(settings.contains("    <Eigen>blijft staan</Eigen>\r\n    <FormVersion>0</FormVersion>\r\n"));
        QVERIFY(settings.endsWith("  </Hoofdscherm>\r\n</Configuration>\r\n"));
        // Counting hidden files too, only KorvelVela.xml may be left, so no other file with that
        // prefix remains after the write.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("KorvelVela*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("KorvelVela.xml")});
        const auto rows = dispatchRows(folder + QStringLiteral("dispatch.db"),
                                     QStringLiteral("select mel_opmerking from StatusMeldingen where mel_status = 4008"));
        // The shut-down writes exactly one row with status 4008 and its closing remark.
        QCOMPARE(rows.size(), qsizetype(1));
        QCOMPARE(rows[0][0].toString(), QStringLiteral("Vela koppeling werd afgesloten"));
#endif
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
