#include <QDir>
#include <QFile>
#include <QTest>

#include "tests/e2e/programrun.h"

using namespace e2e;

namespace {
// Vehicle 012 on shift (record 1) with ride 42 of the external exchange
// party in hand, as the dispatch application leaves them when it assigns the
// ride, and the outgoing row that sends it to the terminal.
const QStringList kAssignedRide = {
    "INSERT INTO BEDRIJVEN (bdr_id) VALUES (1)",
    "INSERT INTO wagens (wag_id, wag_bdr_id, wag_taxis, wag_kenteken, "
    "wag_imei) VALUES (7, 1, 12, '12-AB-34', 'FFFFFFFFFF012')",
    "INSERT INTO ritstaten (lsn_id, lsn_bdr_id, lsn_wag_id, lsn_chf_id, "
    "lsn_status, lsn_actie, lsn_rit) VALUES (1, 1, 7, 3, 0, 'T', 42)",
    "INSERT INTO planning (pla_id, pla_lsn, pla_status, pla_wagen, "
    "pla_eigenaar, pla_extern, pla_tijdstip, pla_lopers, pla_soortvervoer, pla_bedrag, pla_ophstraat, "
    "pla_ophnummer, pla_ophstad) VALUES (42, 1, 'T', 7, '004', 4711, '2026-12-12 09:30:00', 1, 'A', 21.4, "
    "'Markt', '3', 'Haren')",
    "INSERT INTO berichtenbox (bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id) VALUES (13, 1, 7, 42)",
};

// A boarding ("041") or alighting ("042") event: the ride in its 6-character
// field at positions 62-67, the card at 69-88.
QString rideEvent(const QString& code, const QString& ride) {
    return kHeader + "_MR01201" + code + kPosition + "0" + ride + "," + QString(13, u'0') + "1010000" + ",EXTRA6]";
}

QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }
}  // namespace

class TestE2eRideLife : public QObject {
    Q_OBJECT
private slots:
    void rideCycleThroughTheRealProgram();
};

// The ride row reaches the terminal; the terminal confirms, the passenger
// boards and gets out; the ride, its record, the transactions and the PZN
// files are in place afterwards.
void TestE2eRideLife::rideCycleThroughTheRealProgram() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    ProgramRun run;
    for (const QString& sql : kAssignedRide) run.exec(sql);
    const QString pzn = run.folder() + "/pzn";
    QVERIFY(QDir().mkpath(pzn));

    QVERIFY(run.startSimulator({
        "accept",
        "send " + kHeader + "_DC00000001[]",
        "waitfor 1",
        "send " + button("012", "026", "0000", "0000042"),
        "send " + rideEvent("041", "000042"),
        "wait 500",
        "send " + rideEvent("042", "000042"),
    }));
    QVERIFY(run.startProgram({{"xPZNUitgaand_Text", pzn}}));
    QTRY_VERIFY_WITH_TIMEOUT(run.count("SELECT count(*) FROM TRANSACTIES WHERE tra_code = 8") == 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(run.count("SELECT count(*) FROM procedure_calls") == 2, 10000);

    const auto ride = run.rows(
        "SELECT pla_status, pla_tijdstip_bestemmen IS NOT NULL, "
        "pla_tijdstip_vrijmelden IS NOT NULL, pla_pasnummer, pla_retour_rbs "
        "FROM planning");
    QCOMPARE(ride, (QList<QVariantList>{{"V", 1, 1, QString(13, u'0') + "1010000", 1}}));
    QCOMPARE(run.rows("SELECT lsn_actie, lsn_status FROM ritstaten"), (QList<QVariantList>{{"B", 0}}));
    QCOMPARE(run.rows("SELECT tra_gebruiker, tra_ritstaat, tra_rit, "
                      "tra_wagen, tra_chauffeur, tra_code, tra_opmerking "
                      "FROM TRANSACTIES ORDER BY tra_id"),
             (QList<QVariantList>{{0, 1, 42, 7, 0, 7, ""}, {0, 1, 42, 7, 0, 8, ""}}));
    QCOMPARE(run.rows("SELECT bbo_soort, bbo_code, bbo_wag_id, bbo_verwerkt FROM berichtenbox ORDER BY bbo_id"),
             (QList<QVariantList>{{13, "", 7, 1}, {1, "VEL-010", 7, 0}}));

    // The ride as the terminal received it: one command of the ride layout.
    const QStringList commands = run.commands();
    QCOMPARE(commands.size(), 1);
    QVERIFY2(commands[0].startsWith("_CS_RDT2_MS01201021[000042,0930000000,1/1-1/A/R=N/B=021.40Markt 3 "),
             qPrintable(commands[0]));
    QCOMPARE(commands[0].size(), 179);
    QCOMPARE(run.rows("SELECT proc_argument FROM procedure_calls "
                      "ORDER BY proc_id"),
             (QList<QVariantList>{{7}, {7}}));

    // One status file of each kind, and its copy in the backup folder.
    const QStringList sent = filesIn(pzn);
    QCOMPARE(sent.size(), 2);
    QVERIFY2(sent[0].startsWith("Taxis_12_4711_") && sent[0].endsWith(".xml"), qPrintable(sent.join(' ')));
    QVERIFY2(sent[1].startsWith("Taxis_14_4711_") && sent[1].endsWith(".xml"), qPrintable(sent.join(' ')));
    QCOMPARE(filesIn(run.folder() + "/PZNXML/BACKUPS/UIT"), sent);
    for (const QString& name : sent) {
        QFile file(pzn + "/" + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray xml = file.readAll();
        QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n"));
        QVERIFY(xml.contains("\r\n<orderId>4711</orderId>\r\n"));
        QVERIFY(xml.contains("\r\n<comment>12-AB-34</comment>\r\n"));
    }

    QVERIFY(run.stop());
    const QString log = run.log();
    QVERIFY2(log.contains("M-> Verzenden ritnummer 42"), qPrintable(log));
    QVERIFY(log.contains("M-> Klant ingestapt in wagen 12"));
    QVERIFY(log.contains("M-> Routecontrole uitgevoerd -> wagen 7 ritstaat 1"));
    QCOMPARE(run.rows("SELECT mel_status FROM StatusMeldingen WHERE "
                      "mel_status IN (113, 115) ORDER BY rowid"),
             (QList<QVariantList>{{113}, {115}}));
    QCOMPARE(run.count("SELECT count(*) FROM StatusMeldingen WHERE mel_opmerking = 'Rit aangenomen in wagen 012'"), 1);
#endif
}

QTEST_GUILESS_MAIN(TestE2eRideLife)
#include "test_e2e_ridelife.moc"
