/*
 * Seeds vehicle 7 (terminal 012) with ride 42 on record 5, scripts the simulator to send one
 * button event after its two opening messages, and starts the program with MapPointOK_Checked on.
 * The GPS row that event produces is the signal that it has been handled. Only then are planning,
 * ritstaten, berichtenbox and GPS read while the program still runs. StatusMeldingen and the log
 * are checked after stop().
 */
#include <QTest>

#include "tests/e2e/programrun.h"

using namespace e2e;

namespace {
// Vehicle 7 (terminal 012) with an open record 5 carrying ride 42.
const QStringList kFleet = {
    "INSERT INTO BEDRIJVEN (bdr_id) VALUES (1)",
    "INSERT INTO wagens (wag_id, wag_bdr_id, wag_taxis, wag_imei) VALUES (7, "
    "1, 12, 'FFFFFFFFFF012')",
    "INSERT INTO chauffeurs (chf_id, chf_bdr_id, chf_pasnummer) VALUES (3, 1, "
    "'101')",
    "INSERT INTO ritstaten (lsn_id, lsn_wag_id, lsn_chf_id, lsn_bdr_id, "
    "lsn_status, lsn_actie, lsn_rit) VALUES (5, 7, 3, 1, 0, 'T', 42)",
    "INSERT INTO planning (pla_id, pla_status, pla_wagen, pla_chauffeur, "
    "pla_lsn, pla_retour_rbs) VALUES (42, 'T', 7, 3, 5, 0)",
};
}  // namespace

// The real program headless between the driver simulator and an SQLite
// dispatch database: a refused ride message puts the vehicle's ride back in
// the pool, and with geocoding on a position event adds a GPS row.
class TestEndToEndPositions : public QObject {
    Q_OBJECT
private slots:
    void refusalAndPositionThroughTheRealProgram();
};

void TestEndToEndPositions::refusalAndPositionThroughTheRealProgram() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    ProgramRun run;
    for (const QString& sql : kFleet) run.exec(sql);

    QVERIFY(run.startSimulator({
        "accept",
        "send " + kHeader + "_DC00000001[]",
        "send " + kHeader + "_MA01201000[]",
        "send " + button("012", "021", "0000"),
    }));
    QVERIFY(run.startProgram({{"MapPointOK_Checked", "TRUE"}}));
    // Polls up to 30 s; exactly one GPS row is expected, from the single button event.
    QTRY_VERIFY_WITH_TIMEOUT(run.count("SELECT count(*) FROM GPS") == 1, 30000);

    // Ride 42 goes from status T to W with pla_spoed 1, and its vehicle, driver, record and
    // pla_retour_rbs are all zeroed.
    QCOMPARE(run.rows("SELECT pla_status, pla_spoed, pla_wagen, pla_chauffeur, "
                      "pla_lsn, pla_retour_rbs FROM planning"),
             (QList<QVariantList>{{"W", 1, 0, 0, 0, 0}}));
    // Record 5 stays at status 0; only its action changes from T to B.
    QCOMPARE(run.rows("SELECT lsn_id, lsn_status, lsn_actie FROM ritstaten"), (QList<QVariantList>{{5, 0, "B"}}));
    QCOMPARE(run.rows("SELECT bbo_soort, bbo_bdr_id, bbo_wag_id, bbo_code "
                      "FROM berichtenbox"),
             (QList<QVariantList>{{1, 1, 7, "TIM-016"}}));
    // printf rounds to four decimals so floating-point noise in the stored coordinates cannot fail
    // the comparison.
    QCOMPARE(run.rows("SELECT GPS_Imei, GPS_Statuscode, GOS_bdr_id, "
                      "printf('%.4f', GPS_Latitude), "
                      "printf('%.4f', GPS_Longitude) FROM GPS"),
             (QList<QVariantList>{{"FFFFFFFFFF012", "ATU", 1, "53.2192", "6.5665"}}));

    QVERIFY(run.stop());
    // Status 4008 is left out; the refusal notice for terminal 012 must be the only other one.
    QCOMPARE(run.rows("SELECT mel_status, mel_opmerking FROM StatusMeldingen "
                      "WHERE mel_status NOT IN (4008) ORDER BY rowid"),
             (QList<QVariantList>{{100, "Weigering bericht wagen 012"}}));
    const QString log = run.log();
    QVERIFY2(log.contains("Bericht niet aangekomen in wagen 012"), qPrintable(log));
    QVERIFY(!log.contains("M-> Wagen niet gevonden"));
#endif
}

QTEST_GUILESS_MAIN(TestEndToEndPositions)
#include "test_e2e_positions.moc"
