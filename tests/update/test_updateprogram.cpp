#include "updatefixture.h"
#include "version.h"
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace updatetest;

namespace {
const QString kProgram = QStringLiteral(KORVEL_BINARY_DIR "/KorvelVela");

// The real program run unattended against the test's server, in a temporary
// program folder that holds the updater stand-in.
struct ProgramFixture {
    TestHttpServer server;
    QTemporaryDir dir;
    QProcess program;
    ProgramFixture() { writeUpdater(dir.path()); }

    // Runs the program to its end while the server answers; (exit code, standard output).
    std::pair<int, QString> run(const QStringList& options) {
        program.start(kProgram, options + QStringList{"--folder", dir.path(), "--update-url", server.base()});
        if (!program.waitForStarted()) return {-1, {}};
        for (int i = 0; i < 600 && program.state() != QProcess::NotRunning; ++i) QTest::qWait(25);
        if (program.state() != QProcess::NotRunning) return {-2, {}};
        return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardOutput())};
    }
    void serveList(const Keys& keys) {
        server.serve(QStringLiteral("/rezadovodi/KorvelVela/Updates.txt"), TestHttpServer::ok(listText(keys)));
    }
    QString temp() const { return dir.path() + QStringLiteral("/TempDownloads"); }
};
}  // namespace

class TestUpdateProgram : public QObject {
    Q_OBJECT
private slots:
    void helpNamesTheOptions() {
        QProcess p;
        p.start(kProgram, {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(10000));
        const QByteArray help = p.readAllStandardOutput();
        for (const char* option :
             {"--update-url <URL>", "--update-proxy <HOST[:POORT]>", "--check-update", "--download-update"})
            QVERIFY2(help.contains(option), option);
    }

    void badUpdateOptionsRunNothing_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("named");
        QTest::newRow("ftp server") << QStringList{"--update-url", "ftp://127.0.0.1/"} << "--update-url";
        QTest::newRow("no host") << QStringList{"--update-url", "http://"} << "--update-url";
        QTest::newRow("proxy without host") << QStringList{"--update-proxy", ":8080"} << "--update-proxy";
        QTest::newRow("proxy port not a number") << QStringList{"--update-proxy", "127.0.0.1:x"} << "--update-proxy";
    }
    void badUpdateOptionsRunNothing() {
        QFETCH(QStringList, options);
        QFETCH(QString, named);
        QTemporaryDir dir;
        QProcess p;
        p.start(kProgram, QStringList{"--check-update", "--folder", dir.path()} + options);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains(named.toLatin1()));
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        QCOMPARE(filesIn(dir.path() + "/Backups"), QStringList());  // nothing ran
    }

    void checkUpdate_data() {
        QTest::addColumn<QString>("listed");  // "404" for a missing list
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("newer") << "9.0.1.8" << 2 << "Nieuwe versie beschikbaar: 9.0.1.8";
        QTest::newRow("same") << KORVEL_VERSION << 0 << "Er is geen nieuwe versie beschikbaar.";
        QTest::newRow("no version") << "" << 0 << "Er is geen nieuwe versie beschikbaar.";
        QTest::newRow("list missing") << "404" << 1 << "Mislukt: 404 Not Found";
    }
    void checkUpdate() {
        QFETCH(QString, listed);
        QFETCH(int, code);
        QFETCH(QString, line);
        ProgramFixture f;
        if (listed == u"404")
            f.server.serve("/rezadovodi/KorvelVela/Updates.txt", TestHttpServer::status(404, "Not Found"));
        else
            f.serveList(listed.isEmpty() ? Keys{}
                                         : Keys{{"Version", listed}, {"DownloadFileURL", f.server.url("/Setup.exe")}});
        const auto [rc, out] = f.run({"--check-update"});
        QCOMPARE(rc, code);
        QCOMPARE(out, line + u'\n');
        QCOMPARE(f.server.requests, QStringList{"GET /rezadovodi/KorvelVela/Updates.txt"});  // no download
        QCOMPARE(filesIn(f.dir.path() + "/Backups"), QStringList{"KorvelVela"});
        QCOMPARE(readFile(f.dir.path() + "/Backups/KorvelVela"), readFile(kProgram));
        QCOMPARE(updaterCalls(f.dir.path()), QStringList());
        QVERIFY(!QFile::exists(f.dir.path() + "/KorvelVela.xml"));  // an unattended check stores no settings
    }

    void downloadUpdate_data() {
        QTest::addColumn<bool>("rightSum");
        QTest::newRow("right check sum") << true;
        QTest::newRow("wrong check sum") << false;
    }
    void downloadUpdate() {
        QFETCH(bool, rightSum);
        ProgramFixture f;
        const QByteArray data = installer(200000);
        f.server.serve("/files/Setup.exe", TestHttpServer::ok(data));
        f.serveList({{"Version", "9.0.1.8"},
                     {"DownloadFileURL", f.server.url("/files/Setup.exe")},
                     {"SHA1Hash", rightSum ? sha1Of(data) : sha1Of("other")}});
        const auto [rc, out] = f.run({"--download-update"});
        const QString saved = QDir::toNativeSeparators(f.temp() + "/Setup.exe");
        if (rightSum) {
            QCOMPARE(rc, 0);
            QCOMPARE(out, saved + u'\n');
            QCOMPARE(readFile(saved), data);
        } else {
            QCOMPARE(rc, 1);
            QVERIFY2(out.startsWith("Mislukt: controlegetal SHA1 klopt niet"), qPrintable(out));
            QCOMPARE(filesIn(f.temp()), QStringList());
        }
        QTest::qWait(300);  // an updater that was started would have written by now
        QCOMPARE(updaterCalls(f.dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestUpdateProgram)
#include "test_updateprogram.moc"
