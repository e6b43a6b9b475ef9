/*
 * Runs the built program and the list-signing tool as child processes against a TestHttpServer,
 * then checks exit codes, printed lines, the requests made and the files left behind.
 * ProgramFixture brings together the server, a temporary program folder, a publisher key made by
 * the tool and the program process. Each test registers the update list and its .sig file on the
 * server and then calls run(), which points the program at that server and folder. run() also
 * passes the publisher's key unless trustPublisher is cleared. Exit code 0 means success or
 * nothing new, 1 means failure, and 2 means a newer version was reported.
 */
#include "host/settings/settings.h"
#include "host/settings/settingsfile.h"
#include "tests/support/testsupport.h"
#include "tests/update/updatefixture.h"
#include "host/platform/version.h"
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace updatetest;

namespace {
const QString kProgram = programBuild() + QStringLiteral("/KorvelVela");
const QString kSignTool = QStringLiteral(KORVEL_BINARY_DIR "/sign-update");

// Runs the publisher's tool to its end; (exit code, standard output, standard error).
std::tuple<int, QString, QString> signUpdate(const QStringList& arguments) {
    QProcess tool;
    tool.start(kSignTool, arguments);
    // The tool gets at most ten seconds. A tool that hangs yields code -1 with no output, which
    // fails any test that compares codes.
    if (!tool.waitForFinished(10000)) return {-1, {}, {}};
    return {tool.exitCode(), QString::fromLocal8Bit(tool.readAllStandardOutput()),
            QString::fromLocal8Bit(tool.readAllStandardError())};
}

// A publisher's key made with the tool, and the lists it signs with it.
struct ToolPublisher {
    QTemporaryDir dir;
    QString publicKey;
    // The tool writes the secret key to keyFile() and prints the public key in base64 on standard
    // output; trimming drops the line end.
    ToolPublisher() { publicKey = std::get<1>(signUpdate({"--new-key", keyFile()})).trimmed(); }
    QString keyFile() const { return dir.filePath(QStringLiteral("publisher.key")); }
    // The list's file, signed: (list bytes, signature file bytes).
    std::pair<QByteArray, QByteArray> sign(const QByteArray& list) const {
        // Each call rewrites the same Updates.txt, and the tool places Updates.txt.sig next to it,
        // which is read back. The list that is returned is the argument, not the file, so a later
        // call cannot change lists already returned.
        const QString path = dir.filePath(QStringLiteral("Updates.txt"));
        writeFile(path, list);
        signUpdate({keyFile(), path});
        return {list, readFile(path + QStringLiteral(".sig"))};
    }
};

// The real program run unattended against the test's server, in a temporary
// program folder that holds the updater stand-in; the publisher's key is
// given with --update-key.
struct ProgramFixture {
    TestHttpServer server;
    QTemporaryDir dir;
    ToolPublisher publisher;
    QProcess program;
    bool trustPublisher = true;
    ProgramFixture() { writeUpdater(dir.path()); }

    // Runs the program to its end while the server answers; (exit code, standard output).
    std::pair<int, QString> run(const QStringList& options) {
        // The folder and URL options keep every file and request of the run inside this test's
        // temporary folder and local server.
        QStringList all = options + QStringList{"--folder", dir.path(), "--update-url", server.base()};
        if (trustPublisher) all += QStringList{"--update-key", publisher.publicKey};
        program.start(kProgram, all);
        if (!program.waitForStarted()) return {-1, {}};
        // This polls instead of calling waitForFinished because the server runs on this process's
        // event loop, which qWait keeps turning. Blocking here would leave every request
        // unanswered. 600 × 25 ms allows about 15 seconds.
        for (int i = 0; i < 600 && program.state() != QProcess::NotRunning; ++i) QTest::qWait(25);
        // -2 marks a program still running after the wait; -1 marks one that never started.
        if (program.state() != QProcess::NotRunning) return {-2, {}};
        return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardOutput())};
    }
    // The list and the signature the tool made of it.
    void serveList(const Keys& keys) { serveSigned(publisher.sign(listText(keys))); }
    void serveSigned(const std::pair<QByteArray, QByteArray>& signedList) {
        // Both routes derive from kListPath, so the program finds the signature at the list's path
        // plus .sig.
        server.serve(kListPath, TestHttpServer::ok(signedList.first));
        server.serve(kListPath + ".sig", TestHttpServer::ok(signedList.second));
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
        // Each option must appear together with its argument placeholder exactly as written, not
        // just by name.
        for (const char* option :
             {"--update-url <URL>", "--update-proxy <HOST[:POORT]>", "--update-key <BASE64>", "--check-update",
              "--download-update"})
            QVERIFY2(help.contains(option), option);
    }

    void badUpdateOptionsRunNothing_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("named");
        QTest::newRow("ftp server") << QStringList{"--update-url", "ftp://127.0.0.1/"} << "--update-url";
        QTest::newRow("no host") << QStringList{"--update-url", "http://"} << "--update-url";
        QTest::newRow("proxy without host") << QStringList{"--update-proxy", ":8080"} << "--update-proxy";
        QTest::newRow("proxy port not a number") << QStringList{"--update-proxy", "127.0.0.1:x"} << "--update-proxy";
        QTest::newRow("key not base64") << QStringList{"--update-key", "geen sleutel"} << "--update-key";
        QTest::newRow("key too short") << QStringList{"--update-key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="}
                                       << "--update-key";
    }
    void badUpdateOptionsRunNothing() {
        QFETCH(QStringList, options);
        QFETCH(QString, named);
        QTemporaryDir dir;
        QProcess p;
        // --check-update is included so that work would start if the bad option were wrongly
        // accepted.
        p.start(kProgram, QStringList{"--check-update", "--folder", dir.path()} + options);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains(named.toLatin1()));
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        // A run that gets past the options leaves a copy of the program in Backups, as checkUpdate
        // shows; an empty folder therefore proves the refusal came first.
        QCOMPARE(filesIn(dir.path() + "/Backups"), QStringList());  // nothing ran
    }

    void checkUpdate_data() {
        QTest::addColumn<QString>("listed");  // "404" for a missing list
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        // A newer version exits with 2 and no newer version with 0. A list without Version counts
        // as nothing new, and a missing list fails with 1 and the HTTP status text.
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
                                         : Keys{{"Version", listed},
                                                {"DownloadFileURL", f.server.url("/Setup.exe")},
                                                {"SHA256Hash", sha256Of("installer")}});
        const auto [rc, out] = f.run({"--check-update"});
        QCOMPARE(rc, code);
        QCOMPARE(out, line + u'\n');
        const QStringList fetched{"GET " + kListPath, "GET " + kListPath + ".sig"};
        // The .sig is requested only after the list has arrived, so the 404 row makes one request.
        // No row ever fetches the installer.
        QCOMPARE(f.server.requests, listed == u"404" ? fetched.mid(0, 1) : fetched);  // no download
        // Even a plain check leaves a byte-identical copy of the program binary as the only file
        // in Backups.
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
                     {"SHA256Hash", rightSum ? sha256Of(data) : sha256Of("other")}});
        const auto [rc, out] = f.run({"--download-update"});
        // The printed path uses the platform's separators, so the expected path is converted the
        // same way.
        const QString saved = QDir::toNativeSeparators(f.temp() + "/Setup.exe");
        if (rightSum) {
            QCOMPARE(rc, 0);
            QCOMPARE(out, saved + u'\n');
            QCOMPARE(readFile(saved), data);
        } else {
            QCOMPARE(rc, 1);
            QVERIFY2(out.startsWith("Mislukt: controlegetal SHA256 klopt niet"), qPrintable(out));
            // A file that fails its sum is not left behind in TempDownloads.
            QCOMPARE(filesIn(f.temp()), QStringList());
        }
        QTest::qWait(300);  // an updater that was started would have written by now
        QCOMPARE(updaterCalls(f.dir.path()), QStringList());
    }

    // A list that does not prove where it comes from, or a file that does not
    // match it, is refused by both options; nothing lands in TempDownloads.
    void refusedUpdates_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");
        const QString unsignedList = QStringLiteral("Mislukt: de updatelijst is niet ondertekend"),
                      wrong = QStringLiteral("Mislukt: de handtekening van de updatelijst klopt niet"),
                      unreadable = QStringLiteral("Mislukt: de handtekening van de updatelijst is onleesbaar");
        QTest::newRow("no signature") << "no signature" << unsignedList;
        QTest::newRow("empty signature") << "empty signature" << unsignedList;
        QTest::newRow("signature of other bytes") << "signature of other bytes" << wrong;
        QTest::newRow("signature by another key") << "signature by another key" << wrong;
        QTest::newRow("truncated signature") << "truncated signature" << unreadable;
        QTest::newRow("signature not base64") << "signature not base64" << unreadable;
        QTest::newRow("list changed by one byte after signing") << "list changed by one byte" << wrong;
        QTest::newRow("key not given, only the built-in one") << "key not given" << wrong;
        QTest::newRow("list without a strong sum")
            << "list without a strong sum" << "Mislukt: de updatelijst geeft geen SHA-256-controlegetal";
        QTest::newRow("payload differs from its SHA-256")
            << "payload differs" << "Mislukt: controlegetal SHA256 klopt niet";
    }
    void refusedUpdates() {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        // Each option gets a fresh fixture, so requests and files from the first run cannot leak
        // into the second.
        for (const QString option : {"--check-update", "--download-update"}) {
            ProgramFixture f;
            const QByteArray data = installer(3000);
            f.server.serve("/files/Setup.exe", TestHttpServer::ok(kind == u"payload differs" ? data + "!" : data));
            Keys keys{{"Version", "9.0.1.8"},
                      {"DownloadFileURL", f.server.url("/files/Setup.exe")},
                      {"MD5Hash", md5Of(data)},
                      {"SHA256Hash", sha256Of(data)}};
            // SHA256Hash is the last key, so removeLast leaves MD5 as the only sum in the list.
            if (kind == u"list without a strong sum") keys.removeLast();
            if (kind == u"payload differs") keys.removeAt(2);  // the strong sum speaks, not MD5
            auto [list, signature] = f.publisher.sign(listText(keys));
            // A signature file holding only a line end is reported the same way as a missing one.
            if (kind == u"empty signature") signature = "\r\n";
            // This signs the list with a newline appended while the original list is served, so
            // the signature is genuine but covers other bytes.
            if (kind == u"signature of other bytes") signature = f.publisher.sign(list + "\n").second;
            // A fresh ToolPublisher makes a second key that the program was never given.
            if (kind == u"signature by another key") signature = ToolPublisher().sign(list).second;
            // Cutting off the last 10 characters is reported as unreadable rather than wrong,
            // because the text no longer has the form of a signature.
            if (kind == u"truncated signature") signature.chop(10);
            if (kind == u"signature not base64") signature = "Dit is geen handtekening.\n";
            // The version is changed after signing, so the served bytes differ from the signed
            // ones by one character.
            if (kind == u"list changed by one byte") list.replace("9.0.1.8", "9.0.1.9");
            // Without --update-key only the program's built-in key applies, and that key did not
            // sign this list.
            if (kind == u"key not given") f.trustPublisher = false;
            f.serveSigned({list, signature});
            // This route is registered after serveSigned, so the 404 replaces the .sig route set
            // there.
            if (kind == u"no signature") f.server.serve(kListPath + ".sig", TestHttpServer::status(404, "Not Found"));

            const auto [rc, out] = f.run({option});
            // --check-update never fetches the installer, so a payload that does not match goes
            // unnoticed and the newer version is reported.
            if (kind == u"payload differs" && option == u"--check-update") {
                QCOMPARE(rc, 2);  // the list holds; only the file betrays it
                continue;
            }
            QCOMPARE(rc, 1);
            QVERIFY2(out.startsWith(failure), qPrintable(option + u' ' + out));
            QCOMPARE(filesIn(f.temp()), QStringList());
            // The list is refused before any request under /files/. Only the payload row downloads
            // the file, and it still leaves nothing behind.
            if (kind != u"payload differs") QCOMPARE(f.server.requests.filter("/files/"), QStringList());
            QCOMPARE(updaterCalls(f.dir.path()), QStringList());
        }
    }

    // A site's own server: its key in the stored settings counts, as it does in the window.
    void keyOfASiteMirrorInTheSettings() {
        ProgramFixture f;
        f.trustPublisher = false;
        // Without the publisher's key, this signed list is refused by the first run.
        f.serveList({{"Version", "9.0.1.8"}});
        auto [rc, out] = f.run({"--check-update"});
        QCOMPARE(rc, 1);
        QCOMPARE(out, QStringLiteral("Mislukt: de handtekening van de updatelijst klopt niet\n"));

        // The key is written under UpdateSleutels.Text in the settings file in the folder that
        // run() passes with --folder.
        SettingsFile file(f.dir.filePath(QStringLiteral("KorvelVela.xml")));
        Settings settings;
        settings.set(QStringLiteral("UpdateSleutels.Text"), f.publisher.publicKey);
        file.store(settings);
        file.write();
        const QByteArray stored = readFile(file.path());
        std::tie(rc, out) = f.run({"--check-update"});
        QCOMPARE(rc, 2);
        QCOMPARE(out, QStringLiteral("Nieuwe versie beschikbaar: 9.0.1.8\n"));
        QCOMPARE(readFile(file.path()), stored);  // read, not written
    }

    // The publisher's tool from a new key to a list the program accepts.
    void signToolRoundTrip() {
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("release.key"));
        auto [rc, out, err] = signUpdate({"--new-key", key});
        QCOMPARE(rc, 0);
        const QString publicKey = out.trimmed();
        QCOMPARE(out, publicKey + u'\n');
        QCOMPARE(listsignature::publicKey(publicKey).size(), listsignature::kPublicKeyBytes);
        // The mask removes the bits Qt reports for the current user. What remains must be exactly
        // owner read and write, with no access for group or others.
        QCOMPARE(QFile::permissions(key) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray secret = readFile(key);
        std::tie(rc, out, err) = signUpdate({"--new-key", key});  // an existing key is never overwritten
        QCOMPARE(rc, 1);
        QVERIFY2(err.contains(u"wordt niet overschreven"), qPrintable(err));
        QCOMPARE(readFile(key), secret);

        ProgramFixture f;
        const QByteArray data = installer(5000);
        f.server.serve("/files/Setup.exe", TestHttpServer::ok(data));
        const QString list = dir.filePath(QStringLiteral("Updates.txt"));
        writeFile(list, listText({{"Version", "9.0.1.8"},
                                  {"DownloadFileURL", f.server.url("/files/Setup.exe")},
                                  {"SHA256Hash", sha256Of(data)}}));
        std::tie(rc, out, err) = signUpdate({key, list});
        QCOMPARE(rc, 0);
        QCOMPARE(out, list + QStringLiteral(".sig ondertekend met sleutel ") + publicKey + u'\n');
        QCOMPARE(readFile(list + ".sig").size(), 89);  // 64 bytes in base64 and a line end
        f.serveSigned({readFile(list), readFile(list + ".sig")});
        // trustPublisher is cleared so that the key reaches the program only through the
        // --update-key in this run's own options.
        f.trustPublisher = false;
        QCOMPARE(f.run({"--download-update", "--update-key", publicKey}).first, 0);
        QCOMPARE(readFile(f.temp() + "/Setup.exe"), data);

        // Without the key the same list is refused; a file that is no key signs nothing.
        QFile::remove(f.temp() + "/Setup.exe");
        // The same server and list without the new key: the program exits with 1 and saves
        // nothing.
        QCOMPARE(f.run({"--download-update"}).first, 1);
        QCOMPARE(filesIn(f.temp()), QStringList());
        // A list given where the key file belongs is not a key, so the tool exits with 1.
        QCOMPARE(std::get<0>(signUpdate({list, list})), 1);
        // An unknown option such as --sign gives 2, which keeps usage errors apart from the 1 for
        // a bad key.
        QCOMPARE(std::get<0>(signUpdate({"--sign", key, list})), 2);
    }
};

QTEST_GUILESS_MAIN(TestUpdateProgram)
#include "test_updateprogram.moc"
