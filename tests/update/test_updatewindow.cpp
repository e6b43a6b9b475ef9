/*
 * Drives the update flow end to end through the main window: the check, the new-version window,
 * the download window and the hand-over to the updater. A local HTTP server serves a signed update
 * list and an installer. The fixture builds a Core pointed at that server, trusting only the
 * fixture publisher's key and using a fixed clock. It replaces the flow's box callbacks so every
 * message is recorded and every question is answered from a queue, and the atBox hook lets a test
 * inspect the windows while a box is "open". Each test starts the flow with the check button or
 * the tray action, waits on the flow's state, then compares boxes, opened pages, server requests,
 * log lines and the temp folder.
 */
#include "host/window/hoofdscherm.h"
#include "tests/support/testsupport.h"
#include "tests/update/updatefixture.h"
#include "host/window/updateflow.h"
#include "host/window/updatewindows.h"
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace updatetest;

namespace {
// The main window over a core whose update server is the test's own; the
// boxes are answered by the test and recorded with what they said.
struct UpdateWindowFixture {
    TestHttpServer server;
    TestPublisher publisher;
    QTemporaryDir dir;
    FixedClock clock;
    // Declared before window so it is destroyed after it: members are destroyed in reverse order,
    // and the window is built on *core.
    std::unique_ptr<Core> core;
    std::unique_ptr<THoofdscherm> window;
    QStringList boxes;            // "inform: ...", "error: ...", "ask: ..."
    QList<bool> answers;          // the answers to the questions, in turn; No when none left
    QList<QUrl> opened;           // pages handed to the browser
    std::function<void()> atBox;  // runs inside each box, before it is answered

    // With realBoxes the window keeps its own message boxes; only the browser is replaced.
    explicit UpdateWindowFixture(bool realBoxes = false) {
        // The program file named in options.programFile must exist before the core starts;
        // newVersionWindow later finds its copy under Backups.
        writeFile(folder() + "KorvelVela", "program");
        Core::Options options;
        options.programFolder = dir.path();
        options.clock = &clock;
        options.updateUrl = server.base();
        options.programFile = folder() + "KorvelVela";
        options.updateKeys = {publisher.publicKey()};
        core = std::make_unique<Core>(options);
        core->FormCreate();  // the working folders
        useLoopbackNotifications(core->ctx().settings);
        window = std::make_unique<THoofdscherm>(*core);
        // Records the close question instead of showing it, so downloadAndHandOver can prove the
        // shut-down after the hand-over never asked it.
        window->confirmClose = [this] {
            boxes << QStringLiteral("confirm close");
            return false;
        };
        // The browser is replaced even with realBoxes, so no test ever opens a real page; each URL
        // lands in opened.
        UpdateBoxes& b = flow()->boxes;
        b.openPage = [this](const QUrl& url) { opened << url; };
        if (realBoxes) return;
        b.inform = [this](const QString& t) { record(QStringLiteral("inform: ") + t); };
        b.error = [this](const QString& t) { record(QStringLiteral("error: ") + t); };
        b.ask = [this](const QString& t) {
            record(QStringLiteral("ask: ") + t);
            // Takes the answers front first; once the queue is empty every further question is
            // answered No, so tests that set no answers decline every offer.
            return answers.isEmpty() ? false : answers.takeFirst();
        };
    }
    void record(const QString& text) {
        // Appended before atBox runs, so the hook sees its own box as boxes.last().
        boxes << text;
        if (atBox) atBox();
    }
    QString folder() const { return dir.path() + u'/'; }
    QString temp() const { return folder() + QStringLiteral("TempDownloads"); }
    UpdateFlow* flow() const { return window->updateFlow(); }
    void serveList(const Keys& keys) { publisher.serve(server, listText(keys)); }
    void clickCheck() { window->findChild<QPushButton*>(QStringLiteral("BtnUpdate"))->click(); }
    TNieuweVersie* waitForNewVersionWindow() {
        // Polls up to 200 times at 25 ms, about five seconds, while the event loop runs; the
        // result may still be null or hidden, so callers verify it.
        for (int i = 0; i < 200 && !(flow()->newVersionWindow() && flow()->newVersionWindow()->isVisible()); ++i)
            QTest::qWait(25);
        return flow()->newVersionWindow();
    }
    void click(QWidget* parent, const char* name) { parent->findChild<QPushButton*>(QLatin1String(name))->click(); }
    bool logged(const QString& text) const { return indexInLog(text) >= 0; }
    // Returns the first log line containing the text, or -1; comparing two indexes checks the
    // order of events.
    qsizetype indexInLog(const QString& text) const {
        const QStringList& lines = core->ctx().log.lines();
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text)) return i;
        return -1;
    }
    // Serves the bytes as the installer and returns list keys carrying their hashes; tests patch
    // keys[1] (the URL) and keys[3] (the MD5), so this order must hold.
    Keys newerWithFile(const QByteArray& data) {
        server.serve("/files/Setup.exe", TestHttpServer::ok(data));
        return {{"Version", "9.0.1.8"},
                {"DownloadFileURL", server.url("/files/Setup.exe")},
                {"CRC32Hash", crcOf(data)},
                {"MD5Hash", md5Of(data)},
                {"SHA1Hash", sha1Of(data)},
                {"SHA256Hash", sha256Of(data)}};
    }
};
}  // namespace

class TestUpdateWindow : public QObject {
    Q_OBJECT
private slots:
    void newVersionWindow() {
        UpdateWindowFixture f;
        // Served as the readme; the window must show it verbatim.
        f.server.serve("/notes.txt", TestHttpServer::ok("Wat is er nieuw:\n- snellere koppeling"));
        f.serveList({{"Version", "9.0.1.8"},
                     {"DownloadFileURL", f.server.url("/files/Setup.exe")},
                     {"ReadmeFileURL", f.server.url("/notes.txt")},
                     {"UpdatePageURL", "https://example.invalid/korvel/9.0.1.8"},
                     {"SHA256Hash", sha256Of("installer")}});
        f.clickCheck();
        TNieuweVersie* w = f.waitForNewVersionWindow();
        QVERIFY(w && w->isVisible());
        QVERIFY(w->isModal());
        QCOMPARE(w->windowTitle(), QStringLiteral("Nieuwe versie is beschikbaar"));
        QCOMPARE(w->notes(), QStringLiteral("Wat is er nieuw:\n- snellere koppeling"));
        QVERIFY(w->findChild<QPlainTextEdit*>()->isReadOnly());
        QPushButton* download = w->findChild<QPushButton*>(QStringLiteral("BtnDownload"));
        QCOMPARE(download->text(), QStringLiteral("Download en installeer"));
        QVERIFY(download->isEnabled());
        f.click(w, "BtnWebpagina");
        QCOMPARE(f.opened, QList<QUrl>{QUrl("https://example.invalid/korvel/9.0.1.8")});
        QVERIFY(w->isVisible());
        // The flow stays active as long as the new-version window is open, and opening the web
        // page does not close it.
        QVERIFY(f.flow()->active());
        f.click(w, "BtnOK");
        QVERIFY(!f.flow()->active());
        QCOMPARE(f.boxes, QStringList());
        // Showing the window alone requests nothing under /files/.
        QCOMPARE(f.server.requests.filter("/files/"), QStringList());
        QVERIFY(QFile::exists(f.folder() + "Backups/KorvelVela"));

        // The tray's "Update" does the same; without a file the download button is disabled.
        f.serveList({{"Version", "9.0.1.8"}});
        QAction* trayUpdate = f.window->trayMenu()->actions().value(0);
        QCOMPARE(trayUpdate->text(), QStringLiteral("Update"));
        QTest::qWait(50);  // the closed window is gone
        trayUpdate->trigger();
        w = f.waitForNewVersionWindow();
        QVERIFY(w && w->isVisible());
        QVERIFY(!w->findChild<QPushButton*>(QStringLiteral("BtnDownload"))->isEnabled());
        QCOMPARE(w->notes(), QString());
        f.click(w, "BtnOK");
    }

    void boxesOfTheCheck_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("lastCheck");  // on the update tab, after the time of the check
        // Appended to every question; the answer decides whether a page is opened.
        const QString question = QStringLiteral("\nWenst u de website te openen?");
        const QString noNew = QStringLiteral("er is geen nieuwe versie beschikbaar");
        // A failed check says what failed and what to do, then offers the update page (the fixed one when
        // the list's signature did not hold).
        const QString failed = QStringLiteral("ask: De controle op updates is mislukt bij de updateserver 127.0.0.1: ");
        const QString advice = QStringLiteral(
            ".\n\nDe koppeling werkt gewoon door met versie {versie}. Probeer het later opnieuw of kijk zelf op de "
            "website met updates; lukt het dan nog niet, controleer de internetverbinding van deze computer of meld "
            "het aan de leverancier.") + question;
        // Same version as the running one: only an inform box, no question, so the list's page is
        // not offered.
        QTest::newRow("same version") << "same version" << true << "inform: Er is geen nieuwe versie beschikbaar."
                                      << "" << noNew;
        // A list without Version asks; Yes opens the default page because the list names none.
        QTest::newRow("no version, no page, Yes")
            << "no version" << true << "ask: Er is geen nieuwe versie beschikbaar." + question
            << UpdateConfig::defaultPage() << noNew;
        QTest::newRow("no version, no page, No")
            << "no version" << false << "ask: Er is geen nieuwe versie beschikbaar." + question << "" << noNew;
        // The list's own UpdatePageURL wins over the default page.
        QTest::newRow("no version, own page, Yes")
            << "no version, own page" << true << "ask: Er is geen nieuwe versie beschikbaar." + question
            << "https://example.invalid/page" << noNew;
        // A failed fetch of the list ends the check with the failure, the advice and an offer of
        // the default page.
        QTest::newRow("404") << "404" << true
                             << failed + "de webserver antwoordde met foutcode 404 (Not Found)" + advice
                             << UpdateConfig::defaultPage()
                             << "mislukt, de webserver antwoordde met foutcode 404 (Not Found)";
        // An unsigned list is not read at all.
        QTest::newRow("not signed") << "not signed" << true << failed + "de updatelijst is niet ondertekend" + advice
                                    << UpdateConfig::defaultPage() << "mislukt, de updatelijst is niet ondertekend";
        // Answered No, so nothing is opened even though the box asked.
        QTest::newRow("signed by another key")
            << "another key" << false << failed + "de handtekening van de updatelijst klopt niet" + advice << ""
            << "mislukt, de handtekening van de updatelijst klopt niet";
    }
    void boxesOfTheCheck() {
        QFETCH(QString, kind);
        QFETCH(bool, answer);
        QFETCH(QString, box);
        QFETCH(QString, opened);
        QFETCH(QString, lastCheck);
        UpdateWindowFixture f;
        if (kind == u"same version")
            f.serveList({{"Version", f.core->version()}, {"UpdatePageURL", "https://example.invalid/page"}});
        if (kind == u"no version") f.serveList({{"DownloadFileURL", f.server.url("/files/Setup.exe")}});
        if (kind == u"no version, own page") f.serveList({{"UpdatePageURL", "https://example.invalid/page"}});
        // The list path answers 404, so the check fails before any signature is read.
        if (kind == u"404")
            f.server.serve("/rezadovodi/KorvelVela/Updates.txt", TestHttpServer::status(404, "Not Found"));
        const Keys newer{{"Version", "9.0.1.8"},
                         {"DownloadFileURL", f.server.url("/files/Setup.exe")},
                         {"UpdatePageURL", "https://example.invalid/page"},
                         {"SHA256Hash", sha256Of("installer")}};
        // Serves the list without a signature file.
        if (kind == u"not signed") f.server.serve(kListPath, TestHttpServer::ok(listText(newer)));
        // A fresh publisher signs with its own key, which the core does not trust.
        if (kind == u"another key") TestPublisher().serve(f.server, listText(newer));
        // One answer only; any second question would get No.
        f.answers = {answer};
        f.clickCheck();
        QTRY_VERIFY(!f.flow()->active());
        // The {versie} placeholder is filled with the running version before the compare.
        QCOMPARE(f.boxes, QStringList{box.replace(QStringLiteral("{versie}"), f.core->version())});
        QCOMPARE(f.opened, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
        QVERIFY(!f.flow()->newVersionWindow());
        // The time prefix comes from the fixed clock, so it is the same in every row.
        QCOMPARE(f.window->findChild<QLabel*>(QStringLiteral("LaatsteControle"))->text(),
                 QStringLiteral("05-01-2012 13:45:07: ") + lastCheck);
        if (kind == u"404") QVERIFY(f.logged("M-> Controleren op updates: Mislukt: 404 Not Found"));
    }

    // The download window and the hand-over: the updater starts with the
    // verified file, then the program ends without the question.
    void downloadAndHandOver() {
        UpdateWindowFixture f;
        writeUpdater(f.dir.path());
        // Three MiB plus 17 bytes, so the size is not a whole number of MiB.
        const QByteArray data = installer(3 * 1024 * 1024 + 17);
        f.serveList(f.newerWithFile(data));
        QStringList shown;
        // Runs inside the inform box: the fields taken here show the state at the moment the user
        // is told the updater will start.
        f.atBox = [&] {
            TDownloadVenster* d = f.flow()->downloadWindow();
            if (!d) return;
            for (const char* c : {"Bestand:", "Status :", "Overdracht :", "Snelheid:", "Verstreken tijd :"})
                shown << QLatin1String(c) + d->field(QLatin1String(c));
            shown << QStringLiteral("voortgang %1").arg(d->findChild<QProgressBar*>()->value());
            shown << QStringLiteral("AFBREKEN %1").arg(d->afbreken()->isEnabled() ? "aan" : "uit");
            shown << QStringLiteral("updater %1").arg(updaterCalls(f.dir.path()).size());
        };
        f.clickCheck();
        TNieuweVersie* w = f.waitForNewVersionWindow();
        QVERIFY(w);
        f.click(w, "BtnDownload");
        QVERIFY(f.flow()->downloadWindow());
        QCOMPARE(f.flow()->downloadWindow()->windowTitle(), QStringLiteral("Download nieuwe versie"));
        // Up to 15 s for download, verification, box, updater start and shut-down.
        QTRY_VERIFY_WITH_TIMEOUT(f.core->isShutDown(), 15000);

        QCOMPARE(f.boxes, QStringList{QStringLiteral("inform: Vuruv Korvel® RezaDovodi gaat nu starten")});
        QCOMPARE(shown.mid(0, 3),
                 (QStringList{"Bestand:Setup.exe", "Status :Download bestand", "Overdracht :3,1 MB van 3,1 MB (100%)"}));
        QVERIFY(shown[3].startsWith("Snelheid:") && shown[3].endsWith("B/s"));
        QVERIFY(shown[4].startsWith("Verstreken tijd :00:00:"));
        // Progress at 100, AFBREKEN disabled and no updater call yet prove the box comes before
        // the start.
        QCOMPARE(shown.mid(5), (QStringList{"voortgang 100", "AFBREKEN uit", "updater 0"}));  // the box comes first

        const QString saved = f.temp() + "/Setup.exe";
        QCOMPARE(readFile(saved), data);
        // The updater gets the saved file's full path, quoted, as its one argument.
        QTRY_COMPARE(updaterCalls(f.dir.path()), (QStringList{"call", "arg:'" + saved + "'"}));
        // Started first, then the orderly shut-down, without the question.
        const qsizetype started = f.indexInLog("M-> Updateprogramma gestart: ");
        QVERIFY(started >= 0);
        QVERIFY(f.indexInLog("M-> Vuruv Korvel Vela server normaal uitgeschakeld") > started);
        QVERIFY(!f.boxes.contains("confirm close"));
        QVERIFY(f.core->settingsFile().storedSinceRestore());
        QCOMPARE(journalsOnly(f.folder() + "Vela").size(), 1);  // the log's; no empty inbound queue journal
        QVERIFY(!f.window->isVisible());
    }

    void failedDownloadKeepsRunning_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("box");
        QTest::newRow("wrong check sum") << "wrong check sum"
                                         << "error: Mislukt: controlegetal MD5 klopt niet";
        QTest::newRow("no updater") << "no updater"
                                    << "error: Het updateprogramma kon niet worden gestart";
        QTest::newRow("file missing") << "file missing"
                                      << "error: Mislukt: 404 Not Found";
        QTest::newRow("name with ..") << "name with .."
                                      << "error: Mislukt: geen geldige bestandsnaam";
    }
    void failedDownloadKeepsRunning() {
        QFETCH(QString, kind);
        QFETCH(QString, box);
        UpdateWindowFixture f;
        // The updater is left out only for that row, so its start fails after a good download.
        if (kind != u"no updater") writeUpdater(f.dir.path());
        const QByteArray data = installer(5000);
        Keys keys = f.newerWithFile(data);
        // keys[3] is the MD5 hash, now of other bytes, so the downloaded file fails that check.
        if (kind == u"wrong check sum") keys[3].second = md5Of("other");
        if (kind == u"file missing") f.server.serve("/files/Setup.exe", TestHttpServer::status(404, "Not Found"));
        // A file name of ".." is rejected before any request; row-specific check below.
        if (kind == u"name with ..") keys[1].second = f.server.url("/files/..");
        f.serveList(keys);
        QString statusAtBox;
        f.atBox = [&] {
            // Keeps the download window's status at the moment of the box, to compare it with the
            // error text.
            if (f.flow()->downloadWindow()) statusAtBox = f.flow()->downloadWindow()->field("Status :");
        };
        f.clickCheck();
        TNieuweVersie* w = f.waitForNewVersionWindow();
        QVERIFY(w);
        f.click(w, "BtnDownload");
        QTRY_VERIFY(!f.flow()->active());
        QVERIFY2(f.boxes.last().startsWith(box), qPrintable(f.boxes.join(" | ")));
        QVERIFY(!f.core->isShutDown());
        QCOMPARE(updaterCalls(f.dir.path()), QStringList());
        if (kind == u"name with ..") QCOMPARE(f.server.requests.filter("/files/"), QStringList());
        if (kind == u"no updater") {
            QCOMPARE(filesIn(f.temp()), QStringList{"Setup.exe"});  // verified, kept for a later try
        } else {
            QCOMPARE(filesIn(f.temp()), QStringList());
            // Except when the updater is missing, the error box repeats the status line, and the
            // failed file is removed.
            QCOMPARE("error: " + statusAtBox, f.boxes.last());
        }
    }

    // The file is checked again after the box, just before the updater starts.
    void fileChangedBeforeTheUpdaterStarts() {
        UpdateWindowFixture f;
        writeUpdater(f.dir.path());
        const QByteArray data = installer(5000);
        f.serveList(f.newerWithFile(data));
        f.atBox = [&] {
            // During the inform box the saved file is replaced by bytes of the same length with
            // different first bytes, so the check just before the start fails, reported as a CRC32
            // mismatch.
            if (f.boxes.last().startsWith("inform")) writeFile(f.temp() + "/Setup.exe", installer(5000).replace(0, 2, "MZ"));
        };
        f.clickCheck();
        TNieuweVersie* w = f.waitForNewVersionWindow();
        QVERIFY(w);
        f.click(w, "BtnDownload");
        QTRY_VERIFY(!f.flow()->active());
        QCOMPARE(f.boxes.size(), 2);
        QCOMPARE(f.boxes[0], QStringLiteral("inform: Vuruv Korvel® RezaDovodi gaat nu starten"));
        QVERIFY2(f.boxes[1].startsWith("error: Het updateprogramma kon niet worden gestart:\n") &&
                     f.boxes[1].contains("is gewijzigd na de download: controlegetal CRC32 klopt niet"),
                 qPrintable(f.boxes[1]));
        // Gives a late updater start time to show up before asserting there was none.
        QTest::qWait(200);
        QCOMPARE(updaterCalls(f.dir.path()), QStringList());
        QCOMPARE(filesIn(f.temp()), QStringList());
        QVERIFY(!f.core->isShutDown());
    }

    void afbreken() {
        UpdateWindowFixture f;
        writeUpdater(f.dir.path());
        // The reply announces 5,000,000 bytes but sends only 4000 and keeps the connection open,
        // so the download never ends on its own.
        TestHttpServer::Reply slow = TestHttpServer::announced(5000000, installer(4000));
        slow.holdOpen = true;  // the rest never comes
        f.server.serve("/files/Setup.exe", slow);
        f.serveList({{"Version", "9.0.1.8"},
                     {"DownloadFileURL", f.server.url("/files/Setup.exe")},
                     {"SHA256Hash", sha256Of("the whole file")}});
        f.clickCheck();
        TNieuweVersie* w = f.waitForNewVersionWindow();
        QVERIFY(w);
        f.click(w, "BtnDownload");
        QTRY_VERIFY(f.flow()->downloadWindow() && f.flow()->downloadWindow()->isVisible());
        TDownloadVenster* d = f.flow()->downloadWindow();
        // The transfer shows the bytes received against the announced length.
        QTRY_COMPARE(d->field("Overdracht :"), QStringLiteral("4 KB van 4,8 MB (0%)"));
        QCOMPARE(d->field("Status :"), QStringLiteral("Download bestand"));

        // No keeps the download going: the button stays enabled and the core still busy.
        f.answers = {false};
        f.click(d, "BtnAfbreken");
        QCOMPARE(f.boxes, QStringList{"ask: Deze software update afbreken?"});
        QVERIFY(d->afbreken()->isEnabled());
        QVERIFY(f.core->updates().busy());

        bool enabledAtBox = true;
        // At the closing inform box AFBREKEN must already be disabled, so it cannot be pressed
        // twice.
        f.atBox = [&] {
            if (f.boxes.last().startsWith("inform")) enabledAtBox = d->afbreken()->isEnabled();
        };
        f.answers = {true};
        f.click(d, "BtnAfbreken");
        QCOMPARE(f.boxes.mid(1),
                 (QStringList{"ask: Deze software update afbreken?", "inform: De software update werd afgebroken."}));
        QVERIFY(!enabledAtBox);
        QVERIFY(!f.flow()->active());
        QVERIFY(!f.core->updates().busy());
        // An aborted download leaves no file behind.
        QCOMPARE(filesIn(f.temp()), QStringList());
        QCOMPARE(updaterCalls(f.dir.path()), QStringList());
        QVERIFY(!f.core->isShutDown());
        QVERIFY(f.logged("M-> Download nieuwe versie: De software update werd afgebroken."));
    }

    // The real message boxes, answered by the test: a reason from the server
    // is shown as plain text; the offer of the update page is declined.
    void realBoxes() {
        UpdateWindowFixture f(true);
        // The reason carries markup, to see that the real box does not render it.
        f.server.serve("/rezadovodi/KorvelVela/Updates.txt", TestHttpServer::status(404, "<b>Not Found</b>"));
        QStringList seen;
        QTimer answer;
        // Every 20 ms, looks for the open modal message box, records its text, text format and
        // buttons, then clicks No or rejects it.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen << box->text() << QString::number(box->textFormat());
            seen << QStringLiteral("buttons %1").arg(box->standardButtons() == (QMessageBox::Yes | QMessageBox::No)
                                                          ? "Yes No"
                                                          : "other");
            box->button(QMessageBox::No) ? box->button(QMessageBox::No)->click() : box->reject();
        });
        answer.start(20);
        f.clickCheck();
        QTRY_VERIFY(!f.flow()->active());
        // Only the first line is compared; the rest is advice and question.
        QCOMPARE(seen.value(0).section(u'\n', 0, 0),
                 QStringLiteral("De controle op updates is mislukt bij de updateserver 127.0.0.1: de webserver "
                                "antwoordde met foutcode 404 (<b>Not Found</b>)."));
        // Plain text format, so the markup shows as written; the box offers exactly Yes and No.
        QCOMPARE(seen.mid(1), (QStringList{QString::number(Qt::PlainText), "buttons Yes No"}));
        // No declines the page, so nothing is opened.
        QCOMPARE(f.opened, QList<QUrl>{});
    }

    // A slow server: the busy sign and "AFBREKEN" show before its answer,
    // and go once it has answered.
    void busyWhileTheServerThinks() {
        UpdateWindowFixture f;
        const auto list = listText({{"Version", f.core->version()}});
        TestHttpServer::Reply slow = TestHttpServer::ok(list);
        // The list arrives after five seconds, leaving time to look at the check window.
        slow.delayMs = 5000;
        f.server.serve(kListPath, slow);
        // The signature is fetched from the list path plus ".sig" and answers at once.
        f.server.serve(kListPath + QStringLiteral(".sig"), TestHttpServer::ok(f.publisher.sign(list)));
        f.clickCheck();
        TControleVenster* w = f.flow()->checkWindow();
        QVERIFY(w);
        QTRY_VERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Controleren op updates"));
        auto* busy = w->findChild<QProgressBar*>(QStringLiteral("Bezig"));
        QVERIFY(busy && busy->isVisible());
        // A maximum of 0 makes the bar a busy indicator.
        QCOMPARE(busy->maximum(), 0);  // moving to and fro: no end known
        QVERIFY(w->afbreken()->isVisible() && w->afbreken()->isEnabled());
        QCOMPARE(w->afbreken()->text(), QStringLiteral("AFBREKEN"));
        QVERIFY(f.boxes.isEmpty());  // the answer has not come yet
        // Longer than the server's delay, so the answer arrives.
        QTRY_VERIFY_WITH_TIMEOUT(!f.flow()->active(), 15000);
        QCOMPARE(f.boxes, QStringList{"inform: Er is geen nieuwe versie beschikbaar."});
        QTRY_VERIFY(!f.flow()->checkWindow());
    }

    // "AFBREKEN" during the check: it stops without a question and says so,
    // without the error icon.
    void abortTheCheck() {
        UpdateWindowFixture f;
        // The list request is never answered.
        f.server.serve(QStringLiteral("/rezadovodi/KorvelVela/Updates.txt"), TestHttpServer::silence());
        f.clickCheck();
        // Waits until the request is at the server, so the abort cuts a request in flight.
        QTRY_COMPARE(f.server.requests.size(), 1);
        f.click(f.flow()->checkWindow(), "BtnAfbreken");
        QTRY_VERIFY(!f.flow()->active());
        QCOMPARE(f.boxes, QStringList{"inform: De controle op updates werd afgebroken."});
        // The abort also frees the core's update state.
        QVERIFY(!f.core->updates().busy());
    }

    // The download window shows from the first moment, while the size is
    // still asked, with its busy sign and a working "AFBREKEN".
    void downloadWindowFromTheFirstMoment() {
        UpdateWindowFixture f;
        const QByteArray data = installer(5000);
        Keys keys = f.newerWithFile(data);
        TestHttpServer::Reply slowHead = TestHttpServer::ok(data);
        slowHead.delayMs = 5000;
        // Only the HEAD request is slowed, so the window stays at the file-information step.
        f.server.serveHead(QStringLiteral("/files/Setup.exe"), slowHead);
        f.serveList(keys);
        f.clickCheck();
        TNieuweVersie* w = f.waitForNewVersionWindow();
        QVERIFY(w);
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Versies"))->text(),
                 QStringLiteral("Versie 9.0.1.8 is beschikbaar. Deze koppeling draait versie %1.").arg(f.core->version()));
        f.click(w, "BtnDownload");
        TDownloadVenster* d = f.flow()->downloadWindow();
        QVERIFY(d);
        QTRY_VERIFY(d->isVisible());
        QCOMPARE(d->field("Status :"), QStringLiteral("Zoek naar bestandsinformatie"));
        // No size known yet, so the bar is a busy indicator.
        QCOMPARE(d->findChild<QProgressBar*>()->maximum(), 0);
        QVERIFY(d->afbreken()->isEnabled());
        f.answers = {true};
        // Yes confirms the abort even before any byte is downloaded.
        f.click(d, "BtnAfbreken");
        QTRY_VERIFY(!f.flow()->active());
        QCOMPARE(f.boxes, (QStringList{"ask: Deze software update afbreken?", "inform: De software update werd afgebroken."}));
        QCOMPARE(filesIn(f.temp()), QStringList());
    }

    void oneCheckAtATime() {
        UpdateWindowFixture f;
        // The list request hangs, keeping the first check running.
        f.server.serve("/rezadovodi/KorvelVela/Updates.txt", TestHttpServer::silence());
        f.clickCheck();
        QTRY_COMPARE(f.server.requests.size(), 1);
        // A second click and the tray action while the first check hangs must be refused.
        f.clickCheck();
        f.window->trayMenu()->actions().value(0)->trigger();
        QTest::qWait(200);
        // Still one request: neither refused start reached the server, and the refusal is only
        // logged.
        QCOMPARE(f.server.requests.size(), 1);
        QVERIFY(f.logged("M-> Er loopt al een controle of download van een update"));
    }
};

// Builds the QApplication that the widgets need and runs every private slot as a test.
QTEST_MAIN(TestUpdateWindow)
#include "test_updatewindow.moc"
