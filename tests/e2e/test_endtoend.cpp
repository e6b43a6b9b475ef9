/*
 * Runs the real program against a terminal simulator and a seeded database through one working
 * day, then checks what it left behind. The database is seeded first, the simulator gets a script
 * of cards, button presses and raw byte frames, and the program is started against it. The test
 * polls until the shift is closed and the final status is written. It then compares database rows
 * and the commands the terminal received. After stopping the program it checks the log, the
 * statistics summary, the journal files and the settings file.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include "tests/e2e/programrun.h"

using namespace e2e;

namespace {
// The ids here set the expected rows below: vehicle 7 (taxi 12) has an IMEI ending in 012, and
// driver 3 has card 101. A card from terminal 099 therefore finds no vehicle.
const QStringList kFleet = {
    "INSERT INTO BEDRIJVEN (bdr_id) VALUES (1)",
    "INSERT INTO constanten (con_bdr_id, con_standaard_uren) VALUES (1, 8)",
    "INSERT INTO wagens (wag_id, wag_bdr_id, wag_taxis, wag_imei) VALUES (7, "
    "1, 12, 'FFFFFFFFFF012')",
    "INSERT INTO chauffeurs (chf_id, chf_bdr_id, chf_pasnummer) VALUES (3, 1, "
    "'101')",
};
}  // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void workingDayThroughTheRealProgram();
};

void TestEndToEnd::workingDayThroughTheRealProgram() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    ProgramRun run;
    // Seeded before the program starts, so the first card already finds its vehicle and driver.
    for (const QString& sql : kFleet) run.exec(sql);

    // Two messages in one read, and one message split over two reads.
    const QString jam = button("012", "010", "0003"), pause = button("012", "010", "0004"),
                  pauseEnd = button("012", "010", "0005");
    // Each card waits on the reset the program should send back, so the later sends follow the
    // program's replies in order.
    QVERIFY(run.startSimulator({
        "accept",
        "send " + kHeader + "_DC00000001[]",
        "send " + card("012", "030", "101"),
        "expect _CS_RDT2_MS01200002[]",
        "send " + card("012", "030", "101"),
        "expect _CS_RDT2_MS01200002[]",
        "send " + card("099", "030", "101"),
        "expect _CS_RDT2_MS09900002[]",
        "raw 02 " + hex(jam) + " 03 02 " + hex(pause) + " 03",
        "raw 02 " + hex(pauseEnd.left(30)),
        "wait 300",
        "raw " + hex(pauseEnd.mid(30)) + " 03",
        "send " + card("012", "032", "101"),
    }));
    QVERIFY(run.startProgram());
    // Every event handled: the shift closed at the end of the script.
    QTRY_VERIFY_WITH_TIMEOUT(run.count("SELECT count(*) FROM ritstaten WHERE lsn_status = 1") == 1, 30000);
    // Status 118 closes the list compared below; waiting for it keeps the row comparison from
    // running before the last row is written.
    QTRY_VERIFY_WITH_TIMEOUT(run.count("SELECT count(*) FROM StatusMeldingen WHERE mel_status = 118") == 1, 10000);

    QCOMPARE(run.rows("SELECT lsn_wag_id, lsn_chf_id, lsn_actie, lsn_status FROM "
                      "ritstaten"),
             (QList<QVariantList>{{7, 3, "E", 1}}));
    QCOMPARE(run.rows("SELECT bbo_soort, bbo_wag_id, bbo_bdr_id, bbo_code FROM "
                      "berichtenbox"),
             (QList<QVariantList>{{1, 7, 1, "VEL-003"}}));
    // Ordering by rowid gives the order of insertion. The repeated card yields 130, and terminal
    // 099 still gets an opening row.
    QCOMPARE(run.rows("SELECT mel_status, mel_opmerking FROM StatusMeldingen "
                      "WHERE mel_status NOT IN (4008) ORDER BY rowid"),
             (QList<QVariantList>{{116, "Aanvang dienst wagen 12"},
                                  {116, "Opening dienst wagen 012"},
                                  {130, "Chauffeur reeds in dienst wagen 12"},
                                  {116, "Opening dienst wagen 012"},
                                  {116, "Opening dienst wagen 099"},
                                  {4, "Staat in file wagen 012"},
                                  {102, "Verzoek pauze wagen 012"},
                                  {999, "Einde pauze wagen 012"},
                                  {118, "Einde dienst wagen 12"}}));

    // The exact bytes the terminal side received: three resets, framed.
    QCOMPARE(run.commands(), (QStringList{"_CS_RDT2_MS01200002[]", "_CS_RDT2_MS01200002[]", "_CS_RDT2_MS09900002[]"}));

    // Stopped before reading the log, because the summary checked below is written at shut-down.
    QVERIFY(run.stop());
    const QString log = run.log();
    QVERIFY2(log.contains("M-> Wagen niet gevonden voor IMEI FFFFFFFFFF099"), qPrintable(log));
    QVERIFY(log.contains("<-- " + jam));
    QVERIFY(log.contains("<-- " + pauseEnd));
    QVERIFY(log.contains("--> _CS_RDT2_MS01200002[]"));
    // Unattended, the counters' summary comes with the shut-down.
    static const QRegularExpression summary(
        "Statistiek: berichten ontvangen 8, verwerkt 8, mislukt 0; opdrachten verzonden 3, mislukt 0; "
        "uitgaande rijen 0; wachtrij in 0 \\(piek \\d+\\), uit 0 \\(piek \\d+\\); .*; "
        "laatste bericht van de driver \\d+ s geleden");
    // Eight messages were sent by the script: the connection message, four cards and three
    // buttons. The three sent commands are the three resets.
    const QRegularExpressionMatch counted = summary.match(log);
    QVERIFY2(counted.hasMatch(), qPrintable(log.right(2000)));  // an unknown terminal's card is no failure

    QDir vela(run.folder() + "/Vela");
    // Every message was handled: no "RAM-IN" journal, not even an empty one.
    QCOMPARE(vela.entryList({"RAM-IN*.TXT"}, QDir::Files).size(), 0);
    QVERIFY(vela.entryList({"*.TXT"}, QDir::Files).size() >= 1);
    QFile written(run.folder() + "/KorvelVela.xml");
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray xml = written.readAll();
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"));
    QVERIFY(xml.contains("<RamPoort_Text>" + run.port().toLatin1() + "</RamPoort_Text>"));
    QVERIFY(xml.contains("<FormVersion>0</FormVersion>"));
    // The status left out of the list above is written exactly once over the whole run.
    QCOMPARE(run.count("SELECT count(*) FROM StatusMeldingen WHERE mel_status = 4008"), 1);
#endif
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_endtoend.moc"
