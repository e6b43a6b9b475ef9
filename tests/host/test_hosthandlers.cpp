/*
 * Drives Core through its form, button and timer handlers on a CoreFixture, whose fixed clock and
 * temporary folder make log lines, journal names and files predictable. The helpers check outcomes
 * outside the program: they read dispatch.db directly, list the journal folder and read whole
 * files. Most tests follow the program's own order of FormCreate, then FormShow, then
 * FormCloseQuery, then finish. Later steps count on what earlier ones set up, such as the folders,
 * the restored settings and the running timers.
 */
#include "host/log/journal.h"
#include "host/platform/version.h"
#include "tests/support/testsupport.h"
#include <QFile>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>

namespace {
// Journal file names and the suffix of a set-aside settings file come from this stamp, which is
// what journalStamp gives for the fixture clock's starting time.
const QString kStamp = QStringLiteral("05011213450717");  // 5 January 2012 13:45:07

// Gives an empty array when the file is missing or cannot be opened, so the comparison that uses
// it fails instead of the read.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Mirrors the journal format of Latin-1 bytes with CR LF after every line, e.g. {"a","b"} becomes
// the bytes a CR LF b CR LF.
QByteArray expectedJournal(const QStringList& lines) {
    QByteArray b;
    for (const QString& l : lines) b += l.toLatin1() + "\r\n";
    return b;
}

// Counts rows of mel_type 1 with the given status by reading dispatch.db in the fixture folder
// directly, not through the program's session.
int statusRows(CoreFixture& f, int status) {
    return dispatchRows(f.folder() + QStringLiteral("dispatch.db"),
                      QStringLiteral("select count(*) from StatusMeldingen where mel_status = %1 and mel_type = 1")
                          .arg(status))[0][0]
        .toInt();
}

// Takes the remark of the last row the query returns for that status, or an empty string when
// there is none; the query has no order by.
QString lastRemark(CoreFixture& f, int status) {
    auto rows = dispatchRows(f.folder() + QStringLiteral("dispatch.db"),
                           QStringLiteral("select mel_opmerking from StatusMeldingen where mel_status = %1").arg(status));
    return rows.isEmpty() ? QString() : rows.last()[0].toString();
}

QStringList journalFiles(CoreFixture& f) { return journalsOnly(f.folder() + QStringLiteral("Vela")); }

// Plain functions stand in for the user's answer to the close question that FormCloseQuery asks.
bool yes() { return true; }
bool no() { return false; }
}  // namespace

class TestHostHandlers : public QObject {
    Q_OBJECT
private slots:
    void loggerLineOnTheInjectedClock() {
        CoreFixture f;
        f.ctx().log.Logger(QStringLiteral("M-> Verbinding opgebouwd -> "));
        QCOMPARE(f.ctx().log.lines(), QStringList{QStringLiteral("05-01 13:45:07 M-> Verbinding opgebouwd -> ")});
        QCOMPARE(journalStamp(f.clock.now()), kStamp);
        // Setting the clock changes the stamp at once, so journal names follow the injected clock
        // and not the system time.
        f.clock.set(QDateTime(QDate(2012, 11, 30), QTime(9, 5, 0)));
        QCOMPARE(journalStamp(f.clock.now()), QStringLiteral("301112090500110"));
    }

    void formCreateMakesFoldersRestoresAndStartsTimers() {
        CoreFixture f;
        QFile file(f.folder() + QStringLiteral("KorvelVela.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is written before FormCreate so that its restore can be seen in the settings.
        file.write("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><Configuration><Hoofdscherm>"
                   "<Minimaliseren_Checked>TRUE</Minimaliseren_Checked></Hoofdscherm></Configuration>");
        file.close();
        Core& core = *f.core;
        core.FormCreate();
        // Nested folders such as PZNXML/BACKUPS/UIT are made along with their parents.
        for (const char* folder : {"Vela", "Backups", "TempDownloads", "PZNXML", "PZNXML/BACKUPS", "PZNXML/BACKUPS/UIT"})
            QVERIFY2(QDir(f.folder() + QLatin1String(folder)).exists(), folder);
        // An XML element named Minimaliseren_Checked comes back under the setting name
        // Minimaliseren.Checked, with the dot in place of the underscore.
        QVERIFY(f.ctx().settings.checked(QStringLiteral("Minimaliseren.Checked")));
        QCOMPARE(f.ctx().journals.path(), f.folder() + QStringLiteral("Vela"));
        QCOMPARE(core.windowTitle(), QStringLiteral("Vuruv Korvel VELA koppeling - v") + QStringLiteral(KORVEL_VERSION));
        QVERIFY(core.Aorta().isActive() && core.Buffer().isActive() && core.Verbergen().isActive() &&
                core.UitgaandeBerichten().isActive());
        // FormCreate leaves the two RAM queue timers off; only FormShow starts them.
        QVERIFY(!core.RamQOutTimer().isActive() && !core.RamQInTimer().isActive());
        // Intervals are in milliseconds at speed 1; speedDividesEveryInterval checks the same
        // timers at speed 10.
        QCOMPARE(core.Aorta().interval(), 10000);
        QCOMPARE(core.Buffer().interval(), 10000);
        QCOMPARE(core.Verbergen().interval(), 3000);
        QCOMPARE(core.RamQOutTimer().interval(), 1000);
        QCOMPARE(core.RamQInTimer().interval(), 2000);
        QCOMPARE(core.UitgaandeBerichten().interval(), 5000);
    }

    // A start without a usable configuration says what is off or missing and
    // where to set it; a usable one says nothing of the kind.
    void startSaysWhatIsMissing_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("said");
        // Each expected entry is only the start of a line, so the path or detail after it is not
        // compared.
        const QString file = QStringLiteral("M-> Geen instellingenbestand ");
        const QString noDb = QStringLiteral("M-> Geen database ingesteld: vul \"SQL server\" en \"Database\" in op het "
                                            "tabblad \"Instellingen\" (groep \"Database\") en test met \"TEST\"");
        const QString off = QStringLiteral("M-> De koppeling met de Vela driver staat uit: zet \"Automatisch "
                                           "inschakelen bij opstarten software\" aan op het tabblad \"Instellingen\" "
                                           "(groep \"Vela driver\")");
        // With no settings file at all, three gaps are said in order: the missing file, no
        // database and the link being off.
        QTest::newRow("no file") << QString() << QStringList{file, noDb, off};
        // Turning RamActive on removes the line about the link being off, and the read of the file
        // is itself logged.
        QTest::newRow("link on, no database")
            << "<RamActive_Checked>TRUE</RamActive_Checked>"
            << QStringList{QStringLiteral("M-> Instellingen gelezen uit "), noDb};
        // With SQLite chosen, the database line asks for the SQLite file instead of a server and a
        // database.
        QTest::newRow("sqlite without file")
            << "<RamActive_Checked>TRUE</RamActive_Checked><xDatabaseSoort_Text>SQLite</xDatabaseSoort_Text>"
            << QStringList{QStringLiteral("M-> Instellingen gelezen uit "),
                           QStringLiteral("M-> Geen database ingesteld: vul \"Database\" (het SQLite-bestand) in op "
                                          "het tabblad \"Instellingen\" (groep \"Database\") en test met \"TEST\"")};
        // A server and a database with the link on leave the log with no line at all.
        QTest::newRow("usable") << "<RamActive_Checked>TRUE</RamActive_Checked><xLoginServer_Text>db</xLoginServer_Text>"
                                   "<xLoginDatabase_Text>korvel</xLoginDatabase_Text>"
                                << QStringList{};
    }
    void startSaysWhatIsMissing() {
        QFETCH(QString, settings);
        QFETCH(QStringList, said);
        CoreFixture f;
        // An empty settings column writes no file, which gives the "no file" case.
        if (!settings.isEmpty()) {
            QFile file(f.folder() + QStringLiteral("KorvelVela.xml"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><Configuration><Hoofdscherm>" + settings +
                        "</Hoofdscherm></Configuration>")
                           .toLatin1());
        }
        f.core->FormCreate();
        // Gaps are logged by this separate call after FormCreate.
        f.core->logConfigurationGaps();
        QStringList lines;
        // The time prefix is 15 characters, e.g. "05-01 13:45:07 " is five for the date, one
        // space, eight for the time and one more space.
        for (const QString& line : f.ctx().log.lines()) lines << line.mid(15);  // without the time
        QCOMPARE(lines.size(), said.size());
        for (qsizetype i = 0; i < said.size(); ++i) QVERIFY2(lines[i].startsWith(said[i]), qPrintable(lines[i]));
    }

    void speedDividesEveryInterval() {
        FixedClock clock;
        QTemporaryDir dir;
        // The speed is given to the constructor, and the intervals are read without any
        // FormCreate, so the constructor sets them. A speed of 10 turns 10000 ms into 1000 and
        // 3000 ms into 300.
        Core core({dir.path(), 10, &clock});
        QCOMPARE(core.Aorta().interval(), 1000);
        QCOMPARE(core.Verbergen().interval(), 300);
        QCOMPARE(core.RamQOutTimer().interval(), 100);
        QCOMPARE(core.UitgaandeBerichten().interval(), 500);
    }

    void unreadableSettingsFileStillStartsTheTimers() {
        CoreFixture f;
        QFile file(f.folder() + QStringLiteral("KorvelVela.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is not XML, so restoring it fails.
        file.write("kapot");
        file.close();
        f.core->FormCreate();
        QVERIFY(f.core->Aorta().isActive() && f.core->Buffer().isActive());
        // The unreadable file is set aside under its own name plus ".defect-" and the stamp, and
        // the timers start anyway.
        QVERIFY(QFile::exists(f.folder() + QStringLiteral("KorvelVela.xml.defect-") + kStamp));
        QVERIFY(f.ctx().log.lines().first().contains(QStringLiteral("M-> Instellingenbestand")));
    }

    void formShowAndAortaSendTheirNotifications_data() {
        QTest::addColumn<bool>("show");
        QTest::addColumn<QByteArray>("start");
        // Both notifications start with a code and the fixture clock's time.
        QTest::newRow("show") << true << QByteArray("1900,20120105134507,");
        QTest::newRow("heartbeat") << false << QByteArray("922,20120105134507,");
    }
    void formShowAndAortaSendTheirNotifications() {
        QFETCH(bool, show);
        QFETCH(QByteArray, start);
        CoreFixture f;
        NotificationReceiver receiver(f);
        QVERIFY(receiver.bound());
        // Afsluitend is set beforehand: FormShow clears it, while the heartbeat leaves it set, as
        // the last check shows.
        f.ctx().state.Afsluitend = true;
        if (show) f.core->FormShow();
        else f.core->AortaTimer();
        const QByteArray key = f.ctx().settings.text(QStringLiteral("ssl_key.Text")).toLatin1();
        // The datagram is enciphered with the ssl_key setting. Applying encipher again with that
        // key gives the plain text back.
        const QByteArray text = Notifier::encipher(receiver.next(), key);
        QVERIFY2(text.startsWith(start), text.constData());
        QVERIFY(text.endsWith(show ? ",VELFFFFFFF,#0000#" : ",TIMFFFFFFF,#0000#"));
        // Only FormShow starts the two queue timers and the one-shot hide; the Aorta heartbeat
        // starts none of them.
        QCOMPARE(f.core->RamQOutTimer().isActive(), show);
        QCOMPARE(f.core->RamQInTimer().isActive(), show);
        QCOMPARE(f.core->Verbergen().isActive(), show);
        QCOMPARE(f.ctx().state.Afsluitend.load(), !show);
    }

    void bufferTimerLimit_data() {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("rows");
        // A text that is not a whole number in range is never half read: the default 20 holds.
        QTest::newRow("empty: the default") << "" << 0 << 0;
        QTest::newRow("letters: the default") << "abc" << 19 << 0;
        // With 20 queued this writes a row, so the limit was the default 20 and not the 25 at the
        // front of the text.
        QTest::newRow("25abc: the default, not 25") << "25abc" << 20 << 1;
        QTest::newRow("-7: the default") << "-7" << 0 << 0;
        // A row is written once the queue length reaches the limit: with a limit of 25, 24 queued
        // messages write none and 25 write one.
        QTest::newRow("25 below") << "25" << 24 << 0;
        QTest::newRow("25 reached") << "25" << 25 << 1;
        QTest::newRow("default below") << "20" << 19 << 0;
        QTest::newRow("default reached") << "20" << 20 << 1;
        QTest::newRow("default beyond") << "20" << 30 << 1;
    }
    void bufferTimerLimit() {
        QFETCH(QString, limit);
        QFETCH(int, queued);
        QFETCH(int, rows);
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        f.ctx().settings.set(QStringLiteral("RamGetalMax.Text"), limit);
        // The messages only fill the outbound queue. BufferTimer reads its length and sends or
        // drops none of them, as the final size check shows.
        for (int i = 0; i < queued; ++i) f.core->outbound().append(QStringLiteral("bericht %1").arg(i));
        f.core->BufferTimer();
        QCOMPARE(statusRows(f, 4007), rows);
        // The remark is only checked when a row was expected, since lastRemark is empty otherwise.
        if (rows) QCOMPARE(lastRemark(f, 4007), QStringLiteral("Controleer de Vela koppeling"));
        f.core->BufferTimer();  // every tick writes again while the backlog lasts
        QCOMPARE(statusRows(f, 4007), 2 * rows);
        QCOMPARE(f.core->outbound().size(), qsizetype(queued));
    }

    void verbergenHidesOnlyWhenAsked_data() {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("Minimaliseren on") << true;
        QTest::newRow("Minimaliseren off") << false;
    }
    void verbergenHidesOnlyWhenAsked() {
        QFETCH(bool, minimise);
        CoreFixture f;
        // The setting is made before FormCreate and FormShow; the test expects the hide to follow
        // it.
        f.ctx().settings.setChecked(QStringLiteral("Minimaliseren.Checked"), minimise);
        QSignalSpy hide(f.core.get(), &Core::hideRequested);
        f.core->FormCreate();
        f.core->FormShow();
        // The timer fires once: it asks for a hide only when Minimaliseren is checked, and it
        // stops itself either way.
        f.core->VerbergenTimer();
        QCOMPARE(hide.count(), minimise ? 1 : 0);
        QVERIFY(!f.core->Verbergen().isActive());
        f.core->FormShow();  // each show starts the one-shot hide again
        QVERIFY(f.core->Verbergen().isActive());
    }

    void btnRedoStoresThenHides() {
        CoreFixture f;
        f.core->FormCreate();
        QSignalSpy hide(f.core.get(), &Core::hideRequested);
        // The value is set before the click so the store can be checked in the file later.
        f.ctx().settings.set(QStringLiteral("RamPoort.Text"), QStringLiteral("2001"));
        f.core->BtnRedoClick();
        QCOMPARE(hide.count(), 1);
        QVERIFY(f.core->settingsFile().storedSinceRestore());
        // Storing and hiding leave the heartbeat running.
        QVERIFY(f.core->Aorta().isActive());
        f.ctx().settings.set(QStringLiteral("RamPoort.Text"), QStringLiteral("2002"));
        f.core->finish();  // the store of the button is what is written
        QVERIFY(readAll(f.folder() + QStringLiteral("KorvelVela.xml")).contains("<RamPoort_Text>2001</RamPoort_Text>"));
    }

    void closeAnsweredNoChangesNothing_data() {
        QTest::addColumn<bool>("throws");
        QTest::newRow("No") << false;
        QTest::newRow("question fails") << true;
    }
    void closeAnsweredNoChangesNothing() {
        QFETCH(bool, throws);
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        f.core->FormCreate();
        f.core->FormShow();
        // The question is passed as a callable. A KorvelError thrown from it is treated like No
        // and logged, which gives the one log line checked at the end.
        const bool mayClose = f.core->FormCloseQuery([&]() -> bool {
            if (throws) throw KorvelError(QStringLiteral("geen venster"));
            return no();
        });
        QVERIFY(!mayClose);
        QVERIFY(!f.core->isShutDown());
        QVERIFY(!f.ctx().state.Afsluitend);
        Core& c = *f.core;
        // All six timers still run after a No.
        for (QTimer* t : {&c.Aorta(), &c.Buffer(), &c.Verbergen(), &c.RamQOutTimer(), &c.RamQInTimer(),
                          &c.UitgaandeBerichten()})
            QVERIFY(t->isActive());
        // None of the shut-down steps ran: there is no journal, no status 4008 row and no store of
        // the settings.
        QVERIFY(journalFiles(f).isEmpty());
        QCOMPARE(statusRows(f, 4008), 0);
        QVERIFY(!c.settingsFile().storedSinceRestore());
        QCOMPARE(f.ctx().log.lines().size(), throws ? 1 : 0);
    }

    void closeAnsweredYesShutsDownAndWritesJournals_data() {
        QTest::addColumn<QStringList>("inbound");
        QTest::newRow("empty queue") << QStringList{};
        QTest::newRow("two messages") << QStringList{QStringLiteral("_MR012  030[1]"), QStringLiteral("_MR013  031[]")};
    }
    void closeAnsweredYesShutsDownAndWritesJournals() {
        QFETCH(QStringList, inbound);
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        Core& c = *f.core;
        c.FormCreate();
        c.FormShow();
        // The messages are placed straight in the inbound queue to see what a shut-down does with
        // them.
        for (const QString& m : inbound) c.inbound().append(m);
        // This earlier line shows that the journal holds the whole log, not only the shut-down
        // lines.
        f.ctx().log.Logger(QStringLiteral("<-- eerder"));
        f.ctx().session.db.open();
        // With Yes the program shuts down. The queue timers and the hide stop, while Aorta, Buffer
        // and UitgaandeBerichten keep running.
        QVERIFY(c.FormCloseQuery(yes));
        QVERIFY(c.isShutDown() && f.ctx().state.Afsluitend);
        QVERIFY(!c.RamQOutTimer().isActive() && !c.RamQInTimer().isActive() && !c.Verbergen().isActive());
        QVERIFY(c.Aorta().isActive() && c.Buffer().isActive() && c.UitgaandeBerichten().isActive());
        // A Yes writes exactly one status 4008 row, with the remark checked next.
        QCOMPARE(statusRows(f, 4008), 1);
        QCOMPARE(lastRemark(f, 4008), QStringLiteral("Vela koppeling werd afgesloten"));

        // The queued messages stay in the queue store for the next start: no
        // "RAM-IN" journal holds them a second time, and none is empty.
        QCOMPARE(journalFiles(f), QStringList{kStamp + QStringLiteral(".TXT")});
        QStringList expectedLog{QStringLiteral("05-01 13:45:07 <-- eerder"),
                                QStringLiteral("05-01 13:45:07 M-> Vuruv Korvel Vela server normaal uitgeschakeld")};
        // The line about what stays queued counts the two received and zero outbound messages. An
        // empty queue adds no such line.
        if (!inbound.isEmpty())
            expectedLog << QStringLiteral("05-01 13:45:07 M-> 2 ontvangen en 0 te verzenden berichten blijven in het "
                                          "wachtrijbestand voor de volgende start");
        // The journal named after the stamp holds every log line with a CR LF ending.
        QCOMPARE(readAll(f.ctx().journals.path() + u'/' + kStamp + QStringLiteral(".TXT")),
                 expectedJournal(expectedLog));
        QCOMPARE(f.ctx().log.lines(), expectedLog);  // the shut-down dump keeps the log
        // The shut-down leaves the inbound queue as it was.
        QCOMPARE(c.inbound().size(), inbound.size());
        QVERIFY(c.settingsFile().storedSinceRestore());
        QVERIFY(c.FormCloseQuery(no));  // a closing program is not asked again
    }

    void failingShutDownStepEndsTheStepsButTheWindowCloses() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        Core& c = *f.core;
        c.FormCreate();
        // The journal folder is replaced by a plain file of the same name, so the journal step
        // cannot write.
        QVERIFY(QDir(f.ctx().journals.path()).removeRecursively());
        QFile blocker(f.ctx().journals.path());  // a file where the journal folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // FormCloseQuery still answers true, so the window closes despite the failed step.
        QVERIFY(c.FormCloseQuery(yes));
        // The status row is still written.
        QCOMPARE(statusRows(f, 4008), 1);
        // The failure ends up as an M-> line in the log.
        QVERIFY(f.ctx().log.lines().last().startsWith(QStringLiteral("05-01 13:45:07 M-> ")));
        // The settings were stored despite the failure, and finish then puts them on disk.
        QVERIFY(c.settingsFile().storedSinceRestore());
        c.finish();
        QVERIFY(QFile::exists(f.folder() + QStringLiteral("KorvelVela.xml")));
    }

    void settingsSurviveARestartExceptTheUnstoredOnes() {
        CoreFixture first;
        useSqliteDispatchDatabase(first);
        first.core->FormCreate();
        first.ctx().settings.set(QStringLiteral("RamPoort.Text"), QStringLiteral("2001"));
        first.ctx().settings.set(QStringLiteral("Bedrijfsnummer.Text"), QStringLiteral("7"));
        // The Yes stores the settings with port 2001, and the first finish writes them.
        first.core->FormCloseQuery(yes);
        first.core->finish();
        // This change comes after the store, so the second finish leaves the file as it was.
        first.ctx().settings.set(QStringLiteral("RamPoort.Text"), QStringLiteral("2002"));
        first.core->finish();  // written once only

        // A second Core on the same folder and clock, at speed 1, reads what the first one wrote.
        Core second({first.dir.path(), 1, &first.clock});
        second.FormCreate();
        QCOMPARE(second.ctx().settings.text(QStringLiteral("RamPoort.Text")), QStringLiteral("2001"));
        // Bedrijfsnummer comes back as 1, not the 7 that was set, so it is not among the stored
        // settings.
        QCOMPARE(second.ctx().settings.text(QStringLiteral("Bedrijfsnummer.Text")), QStringLiteral("1"));
        // The database settings that useSqliteDispatchDatabase put in place come back unchanged.
        for (const auto& [name, value] : dispatchDatabaseSettings(first.folder()))
            QCOMPARE(second.ctx().settings.text(name), value);
    }

    void finishStoresWhenNothingWasStored() {
        CoreFixture f;
        f.core->FormCreate();
        // Nothing was stored before finish, so finish writes the current settings itself.
        f.ctx().settings.set(QStringLiteral("Voorloopcijfers.Text"), QStringLiteral("ABC"));
        f.core->finish();
        QVERIFY(readAll(f.folder() + QStringLiteral("KorvelVela.xml"))
                    .contains("<Voorloopcijfers_Text>ABC</Voorloopcijfers_Text>"));
    }
};

QTEST_GUILESS_MAIN(TestHostHandlers)
#include "test_hosthandlers.moc"
