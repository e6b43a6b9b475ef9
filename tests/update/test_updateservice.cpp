#include "testsupport.h"
#include "updatefixture.h"
#include "updateservice.h"
#include <QSignalSpy>
#include <QTest>

using namespace updatetest;

namespace {
const QString kPage = QStringLiteral("http://127.0.0.1:9/fixed-page");

// An update service over a core in a temporary folder, against the test's
// own server, with short time-outs.
struct ServiceFixture : CoreFixture {
    TestHttpServer server;
    std::unique_ptr<UpdateService> service;

    explicit ServiceFixture(const QString& current = QStringLiteral("9.0.1.7")) {
        writeFile(programFile(), "program, first build");
        UpdateConfig config;
        config.listUrl = UpdateConfig::listUrlFor(server.base());
        config.updatePage = kPage;
        config.currentVersion = current;
        config.programFile = programFile();
        config.requestTimeoutMs = 700;
        config.silenceTimeoutMs = 700;
        config.maxListBytes = 4096;
        service = std::make_unique<UpdateService>(ctx(), config);
    }
    QString programFile() const { return folder() + QStringLiteral("KorvelVela"); }
    QString temp() const { return folder() + QStringLiteral("TempDownloads"); }
    void serveList(const QByteArray& text) { server.serve(listPath(), TestHttpServer::ok(text)); }
    static QString listPath() { return QStringLiteral("/rezadovodi/KorvelVela/Updates.txt"); }

    CheckOutcome check() {
        QSignalSpy spy(service.get(), &UpdateService::checked);
        if (!service->check()) return {};
        if (!spy.wait(10000)) return {};
        return spy.at(0).at(0).value<CheckOutcome>();
    }
    // (ok, path or failure)
    std::pair<bool, QString> download(const UpdateList& list) {
        QSignalSpy spy(service.get(), &UpdateService::downloaded);
        if (!service->download(list)) return {false, QStringLiteral("not started")};
        if (spy.isEmpty() && !spy.wait(10000)) return {false, QStringLiteral("no end")};
        return {spy.at(0).at(0).toBool(), spy.at(0).at(1).toString()};
    }
    UpdateList fileList(const QString& path, const QByteArray& data = {}) {
        UpdateList list;
        list.downloadFileUrl = server.url(path);
        if (!data.isNull()) {
            list.crc32 = crcOf(data);
            list.md5 = md5Of(data).toUpper();
            list.sha1 = sha1Of(data);
        }
        return list;
    }
    bool logged(const QString& text) {
        for (const QString& line : ctx().log.lines())
            if (line.contains(text)) return true;
        return false;
    }
};
}  // namespace

Q_DECLARE_METATYPE(CheckOutcome)

class TestUpdateService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<CheckOutcome>(); }

    // What the check makes of each kind of answer of the server.
    void checkOutcomes_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("expected");  // the version, or part of the failure
        for (const char* kind : {"HTTP/1.0 body ends at the close", "CR LF line ends", "five redirections",
                                 "redirection to a relative address"})
            QTest::newRow(kind) << kind << int(CheckOutcome::Result::Newer) << "9.0.1.8";
        QTest::newRow("404") << "404" << int(CheckOutcome::Result::Failed) << "Mislukt: 404 Not Found";
        QTest::newRow("500") << "500" << int(CheckOutcome::Result::Failed) << "Mislukt: 500 Internal Server Error";
        QTest::newRow("never answers") << "never answers" << int(CheckOutcome::Result::Failed)
                                       << "geen antwoord binnen";
        QTest::newRow("six redirections")
            << "six redirections" << int(CheckOutcome::Result::Failed) << "meer dan 5 omleidingen";
        QTest::newRow("redirection to ftp")
            << "redirection to ftp" << int(CheckOutcome::Result::Failed) << "geen http- of https-adres";
        QTest::newRow("ends early") << "ends early" << int(CheckOutcome::Result::Failed) << "onvolledig ontvangen: ";
        QTest::newRow("too large") << "too large" << int(CheckOutcome::Result::Failed) << "meer dan 4096 bytes";
        QTest::newRow("no server") << "no server" << int(CheckOutcome::Result::Failed) << "Mislukt: ";
    }
    void checkOutcomes() {
        QFETCH(QString, kind);
        QFETCH(int, result);
        QFETCH(QString, expected);
        ServiceFixture f;
        const Keys keys{{"Version", "9.0.1.8"}, {"DownloadFileURL", f.server.url("/files/Setup.exe")}};
        const QString list = ServiceFixture::listPath();
        if (kind.startsWith(u"HTTP/1.0")) f.server.serve(list, TestHttpServer::http10(listText(keys)));
        if (kind.startsWith(u"CR LF")) f.serveList(listText(keys, "\r\n"));
        if (kind.contains(u"redirection")) f.server.serve("/final", TestHttpServer::ok(listText(keys)));
        if (kind == u"five redirections") {
            f.server.serve(list, TestHttpServer::redirect(f.server.url("/hop1")));
            f.server.redirectChain("/hop", 4, f.server.url("/final"));
        }
        if (kind == u"six redirections") {
            f.server.serve(list, TestHttpServer::redirect(f.server.url("/hop1")));
            f.server.redirectChain("/hop", 5, f.server.url("/final"));
        }
        if (kind == u"redirection to a relative address") f.server.serve(list, TestHttpServer::redirect("/final"));
        if (kind == u"redirection to ftp")
            f.server.serve(list, TestHttpServer::redirect("ftp://127.0.0.1/Updates.txt"));
        if (kind == u"404") f.server.serve(list, TestHttpServer::status(404, "Not Found"));
        if (kind == u"500") f.server.serve(list, TestHttpServer::status(500, "Internal Server Error"));
        if (kind == u"never answers") f.server.serve(list, TestHttpServer::silence());
        if (kind == u"ends early") f.server.serve(list, TestHttpServer::announced(900, listText(keys)));
        if (kind == u"too large") f.server.serve(list, TestHttpServer::http10(listText(keys) + QByteArray(5000, ';')));
        if (kind == u"no server") {
            UpdateConfig config = f.service->config();
            config.listUrl = QStringLiteral("http://127.0.0.1:9/Updates.txt");
            f.service = std::make_unique<UpdateService>(f.ctx(), config);
        }

        const CheckOutcome outcome = f.check();
        QCOMPARE(int(outcome.result), result);
        if (outcome.result == CheckOutcome::Result::Failed) {
            QVERIFY2(outcome.failure.startsWith(u"Mislukt: ") && outcome.failure.contains(expected),
                     qPrintable(outcome.failure));
            QCOMPARE(outcome.page, kPage);  // the update page is still offered
            QVERIFY(f.logged(QStringLiteral("M-> Controleren op updates: ") + outcome.failure));
        } else {
            QCOMPARE(outcome.list.version, expected);
            QCOMPARE(outcome.list.downloadFileUrl, f.server.url("/files/Setup.exe"));
            QVERIFY(f.logged(QStringLiteral("M-> Nieuwe versie beschikbaar: 9.0.1.8")));
        }
        QVERIFY(!f.service->busy());
        QCOMPARE(filesIn(f.temp()), QStringList());
    }

    void requestsAvoidCachesAndProxies() {
        ServiceFixture f;
        f.serveList(listText({{"Version", "9.0.1.7"}}));
        qputenv("http_proxy", "http://127.0.0.1:9");  // an environment proxy is not used
        const CheckOutcome outcome = f.check();
        qunsetenv("http_proxy");
        QCOMPARE(int(outcome.result), int(CheckOutcome::Result::NotNewer));
        QVERIFY(f.server.lastRequestHead.contains("Cache-Control: no-cache"));
        QCOMPARE(f.server.requests, QStringList{"GET " + ServiceFixture::listPath()});
        QVERIFY(f.logged(QStringLiteral("M-> Er is geen nieuwe versie beschikbaar.")));
    }

    // A configured proxy carries every request; the server's name is never looked up here.
    void configuredProxy() {
        ServiceFixture f;
        UpdateConfig config = f.service->config();
        QCOMPARE(f.service->downloadStatusText(), QStringLiteral("Download bestand"));
        config.listUrl = UpdateConfig::listUrlFor(QStringLiteral("http://update.invalid/"));
        config.proxyHost = QStringLiteral("127.0.0.1");
        config.proxyPort = quint16(QUrl(f.server.base()).port());
        f.service = std::make_unique<UpdateService>(f.ctx(), config);
        QCOMPARE(f.service->downloadStatusText(),
                 QStringLiteral("Download bestand via proxy server (127.0.0.1:%1)").arg(config.proxyPort));
        f.server.serve(QStringLiteral("http://update.invalid/rezadovodi/KorvelVela/Updates.txt"),
                       TestHttpServer::ok(listText({{"Version", "9.0.1.8"}})));
        const CheckOutcome outcome = f.check();
        QCOMPARE(int(outcome.result), int(CheckOutcome::Result::Newer));
        QCOMPARE(f.server.requests, QStringList{"GET http://update.invalid/rezadovodi/KorvelVela/Updates.txt"});
    }

    void versionsAndPages_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<bool>("newer");
        QTest::newRow("9.0.1.8 is newer") << "9.0.1.7"
                                          << "9.0.1.8" << true;
        QTest::newRow("9.0.1.10 is not") << "9.0.1.7"
                                         << "9.0.1.10" << false;
        QTest::newRow("numerically older") << "9.0.1.10"
                                           << "9.0.1.7" << false;
        QTest::newRow("no version") << "9.0.1.7"
                                    << "" << false;
    }
    void versionsAndPages() {
        QFETCH(QString, current);
        QFETCH(QString, listed);
        QFETCH(bool, newer);
        ServiceFixture f(current);
        f.serveList(listText(listed.isEmpty() ? Keys{} : Keys{{"Version", listed}}));
        const CheckOutcome outcome = f.check();
        QCOMPARE(outcome.result, newer ? CheckOutcome::Result::Newer : CheckOutcome::Result::NotNewer);
        QCOMPARE(outcome.listGaveVersion(), !listed.isEmpty());
        QCOMPARE(outcome.page, kPage);  // the list names no page
    }

    void releaseNotesAndPage() {
        ServiceFixture f;
        f.server.serve("/notes.txt", TestHttpServer::http10("Nieuw in deze versie:\r\n- caf\xE9"));
        f.serveList(listText({{"Version", "9.0.1.8"},
                              {"ReadmeFileURL", f.server.url("/notes.txt")},
                              {"UpdatePageURL", "https://example.invalid/release"}}));
        CheckOutcome outcome = f.check();
        QCOMPARE(outcome.notes, QStringLiteral(u"Nieuw in deze versie:\r\n- café"));
        QCOMPARE(outcome.page, QStringLiteral("https://example.invalid/release"));

        // Broken notes leave them empty; a page that is no web address gives the fixed page.
        f.serveList(listText({{"Version", "9.0.1.8"},
                              {"ReadmeFileURL", f.server.url("/missing.txt")},
                              {"UpdatePageURL", "file:///etc/passwd"}}));
        outcome = f.check();
        QCOMPARE(int(outcome.result), int(CheckOutcome::Result::Newer));
        QCOMPARE(outcome.notes, QString());
        QCOMPARE(outcome.page, kPage);
        QVERIFY(f.logged(QStringLiteral("Mislukt: 404 Not Found")));
    }

    void oneCheckAtATime() {
        ServiceFixture f;
        f.server.serve(ServiceFixture::listPath(), TestHttpServer::silence());
        QSignalSpy spy(f.service.get(), &UpdateService::checked);
        QVERIFY(f.service->check());
        QVERIFY(f.service->busy());
        QVERIFY(!f.service->check());
        QVERIFY(!f.service->download(f.fileList("/files/Setup.exe")));
        QVERIFY(f.logged(QStringLiteral("M-> Er loopt al een controle of download van een update")));
        QVERIFY(spy.wait(5000));
        QTRY_COMPARE(f.server.requests.size(), 1);
        QCOMPARE(spy.size(), 1);
    }

    void backupOfTheProgramFile() {
        ServiceFixture f;
        f.serveList(listText({}));
        const QString backup = f.folder() + QStringLiteral("Backups/KorvelVela");
        writeFile(backup, "an older copy");
        f.check();
        QCOMPARE(readFile(backup), QByteArray("program, first build"));
        writeFile(f.programFile(), "program, second build");
        f.check();
        QCOMPARE(readFile(backup), QByteArray("program, second build"));
        QCOMPARE(filesIn(f.folder() + QStringLiteral("Backups")), QStringList{"KorvelVela"});

        // A copy that fails leaves the older one and is logged; the check goes on.
        QFile::remove(f.programFile());
        const CheckOutcome outcome = f.check();
        QCOMPARE(int(outcome.result), int(CheckOutcome::Result::NotNewer));
        QCOMPARE(readFile(backup), QByteArray("program, second build"));
        QCOMPARE(filesIn(f.folder() + QStringLiteral("Backups")), QStringList{"KorvelVela"});
        QVERIFY(f.logged(QStringLiteral("M-> Backup van ")));
    }

    // A verified download: the exact bytes under the file's own name, nothing else.
    void verifiedDownload_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<bool>("withSums");
        QTest::newRow("with length and sums") << 300000 << true << true;
        QTest::newRow("HTTP/1.0 body ends at the close") << 70000 << false << true;
        QTest::newRow("list without sums") << 1000 << true << false;
        QTest::newRow("empty file") << 0 << true << true;
    }
    void verifiedDownload() {
        QFETCH(int, size);
        QFETCH(bool, withLength);
        QFETCH(bool, withSums);
        ServiceFixture f;
        const QByteArray data = installer(size);
        f.server.serve("/files/Setup.exe", TestHttpServer::ok(data, withLength));
        f.server.serveHead("/files/Setup.exe", TestHttpServer::ok(data));  // the size question learns the size
        QSignalSpy sizes(f.service.get(), &UpdateService::sizeKnown);
        QSignalSpy progress(f.service.get(), &UpdateService::downloadProgress);
        const auto [ok, path] = f.download(f.fileList("/files/Setup.exe", withSums ? data : QByteArray()));
        QVERIFY2(ok, qPrintable(path));
        QCOMPARE(path, f.temp() + QStringLiteral("/Setup.exe"));
        QCOMPARE(readFile(path), data);
        QCOMPARE(filesIn(f.temp()), QStringList{"Setup.exe"});
        QCOMPARE(sizes.size(), 1);
        QCOMPARE(sizes.at(0).at(0).toLongLong(), qint64(size));
        if (size > 0) QCOMPARE(progress.last().at(0).toLongLong(), qint64(size));
        QCOMPARE(f.server.requests.first(), QStringLiteral("HEAD /files/Setup.exe"));
        QCOMPARE(f.server.requests.last(), QStringLiteral("GET /files/Setup.exe"));
        QVERIFY(f.logged(QStringLiteral("M-> Nieuwe versie gedownload en gecontroleerd: ")));
    }

    // Every failed download ends with its reason and leaves nothing behind.
    void failedDownloads_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong MD5") << "wrong MD5"
                                   << "controlegetal MD5 klopt niet";
        QTest::newRow("wrong CRC32") << "wrong CRC32"
                                     << "controlegetal CRC32 klopt niet";
        QTest::newRow("wrong SHA1") << "wrong SHA1"
                                    << "controlegetal SHA1 klopt niet";
        QTest::newRow("ends early, HTTP/1.0") << "ends early, HTTP/1.0"
                                              << "onvolledig ontvangen: 600 van 1000 bytes";
        QTest::newRow("ends early, with length") << "ends early, with length"
                                                 << "onvolledig ontvangen: 600 van 1000 bytes";
        QTest::newRow("more than announced, HTTP/1.0") << "more than announced, HTTP/1.0"
                                                       << "meer dan 1000 bytes ontvangen";
        QTest::newRow("more than announced, with length") << "more than announced, with length"
                                                          << "meer dan 1000 bytes ontvangen";
        QTest::newRow("404 on the file") << "404 on the file"
                                         << "Mislukt: 404 Not Found";
        QTest::newRow("size not given") << "size not given"
                                        << "grootte van het bestand";
        QTest::newRow("never answers") << "never answers"
                                       << "geen antwoord binnen";
        QTest::newRow("stops sending") << "stops sending"
                                       << "geen antwoord binnen";
        QTest::newRow("name with ..") << "name with .."
                                      << "geen geldige bestandsnaam";
        QTest::newRow("name with encoded separator") << "name with encoded separator"
                                                     << "geen geldige bestandsnaam";
        QTest::newRow("no name") << "no name"
                                 << "geen geldige bestandsnaam";
        QTest::newRow("not http") << "not http"
                                  << "geen http- of https-adres";
        QTest::newRow("redirection to file") << "redirection to file"
                                             << "geen http- of https-adres";
        QTest::newRow("six redirections") << "six redirections"
                                          << "meer dan 5 omleidingen";
        QTest::newRow("no address") << "no address"
                                    << "DownloadFileURL";
    }
    void failedDownloads() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        ServiceFixture f;
        const QByteArray data = installer(1000);
        UpdateList list = f.fileList("/files/Setup.exe", data);
        f.server.serve("/files/Setup.exe", TestHttpServer::ok(data));
        if (kind == u"wrong MD5") list.md5 = md5Of("something else");
        if (kind == u"wrong CRC32") list.crc32 = QStringLiteral("0BADC0DE");
        if (kind == u"wrong SHA1") list.sha1 = sha1Of("something else").toUpper();
        if (kind == u"ends early, HTTP/1.0") {
            f.server.serve("/files/Setup.exe", TestHttpServer::http10(data.left(600)));
            f.server.serveHead("/files/Setup.exe", TestHttpServer::announced(1000, {}));
        }
        if (kind == u"ends early, with length")
            f.server.serve("/files/Setup.exe", TestHttpServer::announced(1000, data.left(600)));
        if (kind.startsWith(u"more than announced")) {
            f.server.serve("/files/Setup.exe", TestHttpServer::ok(data + data, kind.endsWith(u"length")));
            f.server.serveHead("/files/Setup.exe", TestHttpServer::announced(1000, {}));
        }
        if (kind == u"404 on the file") f.server.serve("/files/Setup.exe", TestHttpServer::status(404, "Not Found"));
        if (kind == u"size not given") f.server.serve("/files/Setup.exe", TestHttpServer::http10(data));
        if (kind == u"never answers") f.server.serve("/files/Setup.exe", TestHttpServer::silence());
        if (kind == u"stops sending") {
            TestHttpServer::Reply r = TestHttpServer::announced(1000, data.left(300));
            r.holdOpen = true;
            f.server.serve("/files/Setup.exe", r);
        }
        if (kind == u"name with ..") list.downloadFileUrl = f.server.url("/files/..");
        if (kind == u"name with encoded separator") list.downloadFileUrl = f.server.url("/files/..%5C..%5CKorvelVela");
        if (kind == u"no name") list.downloadFileUrl = f.server.url("/files/");
        if (kind == u"not http") list.downloadFileUrl = QStringLiteral("file:///etc/passwd");
        if (kind == u"redirection to file")
            f.server.serve("/files/Setup.exe", TestHttpServer::redirect("file:///etc/passwd"));
        if (kind == u"six redirections") {
            f.server.serve("/files/Setup.exe", TestHttpServer::redirect(f.server.url("/hop1")));
            f.server.redirectChain("/hop", 5, f.server.url("/final/Setup.exe"));
            f.server.serve("/final/Setup.exe", TestHttpServer::ok(data));
        }
        if (kind == u"no address") list.downloadFileUrl.clear();

        const auto [ok, failure] = f.download(list);
        QVERIFY(!ok);
        QVERIFY2(failure.startsWith(u"Mislukt: ") && failure.contains(expected), qPrintable(failure));
        QCOMPARE(filesIn(f.temp()), QStringList());
        QVERIFY(f.logged(QStringLiteral("M-> Download nieuwe versie: ") + failure));
        QVERIFY(!f.service->busy());
        if (kind.startsWith(u"name with") || kind == u"no name" || kind == u"not http")
            QCOMPARE(f.server.requests, QStringList());  // refused before any request
    }

    void abortedDownload() {
        ServiceFixture f;
        TestHttpServer::Reply r = TestHttpServer::announced(100000, installer(2000));
        r.holdOpen = true;
        f.server.serve("/files/Setup.exe", r);
        QSignalSpy progress(f.service.get(), &UpdateService::downloadProgress);
        QSignalSpy done(f.service.get(), &UpdateService::downloaded);
        QVERIFY(f.service->download(f.fileList("/files/Setup.exe")));
        QVERIFY(progress.wait(5000));
        f.service->abortDownload(QStringLiteral("De software update werd afgebroken."));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("De software update werd afgebroken."));
        QCOMPARE(filesIn(f.temp()), QStringList());
    }

    void updaterHandOver() {
        ServiceFixture f;
        const QString file = f.temp() + QStringLiteral("/Korvel Setup.exe");
        // Missing updater: nothing starts, and the log says why.
        QVERIFY(!f.service->startUpdater(file));
        QVERIFY(f.logged(QStringLiteral("kon niet starten")));

        writeUpdater(f.folder());
        QCOMPARE(f.service->updaterPath(), f.folder() + QStringLiteral("KorvelUpdater"));
        QVERIFY(f.service->startUpdater(file));
        QTRY_COMPARE(updaterCalls(f.folder()).size(), 2);
        // One argument: the full path between single quotes, blanks and all.
        QCOMPARE(updaterCalls(f.folder()), (QStringList{"call", "arg:'" + file + "'"}));
    }

    void unattendedOutcomes() {
        ServiceFixture f;
        const QByteArray data = installer(4000);
        f.server.serve("/files/Setup.exe", TestHttpServer::ok(data));
        struct Case {
            Keys keys;
            bool download;
            int code;
            QString line;
        };
        const QString saved = f.temp() + QStringLiteral("/Setup.exe");
        const Keys newer{
            {"Version", "9.0.1.8"}, {"DownloadFileURL", f.server.url("/files/Setup.exe")}, {"MD5Hash", md5Of(data)}};
        const QList<Case> cases{
            {newer, false, 2, QStringLiteral("Nieuwe versie beschikbaar: 9.0.1.8")},
            {{{"Version", "9.0.1.7"}}, false, 0, QStringLiteral("Er is geen nieuwe versie beschikbaar.")},
            {{{"Version", "9.0.1.7"}}, true, 0, QStringLiteral("Er is geen nieuwe versie beschikbaar.")},
            {newer, true, 0, QDir::toNativeSeparators(saved)},
            {{{"Version", "9.0.1.8"}}, true, 1, QStringLiteral("Mislukt: de lijst noemt geen DownloadFileURL")},
        };
        for (const Case& c : cases) {
            f.serveList(listText(c.keys));
            int code = -1;
            QString line;
            f.service->runUnattended(c.download, [&](int rc, const QString& text) {
                code = rc;
                line = text;
            });
            QTRY_VERIFY(code != -1);
            QCOMPARE(code, c.code);
            QCOMPARE(line, c.line);
        }
        QCOMPARE(readFile(saved), data);
        f.server.serve(ServiceFixture::listPath(), TestHttpServer::status(404, "Not Found"));
        int code = -1;
        QString line;
        f.service->runUnattended(false, [&](int rc, const QString& text) {
            code = rc;
            line = text;
        });
        QTRY_VERIFY(code != -1);
        QCOMPARE(code, 1);
        QCOMPARE(line, QStringLiteral("Mislukt: 404 Not Found"));
        QCOMPARE(updaterCalls(f.folder()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestUpdateService)
#include "test_updateservice.moc"
