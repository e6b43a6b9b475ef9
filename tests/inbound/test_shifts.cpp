/*
 * Checks start and end of shift (AanvangDienst and EindeDienst on Shifts) against a Fleet whose
 * clock stands still. ShiftFleet sets that clock and builds Shifts from the fleet's session,
 * settings, log, clock and notifier. Each data row then applies settings, runs setup SQL, makes
 * one call and compares the log lines, notifications and the ritstaten and berichtenbox rows, each
 * row read back as a pipe-joined text. Two slots go through the dispatcher instead with messages
 * 030 and 032, to check the outbound queue and the order of notifications. Every direct call must
 * also leave the shifts' vehicle lookup unloaded.
 */
#include "inbound/dispatcher.h"
#include "tests/inbound/fleet.h"
#include "status/shifts.h"
#include <QSignalSpy>
#include <QTest>

using namespace events;

// Start and end of shift on the small fleet, with the clock standing at
// 5 June 2012 08:15:30 so every time stamp can be checked exactly.
class TestShifts : public QObject {
    Q_OBJECT

    static const QDateTime& now() {
        // Built once and shared by all slots, so stamps such as the start "08:15:30" and an end
        // ten hours later, "18:15:30", can be written as literals.
        static const QDateTime t(QDate(2012, 6, 5), QTime(8, 15, 30));
        return t;
    }

    struct ShiftFleet : Fleet {
        ShiftFleet() {
            // startAndEndThroughTheDispatcher moves this same clock on with advanceSeconds.
            clock.set(now());
            shifts = std::make_unique<Shifts>(ctx().session, ctx().settings, ctx().log, ctx().clock, ctx().notifier);
        }
        // Held by pointer because a plain member would be constructed before the body runs, that
        // is before clock.set.
        std::unique_ptr<Shifts> shifts;

        // Ride-state records: vehicle, driver, company, status, action,
        // description, start, end, odometer at start and at end.
        QStringList records() const {
            // A row inserted by openRecord reads back as oldRecord's text, e.g.
            // "1|7|1|0|B|VEL-OLD|2012-06-05 06:00:00|2012-06-05 16:00:00|0|0".
            QStringList out;
            for (const QVariantList& r : rows(QStringLiteral(
                     "select lsn_wag_id, lsn_chf_id, lsn_bdr_id, lsn_status, lsn_actie, lsn_omschrijving, lsn_aanvang,"
                     " lsn_einde, lsn_kilometerstand_aanvang, lsn_kilometerstand_einde from ritstaten order by lsn_id"))) {
                QStringList fields;
                for (const QVariant& v : r) fields << dispatchText(v);
                out << fields.join(u'|');
            }
            return out;
        }
        // Inbox rows: kind, company, vehicle, code.
        QStringList inbox() const {
            QStringList out;
            for (const QVariantList& r :
                 rows(QStringLiteral("select bbo_soort, bbo_bdr_id, bbo_wag_id, bbo_code from berichtenbox order by bbo_id")))
                out << QStringList{r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString()}.join(u'|');
            return out;
        }
        void setUp(const QStringList& statements) {
            // Statements run in list order, so a row may depend on one inserted before it.
            for (const QString& sql : statements) exec(sql);
        }
    };

    // Company 1, description VEL-OLD and the times 06:00 to 16:00 are fixed; the odometer columns
    // are left out. The action is spliced into quotes, so only the fixed literals of these tests
    // belong there.
    static QString openRecord(int vehicle, int driver, const char* action, int status = 0) {
        return QStringLiteral(
                   "insert into ritstaten (lsn_wag_id, lsn_chf_id, lsn_bdr_id, lsn_status, lsn_actie, lsn_omschrijving,"
                   " lsn_aanvang, lsn_einde) values (%1, %2, 1, %3, '%4', 'VEL-OLD', '2012-06-05 06:00:00',"
                   " '2012-06-05 16:00:00')")
            .arg(vehicle)
            .arg(driver)
            .arg(status)
            .arg(QLatin1String(action));
    }
    // The text records() yields for an openRecord row that was left untouched, used to prove a
    // setup row survives as it was.
    static QString oldRecord(int vehicle, int driver, const char* action, int status = 0) {
        return QStringLiteral("%1|%2|1|%3|%4|VEL-OLD|2012-06-05 06:00:00|2012-06-05 16:00:00|0|0")
            .arg(vehicle)
            .arg(driver)
            .arg(status)
            .arg(QLatin1String(action));
    }

private slots:
    void startOfShift_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("imei");
        QTest::addColumn<QString>("odometer");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QStringList>("notifications");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("inbox");
        const QStringList none;
        const QString imei = QStringLiteral("FFFFFFFFFF012");
        // %1 is the odometer at start. The description joins date, vehicle id and driver id, and
        // the end lies ten hours after the start for company 1.
        const QString started = QStringLiteral("1|7|1|0|B|VEL-20120605-1-7|2012-06-05 08:15:30|2012-06-05 18:15:30|%1|0");
        const QStringList opened{started.arg(0)};
        const QStringList inbox{"1|1|1|VEL-003"};
        // Notifications name the taxi number (12), while records carry wag_id 1; for FFFFFFFFFF055
        // these are 55 and 123.
        const QStringList aanvang{"116: Aanvang dienst wagen 12"};
        const QStringList unknownPass{"M-> In dienst nemen chauffeur mislukt voor wagen 12",
                                      "M-> Geen beschikbaar chauffeursnummer gevonden voor pas "};

        // card("456") puts the pass at the default Startpositie 14 with 3 bytes; pass 456 belongs
        // to driver 7.
        QTest::newRow("pass at 14-16 of the card") << none << none << card("456") << imei << "0.0" << none << aanvang
                                                   << opened << inbox;
        // Nothing follows a failed vehicle lookup: one log line, no notification, record or inbox
        // row.
        QTest::newRow("unknown vehicle") << none << none << card("456") << "FFFFFFFFFF077" << "0.0"
                                         << QStringList{"M-> Wagen niet gevonden voor IMEI FFFFFFFFFF077"} << none
                                         << none << none;
        QTest::newRow("unknown pass") << none << none << card("000") << imei << "0.0"
                                      << QStringList{unknownPass[0], unknownPass[1] + "000"}
                                      << QStringList{"129: Chauffeurpas wagen 12 onbekend"} << none << none;
        // Pass "999" is refused like an unknown one, since it belongs to another company than the
        // vehicle's.
        QTest::newRow("pass of another company") << none << none << card("999") << imei << "0.0"
                                                 << QStringList{unknownPass[0], unknownPass[1] + "999"}
                                                 << QStringList{"129: Chauffeurpas wagen 12 onbekend"} << none << none;
        // A 10-character card yields an empty pass, so the second log line ends right after "pas
        // ".
        QTest::newRow("card shorter than Startpositie") << none << none << "1234567890" << imei << "0.0" << unknownPass
                                                        << QStringList{"129: Chauffeurpas wagen 12 onbekend"} << none
                                                        << none;
        // An empty pass is still looked up: with a company 1 driver whose pass is empty, the short
        // card starts a shift for driver 50.
        QTest::newRow("empty pass matches a driver with an empty pass")
            << none << QStringList{"insert into chauffeurs (chf_id, chf_bdr_id, chf_pasnummer) values (50, 1, '')"}
            << "1234567890" << imei << "0.0" << none << aanvang
            << QStringList{"1|50|1|0|B|VEL-20120605-1-50|2012-06-05 08:15:30|2012-06-05 18:15:30|0|0"} << inbox;
        // Position 1 with 3 bytes reads "789", the pass of driver 8.
        QTest::newRow("Startpositie 1, AantalBytes 3") << QStringList{"Startpositie.Text=1", "AantalBytes.Text=3"}
                                                       << none << "789ABCDEFGHIJKLMNOPQ" << imei << "0.0" << none
                                                       << aanvang
                                                       << QStringList{"1|8|1|0|B|VEL-20120605-1-8|2012-06-05 08:15:30|"
                                                                      "2012-06-05 18:15:30|0|0"}
                                                       << inbox;
        // Values outside their range are never half read: the defaults 14 and 3 hold.
        QTest::newRow("Startpositie -4, AantalBytes ' 3 bytes': the defaults")
            << QStringList{"Startpositie.Text=-4", "AantalBytes.Text= 3 bytes"} << none << card("456") << imei << "0.0"
            << none << aanvang << opened << inbox;
        // Zero bytes is also out of range and falls back to 3.
        QTest::newRow("AantalBytes 0: the default") << QStringList{"AantalBytes.Text=0"} << none << card("456") << imei
                                                    << "0.0" << none << aanvang << opened << inbox;
        // An open record (status 0) for the same vehicle and driver refuses the start with 130 and
        // adds neither a record nor an inbox row.
        QTest::newRow("second start of the pair")
            << none << QStringList{openRecord(1, 7, "B")} << card("456") << imei << "0.0"
            << QStringList{"M-> In dienst nemen chauffeur mislukt voor wagen 12 - wagen of chauffeur was reeds in dienst"}
            << QStringList{"130: Chauffeur reeds in dienst wagen 12"} << QStringList{oldRecord(1, 7, "B")} << none;
        // The check is on the pair only: an open record of driver 7 in vehicle 2, or of vehicle 1
        // with driver 8, is kept and a new record is added.
        QTest::newRow("driver open in another vehicle gets a second record")
            << none << QStringList{openRecord(2, 7, "B")} << card("456") << imei << "0.0" << none << aanvang
            << QStringList{oldRecord(2, 7, "B"), started.arg(0)} << inbox;
        QTest::newRow("vehicle open with another driver")
            << none << QStringList{openRecord(1, 8, "T")} << card("456") << imei << "0.0" << none << aanvang
            << QStringList{oldRecord(1, 8, "T"), started.arg(0)} << inbox;
        // A status 1 record of the same pair is closed and does not block.
        QTest::newRow("ended record of the pair does not count")
            << none << QStringList{openRecord(1, 7, "E", 1)} << card("456") << imei << "0.0" << none << aanvang
            << QStringList{oldRecord(1, 7, "E", 1), started.arg(0)} << inbox;
        // Company 2 ends the shift at its start. The description "VEL-20120605-123-4567" has 21
        // characters and is cut to 20, losing the last digit of driver 4567.
        QTest::newRow("company without constants, description cut to 20")
            << none << none << card("321") << "FFFFFFFFFF055" << "0.0" << none
            << QStringList{"116: Aanvang dienst wagen 55"}
            << QStringList{"123|4567|2|0|B|VEL-20120605-123-456|2012-06-05 08:15:30|2012-06-05 08:15:30|0|0"}
            << QStringList{"1|2|123|VEL-003"};
        // "+1234,0" reads as 1234 and is stored ÷ 100 as 12.34 in the start odometer.
        QTest::newRow("odometer +1234,0") << none << none << card("456") << imei << "+1234,0" << none << aanvang
                                          << QStringList{started.arg("12.34")} << inbox;
        QTest::newRow("odometer 4 decimals, then 2") << none << none << card("456") << imei << "1234.4951" << none
                                                     << aanvang << QStringList{started.arg("12.35")} << inbox;
        // The failure log and notification name the IMEI instead of the taxi number, and the
        // notification text is cut to 50 characters after "130: ".
        QTest::newRow("odometer 12.34.5 fails")
            << none << none << card("456") << imei << "12.34.5"
            << QStringList{"M-> In dienst nemen chauffeur mislukt voor IMEI FFFFFFFFFF012 '12.34.5' is geen geldig getal"}
            << QStringList{"130: " + QStringLiteral("Fout voor wagen FFFFFFFFFF012 '12.34.5' is geen geldig getal").left(50)}
            << none << none;
        // With apxOD1 off the record and inbox row are still written; only 116 is left out.
        QTest::newRow("OD1 off: no notification") << QStringList{"apxOD1.Checked=FALSE"} << none << card("456") << imei
                                                  << "0.0" << none << none << opened << inbox;
    }
    void startOfShift() {
        QFETCH(QStringList, settings);
        QFETCH(QStringList, setup);
        QFETCH(QString, card);
        QFETCH(QString, imei);
        QFETCH(QString, odometer);
        QFETCH(QStringList, logs);
        QFETCH(QStringList, notifications);
        QFETCH(QStringList, records);
        QFETCH(QStringList, inbox);
        ShiftFleet f;
        // Settings are applied after Shifts exists, so rows that change them pass only if Shifts
        // reads them at the call.
        f.apply(settings);
        f.setUp(setup);
        f.shifts->AanvangDienst(card, imei, odometer);
        QCOMPARE(f.logTexts(), logs);
        QCOMPARE(f.notifications(), notifications);
        QCOMPARE(f.records(), records);
        QCOMPARE(f.inbox(), inbox);
        // Holds after success and failure alike, so no vehicle stays loaded into the next message.
        QVERIFY(!f.shifts->vehicleLookup().isLoaded());
    }

    // A failure after the record was saved leaves the record.
    void failureAfterTheRecordKeepsIt() {
        ShiftFleet f;
        // Without berichtenbox the inbox write fails after the ritstaten insert.
        f.exec(QStringLiteral("drop table berichtenbox"));
        f.shifts->AanvangDienst(card(QStringLiteral("456")), QStringLiteral("FFFFFFFFFF012"), QStringLiteral("0.0"));
        // The open record is still there, so the later failure does not undo the insert.
        QCOMPARE(f.rows(QStringLiteral("select count(*) from ritstaten where lsn_status=0")).first().first().toInt(), 1);
        const QStringList logs = f.logTexts();
        QCOMPARE(logs.size(), 1);
        QVERIFY2(logs[0].startsWith("M-> In dienst nemen chauffeur mislukt voor IMEI FFFFFFFFFF012 "), qPrintable(logs[0]));
        // The one log line carries the database error, which names the missing table.
        QVERIFY(logs[0].contains("berichtenbox"));
        const QStringList notes = f.notifications();
        QCOMPARE(notes.size(), 1);
        QVERIFY(notes[0].startsWith("130: Fout voor wagen FFFFFFFFFF012 "));
    }

    // Through the dispatcher: the reset is queued once the shift's records
    // are committed; the two notifications 116 in this order.
    void startThroughTheDispatcher() {
        ShiftFleet f;
        // -1 stays if appended never fires.
        int recordsWhenQueued = -1;
        connect(&f.core->outbound(), &MessageQueue::appended, this,
                [&] { recordsWhenQueued = f.count(QStringLiteral("ritstaten")); });
        f.dispatch(mr(QStringLiteral("030"), cardData(card(QStringLiteral("456")))));
        QCOMPARE(recordsWhenQueued, 1);
        // Exactly one outbound message, the reset.
        QCOMPARE(f.core->outbound().toStringList(), QStringList{"_CS_RDT2_MS01200002[]"});
        // The shift's own 116 comes before the dispatcher's "Opening dienst" with the zero-padded
        // taxi number.
        QCOMPARE(f.notifications(), (QStringList{"116: Aanvang dienst wagen 12", "116: Opening dienst wagen 012"}));
        QCOMPARE(f.records(),
                 QStringList{"1|7|1|0|B|VEL-20120605-1-7|2012-06-05 08:15:30|2012-06-05 18:15:30|0|0"});
        // The only log line is the dispatcher's receipt; a successful start logs nothing itself.
        QCOMPARE(f.logTexts(), QStringList{"M-> OD1 (aanvang dienst) event ontvangst -> 012"});
    }

    void endOfShift_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("imei");
        QTest::addColumn<QString>("odometer");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QStringList>("notifications");
        QTest::addColumn<QStringList>("records");
        const QStringList none;
        const QString imei = QStringLiteral("FFFFFFFFFF012");
        // Closing sets status 1, action E, the end to now and %1 as end odometer, keeping the
        // description and start of the open record.
        const QString closed = QStringLiteral("1|7|1|1|E|VEL-OLD|2012-06-05 06:00:00|2012-06-05 08:15:30|0|%1");
        const QStringList einde{"118: Einde dienst wagen 12"};
        const QStringList refused{"M-> Uit dienst nemen chauffeur mislukt voor wagen 12",
                                  "M-> Status van de ritstaat niet geschikt"};

        // B and L may be closed; T and K below are refused with two log lines, no notification and
        // the record unchanged.
        QTest::newRow("from B") << none << QStringList{openRecord(1, 7, "B")} << imei << "0.0" << none << einde
                                << QStringList{closed.arg(0)};
        QTest::newRow("from L") << none << QStringList{openRecord(1, 7, "L")} << imei << "0.0" << none << einde
                                << QStringList{closed.arg(0)};
        QTest::newRow("refused in T") << none << QStringList{openRecord(1, 7, "T")} << imei << "0.0" << refused << none
                                      << QStringList{oldRecord(1, 7, "T")};
        QTest::newRow("refused in K") << none << QStringList{openRecord(1, 7, "K")} << imei << "0.0" << refused << none
                                      << QStringList{oldRecord(1, 7, "K")};
        // With nothing open for vehicle 1, nothing changes or is logged, but 118 is still sent.
        QTest::newRow("no open record: 118 only")
            << none << QStringList{openRecord(1, 7, "E", 1), openRecord(2, 8, "B")} << imei << "0.0" << none << einde
            << QStringList{oldRecord(1, 7, "E", 1), oldRecord(2, 8, "B")};
        // With APXSD1 off the record is closed just the same; only 118 is left out.
        QTest::newRow("SD1 off: closed, no 118") << QStringList{"APXSD1.Checked=FALSE"}
                                                 << QStringList{openRecord(1, 7, "B")} << imei << "0.0" << none << none
                                                 << QStringList{closed.arg(0)};
        // The K record of driver 7 refuses the end although driver 8's open B record of the same
        // vehicle could be closed.
        QTest::newRow("only the first open record is judged")
            << none << QStringList{openRecord(1, 7, "K"), openRecord(1, 8, "B")} << imei << "0.0" << refused << none
            << QStringList{oldRecord(1, 7, "K"), oldRecord(1, 8, "B")};
        // Of two closable records only the first is closed; driver 8's stays open.
        QTest::newRow("only the first open record is closed")
            << none << QStringList{openRecord(1, 7, "B"), openRecord(1, 8, "B")} << imei << "0.0" << none << einde
            << QStringList{closed.arg(0), oldRecord(1, 8, "B")};
        QTest::newRow("unknown vehicle") << none << QStringList{openRecord(1, 7, "B")} << "FFFFFFFFFF077" << "0.0"
                                         << QStringList{"M-> Wagen niet gevonden voor IMEI FFFFFFFFFF077"} << none
                                         << QStringList{oldRecord(1, 7, "B")};
        QTest::newRow("odometer +1234,0") << none << QStringList{openRecord(1, 7, "B")} << imei << "+1234,0" << none
                                          << einde << QStringList{closed.arg("12.34")};
        QTest::newRow("odometer that does not parse")
            << none << QStringList{openRecord(1, 7, "B")} << imei << "12.34.5"
            << QStringList{"M-> Uit dienst nemen chauffeur mislukt voor IMEI FFFFFFFFFF012 '12.34.5' is geen geldig getal"}
            << none << QStringList{oldRecord(1, 7, "B")};
    }
    void endOfShift() {
        QFETCH(QStringList, settings);
        QFETCH(QStringList, setup);
        QFETCH(QString, imei);
        QFETCH(QString, odometer);
        QFETCH(QStringList, logs);
        QFETCH(QStringList, notifications);
        QFETCH(QStringList, records);
        ShiftFleet f;
        f.apply(settings);
        f.setUp(setup);
        // No card is passed: the record is found by the vehicle alone, whichever driver it holds.
        f.shifts->EindeDienst(imei, odometer);
        QCOMPARE(f.logTexts(), logs);
        QCOMPARE(f.notifications(), notifications);
        QCOMPARE(f.records(), records);
        QVERIFY(!f.shifts->vehicleLookup().isLoaded());
    }

    // A shift started and ended through the dispatcher, an hour apart.
    void startAndEndThroughTheDispatcher() {
        ShiftFleet f;
        f.dispatch(mr(QStringLiteral("030"), cardData(card(QStringLiteral("456")))));
        f.clock.advanceSeconds(3600);
        f.dispatch(mr(QStringLiteral("032"), cardData(card(QStringLiteral("456")))));
        // After 3600 seconds the end is 09:15:30, replacing the planned 18:15:30, and the start's
        // description VEL-20120605-1-7 is kept.
        QCOMPARE(f.records(),
                 QStringList{"1|7|1|1|E|VEL-20120605-1-7|2012-06-05 08:15:30|2012-06-05 09:15:30|0|0"});
        // 118 follows the two 116 notifications of the start, and 032 adds no "Opening"
        // notification.
        QCOMPARE(f.notifications(), (QStringList{"116: Aanvang dienst wagen 12", "116: Opening dienst wagen 012",
                                                 "118: Einde dienst wagen 12"}));
    }
};

// Builds a main that runs each private slot without a GUI application; the .moc include supplies
// the meta-object code for this file's Q_OBJECT class.
QTEST_GUILESS_MAIN(TestShifts)
#include "test_shifts.moc"
