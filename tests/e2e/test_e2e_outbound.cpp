// Rides, withdrawals and chats that dispatchers leave in the database reach
// the terminal side through the real program, headless, byte for byte.
#include "tests/e2e/programrun.h"
#include <QTest>

using namespace e2e;

namespace {
const QStringList kFleet = {
    "INSERT INTO BEDRIJVEN (bdr_id) VALUES (1)",
    "INSERT INTO wagens (wag_id, wag_bdr_id, wag_taxis, wag_imei) VALUES (7, 1, 12, 'FFFFFFFFFF012')",
};
// Twenty blanks stand for each of the three empty text fields at the end of the ride, since every
// text field is padded to 20: "Jan de Vries" is 12 characters plus 8 blanks.
const QString k20 = QString(20, u' ');

// The three commands as the simulator logs them: a ride with a town in
// Windows-1252, its withdrawal, a chat whose commas became blanks.
const QString kRide = "_CS_RDT2_MS01201021[004711,0705000000,1/1-2/A/R=N/B=012.50Markt 3 a           " +
                      QStringLiteral("Co\\xEBvorden           ") + "Jan de Vries        " + k20 + k20 + k20 + "]";
// The withdrawal carries only ride 4711, zero-padded to six digits.
const QString kWithdrawal = QStringLiteral("_CS_RDT2_MS01201020[004711]");
// The chat keeps its inner brackets, and the trailing comma of the stored text becomes a trailing
// blank.
const QString kChat = QStringLiteral("_CS_RDT2_MS01201010[Kom  graag [nu]  terug ]");
}  // namespace

class TestE2eOutbound : public QObject {
    Q_OBJECT
private slots:
    void rideWithdrawalAndChatReachTheTerminal();
};

void TestE2eOutbound::rideWithdrawalAndChatReachTheTerminal() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    ProgramRun run;
    for (const QString& sql : kFleet) run.exec(sql);
    // The simulator accepts the connection, sends one message, then expects the three commands in
    // exactly this order.
    QVERIFY(run.startSimulator({
        "accept",
        "send " + kHeader + "_DC00000001[]",
        "expect " + kRide,
        "expect " + kWithdrawal,
        "expect " + kChat,
    }));
    QVERIFY(run.startProgram());

    // What a dispatcher writes while the link runs.
    run.exec(QStringLiteral(
        "INSERT INTO planning (pla_id, pla_tijdstip, pla_lopers, pla_soortvervoer, pla_bedrag, pla_ophstraat, "
        "pla_ophnummer, pla_ophnummertoe, pla_ophstad, pla_naam_reiziger) VALUES (4711, '2026-12-12 07:05:00', 2, "
        "'A', 12.5, 'Markt', '3', 'a', 'Co%1vorden', 'Jan de Vries')")
                 .arg(QChar(0xEB)));
    // All three rows are bbo_soort 13 for vehicle 7. The ride and the withdrawal point at planning
    // row 4711, and the chat carries its own text in bbo_pakket. Commands are expected in bbo_id
    // order.
    run.exec(QStringLiteral(
        "INSERT INTO berichtenbox (bbo_id, bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id, bbo_pakket, bbo_datum) "
        "VALUES (1, 13, 1, 7, 4711, '', '2026-12-12 07:00:00'), (2, 13, 2, 7, 4711, '', '2026-12-12 07:00:00'), "
        "(3, 13, 99, 7, 0, 'Kom, graag [nu], terug,', '2026-12-12 07:00:01')"));

    // Polls for up to 30 s until the simulator has logged three commands.
    QTRY_COMPARE_WITH_TIMEOUT(run.commands().size(), 3, 30000);
    QCOMPARE(run.commands(), (QStringList{kRide, kWithdrawal, kChat}));
    // All three rows must end up marked bbo_verwerkt = 1.
    QCOMPARE(run.count("SELECT count(*) FROM berichtenbox WHERE bbo_verwerkt = 1"), 3);
    QCOMPARE(run.rows("SELECT mel_status, mel_opmerking FROM StatusMeldingen WHERE mel_status IN (137, 140) "
                      "ORDER BY rowid"),
             (QList<QVariantList>{{137, "Ongedaan maken rit 4711 verzonden naar 12"},
                                  {140, "Chatbericht werd verzonden naar 12"}}));

    // Stopping first makes log() hold the whole run; QVERIFY2 prints it if the first log check
    // fails.
    QVERIFY(run.stop());
    const QString log = run.log();
    QVERIFY2(log.contains("M-> Verzenden ritnummer 4711"), qPrintable(log));
    QVERIFY(log.contains("Ongedaan maken rit 4711 aangemaakt voor FFFFFFFFFF012"));
    QVERIFY(log.contains("Chatbericht aangemaakt voor FFFFFFFFFF012"));
    QVERIFY(log.contains("--> " + kWithdrawal));
#endif
}

QTEST_GUILESS_MAIN(TestE2eOutbound)
#include "test_e2e_outbound.moc"
