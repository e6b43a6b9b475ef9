// Showing, hiding, the tray menu, the close confirmation and the buttons
// that the window forwards to the core.
#include "tests/window/windowfixture.h"
#include "host/log/journal.h"
#include "host/window/tray.h"
#include "host/window/updateflow.h"
#include <QDir>
#include <QLabel>
#include <QtTest>

namespace {
// Appends "Vela" to the folder string with no separator of its own, so the path depends on how the
// caller's folder ends. closeAsksConfirmation uses the result to tell whether the shutdown wrote a
// journal.
QStringList journalFiles(const QString& folder) {
    return journalsOnly(folder + QStringLiteral("Vela"));
}

// True only when both link timers run. The show, hide and close tests use it to tell a running
// link from one that stopped.
bool linkTimersRunning(Core& core) {
    return core.RamQOutTimer().isActive() && core.RamQInTimer().isActive();
}
}  // namespace

class TestWindowLifecycle : public QObject {
    Q_OBJECT
private slots:
    void showRunsFormShow();
    void verbergenHidesOnlyWhenAsked_data();
    void verbergenHidesOnlyWhenAsked();
    void hideButtonStoresAndHides();
    void detailsBringsTheWindowBack();
    void trayMenu();
    void closeAsksConfirmation_data();
    void closeAsksConfirmation();
    void updateButtonRunsACheck();
    void databaseButtonsGoToTheCore();
};

// Afsluitend is set before show so the test can see that showing clears it. Neither link timer
// runs before show; after show both run and the Verbergen timer is started too.
void TestWindowLifecycle::showRunsFormShow() {
    WindowFixture f;
    QVERIFY(!linkTimersRunning(*f.core));
    f.ctx().state.Afsluitend = true;
    f.window.show();
    QVERIFY(linkTimersRunning(*f.core));
    QVERIFY(f.core->Verbergen().isActive());
    QVERIFY(!f.ctx().state.Afsluitend);
}

// One row for each value of the Minimaliseren setting, so the hide timer is checked both when
// hiding is asked and when it is not.
void TestWindowLifecycle::verbergenHidesOnlyWhenAsked_data() {
    QTest::addColumn<bool>("minimaliseren");
    QTest::newRow("Minimaliseren off") << false;
    QTest::newRow("Minimaliseren on") << true;
}

void TestWindowLifecycle::verbergenHidesOnlyWhenAsked() {
    QFETCH(bool, minimaliseren);
    WindowFixture f;
    f.ctx().settings.setChecked(QStringLiteral("Minimaliseren.Checked"), minimaliseren);
    f.window.show();
    // The Verbergen handler is called directly rather than waited for. Afterwards the window is
    // out of sight exactly when the setting is on, and in both rows the timer is stopped. Without
    // a tray, being out of sight must also mean a minimised window.
    f.core->VerbergenTimer();
    QCOMPARE(f.outOfSight(), minimaliseren);
    QVERIFY(!f.core->Verbergen().isActive());
    QVERIFY(linkTimersRunning(*f.core));  // hidden or not, the link runs on
    if (minimaliseren && !Tray::available()) QVERIFY(f.window.isMinimized());
}

// Before the click the settings file has not been stored since restore. BtnRedo stores it and
// hides the window without asking anything, and the link keeps running.
void TestWindowLifecycle::hideButtonStoresAndHides() {
    WindowFixture f;
    f.window.show();
    QVERIFY(!f.core->settingsFile().storedSinceRestore());
    f.child<QAbstractButton>(QStringLiteral("BtnRedo"))->click();
    QVERIFY(f.outOfSight());
    QVERIFY(f.core->settingsFile().storedSinceRestore());
    QVERIFY(linkTimersRunning(*f.core));
    QCOMPARE(f.confirmations, 0);
}

void TestWindowLifecycle::detailsBringsTheWindowBack() {
    WindowFixture f;
    f.window.show();
    f.child<QAbstractButton>(QStringLiteral("BtnRedo"))->click();
    QVERIFY(f.outOfSight());
    // Both timers are stopped first, so their running again after Details shows that the new show
    // ran FormShow and that they did not just carry over.
    f.core->RamQInTimer().stop();
    f.core->Verbergen().stop();
    f.trayAction(QStringLiteral("Details"))->trigger();
    QVERIFY(!f.outOfSight());
    QVERIFY(f.core->RamQInTimer().isActive());  // the show ran FormShow again
    QVERIFY(f.core->Verbergen().isActive());

    // Hidden outright (as in the tray) it comes back the same way.
    f.window.hide();
    // The second round starts from a plain hide, so Details must make the window visible and not
    // minimised, and must again restart RamQInTimer.
    f.core->RamQInTimer().stop();
    f.trayAction(QStringLiteral("Details"))->trigger();
    QVERIFY(f.window.isVisible() && !f.window.isMinimized());
    QVERIFY(f.core->RamQInTimer().isActive());
}

void TestWindowLifecycle::trayMenu() {
    WindowFixture f;
    QStringList entries;
    // Separators are recorded as "-", so the expected list fixes both the order of the entries and
    // where the separator sits.
    for (QAction* a : f.window.trayMenu()->actions()) entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(entries, QStringList({"Update", "Details", "-", "Sluiten"}));
    f.trayAction(QStringLiteral("Update"))->trigger();
    QVERIFY(f.logContains(QStringLiteral("M-> Controleren op updates")));
}

void TestWindowLifecycle::closeAsksConfirmation_data() {
    QTest::addColumn<QString>("by");
    QTest::addColumn<bool>("yes");
    // Six rows: each of the three ways to close (the AFSLUITEN button, the tray entry, the
    // window's own close), answered once with No and once with Yes.
    for (const char* by : {"AFSLUITEN", "Sluiten", "window"}) {
        QTest::addRow("%s, No", by) << QString::fromLatin1(by) << false;
        QTest::addRow("%s, Yes", by) << QString::fromLatin1(by) << true;
    }
}

void TestWindowLifecycle::closeAsksConfirmation() {
    QFETCH(QString, by);
    QFETCH(bool, yes);
    WindowFixture f;
    // Unlike the other tests in this file, FormCreate is called on the core before the window is
    // shown.
    f.core->FormCreate();
    f.window.show();
    f.answerYes = yes;
    if (by == u"AFSLUITEN")
        f.child<QAbstractButton>(QStringLiteral("BtnSluiten"))->click();
    else if (by == u"Sluiten")
        f.trayAction(QStringLiteral("Sluiten"))->trigger();
    else
        f.window.close();
    // Whatever the route, exactly one confirmation is asked. A Yes hides the window, shuts the
    // core down, stops the link timers, sets Afsluitend and logs the normal shutdown line. A No
    // leaves all of these as they were.
    QCOMPARE(f.confirmations, 1);
    QCOMPARE(f.window.isVisible(), !yes);
    QCOMPARE(f.core->isShutDown(), yes);
    QCOMPARE(linkTimersRunning(*f.core), !yes);
    QCOMPARE(f.ctx().state.Afsluitend.load(), yes);
    QCOMPARE(f.logContains(QStringLiteral("M-> Vuruv Korvel Vela server normaal uitgeschakeld")), yes);

    const QStringList journals = journalFiles(f.folder());
    // A No must leave no journal at all, and the rows answered No end here.
    if (!yes) {
        QVERIFY(journals.isEmpty());
        return;
    }
    // On Yes there is exactly one journal, named after the fixture clock's stamp plus .TXT, and
    // the settings file was stored during the shutdown.
    const QString stamp = journalStamp(f.clock.now());
    QCOMPARE(journals, QStringList{stamp + QStringLiteral(".TXT")});  // no empty "RAM-IN" journal
    QVERIFY(f.core->settingsFile().storedSinceRestore());
}

// The update tab shows the version in use and what the last check found; a
// check that fails says what failed and what to do, and asks nothing.
void TestWindowLifecycle::updateButtonRunsACheck() {
    WindowFixture f;
    QStringList boxes;
    UpdateBoxes& b = f.window.updateFlow()->boxes;
    // The three message-box hooks are replaced by recorders, so each box the update flow raises
    // lands in boxes, tagged by its kind. ask answers false, so the offer to open the website is
    // declined.
    b.ask = [&](const QString& text) {
        boxes << QStringLiteral("ask: ") + text;
        return false;
    };
    b.inform = [&](const QString& text) { boxes << QStringLiteral("inform: ") + text; };
    b.error = [&](const QString& text) { boxes << QStringLiteral("error: ") + text; };
    auto* lastCheck = f.child<QLabel>(QStringLiteral("LaatsteControle"));
    QCOMPARE(f.child<QLabel>(QStringLiteral("VersieInGebruik"))->text(), f.core->version());
    QCOMPARE(lastCheck->text(), QStringLiteral("nog niet gecontroleerd sinds de start"));
    // The last-check label must sit on the Update tab and not elsewhere in the window.
    QVERIFY(f.page(QStringLiteral("Update"))->isAncestorOf(lastCheck));

    // The fixture's update server is a closed port on this machine.
    f.child<QAbstractButton>(QStringLiteral("BtnUpdate"))->click();
    // The log line carries the full address of the file the check asked for.
    QVERIFY(f.logContains(QStringLiteral("M-> Controleren op updates: http://127.0.0.1:9/rezadovodi/KorvelVela/Updates.txt")));
    // The failure arrives asynchronously, so QTRY waits for it. Exactly one box is expected, and
    // the next check requires it to be an ask box, not an error box.
    QTRY_COMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(
                 QStringLiteral("ask: De controle op updates is mislukt bij de updateserver 127.0.0.1: ")),
             qPrintable(boxes[0]));
    QVERIFY2(boxes[0].endsWith(QStringLiteral("\n\nDe koppeling werkt gewoon door met versie %1. Probeer het later "
                                              "opnieuw of kijk zelf op de website met updates; lukt het dan nog niet, "
                                              "controleer de internetverbinding van deze computer of meld het aan de "
                                              "leverancier.\nWenst u de website te openen?")
                                   .arg(f.core->version())),
             qPrintable(boxes[0]));
    // The capitalised word "Mislukt" must not appear anywhere in the box.
    QVERIFY(!boxes[0].contains(QStringLiteral("Mislukt")));
    // The label starts with the fixture clock's time, then "mislukt, " and the reason. The failed
    // check must also leave the outbound queue empty.
    QVERIFY2(lastCheck->text().startsWith(QStringLiteral("05-01-2012 13:45:07: mislukt, ")),
             qPrintable(lastCheck->text()));
    QVERIFY(f.core->outbound().isEmpty());
}

void TestWindowLifecycle::databaseButtonsGoToTheCore() {
    WindowFixture f;
    // Switches the fixture to a SQLite dispatch database. Button3 must log that the database
    // opened successfully and leave the session's connection closed afterwards.
    useSqliteDispatchDatabase(f);
    f.child<QAbstractButton>(QStringLiteral("Button3"))->click();
    QVERIFY(f.logContains(QStringLiteral("Vuruv Korvel SQL werd database met succes geopend")));
    QVERIFY(!f.ctx().session.db.isOpen());

    // The session database is opened by hand before Button6 is clicked. The click must then write
    // exactly one StatusMeldingen row, status 4007 with the given remark, which is read back
    // directly from dispatch.db.
    f.ctx().session.db.open();
    f.child<QAbstractButton>(QStringLiteral("Button6"))->click();
    const auto rows = dispatchRows(f.folder() + QStringLiteral("dispatch.db"),
                                 QStringLiteral("select mel_status, mel_opmerking from StatusMeldingen"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toInt(), 4007);
    QCOMPARE(rows[0][1].toString(), QStringLiteral("Controleer de Vela koppeling"));
}

QTEST_MAIN(TestWindowLifecycle)
#include "test_windowlifecycle.moc"
