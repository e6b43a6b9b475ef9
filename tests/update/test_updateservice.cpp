/*
 * Tests the update service end to end against a local test HTTP server and a test publisher that
 * signs update lists. Each test builds a ServiceFixture, which writes a program file into a
 * temporary core folder and constructs an UpdateService whose configuration points at that server,
 * trusts the publisher's key and uses short time-outs. A test first arranges the server's replies,
 * then drives the asynchronous check, download, updater hand-over or unattended run and waits on
 * the service's signals or callback. The assertions cover the outcome, the failure text, the log
 * lines, the requests the server recorded and whatever is left in the download folder.
 */
#include "tests/support/testsupport.h"
#include "tests/update/updatefixture.h"
#include "update/updateservice.h"
#include <QSignalSpy>
#include <QTest>

using namespace updatetest;

namespace {
// Fixed update page given to every service. Outcomes fall back to it whenever a list offers no
// usable page of its own, and tests compare against it only as a value.
const QString kPage = QStringLiteral("http://127.0.0.1:9/fixed-page");

// An update service over a core in a temporary folder, against the test's
// own server, with short time-outs.
struct ServiceFixture : CoreFixture {
    // Serves the replies each test registers by path and records the request lines it receives;
    // the checks compare against that record.
    TestHttpServer server;
    // Holds the signing key that the configuration trusts; serveList publishes a list together
    // with its signature through it.
    TestPublisher publisher;
    std::unique_ptr<UpdateService> service;

    explicit ServiceFixture(const QString& current = QStringLiteral("9.0.1.7")) {
        // The program file has to exist before any check, because each check backs it up (see
        // backupOfTheProgramFile).
        writeFile(programFile(), "program, first build");
        UpdateConfig config;
        // The list address is derived from the server's base, so the check's requests reach this
        // test server.
        config.listUrl = UpdateConfig::listUrlFor(server.base());
        config.updatePage = kPage;
        config.currentVersion = current;
        config.programFile = programFile();
        config.trustedKeys = {publisher.publicKey()};
        // The 700 ms time-outs keep the "never answers" and "stops sending" cases short; checks
        // and downloads waiting on them are still well inside the 10 s signal waits.
        config.requestTimeoutMs = 700;
        config.silenceTimeoutMs = 700;
        // The list cap of 4096 bytes is what the "too large" row exceeds by appending 5000 extra
        // bytes to a small list.
        config.maxListBytes = 4096;
        // The service is built last, from the finished config; tests that need another config
        // build a fresh service over the same context.
        service = std::make_unique<UpdateService>(ctx().settings, ctx().log, ctx().programFolder, config);
    }
    QString programFile() const { return folder() + QStringLiteral("KorvelVela"); }
    // Download folder of the service. It has no trailing separator, so saved files are expected at
    // temp() + "/name".
    QString temp() const { return folder() + QStringLiteral("TempDownloads"); }
    void serveList(const QByteArray& text) { publisher.serve(server, text); }
    // Path of the update list on the test server; the list's signature is always requested at this
    // path plus ".sig".
    static QString listPath() { return kListPath; }

    // Runs one check and returns the outcome carried by the checked signal. The spy is attached
    // before check() so that an early emission is not missed. A refused start or no signal within
    // 10 s yields a default-constructed outcome, which then fails the caller's comparisons.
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
        // Refusals such as a bad file name may emit downloaded already inside download(); waiting
        // is only needed when nothing has been caught yet, because a wait after the fact would
        // time out.
        if (spy.isEmpty() && !spy.wait(10000)) return {false, QStringLiteral("no end")};
        return {spy.at(0).at(0).toBool(), spy.at(0).at(1).toString()};
    }
    // Builds a list that names a file on the test server. With data it also fills in all four sums
    // of that data; with the default null array no sums are set.
    UpdateList fileList(const QString& path, const QByteArray& data = {}) {
        UpdateList list;
        list.downloadFileUrl = server.url(path);
        if (!data.isNull()) {
            list.crc32 = crcOf(data);
            // The MD5 is stored in upper case, so a download that verifies with it shows that the
            // sum comparison ignores letter case.
            list.md5 = md5Of(data).toUpper();
            list.sha1 = sha1Of(data);
            list.sha256 = sha256Of(data);
        }
        return list;
    }
    // Succeeds when any log line contains the text as a substring, so callers may pass a prefix or
    // a fragment of a line.
    bool logged(const QString& text) {
        for (const QString& line : ctx().log.lines())
            if (line.contains(text)) return true;
        return false;
    }
};
}  // namespace

// Together with the registration in initTestCase, this lets QSignalSpy store CheckOutcome
// arguments and lets check() read them back through value<CheckOutcome>().
Q_DECLARE_METATYPE(CheckOutcome)

class TestUpdateService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<CheckOutcome>(); }

    // What the check makes of each kind of answer of the server.
    void checkOutcomes_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("result");
        // For a Newer row this column holds the offered version; for a Failed row it holds a
        // fragment that the failure text must contain.
        QTest::addColumn<QString>("expected");  // the version, or part of the failure
        // These four reply shapes must all still deliver the list with version 9.0.1.8.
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
    // One row per server behaviour. Only the reply at the list path varies, while the signature is
    // always served directly at list + ".sig". A redirected list is therefore still checked
    // against a signature of the same text.
    void checkOutcomes() {
        QFETCH(QString, kind);
        QFETCH(int, result);
        QFETCH(QString, expected);
        ServiceFixture f;
        // The SHA256Hash entry is what allows the list's download address to be offered at all
        // (see refusedLists).
        const Keys keys{{"Version", "9.0.1.8"},
                        {"DownloadFileURL", f.server.url("/files/Setup.exe")},
                        {"SHA256Hash", sha256Of("installer")}};
        const QString list = ServiceFixture::listPath();
        // The signature is registered first and stays in place for every row; only the rows that
        // use serveList replace it.
        f.server.serve(list + ".sig", TestHttpServer::ok(f.publisher.sign(listText(keys))));
        // Without a length header, the body ends when the connection closes; the service must take
        // the whole body as the list.
        if (kind.startsWith(u"HTTP/1.0")) f.server.serve(list, TestHttpServer::http10(listText(keys)));
        // The same keys, but with CR LF line ends; both the parsed list and the signature must
        // still match.
        if (kind.startsWith(u"CR LF")) f.serveList(listText(keys, "\r\n"));
        if (kind.contains(u"redirection")) f.server.serve("/final", TestHttpServer::ok(listText(keys)));
        // One redirect from the list path plus a chain of four hops gives five redirections in
        // all, which must still be followed to /final.
        if (kind == u"five redirections") {
            f.server.serve(list, TestHttpServer::redirect(f.server.url("/hop1")));
            f.server.redirectChain("/hop", 4, f.server.url("/final"));
        }
        // Same as above but with one more hop, six in all, which must fail with the "more than 5
        // redirections" message.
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
        // The header announces 900 bytes but only the short list text follows, so the body ends
        // early and the check reports an incomplete receipt.
        if (kind == u"ends early") f.server.serve(list, TestHttpServer::announced(900, listText(keys)));
        // The 5000 extra bytes push the body past the 4096-byte cap set in the fixture, and no
        // length header warns of it in advance.
        if (kind == u"too large") f.server.serve(list, TestHttpServer::http10(listText(keys) + QByteArray(5000, ';')));
        // A new service whose list address points at a port where the test runs no server, so the
        // request itself fails.
        if (kind == u"no server") {
            UpdateConfig config = f.service->config();
            config.listUrl = QStringLiteral("http://127.0.0.1:9/Updates.txt");
            f.service = std::make_unique<UpdateService>(f.ctx().settings, f.ctx().log, f.ctx().programFolder, config);
        }

        const CheckOutcome outcome = f.check();
        QCOMPARE(int(outcome.result), result);
        if (outcome.result == CheckOutcome::Result::Failed) {
            // Every failure text starts with the same prefix, followed by the row's specific
            // reason.
            QVERIFY2(outcome.failure.startsWith(u"Mislukt: ") && outcome.failure.contains(expected),
                     qPrintable(outcome.failure));
            QCOMPARE(outcome.page, kPage);  // the update page is still offered
            // The failure is logged under the check's log prefix with exactly the text that the
            // outcome carries.
            QVERIFY(f.logged(QStringLiteral("M-> Controleren op updates: ") + outcome.failure));
        } else {
            QCOMPARE(outcome.list.version, expected);
            QCOMPARE(outcome.list.downloadFileUrl, f.server.url("/files/Setup.exe"));
            QVERIFY(f.logged(QStringLiteral("M-> Nieuwe versie beschikbaar: 9.0.1.8")));
        }
        // Whatever the result, the service must be idle again and must have written nothing into
        // the download folder.
        QVERIFY(!f.service->busy());
        QCOMPARE(filesIn(f.temp()), QStringList());
    }

    // The list's version equals the current one, so the check ends NotNewer, which requires that
    // both requests reached the test server.
    void requestsAvoidCachesAndProxies() {
        ServiceFixture f;
        f.serveList(listText({{"Version", "9.0.1.7"}}));
        // Points the environment proxy at an address where nothing answers. If the service used
        // it, the check would fail instead of ending NotNewer.
        qputenv("http_proxy", "http://127.0.0.1:9");  // an environment proxy is not used
        const CheckOutcome outcome = f.check();
        // The variable is unset before any assertion can abort the test, so later tests are not
        // affected by it.
        qunsetenv("http_proxy");
        QCOMPARE(int(outcome.result), int(CheckOutcome::Result::NotNewer));
        QVERIFY(f.server.lastRequestHead.contains("Cache-Control: no-cache"));
        // Exactly two requests, list first and then signature, with no retries and nothing else.
        QCOMPARE(f.server.requests,
                 (QStringList{"GET " + ServiceFixture::listPath(), "GET " + ServiceFixture::listPath() + ".sig"}));
        QVERIFY(f.logged(QStringLiteral("M-> Er is geen nieuwe versie beschikbaar.")));
    }

    // A configured proxy carries every request; the server's name is never looked up here.
    void configuredProxy() {
        ServiceFixture f;
        UpdateConfig config = f.service->config();
        // Without a proxy the status text is the plain download text; with one it names the proxy
        // host and port.
        QCOMPARE(f.service->downloadStatusText(), QStringLiteral("Download bestand"));
        config.listUrl = UpdateConfig::listUrlFor(QStringLiteral("http://update.invalid/"));
        config.proxyHost = QStringLiteral("127.0.0.1");
        // The proxy is the test server itself, so it answers the proxied requests from its own
        // table.
        config.proxyPort = quint16(QUrl(f.server.base()).port());
        f.service = std::make_unique<UpdateService>(f.ctx().settings, f.ctx().log, f.ctx().programFolder, config);
        QCOMPARE(f.service->downloadStatusText(),
                 QStringLiteral("Download bestand via proxy server (127.0.0.1:%1)").arg(config.proxyPort));
        const QString list = QStringLiteral("http://update.invalid/rezadovodi/KorvelVela/Updates.txt");
        const QByteArray text = listText({{"Version", "9.0.1.8"}});
        f.server.serve(list, TestHttpServer::ok(text));
        f.server.serve(list + ".sig", TestHttpServer::ok(f.publisher.sign(text)));
        const CheckOutcome outcome = f.check();
        QCOMPARE(int(outcome.result), int(CheckOutcome::Result::Newer));
        QCOMPARE(f.server.requests, (QStringList{"GET " + list, "GET " + list + ".sig"}));
    }

    // Versions compare as numbers; one that is not a version number is refused.
    void versionsAndPages_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<int>("result");
        const int newer = int(CheckOutcome::Result::Newer), notNewer = int(CheckOutcome::Result::NotNewer),
                  failed = int(CheckOutcome::Result::Failed);
        QTest::newRow("9.0.1.8 is newer") << "9.0.1.7" << "9.0.1.8" << newer;
        QTest::newRow("9.0.1.10 is newer") << "9.0.1.9" << "9.0.1.10" << newer;
        QTest::newRow("10 is newer than 9") << "9.0.0.0" << "10" << newer;
        QTest::newRow("9.1 is 9.1.0.0") << "9.1.0.0" << "9.1" << notNewer;
        QTest::newRow("numerically older") << "9.0.1.10" << "9.0.1.7" << notNewer;
        QTest::newRow("no version") << "9.0.1.7" << "" << notNewer;
        QTest::newRow("not a version number") << "9.0.1.7" << "9.1-beta" << failed;
    }
    // An empty listed value serves a list without a Version key at all, rather than one with an
    // empty value.
    void versionsAndPages() {
        QFETCH(QString, current);
        QFETCH(QString, listed);
        QFETCH(int, result);
        ServiceFixture f(current);
        f.serveList(listText(listed.isEmpty() ? Keys{} : Keys{{"Version", listed}}));
        const CheckOutcome outcome = f.check();
        QCOMPARE(int(outcome.result), result);
        // listGaveVersion holds only when the list had a version and that version was accepted; a
        // rejected version does not count.
        QCOMPARE(outcome.listGaveVersion(), !listed.isEmpty() && result != int(CheckOutcome::Result::Failed));
        QCOMPARE(outcome.page, kPage);  // the list names no page
        if (result == int(CheckOutcome::Result::Failed))
            QCOMPARE(outcome.failure, "Mislukt: de versie in de updatelijst is geen versienummer: " + listed);
    }

    // The first check fetches release notes and takes the list's https page. The second check, on
    // the same fixture, shows that missing notes or a page that is not a web address never turn
    // the result into a failure.
    void releaseNotesAndPage() {
        ServiceFixture f;
        // The notes end in a single byte \xE9 that is not valid UTF-8 on its own; the expected
        // text shows it must be read as é.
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
        // The failed notes fetch is logged with its 404 failure text even though the check itself
        // ends Newer.
        QVERIFY(f.logged(QStringLiteral("Mislukt: 404 Not Found")));
    }

    // A silent list reply keeps the first check running until its 700 ms time-out, which gives the
    // test time to try starting a second check and a download.
    void oneCheckAtATime() {
        ServiceFixture f;
        f.server.serve(ServiceFixture::listPath(), TestHttpServer::silence());
        QSignalSpy spy(f.service.get(), &UpdateService::checked);
        QVERIFY(f.service->check());
        QVERIFY(f.service->busy());
        // While a check is busy, a second check and a download are both refused, and the refusal
        // is logged.
        QVERIFY(!f.service->check());
        QVERIFY(!f.service->download(f.fileList("/files/Setup.exe")));
        QVERIFY(f.logged(QStringLiteral("M-> Er loopt al een controle of download van een update")));
        QVERIFY(spy.wait(5000));
        // Only the list was requested: the check failed on its time-out before asking for a
        // signature. QTRY is used because the server's request record can update asynchronously.
        QTRY_COMPARE(f.server.requests.size(), 1);
        // Only the running check reports; the refused calls emit nothing.
        QCOMPARE(spy.size(), 1);
    }

    // Each check copies the current program file into Backups under the same name, replacing the
    // older copy and leaving no other file there. A list without a version keeps these checks
    // NotNewer.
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
        // With the program file gone, the copy fails. The previous backup survives, the failure is
        // logged, and the check still completes normally.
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
        QTest::addColumn<QString>("sums");  // the sums the list gives
        QTest::newRow("with length and all sums") << 300000 << true << "all";
        QTest::newRow("HTTP/1.0 body ends at the close") << 70000 << false << "all";
        QTest::newRow("SHA256 alone") << 1000 << true << "SHA256";
        QTest::newRow("empty file") << 0 << true << "all";
    }
    // The size comes from a HEAD request, which must precede the GET. This matters most in the
    // HTTP/1.0 row, where the GET reply carries no length. The file is saved under the last part
    // of its URL in the download folder.
    void verifiedDownload() {
        QFETCH(int, size);
        QFETCH(bool, withLength);
        QFETCH(QString, sums);
        ServiceFixture f;
        const QByteArray data = installer(size);
        f.server.serve("/files/Setup.exe", TestHttpServer::ok(data, withLength));
        f.server.serveHead("/files/Setup.exe", TestHttpServer::ok(data));  // the size question learns the size
        QSignalSpy sizes(f.service.get(), &UpdateService::sizeKnown);
        QSignalSpy progress(f.service.get(), &UpdateService::downloadProgress);
        UpdateList list = f.fileList("/files/Setup.exe", data);
        // With only SHA-256 present the download must still verify; the weaker sums are optional.
        if (sums != u"all") {
            list.crc32.clear();
            list.md5.clear();
            list.sha1.clear();
        }
        const auto [ok, path] = f.download(list);
        QVERIFY2(ok, qPrintable(path));
        QCOMPARE(path, f.temp() + QStringLiteral("/Setup.exe"));
        QCOMPARE(readFile(path), data);
        QCOMPARE(filesIn(f.temp()), QStringList{"Setup.exe"});
        // sizeKnown is emitted exactly once, with the size the HEAD reply gave, even for an empty
        // file.
        QCOMPARE(sizes.size(), 1);
        QCOMPARE(sizes.at(0).at(0).toLongLong(), qint64(size));
        // Progress is only checked for a non-empty file, whose last report must equal the full
        // size; an empty file may report nothing.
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
        QTest::newRow("wrong SHA256") << "wrong SHA256"
                                      << "controlegetal SHA256 klopt niet";
        QTest::newRow("no strong sum") << "no strong sum"
                                       << "de updatelijst geeft geen SHA-256-controlegetal";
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
    // Each row breaks one thing in an otherwise good 1000-byte download. Whatever the reason, the
    // download must report failure, log it, leave the folder empty and return the service to idle.
    void failedDownloads() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        ServiceFixture f;
        const QByteArray data = installer(1000);
        UpdateList list = f.fileList("/files/Setup.exe", data);
        f.server.serve("/files/Setup.exe", TestHttpServer::ok(data));
        if (kind == u"wrong MD5") list.md5 = md5Of("something else");
        // A fixed value that does not match the data's CRC32.
        if (kind == u"wrong CRC32") list.crc32 = QStringLiteral("0BADC0DE");
        // Upper case shows that a wrong sum is still caught when letter case alone would not
        // matter.
        if (kind == u"wrong SHA1") list.sha1 = sha1Of("something else").toUpper();
        if (kind == u"wrong SHA256") list.sha256 = sha256Of("something else");
        // With neither SHA-1 nor SHA-256 present, the download is refused before any request is
        // made.
        if (kind == u"no strong sum") list.sha1 = list.sha256 = QString();
        if (kind == u"ends early, HTTP/1.0") {
            f.server.serve("/files/Setup.exe", TestHttpServer::http10(data.left(600)));
            // The HEAD reply announces 1000 bytes, and the HTTP/1.0 GET closes after 600, so the
            // failure reads "600 van 1000 bytes".
            f.server.serveHead("/files/Setup.exe", TestHttpServer::announced(1000, {}));
        }
        if (kind == u"ends early, with length")
            f.server.serve("/files/Setup.exe", TestHttpServer::announced(1000, data.left(600)));
        // The GET sends 2000 bytes while the HEAD reply announced 1000. The expected "more than
        // 1000" shows the HEAD size is the limit, even in the row where the GET itself announces
        // 2000.
        if (kind.startsWith(u"more than announced")) {
            f.server.serve("/files/Setup.exe", TestHttpServer::ok(data + data, kind.endsWith(u"length")));
            f.server.serveHead("/files/Setup.exe", TestHttpServer::announced(1000, {}));
        }
        if (kind == u"404 on the file") f.server.serve("/files/Setup.exe", TestHttpServer::status(404, "Not Found"));
        // The GET reply carries no length and no HEAD reply is registered, so the size stays
        // unknown and the download fails.
        if (kind == u"size not given") f.server.serve("/files/Setup.exe", TestHttpServer::http10(data));
        if (kind == u"never answers") f.server.serve("/files/Setup.exe", TestHttpServer::silence());
        // 300 of an announced 1000 bytes arrive, then the connection stays open in silence until
        // the 700 ms time-out ends the download.
        if (kind == u"stops sending") {
            TestHttpServer::Reply r = TestHttpServer::announced(1000, data.left(300));
            r.holdOpen = true;
            f.server.serve("/files/Setup.exe", r);
        }
        if (kind == u"name with ..") list.downloadFileUrl = f.server.url("/files/..");
        // %5C is an encoded backslash; once decoded, the name would step out of the download
        // folder.
        if (kind == u"name with encoded separator") list.downloadFileUrl = f.server.url("/files/..%5C..%5CKorvelVela");
        // The path ends in a separator, so there is no file name to save under.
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
        // Rows that are refused on the list or address alone must never reach the server.
        if (kind.startsWith(u"name with") || kind == u"no name" || kind == u"not http" || kind == u"no strong sum")
            QCOMPARE(f.server.requests, QStringList());  // refused before any request
    }

    // The reply announces 100000 bytes, sends 2000 and then holds the connection open, so the
    // download keeps running until it is aborted.
    void abortedDownload() {
        ServiceFixture f;
        TestHttpServer::Reply r = TestHttpServer::announced(100000, installer(2000));
        r.holdOpen = true;
        f.server.serve("/files/Setup.exe", r);
        QSignalSpy progress(f.service.get(), &UpdateService::downloadProgress);
        QSignalSpy done(f.service.get(), &UpdateService::downloaded);
        QVERIFY(f.service->download(f.fileList("/files/Setup.exe", installer(100000))));
        // The wait for the first progress report ensures that the download is under way before
        // abortDownload is called.
        QVERIFY(progress.wait(5000));
        f.service->abortDownload(QStringLiteral("De software update werd afgebroken."));
        // downloaded is emitted within abortDownload itself, once, with failure and the caller's
        // text; no wait is needed.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("De software update werd afgebroken."));
        QCOMPARE(filesIn(f.temp()), QStringList());
    }

    // The updater starts only with the file the last download verified, and
    // only while it still holds its sums.
    void updaterHandOver() {
        // The download must succeed first; startUpdater then accepts only that verified file, only
        // when the updater exists, and only while the file still matches its sums.
        ServiceFixture f;
        const QByteArray data = installer(6000);
        f.server.serve("/files/Korvel%20Setup.exe", TestHttpServer::ok(data));
        const auto [ok, file] = f.download(f.fileList("/files/Korvel%20Setup.exe", data));
        QVERIFY2(ok, qPrintable(file));
        // The %20 in the URL is decoded to a blank in the saved file name.
        QCOMPARE(file, f.temp() + QStringLiteral("/Korvel Setup.exe"));

        // Missing updater: nothing starts, and the log says why.
        QString why;
        QVERIFY(!f.service->startUpdater(file, &why));
        // With no updater program present, the reason given begins with the updater's path.
        QVERIFY2(why.startsWith(f.service->updaterPath()), qPrintable(why));
        QVERIFY(f.logged(QStringLiteral("M-> Het updateprogramma kon niet starten: ")));

        writeUpdater(f.folder());
        QCOMPARE(f.service->updaterPath(), f.folder() + QStringLiteral("KorvelUpdater"));
        // A file the download did not verify is never handed over.
        const QString other = f.temp() + QStringLiteral("/Other.exe");
        writeFile(other, data);
        // The second file sits in the same folder but was not the file the last download verified,
        // so it is refused.
        QVERIFY(!f.service->startUpdater(other, &why));
        QVERIFY2(why.endsWith(u"is niet gedownload en gecontroleerd"), qPrintable(why));

        QVERIFY(f.service->startUpdater(file));
        // The updater runs as a separate process that records its calls, so the test polls until
        // both the call and its argument have been written.
        QTRY_COMPARE(updaterCalls(f.folder()).size(), 2);
        // One argument: the full path between single quotes, blanks and all.
        QCOMPARE(updaterCalls(f.folder()), (QStringList{"call", "arg:'" + file + "'"}));
    }

    // A file changed after its download is deleted instead of handed over.
    void changedAfterDownload_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("one byte") << "one byte";
        QTest::newRow("replaced by another file") << "replaced";
        QTest::newRow("deleted") << "deleted";
    }
    // After a good download the file is altered, replaced or removed. startUpdater must recheck
    // the file, refuse it, delete what is left, and forget it, so that a second call is refused
    // too.
    void changedAfterDownload() {
        QFETCH(QString, change);
        ServiceFixture f;
        writeUpdater(f.folder());
        const QByteArray data = installer(6000);
        f.server.serve("/files/Setup.exe", TestHttpServer::ok(data));
        const auto [ok, file] = f.download(f.fileList("/files/Setup.exe", data));
        QVERIFY2(ok, qPrintable(file));
        QByteArray changed = data;
        // XOR with 0x20 flips one bit of byte 3000, so the content always differs while the size
        // stays at 6000.
        changed[3000] = char(changed[3000] ^ 0x20);
        if (change == u"one byte") writeFile(file, changed);
        if (change == u"replaced") {
            QFile::remove(file);
            writeFile(file, installer(5000));
        }
        if (change == u"deleted") QFile::remove(file);
        QString why;
        QVERIFY(!f.service->startUpdater(file, &why));
        QVERIFY2(why.contains(u"is gewijzigd na de download: "), qPrintable(why));
        QVERIFY(f.logged(QStringLiteral("M-> Het updateprogramma kon niet starten: ") + why));
        QCOMPARE(filesIn(f.temp()), QStringList());
        QVERIFY(!f.service->startUpdater(file));  // not even a second time
        // Gives any updater that had wrongly been started time to record a call before the test
        // checks that none did.
        QTest::qWait(200);
        QCOMPARE(updaterCalls(f.folder()), QStringList());
    }

    // What a signed list must hold before anything of it is used.
    void refusedLists_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");  // empty: a newer version is offered
        QTest::newRow("no signature") << "no signature" << "Mislukt: de updatelijst is niet ondertekend";
        QTest::newRow("signature by another key")
            << "signature by another key" << "Mislukt: de handtekening van de updatelijst klopt niet";
        QTest::newRow("signature cut short") << "signature cut short"
                                             << "Mislukt: de handtekening van de updatelijst is onleesbaar";
        QTest::newRow("no strong sum") << "no strong sum"
                                       << "Mislukt: de updatelijst geeft geen SHA-256-controlegetal";
        QTest::newRow("SHA1 cut short") << "SHA1 cut short"
                                        << "Mislukt: de updatelijst geeft geen SHA-256-controlegetal";
        QTest::newRow("no strong sum, no file to download") << "no file" << "";
        QTest::newRow("SHA1 alone offers nothing") << "SHA1 alone" << "Mislukt: de updatelijst geeft geen SHA-256-controlegetal";
    }
    // Keys are appended in the order Version, DownloadFileURL, UpdatePageURL, SHA256Hash.
    // removeLast therefore drops SHA256Hash, and removeAt(1) afterwards drops DownloadFileURL. An
    // empty failure column means the list must be accepted as newer.
    void refusedLists() {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        ServiceFixture f;
        const QByteArray data = installer(1000);
        f.server.serve("/files/Setup.exe", TestHttpServer::ok(data));
        Keys keys{{"Version", "9.0.1.8"},
                  {"DownloadFileURL", f.server.url("/files/Setup.exe")},
                  {"UpdatePageURL", "https://example.invalid/release"},
                  {"SHA256Hash", sha256Of(data)}};
        if (kind == u"no strong sum" || kind == u"SHA1 cut short" || kind == u"no file" || kind == u"SHA1 alone")
            keys.removeLast();
        // A 39-character SHA-1 does not count as a usable sum.
        if (kind == u"SHA1 cut short") keys.append({"SHA1Hash", sha1Of(data).left(39)});
        if (kind == u"SHA1 alone") keys.append({"SHA1Hash", sha1Of(data)});
        // Without a download address there is nothing to verify, so a list lacking SHA-256 is
        // accepted and still offers the new version.
        if (kind == u"no file") keys.removeAt(1);
        const QByteArray text = listText(keys);
        f.serveList(text);
        const QString signature = ServiceFixture::listPath() + ".sig";
        if (kind == u"no signature") f.server.serve(signature, TestHttpServer::status(404, "Not Found"));
        // A signature made by a fresh publisher, whose key the service does not trust.
        if (kind == u"signature by another key")
            f.server.serve(signature, TestHttpServer::ok(TestPublisher().sign(text)));
        if (kind == u"signature cut short")
            f.server.serve(signature, TestHttpServer::ok(f.publisher.sign(text).left(80)));

        const CheckOutcome outcome = f.check();
        if (failure.isEmpty()) {
            QCOMPARE(int(outcome.result), int(CheckOutcome::Result::Newer));
            QVERIFY(f.logged(QStringLiteral("M-> Updatelijst ondertekend met sleutel ") + f.publisher.publicKey()));
            return;
        }
        QCOMPARE(int(outcome.result), int(CheckOutcome::Result::Failed));
        QCOMPARE(outcome.failure, failure);
        QVERIFY(f.logged(QStringLiteral("M-> Controleren op updates: ") + failure));
        // A refused list offers no download address, whether its signature failed or its sum rules
        // did.
        QCOMPARE(outcome.list.downloadFileUrl, QString());  // nothing of it to download
        // The page of an unsigned list is not offered; a signed list's page is.
        const bool signedList = kind == u"no strong sum" || kind == u"SHA1 cut short" || kind == u"SHA1 alone";
        // Rows whose signature verified still offer their own page; rows with a bad or missing
        // signature fall back to the fixed page.
        QCOMPARE(outcome.page, signedList ? QStringLiteral("https://example.invalid/release") : kPage);
        if (kind == u"no signature") QVERIFY(f.logged(QStringLiteral("Updates.txt.sig: Mislukt: 404 Not Found")));
        // No refused list ever leads to a request under /files/.
        QCOMPARE(f.server.requests.filter("/files/"), QStringList());
        QCOMPARE(filesIn(f.temp()), QStringList());
    }

    // A site's own server signs with its own key: trusted once the setting names it.
    void keyOfASiteMirror() {
        ServiceFixture f;
        const TestPublisher mirror;
        const QByteArray text = listText({{"Version", "9.0.1.8"}});
        mirror.serve(f.server, text);
        // The mirror's key is not yet trusted, so its list fails the check.
        QCOMPARE(int(f.check().result), int(CheckOutcome::Result::Failed));

        Settings& settings = f.ctx().settings;
        settings.set(QStringLiteral("UpdateSleutels.Text"), QStringLiteral("geen-sleutel, ") + mirror.publicKey());
        const CheckOutcome outcome = f.check();
        QCOMPARE(int(outcome.result), int(CheckOutcome::Result::Newer));
        QVERIFY(f.logged(QStringLiteral("M-> Geen geldige updatesleutel, genegeerd: geen-sleutel")));
        QVERIFY(f.logged(QStringLiteral("M-> Updatelijst ondertekend met sleutel ") + mirror.publicKey()));

        // The program's own keys still count beside the site's.
        f.publisher.serve(f.server, text);
        QCOMPARE(int(f.check().result), int(CheckOutcome::Result::Newer));
        // Clearing the setting removes the mirror's key again, so its list fails with a signature
        // mismatch.
        settings.set(QStringLiteral("UpdateSleutels.Text"), QString());
        mirror.serve(f.server, text);
        QCOMPARE(f.check().failure, QStringLiteral("Mislukt: de handtekening van de updatelijst klopt niet"));
    }

#ifndef Q_OS_WIN
    // Downloads land in a folder of the program's user alone.
    void privateDownloadFolder() {
        ServiceFixture f;
        const QByteArray data = installer(2000);
        f.server.serve("/files/Setup.exe", TestHttpServer::ok(data));
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        QDir().mkpath(f.temp());
        // The folder is created beforehand with every permission set, so the download must narrow
        // it to the owner's bits.
        QFile::setPermissions(f.temp(), owner | others);
        QVERIFY(f.download(f.fileList("/files/Setup.exe", data)).first);
        QCOMPARE(QFile::permissions(f.temp()) & (owner | others), owner);  // an existing folder is narrowed

        // A link in the folder's place is not followed.
        QVERIFY(QDir(f.temp()).removeRecursively());
        QTemporaryDir elsewhere;
        // The download folder is replaced by a link to another folder; the download must refuse it
        // and write nothing through it.
        QVERIFY(QFile::link(elsewhere.path(), f.temp()));
        const auto [ok, failure] = f.download(f.fileList("/files/Setup.exe", data));
        QVERIFY(!ok);
        QVERIFY2(failure.contains(u"geen gewone map"), qPrintable(failure));
        QCOMPARE(filesIn(elsewhere.path()), QStringList());
    }
#endif

    // Each case serves its own list to the same service and runs it unattended. The callback
    // receives a code and a line: 2 when a newer version exists and no download was asked for, 0
    // for no newer version or a finished download (the line then being the saved path in native
    // form), and 1 for a failure.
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
            {"Version", "9.0.1.8"}, {"DownloadFileURL", f.server.url("/files/Setup.exe")}, {"SHA256Hash", sha256Of(data)}};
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
            // The callback runs asynchronously; -1 marks that it has not yet been called.
            QTRY_VERIFY(code != -1);
            QCOMPARE(code, c.code);
            QCOMPARE(line, c.line);
        }
        // The downloading case left the verified file in place, since an unattended run does not
        // clean it up.
        QCOMPARE(readFile(saved), data);
        f.server.serve(ServiceFixture::listPath(), TestHttpServer::status(404, "Not Found"));
        int code = -1;
        QString line;
        f.service->runUnattended(false, [&](int rc, const QString& text) {
            code = rc;
            line = text;
        });
        QTRY_VERIFY(code != -1);
        // A list that cannot be fetched gives code 1 and the bare failure text, without any log
        // prefix.
        QCOMPARE(code, 1);
        QCOMPARE(line, QStringLiteral("Mislukt: 404 Not Found"));
        // None of these unattended runs started the updater.
        QCOMPARE(updaterCalls(f.folder()), QStringList());
    }
};

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT test
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "test_updateservice.moc"
