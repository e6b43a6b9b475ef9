// The ride command against rides in a real dispatch database (an SQLite file;
// in the PostgreSQL run a database on the test server), compared
// character by character with texts written out by hand, field by field.
#include "tests/inbound/fleet.h"
#include "tests/window/windowfixture.h"
#include <QTest>

namespace {
// The head of a ride command for terminal address 012, 20 characters long. Every command is this
// head, the ride number and comma (7), the time and comma (11), a 20-character ride field, six
// 20-character text fields and "]": 179 characters in all.
const QString kHead = QStringLiteral("_CS_RDT2_MS01201021[");
// One empty 20-character text field.
const QString k20 = QString(20, u' ');

// A ride row: the columns given, the others at their defaults.
QString insertRide(const QString& columns, const QString& values) {
    return QStringLiteral("insert into planning (%1) values (%2)").arg(columns, values);
}
// The columns of a fully written ride. The other cases set only a few columns and leave the rest
// at their table defaults.
const QString kRideColumns = QStringLiteral(
    "pla_id, pla_tijdstip, pla_lopers, pla_soortvervoer, pla_rolstoel, pla_bedrag, pla_ophstraat, pla_ophnummer, "
    "pla_ophnummertoe, pla_ophstad, pla_besstraat, pla_bestnummer, pla_bestnummertoe, pla_beststad, pla_opmerking, "
    "pla_naam_reiziger");
}  // namespace

class TestRideCommand : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void rideNumberTextsAreReadStrictly_data();
    void rideNumberTextsAreReadStrictly();
    void databaseFailureIsReportedByTheResult();
    void testButtonSendsTheTypedRide();
};

void TestRideCommand::layout_data() {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("ride");
    QTest::addColumn<QString>("vehicle");
    QTest::addColumn<QString>("expected");

    // The street is 30 characters and is cut at its blank at position 14, so "Prinsengracht" is
    // followed by the house number. The time 07:05:00 becomes 0705 and six zeros, and the amount
    // 12.50 becomes B=012.50.
    QTest::newRow("30-character street, blank at 14")
        << QStringList{insertRide(kRideColumns,
                                  "4711, '2026-12-12 07:05:00', 2, 'A', 0, 12.50, 'Prinsengracht tegenover nr 263', "
                                  "'263', '', 'Amsterdam', 'Dam', '1', '', 'Amsterdam', '', 'Jan de Vries'")}
        << "4711" << "012"
        << kHead + "004711" + "," + "0705000000" + "," + "1/1-2/A/R=N/B=012.50" + "Prinsengracht 263   " +
               "Amsterdam           " + "Jan de Vries        " + "Dam 1               " + "Amsterdam           " +
               k20 + "]";
    // The house number and suffix overflow the field of 20 and are cut to "Kerkstraat 123456789".
    // At the destination "Laan 12 a" fits whole. The seconds of 23:59:59 are dropped, and vehicle
    // 7 is padded to 007.
    QTest::newRow("long house number with a suffix, vehicle 7")
        << QStringList{insertRide(kRideColumns,
                                  "12, '2026-01-02 23:59:59', 1, 'T', 0, 7, 'Kerkstraat', '1234567890', 'bis-A1', "
                                  "'Utrecht', 'Laan', '12', 'a', 'Zeist', '', 'K'")}
        << "12" << "7"
        << "_CS_RDT2_MS00701021[" + QStringLiteral("000012,2359000000,") + "1/1-1/T/R=N/B=007.00" +
               "Kerkstraat 123456789" + "Utrecht             " + "K                   " + "Laan 12 a           " +
               "Zeist               " + k20 + "]";
    // Route 9 ordered by pla_van is 302, 303, 301, which makes 303 the second of three; ride 304
    // is on another route. Vehicle 12345 keeps its last three digits, 345. With no type of
    // transport, the ride field ends in a blank.
    QTest::newRow("second of a route of three in pla_van order, vehicle 12345")
        << QStringList{QStringLiteral("insert into planning (pla_id, pla_route, pla_van) values (301, 9, 30), "
                                      "(302, 9, 10), (303, 9, 20), (304, 8, 15)")}
        << "303" << "12345"
        << "_CS_RDT2_MS34501021[" + QStringLiteral("000303,0000000000,") + "2/3-0//R=N/B=000.00 " + k20 + k20 +
               k20 + k20 + k20 + k20 + "]";
    // The amount keeps three digits before the point, so 1234.50 becomes 234.50. A wheelchair
    // gives R=J.
    QTest::newRow("amount 1234.50, 11 walking passengers, wheelchair")
        << QStringList{QStringLiteral("insert into planning (pla_id, pla_lopers, pla_soortvervoer, pla_rolstoel, "
                                      "pla_bedrag) values (5, 11, 'B', 1, 1234.50)")}
        << "5" << "012"
        << kHead + "000005,0000000000," + "1/1-1/B/R=J/B=234.50" + k20 + k20 + k20 + k20 + k20 + k20 + "]";
    // A remark of blanks counts as none, so the passenger's name takes the remark field.
    QTest::newRow("remark of blanks only: the passenger in field 8")
        << QStringList{insertRide("pla_id, pla_opmerking, pla_naam_reiziger", "6, '   ', 'Piet Pieters'")}
        << "6" << "012"
        << kHead + "000006,0000000000," + "1/1-0//R=N/B=000.00 " + k20 + k20 + "Piet Pieters        " + k20 + k20 +
               k20 + "]";
    // A real remark keeps its leading blank and is cut at 20 characters, and the passenger moves
    // to the last field.
    QTest::newRow("real remark: remark in field 8, passenger in field 11")
        << QStringList{insertRide("pla_id, pla_opmerking, pla_naam_reiziger",
                                  "7, ' Rolstoel meenemen s.v.p.', 'Piet Pieters'")}
        << "7" << "012"
        << kHead + "000007,0000000000," + "1/1-0//R=N/B=000.00 " + k20 + k20 + " Rolstoel meenemen s" + k20 + k20 +
               "Piet Pieters        " + "]";
    QTest::newRow("all-empty ride")
        << QStringList{QStringLiteral("insert into planning (pla_id) values (42)")} << "42" << "012"
        << kHead + "000042,0000000000," + "1/1-0//R=N/B=000.00 " + k20 + k20 + k20 + k20 + k20 + k20 + "]";
    // Characters 2 and 3 each become a blank.
    QTest::newRow("frame bytes in texts become blanks, brackets and commas stay")
        << QStringList{insertRide("pla_id, pla_ophstad, pla_beststad",
                                  "8, 'Ams" + QString(QChar(2)) + "terdam', '[Zeist], " + QString(QChar(3)) + "'")}
        << "8" << "012"
        << kHead + "000008,0000000000," + "1/1-0//R=N/B=000.00 " + k20 + "Ams terdam          " + k20 + k20 +
               "[Zeist],            " + k20 + "]";
}

void TestRideCommand::layout() {
    QFETCH(QStringList, setup);
    QFETCH(QString, ride);
    QFETCH(QString, vehicle);
    QFETCH(QString, expected);
    Fleet f;
    for (const QString& sql : setup) f.exec(sql);
    // A guard on the expectation itself: a mistyped text fails here, not in the comparison below.
    QCOMPARE(expected.size(), 179);

    // A sent ride returns true, queues exactly one command, logs nothing and writes no state or
    // status rows.
    QVERIFY(f.core->builders().vela_enkel(ride, vehicle));
    QCOMPARE(f.core->outbound().toStringList(), QStringList{expected});
    QVERIFY2(f.logTexts().isEmpty(), qPrintable(f.logTexts().join(u'\n')));
    QCOMPARE(f.count(QStringLiteral("ritstaten")) + f.count(QStringLiteral("StatusMeldingen")), 0);
}

// Blanks around the number and leading zeros are accepted, and "0004711" still finds ride 4711.
// Anything else, including a number that starts with digits, is refused whole. A number over six
// digits gets the too-large line even when it does not fit in 64 bits.
void TestRideCommand::rideNumberTextsAreReadStrictly_data() {
    QTest::addColumn<QString>("ride");
    QTest::addColumn<QString>("logLine");  // empty: the ride goes out
    QTest::newRow("digits") << "4711" << "";
    QTest::newRow("blanks around") << " 4711 " << "";
    QTest::newRow("leading zeros") << "0004711" << "";
    QTest::newRow("injection") << "4711 or 1=1" << "M-> Ongeldig ritnummer '4711 or 1=1'";
    QTest::newRow("letters") << "abc" << "M-> Ongeldig ritnummer 'abc'";
    QTest::newRow("empty") << "" << "M-> Ongeldig ritnummer ''";
    QTest::newRow("sign") << "-4711" << "M-> Ongeldig ritnummer '-4711'";
    QTest::newRow("decimal") << "4711.0" << "M-> Ongeldig ritnummer '4711.0'";
    QTest::newRow("digits then text") << "4711abc" << "M-> Ongeldig ritnummer '4711abc'";
    QTest::newRow("seven digits, the ride exists")
        << "1234567" << "M-> Ritnummer 1234567 past niet in 6 cijfers en wordt niet verzonden";
    QTest::newRow("beyond 64 bits")
        << "99999999999999999999"
        << "M-> Ritnummer 99999999999999999999 past niet in 6 cijfers en wordt niet verzonden";
    QTest::newRow("no such ride") << "4712" << "M-> Rit 4712 niet gevonden";
}

void TestRideCommand::rideNumberTextsAreReadStrictly() {
    QFETCH(QString, ride);
    QFETCH(QString, logLine);
    Fleet f;
    // Ride 234567 holds the last six digits of 1234567. The seven-digit case still expects nothing
    // sent, so the number is not reduced to six digits to find a ride.
    f.exec(QStringLiteral("insert into planning (pla_id) values (4711), (234567), (1234567)"));

    const bool sent = f.core->builders().vela_enkel(ride, QStringLiteral("012"));
    // Only the cases that expect no log line may send.
    QCOMPARE(sent, logLine.isEmpty());
    QCOMPARE(f.core->outbound().size(), sent ? 1 : 0);
    if (sent) QVERIFY(f.core->outbound().first().startsWith(QStringLiteral("_CS_RDT2_MS01201021[004711,")));
    QCOMPARE(f.logTexts(), sent ? QStringList() : QStringList{logLine});
}

void TestRideCommand::databaseFailureIsReportedByTheResult() {
    Fleet f;
    // Without reizigers the lookup query cannot run. The expected result is false, with one log
    // line and nothing queued.
    f.exec(QStringLiteral("drop table reizigers"));
    QVERIFY(!f.core->builders().vela_enkel(QStringLiteral("1"), QStringLiteral("012")));
    QVERIFY(f.core->outbound().isEmpty());
    QCOMPARE(f.logTexts().size(), 1);
    QVERIFY(f.logTexts().first().startsWith(QStringLiteral("M-> ")));
}

// Button1 sends the ride in the TestRit setting to the vehicle in the TestWagen setting.
void TestRideCommand::testButtonSendsTheTypedRide() {
    WindowFixture f;
    useSqliteDispatchDatabase(f);
    dispatchExec(f.folder() + QStringLiteral("dispatch.db"),
               QStringLiteral("insert into planning (pla_id, pla_ophstad) values (4711, 'Zeist')"));
    QAbstractButton* send = f.child<QAbstractButton>(QStringLiteral("Button1"));

    // A ride number its rule refuses is never used, not even in part: the
    // default, ride 0, is looked for.
    f.ctx().settings.set(QStringLiteral("TestRit.Text"), QStringLiteral("4711 or 1=1"));
    send->click();
    QVERIFY(f.core->outbound().isEmpty());
    QVERIFY(f.logContains(QStringLiteral("M-> Rit 0 niet gevonden")));

    f.ctx().settings.set(QStringLiteral("TestRit.Text"), QStringLiteral("4711"));
    f.ctx().settings.set(QStringLiteral("TestWagen.Text"), QStringLiteral("7"));
    send->click();
    QCOMPARE(f.core->outbound().size(), 1);
    const QString command = f.core->outbound().first();
    // Vehicle 7 gives address 007, and a ride with only a city gives the default ride field.
    QVERIFY(command.startsWith(QStringLiteral("_CS_RDT2_MS00701021[004711,0000000000,1/1-0//R=N/B=000.00 ")));
    // Past the head (20), ride and time (18), ride field (20) and street (20) lies the pickup
    // city, at offset 78.
    QCOMPARE(command.mid(20 + 18 + 40, 20), QStringLiteral("Zeist               "));
}

// The window fixture needs widgets, so this test runs under a QApplication.
QTEST_MAIN(TestRideCommand)
#include "test_ridecommand.moc"
