// The outgoing-message poller against a real dispatch database (an SQLite
// file; in the PostgreSQL run a database on the test server): one row per
// tick, oldest first, marked processed, with its log lines and notifications.
#include "tests/inbound/fleet.h"
#include "tests/support/pgserver.h"
#include <QFile>
#include <QTest>

namespace {
// The form in which now() renders the clock, so that it can be compared with the text handledAt
// gives for a marked row's bbo_datum.
const QString kTime = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Fixture for the poller tests. It is the fleet with the driver active and three rides in
// planning: 4711 in Zeist, 4712 in Epe and 1234567 in Ede, the last being one digit too long for a
// command. Its helpers write outgoing rows and read back what a tick marked, queued and stamped.
struct Outgoing : Fleet {
    Outgoing() {
        // While DriverActief is false a tick reads nothing, so each test starts with it on.
        ctx().state.DriverActief = true;
        exec(QStringLiteral("insert into planning (pla_id, pla_ophstad) values (4711, 'Zeist'), (4712, 'Epe'), "
                            "(1234567, 'Ede')"));
    }
    // An outgoing row (bbo_soort 13) written at the given moment.
    void message(int id, int action, int vehicle, int ride, const QString& text, const QString& written) {
        // The vehicle is bbo_wag_id and the ride is bbo_pla_id. Text and moment go in through one
        // two-argument arg call, so a percent sign in the text is not taken as a place marker by a
        // later call. The text sits inside single quotes in the statement, so a quote in it would
        // break the statement.
        exec(QStringLiteral("insert into berichtenbox (bbo_id, bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id, "
                            "bbo_pakket, bbo_datum, bbo_code, bbo_bdr_id) values (%1, 13, %2, %3, %4, '%5', '%6', "
                            "'C', 3)")
                 .arg(id)
                 .arg(action)
                 .arg(vehicle)
                 .arg(ride)
                 .arg(text, written));
    }
    // The timer slot is called directly, so each test decides when a tick happens. The QTimer
    // itself is only inspected afterwards, for its state and interval.
    void tick() { core->UitgaandeBerichtenTimer(); }
    // The commands queued so far, in queue order; empty when a tick sent nothing.
    QStringList queue() const { return core->outbound().toStringList(); }
    // bbo_id of the rows marked processed, in id order.
    QList<int> processed() const {
        QList<int> ids;
        // Only rows with bbo_verwerkt=1 count. Rows a tick left alone, or could not mark, are
        // absent from the list.
        for (const QVariantList& r : rows(QStringLiteral("select bbo_id from berichtenbox where bbo_verwerkt=1 "
                                                         "order by bbo_id")))
            ids << r[0].toInt();
        return ids;
    }
    // Marking overwrites bbo_datum with the tick's moment, so this is compared with now(). For an
    // id with no row, QList::value yields an invalid QVariant instead of failing.
    QString handledAt(int id) const {
        return dispatchText(
            rows(QStringLiteral("select bbo_datum from berichtenbox where bbo_id=%1").arg(id)).value(0).value(0));
    }
    QString now() const { return clock.now().toString(kTime); }

    // The dispatch database out of the program's reach, as a file moved
    // elsewhere or, on a server, a database renamed; and back again. The
    // program's connection must be closed first.
    void takeDatabaseAway() {
        // PostgreSQL refuses to rename a database that has open sessions or that the renaming
        // session is connected to. So other sessions on it are closed, and the rename runs through
        // the postgres database.
        if (postgreSqlRun()) {
            PgServer::shared().closeConnections(postgreSqlDatabaseFor(dbPath()));  // no session of the test's on it
            PgServer::shared().exec(QStringLiteral("postgres"), QStringLiteral("ALTER DATABASE %1 RENAME TO %1_weg")
                                                                    .arg(postgreSqlDatabaseFor(dbPath())));
        } else
            QVERIFY(QFile::rename(dbPath(), dbPath() + QStringLiteral(".away")));
    }
    void bringDatabaseBack() {
        // Undoes takeDatabaseAway, by the same route for each kind of run.
        if (postgreSqlRun())
            PgServer::shared().exec(QStringLiteral("postgres"), QStringLiteral("ALTER DATABASE %1_weg RENAME TO %1")
                                                                    .arg(postgreSqlDatabaseFor(dbPath())));
        else
            QVERIFY(QFile::rename(dbPath() + QStringLiteral(".away"), dbPath()));
    }
    // The log line of a tick that found the database gone: the file is
    // missing; the server refuses the login to a database it does not have.
    bool logsTheDatabaseGone(const QString& line) const {
        // On a server the line must also name the database, as PostgreSQL words it, so that a
        // failure for some other reason does not pass.
        if (postgreSqlRun())
            return line.startsWith(QStringLiteral("M-> Database niet te openen: ")) &&
                   line.contains(QStringLiteral("database \"%1\" does not exist").arg(postgreSqlDatabaseFor(dbPath())));
        return line.startsWith(QStringLiteral("M-> Databasebestand niet gevonden"));
    }
    // Every update of berichtenbox refused by the database with this text,
    // by a trigger; and allowed again.
    void refuseUpdates(const QString& text) {
        // PostgreSQL needs a trigger function for the raise; SQLite raises inside the trigger
        // body. In both the text sits inside single quotes, so it must not contain a quote.
        if (postgreSqlRun()) {
            exec(QStringLiteral("create function refuse_update() returns trigger language plpgsql as "
                                "$$ begin raise exception '%1'; end $$")
                     .arg(text));
            exec(QStringLiteral("create trigger readonly before update on berichtenbox for each row "
                                "execute function refuse_update()"));
        } else {
            exec(QStringLiteral("create trigger readonly before update on berichtenbox begin "
                                "select raise(abort, '%1'); end")
                     .arg(text));
        }
    }
    void allowUpdates() {
        // PostgreSQL names a trigger together with its table; SQLite names it alone.
        exec(postgreSqlRun() ? QStringLiteral("drop trigger readonly on berichtenbox")
                             : QStringLiteral("drop trigger readonly"));
    }
};

// The start of a ride command up to the ride number's comma: the three-character terminal address,
// then the ride padded with zeros to six digits. For example, ("013", 4712) gives
// "_CS_RDT2_MS01301021[004712,".
QString rideCommandStart(const QString& address, int ride) {
    return QStringLiteral("_CS_RDT2_MS") + address + QStringLiteral("01021[") +
           QStringLiteral("%1,").arg(ride, 6, 10, QLatin1Char('0'));
}
}  // namespace

class TestPoller : public QObject {
    Q_OBJECT
private slots:
    void oldestRowFirstOnePerTick();
    void nothingReadOrMarkedWhileTheDriverIsInactiveOrClosing();
    void rowsThatFail_data();
    void rowsThatFail();
    void withdrawal();
    void chat();
    void chatThatCannotBeComposed_data();
    void chatThatCannotBeComposed();
    void databaseGoneLeavesTheRowForALaterTick();
    void rowWhoseMarkingFailsIsNotQueuedTwice_data();
    void rowWhoseMarkingFailsIsNotQueuedTwice();
    void timerRunsAgainAfterEveryTick();
    void rowsInBatchesInOrder_data();
    void rowsInBatchesInOrder();
    void rowTickEndsAfterItsTimeBudget();
};

// Rows are taken by bbo_datum and then by bbo_id, one per tick at this setting. Row 2, written at
// 10:00:00, goes first, and then rows 1, 3 and 4, which share 10:00:05.
void TestPoller::oldestRowFirstOnePerTick() {
    Outgoing f;
    f.ctx().settings.set(QStringLiteral("UitgaandPerTik.Text"), QStringLiteral("1"));
    // An index that hands out rows of the same moment newest first, as a
    // database may do when the order is left to it.
    f.exec(QStringLiteral("drop index berichtenbox_outgoing"));
    // This index lists rows of one moment by descending id, so the poller must order by id itself
    // to send 1, 3 and 4 in that order.
    f.exec(QStringLiteral("create index newest_first on berichtenbox (bbo_datum, bbo_id desc)"));
    f.message(1, 1, 1, 4711, "", "2026-12-12 10:00:05");
    f.message(2, 1, 2, 4712, "", "2026-12-12 10:00:00");
    // A withdrawal written in the same second as its ride never overtakes it.
    f.message(3, 1, 2, 4711, "", "2026-12-12 10:00:05");
    f.message(4, 2, 2, 4711, "", "2026-12-12 10:00:05");
    // Row 9 is older than every outgoing row, but its bbo_soort is 1, so no tick ever touches it.
    f.exec(QStringLiteral("insert into berichtenbox (bbo_id, bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id, "
                          "bbo_datum) values (9, 1, 1, 1, 4711, '2026-12-12 09:00:00')"));  // not outgoing
    // The clock is set to after all rows were written, so the first tick stamps its row 10:01:00.
    f.clock.set(QDateTime(QDate(2026, 12, 12), QTime(10, 1, 0)));

    f.tick();
    QCOMPARE(f.processed(), (QList<int>{2}));
    QCOMPARE(f.queue().size(), 1);
    // Row 2 is for vehicle 2, whose terminal address is 013.
    QVERIFY(f.queue()[0].startsWith(rideCommandStart("013", 4712)));
    QCOMPARE(f.handledAt(2), f.now());
    QCOMPARE(f.logTexts(), QStringList{"M-> Verzenden ritnummer 4712"});

    // Five ticks for the three rows left: the last two find nothing, so the queue stays at four.
    for (int i = 0; i < 5; ++i) {
        f.clock.advanceSeconds(5);
        f.tick();
    }
    QCOMPARE(f.processed(), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(f.queue().size(), 4);
    QVERIFY(f.queue()[1].startsWith(rideCommandStart("012", 4711)));
    QVERIFY(f.queue()[2].startsWith(rideCommandStart("013", 4711)));
    // A withdrawal carries only the padded ride number, between 01020[ and ].
    QCOMPARE(f.queue()[3], QStringLiteral("_CS_RDT2_MS01301020[004711]"));
    // Row 4 went out at the third of the five ticks, 3 × 5 s after 10:01:00.
    QCOMPARE(f.handledAt(4), QStringLiteral("2026-12-12 10:01:15"));
    // Marking writes bbo_verwerkt and bbo_datum only.
    QCOMPARE(f.rows(QStringLiteral("select bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id, bbo_code, bbo_bdr_id, "
                                   "bbo_verwerking is null from berichtenbox where bbo_id=3")),
             (QList<QVariantList>{{13, 1, 2, 4711, "C", 3, 1}}));
}

// An inactive driver and a closing program each stop the tick before it opens the database. Once
// both are cleared, the rows follow one per tick.
void TestPoller::nothingReadOrMarkedWhileTheDriverIsInactiveOrClosing() {
    Outgoing f;
    f.ctx().settings.set(QStringLiteral("UitgaandPerTik.Text"), QStringLiteral("1"));
    f.message(1, 1, 1, 4711, "", "2026-12-12 10:00:00");
    // Action 99 is a chat. It needs no ride, so bbo_pla_id is 0 and only the text is sent.
    f.message(2, 99, 1, 0, "Hallo", "2026-12-12 10:00:01");
    f.ctx().state.DriverActief = false;
    f.tick();
    f.ctx().state.DriverActief = true;
    f.ctx().state.Afsluitend = true;
    f.tick();
    // Nothing read: the database was never even opened.
    QVERIFY(!f.ctx().session.db.isOpen());
    QVERIFY(f.processed().isEmpty());
    QVERIFY(f.queue().isEmpty());

    f.ctx().state.Afsluitend = false;
    f.tick();
    // Row 1 goes first because it was written a second before the chat.
    QCOMPARE(f.processed(), (QList<int>{1}));
    f.tick();
    QCOMPARE(f.processed(), (QList<int>{1, 2}));
    QCOMPARE(f.queue().size(), 2);
    // A chat puts its text between 01010[ and ].
    QCOMPARE(f.queue()[1], QStringLiteral("_CS_RDT2_MS01201010[Hallo]"));
}

// Each case is a row that cannot be sent. The test expects it still marked at the tick's moment,
// with nothing queued or notified, so it is never tried again. Every case ends with the log line
// naming bbo_id 7.
void TestPoller::rowsThatFail_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("ride");
    QTest::addColumn<int>("vehicle");
    QTest::addColumn<QStringList>("logTexts");
    const QString idLine = QStringLiteral("M-> Fout bij verzenden van bericht #ID 7");
    // Ride 4713 is not in planning.
    QTest::newRow("deleted ride") << 1 << 4713 << 1 << QStringList{idLine};
    QTest::newRow("withdrawal of a deleted ride") << 2 << 4713 << 1 << QStringList{idLine};
    // Only actions 1, 2 and 99 are sent, so 0 and 5 are unknown.
    QTest::newRow("action 0") << 0 << 4711 << 1 << QStringList{idLine};
    QTest::newRow("action 5") << 5 << 4711 << 1 << QStringList{idLine};
    const QString tooLarge = QStringLiteral("M-> Ritnummer 1234567 past niet in 6 cijfers en wordt niet verzonden");
    // A seven-digit ride gets the too-large line and a send failure line. A withdrawal of one gets
    // only the too-large line.
    QTest::newRow("ride of seven digits")
        << 1 << 1234567 << 1
        << QStringList{tooLarge, QStringLiteral("M-> Fout bij verzenden van ritnummer 1234567"), idLine};
    QTest::newRow("withdrawal of seven digits") << 2 << 1234567 << 1 << QStringList{tooLarge, idLine};
    // The IMEI of vehicle 5 leaves five characters where a terminal address of three is required.
    QTest::newRow("withdrawal for an address of five")
        << 2 << 4711 << 5
        << QStringList{"M-> Wagen 'FFFFFFFFFF12345' heeft geen terminaladres van 3 tekens; niets verzonden", idLine};
}

void TestPoller::rowsThatFail() {
    QFETCH(int, action);
    QFETCH(int, ride);
    QFETCH(int, vehicle);
    QFETCH(QStringList, logTexts);
    Outgoing f;
    // Vehicle 5 is added for every case but is used only where the row names it.
    f.exec(QStringLiteral("insert into wagens (wag_id, wag_taxis, wag_imei) values (5, 77, 'FFFFFFFFFF12345')"));
    f.message(7, action, vehicle, ride, "", "2026-12-12 10:00:00");
    f.tick();
    QCOMPARE(f.processed(), (QList<int>{7}));
    QCOMPARE(f.handledAt(7), f.now());
    QVERIFY(f.queue().isEmpty());
    QCOMPARE(f.logTexts(), logTexts);
    QVERIFY(f.notifications().isEmpty());
}

// Vehicle 123 has terminal address 055. A withdrawal also logs, sends notification 137 and writes
// an active StatusMeldingen row of type 1.
void TestPoller::withdrawal() {
    Outgoing f;
    f.message(3, 2, 123, 4711, "", "2026-12-12 10:00:00");
    f.tick();
    QCOMPARE(f.processed(), (QList<int>{3}));
    QCOMPARE(f.queue(), QStringList{"_CS_RDT2_MS05501020[004711]"});
    QCOMPARE(f.logTexts(), QStringList{"Ongedaan maken rit 4711 aangemaakt voor FFFFFFFFFF055"});
    QCOMPARE(f.notifications(), QStringList{"137: Ongedaan maken rit 4711 verzonden naar 55"});
    QCOMPARE(f.rows(QStringLiteral("select mel_type, mel_actief from StatusMeldingen")),
             (QList<QVariantList>{{1, 1}}));
}

void TestPoller::chat() {
    Outgoing f;
    // The prefix is read when the chat is composed; every occurrence goes.
    f.set(QStringLiteral("Voorloopcijfers.Text"), QStringLiteral("FFFFF"));
    f.message(4, 99, 2, 0, "Kom, a.u.b. [nu] " + QString(QChar(2)) + "naar de stal,", "2026-12-12 10:00:00");
    f.tick();
    QCOMPARE(f.processed(), (QList<int>{4}));
    // The commas and the character 2 each become a blank, while the brackets stay. So "Kom," turns
    // into "Kom " and the final comma into a trailing blank.
    QCOMPARE(f.queue(), QStringList{"_CS_RDT2_MS01301010[Kom  a.u.b. [nu]  naar de stal ]"});
    // The log line keeps the full IMEI, while the command carries only the address 013.
    QCOMPARE(f.logTexts(), (QStringList{"Chatbericht aangemaakt voor FFFFFFFFFF013",
                                        "M-> Chatbericht verzenden werd verzonden"}));
    QCOMPARE(f.notifications(), QStringList{"140: Chatbericht werd verzonden naar 13"});
}

void TestPoller::chatThatCannotBeComposed_data() {
    QTest::addColumn<QString>("imei");
    // Neither IMEI yields a three-character address: one leaves five characters and the other
    // none.
    QTest::newRow("address of five") << "FFFFFFFFFF12345";
    QTest::newRow("empty address") << "FFFFFFFFFF";
}

void TestPoller::chatThatCannotBeComposed() {
    QFETCH(QString, imei);
    Outgoing f;
    f.exec(QStringLiteral("insert into wagens (wag_id, wag_taxis, wag_imei) values (5, 77, '%1')").arg(imei));
    f.message(4, 99, 5, 0, "Hallo", "2026-12-12 10:00:00");
    f.tick();
    QCOMPARE(f.processed(), (QList<int>{4}));
    QVERIFY(f.queue().isEmpty());
    // The chat is refused before anything is queued. It is still marked, with notification 138.
    QCOMPARE(f.logTexts(),
             (QStringList{"M-> Wagen '" + imei + "' heeft geen terminaladres van 3 tekens; niets verzonden",
                          "M-> Chatbericht verzenden is mislukt"}));
    QCOMPARE(f.notifications(), QStringList{"138: Chatbericht verzenden mislukt"});
}

void TestPoller::databaseGoneLeavesTheRowForALaterTick() {
    Outgoing f;
    f.message(1, 1, 1, 4711, "", "2026-12-12 10:00:00");
    // The program's connection must be closed before the database can be taken away.
    f.ctx().session.db.close();
    f.takeDatabaseAway();
    if (QTest::currentTestFailed()) return;
    f.tick();
    QVERIFY(f.queue().isEmpty());
    // A database that is gone gives exactly one log line and no marking.
    QCOMPARE(f.logTexts().size(), 1);
    QVERIFY2(f.logsTheDatabaseGone(f.logTexts()[0]), qPrintable(f.logTexts()[0]));

    f.bringDatabaseBack();
    if (QTest::currentTestFailed()) return;
    // The row is still unmarked, so the tick that found no database left it for later.
    QVERIFY(f.processed().isEmpty());
    f.ctx().session.db.open();  // as the link supervision does at its tick
    f.clock.advanceSeconds(5);
    // Five seconds later the row is stamped with the new moment, not the moment of the failed
    // tick.
    f.tick();
    QCOMPARE(f.processed(), (QList<int>{1}));
    QCOMPARE(f.handledAt(1), f.now());
    QCOMPARE(f.queue().size(), 1);
}

// A row that cannot be marked stays for a later tick with nothing queued and
// nothing reported, so its command goes out once.
void TestPoller::rowWhoseMarkingFailsIsNotQueuedTwice_data() {
    // sentLog is the line a successful send of that action writes. It must appear exactly once
    // over all the ticks.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("sentLog");
    QTest::newRow("ride") << 1 << "M-> Verzenden ritnummer 4711";
    QTest::newRow("withdrawal") << 2 << "Ongedaan maken rit 4711 aangemaakt voor FFFFFFFFFF012";
    QTest::newRow("chat") << 99 << "M-> Chatbericht verzenden werd verzonden";
}

void TestPoller::rowWhoseMarkingFailsIsNotQueuedTwice() {
    QFETCH(int, action);
    QFETCH(QString, sentLog);
    Outgoing f;
    f.message(1, action, 1, 4711, "Hallo", "2026-12-12 10:00:00");
    f.refuseUpdates(QStringLiteral("berichtenbox alleen lezen"));
    // Two ticks while updates are refused: the row is read each time, its marking fails, and
    // nothing is queued or reported.
    f.tick();
    f.tick();
    QVERIFY(f.queue().isEmpty());
    QVERIFY(f.processed().isEmpty());
    QVERIFY(f.notifications().isEmpty());
    // The success line appears in neither failed tick.
    QVERIFY(!f.logTexts().contains(sentLog));
    QVERIFY(f.logTexts().first().startsWith(QStringLiteral("M-> ")));  // ODBC puts the driver's name first
    // The database's error text reaches the log through the trigger.
    QVERIFY(f.logTexts().first().contains(QStringLiteral("berichtenbox alleen lezen")));

    f.allowUpdates();
    // The first tick now marks and sends the row, and the second finds nothing, so one command and
    // one success line remain.
    f.tick();
    f.tick();
    QCOMPARE(f.queue().size(), 1);
    QCOMPARE(f.processed(), (QList<int>{1}));
    QCOMPARE(f.logTexts().count(sentLog), 1);
}

// The timer must be running after every tick, both after one that failed on the database and after
// one that read nothing.
void TestPoller::timerRunsAgainAfterEveryTick() {
    Outgoing f;
    f.message(1, 1, 1, 4711, "", "2026-12-12 10:00:00");
    QTimer& timer = f.core->UitgaandeBerichten();
    // Without planning the ride lookup fails. The test expects the row left unmarked, unlike a
    // ride that is merely absent, which rowsThatFail expects marked.
    f.exec(QStringLiteral("drop table planning"));
    f.tick();
    QVERIFY(timer.isActive());
    QVERIFY(f.processed().isEmpty());
    f.ctx().state.DriverActief = false;
    f.tick();
    QVERIFY(timer.isActive());
}

namespace {
// n rows of an action the program does not know, each failed and marked in
// turn; answers the log line each one gets, oldest first.
QStringList unknownActionRows(Outgoing& f, int n) {
    // Action 7 is not one the poller sends. All the rows share one moment, so they are handled in
    // id order, and each is marked with its own log line.
    QStringList lines;
    for (int id = 1; id <= n; ++id) {
        f.message(id, 7, 1, 4711, "", "2026-12-12 10:00:00");
        lines << QStringLiteral("M-> Fout bij verzenden van bericht #ID %1").arg(id);
    }
    return lines;
}
}  // namespace

// Rows in batches of the setting: three ticks, the second and third at once.
void TestPoller::rowsInBatchesInOrder_data() {
    QTest::addColumn<QString>("perTick");  // empty: the default
    QTest::addColumn<int>("rows");
    // The count of marked rows after each of the three ticks, added up. With 50 per tick and 120
    // rows that is 50, then 100, then the last 20.
    QTest::addColumn<QList<qsizetype>>("handled");
    QTest::newRow("50 per tick") << "50" << 120 << QList<qsizetype>{50, 100, 120};
    QTest::newRow("the default, 20 per tick") << "" << 45 << QList<qsizetype>{20, 40, 45};
}

void TestPoller::rowsInBatchesInOrder() {
    QFETCH(QString, perTick);
    QFETCH(int, rows);
    QFETCH(QList<qsizetype>, handled);
    Outgoing f;
    if (!perTick.isEmpty()) f.ctx().settings.set(QStringLiteral("UitgaandPerTik.Text"), perTick);
    const QStringList lines = unknownActionRows(f, rows);
    QTimer& timer = f.core->UitgaandeBerichten();
    // A tick that filled its batch sets interval 0, so the next tick follows at once. The third
    // tick found fewer rows than a batch and returns to the normal interval.
    const QList<int> next{0, 0, Core::kUitgaandeInterval};
    for (int i = 0; i < 3; ++i) {
        f.tick();
        QCOMPARE(f.processed().size(), handled[i]);
        QCOMPARE(f.logTexts(), lines.mid(0, handled[i]));
        QCOMPARE(timer.interval(), next[i]);
    }
    // The tick left the timer running, so it is stopped before the fixture goes.
    timer.stop();
}

void TestPoller::rowTickEndsAfterItsTimeBudget() {
    Outgoing f;
    f.ctx().settings.set(QStringLiteral("UitgaandPerTik.Text"), QStringLiteral("50"));
    const QStringList lines = unknownActionRows(f, 10);
    // One log line per row, 40 ms each: the third row reaches the 100 ms.
    QObject::connect(&f.ctx().log, &Log::appended, [&] { f.clock.set(f.clock.now().addMSecs(40)); });
    f.tick();
    QCOMPARE(f.processed(), (QList<int>{1, 2, 3}));
    QCOMPARE(f.logTexts(), lines.mid(0, 3));
    // The tick stopped on time with rows left, so it sets interval 0, as a full batch does.
    QCOMPARE(f.core->UitgaandeBerichten().interval(), 0);
    f.core->UitgaandeBerichten().stop();
}

// The poller needs no widgets, so the test runs under a QCoreApplication.
QTEST_GUILESS_MAIN(TestPoller)
#include "test_poller.moc"
