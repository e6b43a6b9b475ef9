/*
 * Tests the refusal handler end to end: each data row seeds ritstaten and planning, dispatches one
 * _MA or _MR message, then compares the log and the rows of berichtenbox, planning and ritstaten.
 * RefusalFleet routes the dispatcher to the program's WeigeringBericht and reads each table back
 * as sorted, '|'-joined texts. The record and ride helpers build the insert statements the data
 * rows use. Two further tests call Refusal directly with a shared VehicleLookup, and check that a
 * missing planning table undoes the inbox row and journals the message.
 */
#include "tests/inbound/fleet.h"
#include "inbound/refusal.h"
#include "status/vehiclelookup.h"
#include <QTest>

using namespace events;

// A refused message gives the vehicle's ride in hand back to the pool and
// frees the record that carried it.
class TestRefusal : public QObject {
    Q_OBJECT

    struct RefusalFleet : Fleet {
        // Points the dispatcher's WeigeringBericht handler at the program's own, so a dispatched
        // refusal message runs the real handler.
        RefusalFleet() { core->dispatcher().handlers().WeigeringBericht = program.WeigeringBericht; }
        // Inbox rows: kind, company, vehicle, code.
        QStringList inbox() const {
            // The expected texts read field by field, e.g. 1|1|1|TIM-016 is kind 1, company 1,
            // vehicle 1, code TIM-016.
            return joinedRows(QStringLiteral("select bbo_soort, bbo_bdr_id, bbo_wag_id, bbo_code from berichtenbox order by bbo_id"));
        }
        // Rides: id, status, urgent, vehicle, driver, record, return flag.
        QStringList rides() const {
            return joinedRows(QStringLiteral("select pla_id, pla_status, pla_spoed, pla_wagen, pla_chauffeur, pla_lsn,"
                                         " pla_retour_rbs from planning order by pla_id"));
        }
        // Ride-state records: id, vehicle, status, action.
        QStringList records() const {
            return joinedRows(QStringLiteral("select lsn_id, lsn_wag_id, lsn_status, lsn_actie from ritstaten order by lsn_id"));
        }
    };

    // Record id, vehicle, status, action and ride in hand.
    static QString record(int id, int vehicle, int status, const char* action, int ride) {
        // Driver 7 and company 1 are fixed; the last value is lsn_rit, the ride in hand, which may
        // name a planning row that does not exist (99 below).
        return QStringLiteral("insert into ritstaten (lsn_id, lsn_wag_id, lsn_chf_id, lsn_bdr_id, lsn_status, lsn_actie,"
                              " lsn_rit) values (%1, %2, 7, 1, %3, '%4', %5)")
            .arg(id)
            .arg(vehicle)
            .arg(status)
            .arg(QLatin1String(action))
            .arg(ride);
    }
    // Ride id, status, vehicle, driver, record; owner "004" with return flag 0.
    static QString ride(int id, const char* status, int vehicle, int driver, int lsn) {
        // pla_spoed is not set here, yet it reads back as 0, so ride(10, "T", 1, 7, 5) shows in
        // rides() as 10|T|0|1|7|5|0.
        return QStringLiteral("insert into planning (pla_id, pla_status, pla_wagen, pla_chauffeur, pla_lsn, pla_eigenaar,"
                              " pla_retour_rbs) values (%1, '%2', %3, %4, %5, '004', 0)")
            .arg(id)
            .arg(QLatin1String(status))
            .arg(vehicle)
            .arg(driver)
            .arg(lsn);
    }

private slots:
    void refusal_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QStringList>("inbox");
        QTest::addColumn<QStringList>("rides");
        QTest::addColumn<QStringList>("records");
        // The _MA message from vehicle 012 with code 000 and an empty text.
        const QString ma = events::event(QStringLiteral("_MA"), QStringLiteral("012"), QStringLiteral("000"), QString());
        const QStringList none;
        const QStringList arrived{"Bericht niet aangekomen in wagen 012"};
        const QStringList inbox{"1|1|1|TIM-016"};
        // Record 5 is open (status 0, action T) on vehicle 1 with ride 10 in hand, and ride 10
        // points back at record 5.
        const QStringList inHand{record(5, 1, 0, "T", 10), ride(10, "T", 1, 7, 5)};
        // After the refusal, record 5 keeps status 0 and has action B.
        const QString freed = QStringLiteral("5|1|0|B");
        // Ride 10 ends with status W and vehicle, driver, record and return flag all 0.
        const QString refused = QStringLiteral("10|W|1|0|0|0|0");

        QTest::newRow("_MA 000, ride in hand") << ma << inHand << arrived << inbox << QStringList{refused}
                                               << QStringList{freed};
        QTest::newRow("_MR 025, ride in hand") << mr(QStringLiteral("025")) << inHand << arrived << inbox
                                               << QStringList{refused} << QStringList{freed};
        QTest::newRow("record carried in K is freed as well")
            << ma << QStringList{record(5, 1, 0, "K", 10), ride(10, "K", 1, 7, 5)} << arrived << inbox
            << QStringList{refused} << QStringList{freed};
        // Vehicle 1's record 5 holds ride 10, which belongs to vehicle 2 and record 6; record 6
        // goes from T to B through the ride's pla_lsn.
        QTest::newRow("the ride's own record is freed, not the vehicle's")
            << ma << QStringList{record(5, 1, 0, "B", 10), record(6, 2, 0, "T", 0), ride(10, "T", 2, 8, 6)} << arrived
            << inbox << QStringList{refused} << QStringList{"5|1|0|B", "6|2|0|B"};
        // IMEI 077 finds no vehicle, so the log says so, no inbox row is written and every ride
        // and record stays as seeded.
        QTest::newRow("unknown vehicle: nothing written")
            << events::event(QStringLiteral("_MA"), QStringLiteral("077"), QStringLiteral("000"), QString()) << inHand
            << QStringList{"M-> Wagen niet gevonden voor IMEI FFFFFFFFFF077", "Bericht niet aangekomen in wagen 077"}
            << none << QStringList{"10|T|0|1|7|5|0"} << QStringList{"5|1|0|T"};
        // Status 1 with action E is not an open record, so only the inbox row is written.
        QTest::newRow("no open record: the inbox row only")
            << ma << QStringList{record(5, 1, 1, "E", 10), ride(10, "T", 1, 7, 5)} << arrived << inbox
            << QStringList{"10|T|0|1|7|5|0"} << QStringList{"5|1|1|E"};
        QTest::newRow("ride no longer exists: the inbox row only")
            << ma << QStringList{record(5, 1, 0, "T", 99), ride(10, "T", 1, 7, 5)} << arrived << inbox
            << QStringList{"10|T|0|1|7|5|0"} << QStringList{"5|1|0|T"};
        QTest::newRow("ride without record: no record changes")
            << ma << QStringList{record(5, 1, 0, "T", 10), ride(10, "T", 1, 7, 0)} << arrived << inbox
            << QStringList{refused} << QStringList{"5|1|0|T"};
        // Only ride 10, from record 5, is refused; record 6 and ride 11 stay unchanged.
        QTest::newRow("two open records: the first one's ride")
            << ma
            << QStringList{record(5, 1, 0, "T", 10), record(6, 1, 0, "T", 11), ride(10, "T", 1, 7, 5),
                           ride(11, "T", 1, 7, 6)}
            << arrived << inbox << QStringList{refused, "11|T|0|1|7|6|0"} << QStringList{freed, "6|1|0|T"};
    }
    void refusal() {
        QFETCH(QString, message);
        QFETCH(QStringList, setup);
        QFETCH(QStringList, logs);
        QFETCH(QStringList, inbox);
        QFETCH(QStringList, rides);
        QFETCH(QStringList, records);
        RefusalFleet f;
        // The seed rows go in before the message is dispatched.
        for (const QString& sql : setup) f.exec(sql);
        f.dispatch(message);
        QCOMPARE(f.logTexts(), logs);
        QCOMPARE(f.inbox(), inbox);
        QCOMPARE(f.rides(), rides);
        QCOMPARE(f.records(), records);
    }

    // The vehicle stays loaded in the shared lookup after a refusal.
    void vehicleStaysLoaded() {
        Fleet f;
        VehicleLookup lookup(f.ctx().session, f.ctx().log);
        Refusal refusal(f.ctx().session, lookup);
        // IMEI 013 loads vehicle 2 into the lookup, as the wagId check shows.
        refusal.WeigeringBericht(QStringLiteral("FFFFFFFFFF013"));
        QVERIFY(lookup.isLoaded());
        QCOMPARE(lookup.wagId(), 2);
        // The unknown IMEI 077 leaves the lookup unloaded, so its state follows the last call.
        refusal.WeigeringBericht(QStringLiteral("FFFFFFFFFF077"));
        QVERIFY(!lookup.isLoaded());
    }

    // A database failure ends the refusal and fails the message: what was
    // written before it is undone, and the message is journaled.
    void databaseFailureAfterTheInboxRow() {
        RefusalFleet f;
        f.exec(record(5, 1, 0, "T", 10));
        // Without planning, the refusal fails after the inbox row is written; the empty inbox
        // below shows that row was undone.
        f.exec(QStringLiteral("drop table planning"));
        const QString message = events::event(QStringLiteral("_MA"), QStringLiteral("012"), QStringLiteral("000"), QString());
        f.dispatch(message);
        QCOMPARE(f.inbox(), QStringList());
        QCOMPARE(f.logTexts().size(), 1);
        QVERIFY2(f.logTexts()[0].startsWith(QStringLiteral("M-> ")) && f.logTexts()[0].contains(QStringLiteral("planning")),
                 qPrintable(f.logTexts()[0]));
        QCOMPARE(f.records(), QStringList{"5|1|0|T"});
        QCOMPARE(f.failedJournal().size(), 1);
        // The journal entry starts with the message text as received, followed by a tab.
        QVERIFY(f.failedJournal()[0].startsWith(message + u'\t'));
    }
};

QTEST_GUILESS_MAIN(TestRefusal)
#include "test_refusal.moc"
