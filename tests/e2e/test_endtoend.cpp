#include "testsupport.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#ifdef Q_OS_UNIX
#include <csignal>
#endif

// The real KorvelVela program, headless and sped up, between the driver
// simulator and an SQLite dispatch database.
namespace {
const QString kBin = QStringLiteral(KORVEL_BINARY_DIR);
const QString kHeader = QStringLiteral("00000000");
const QString kPosition = QStringLiteral("[2012120512,08000000,+53.21920,+06.56650,");

QString card(const QString& vehicle, const QString& code, const QString& pass) {
    return kHeader + "_MR" + vehicle + "01" + code + kPosition + "0" + QString(13, u'0') + pass + "0000]";
}
QString button(const QString& vehicle, const QString& code, const QString& number) {
    return kHeader + "_MR" + vehicle + "01" + code + kPosition + "0000000," + number + "]";
}
QString hex(const QString& text) { return QString::fromLatin1(text.toLatin1().toHex(' ')); }

const QStringList kFleet = {
    "INSERT INTO BEDRIJVEN (bdr_id) VALUES (1)",
    "INSERT INTO constanten (con_bdr_id, con_standaard_uren) VALUES (1, 8)",
    "INSERT INTO wagens (wag_id, wag_bdr_id, wag_taxis, wag_imei) VALUES (7, 1, 12, 'FFFFFFFFFF012')",
    "INSERT INTO chauffeurs (chf_id, chf_bdr_id, chf_pasnummer) VALUES (3, 1, '101')",
};
}  // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void workingDayThroughTheRealProgram();

private:
    QTemporaryDir dir_;
    QString db() const { return dir_.path() + "/dispatch.db"; }
    int count(const QString& sql) const { return sqliteRows(db(), sql).value(0).value(0).toInt(); }
};

void TestEndToEnd::workingDayThroughTheRealProgram() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    createDispatchDatabase(db());
    for (const QString& sql : kFleet) sqliteExec(db(), sql);

    // Two messages in one read, and one message split over two reads.
    const QString jam = button("012", "010", "0003"), pause = button("012", "010", "0004"),
                  pauseEnd = button("012", "010", "0005");
    const QString script = QStringList{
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
    }.join(u'\n') + u'\n';
    QFile scriptFile(dir_.path() + "/day.sim");
    QVERIFY(scriptFile.open(QIODevice::WriteOnly));
    scriptFile.write(script.toLatin1());
    scriptFile.close();

    QProcess sim;
    sim.start(kBin + "/korvel-driver-sim", {"--port", "0", "--script", scriptFile.fileName(), "--log",
                                            dir_.path() + "/commands.txt"});
    QVERIFY(sim.waitForStarted());
    QString port;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(port = QRegularExpression("LISTENING .*:(\\d+)").match(QString::fromLatin1(sim.peek(4096))).captured(1)).isEmpty(),
        10000);

    QFile settings(dir_.path() + "/KorvelVela.xml");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral(
                       "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  <Hoofdscherm>\r\n"
                       "    <FormVersion>0</FormVersion>\r\n    <RamActive_Checked>TRUE</RamActive_Checked>\r\n"
                       "    <RamPoort_Text>%1</RamPoort_Text>\r\n    <Serveradres_Text>127.0.0.1</Serveradres_Text>\r\n"
                       "    <xDatabaseSoort_Text>SQLite</xDatabaseSoort_Text>\r\n"
                       "    <xLoginDatabase_Text>dispatch.db</xLoginDatabase_Text>\r\n"
                       "    <UDPAdres_Text>127.255.255.255</UDPAdres_Text>\r\n    <UDPPoort_Text>54291</UDPPoort_Text>\r\n"
                       "  </Hoofdscherm>\r\n</Configuration>\r\n")
                       .arg(port)
                       .toLatin1());
    settings.close();

    QProcess program;
    program.start(kBin + "/KorvelVela", {"--headless", "--folder", dir_.path(), "--speed", "10"});
    QVERIFY(program.waitForStarted());

    // Every event handled: the shift closed at the end of the script.
    QTRY_VERIFY_WITH_TIMEOUT(count("SELECT count(*) FROM ritstaten WHERE lsn_status = 1") == 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(count("SELECT count(*) FROM StatusMeldingen WHERE mel_status = 118") == 1, 10000);

    QCOMPARE(sqliteRows(db(), "SELECT lsn_wag_id, lsn_chf_id, lsn_actie, lsn_status FROM ritstaten"),
             (QList<QVariantList>{{7, 3, "E", 1}}));
    QCOMPARE(sqliteRows(db(), "SELECT bbo_soort, bbo_wag_id, bbo_bdr_id, bbo_code FROM berichtenbox"),
             (QList<QVariantList>{{1, 7, 1, "VEL-003"}}));
    QCOMPARE(sqliteRows(db(), "SELECT mel_status, mel_opmerking FROM StatusMeldingen "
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
    QFile commands(dir_.path() + "/commands.txt");
    QVERIFY(commands.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(commands.readAll()).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{"_CS_RDT2_MS01200002[]", "_CS_RDT2_MS01200002[]", "_CS_RDT2_MS09900002[]"}));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    sim.kill();
    sim.waitForFinished(5000);

    const QString log = QString::fromLatin1(program.readAllStandardOutput());
    QVERIFY2(log.contains("M-> Wagen niet gevonden voor IMEI FFFFFFFFFF099"), qPrintable(log));
    QVERIFY(log.contains("<-- " + jam));
    QVERIFY(log.contains("<-- " + pauseEnd));
    QVERIFY(log.contains("--> _CS_RDT2_MS01200002[]"));

    QDir vela(dir_.path() + "/Vela");
    QCOMPARE(vela.entryList({"RAM-IN*.TXT"}, QDir::Files).size(), 1);
    QVERIFY(vela.entryList({"*.TXT"}, QDir::Files).size() >= 2);
    QFile written(dir_.path() + "/KorvelVela.xml");
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray xml = written.readAll();
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"));
    QVERIFY(xml.contains("<RamPoort_Text>" + port.toLatin1() + "</RamPoort_Text>"));
    QVERIFY(xml.contains("<FormVersion>0</FormVersion>"));
    QCOMPARE(count("SELECT count(*) FROM StatusMeldingen WHERE mel_status = 4008"), 1);
#endif
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_endtoend.moc"
