// The demo's working day, played by its own scripts against the real
// program: the terminals' script for the simulator, the dispatchers' script
// on the database, the sample fleet; then the demo's summary of it.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "tests/e2e/programrun.h"
#include "tests/support/pgserver.h"

namespace {
const QString kDemo = QStringLiteral(KORVEL_SOURCE_DIR "/tools/demo/");

QStringList scriptLines(const QString& file) {
    QFile script(kDemo + file);
    if (!script.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(script.readAll()).split(u'\n');
}

// The sample fleet into the run's dispatch database, statement by statement
// (each ends with ";" at a line end; "--" lines left out). For PostgreSQL the
// file's one SQLite-only expression, a local time some hours from now, becomes
// its PostgreSQL form.
void loadSampleFleet(const ProgramRun& run) {
    QFile script(kDemo + "sample-fleet.sql");
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QRegularExpression localTimeAhead(QStringLiteral(R"(datetime\('now', 'localtime', ('[^']*')\))"));
    QStringList statements;
    for (const QString& statement : QString::fromUtf8(script.readAll()).split(QStringLiteral(";\n"))) {
        QString sql;
        for (const QString& line : statement.split(u'\n'))
            if (!line.trimmed().startsWith(QStringLiteral("--"))) sql += line + u'\n';
        if (sql.trimmed().isEmpty()) continue;
        if (postgreSqlRun()) sql.replace(localTimeAhead, QStringLiteral("LOCALTIMESTAMP(0) + INTERVAL \\1"));
        statements << sql;
    }
    QVERIFY(!statements.isEmpty());
    dispatchExecAll(run.db(), statements);
}

// The connection text of the PostgreSQL database of the run, for the
// dispatchers' script: libpq's form, each value quoted, on 127.0.0.1 (the
// server has no certificate).
QString postgreSqlConnection(const ProgramRun& run) {
    const auto quoted = [](QString value) {
        return u'\'' + value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'")) + u'\'';
    };
    PgServer& server = PgServer::shared();
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3 password=%4 sslmode=disable")
        .arg(QString::number(server.port()), quoted(postgreSqlDatabaseFor(run.db())), quoted(server.user()),
             quoted(server.password()));
}

// Runs a script of tools/demo with python3; answers its exit code (-1 when it
// did not start or end in time) and leaves its output in output. The
// PostgreSQL run takes Debian's own interpreter, the one that sees Debian's
// psycopg2 (python3-psycopg2), whatever python3 comes first on the path.
int runPython(const QStringList& arguments, QString& output, int timeoutMs) {
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(postgreSqlRun() ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"), arguments);
    if (!python.waitForStarted() || !python.waitForFinished(timeoutMs)) return -1;
    output = QString::fromUtf8(python.readAll());
    return python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1;
}
}  // namespace

class TestE2eDemoDay : public QObject {
    Q_OBJECT
private slots:
    void theDemosWorkingDay();
};

void TestE2eDemoDay::theDemosWorkingDay() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    ProgramRun run;
    loadSampleFleet(run);
    if (QTest::currentTestFailed()) return;
    // The summary at the end reads SQLite files only, this copy among them.
    if (!postgreSqlRun()) QVERIFY(QFile::copy(run.db(), run.folder() + "/dispatch-start.db"));
    QVERIFY(QDir().mkpath(run.folder() + "/PZN"));
    QVERIFY(run.startSimulator(scriptLines("working-day.sim")));
    QVERIFY(run.startProgram({{"MapPointOK_Checked", "TRUE"},
                              {"stop_Checked", "TRUE"},
                              {"Bellen_Checked", "TRUE"},
                              {"loos_Checked", "TRUE"},
                              {"Loosmelden_Checked", "TRUE"},
                              {"xPZNUitgaand_Text", run.folder() + "/PZN"}}));

    QString dispatchers;
    const QStringList database =
        postgreSqlRun() ? QStringList{"--postgresql", postgreSqlConnection(run)} : QStringList{run.db()};
    QCOMPARE(runPython(QStringList{kDemo + "dispatch.py"} + database +
                           QStringList{"--timeout", "50", "--commands", run.folder() + "/commands.txt"},
                       dispatchers, 60000),
             0);
    QVERIFY2(dispatchers.contains("[centralist] rit 1005 ingetrokken bij wagen 12"), qPrintable(dispatchers));
    QVERIFY(run.stop());

    // Every ride where the day leaves it.
    QCOMPARE(run.rows("SELECT pla_id, pla_status, pla_wagen FROM planning ORDER BY pla_id"),
             (QList<QVariantList>{{1001, "V", 1}, {1002, "W", 0}, {1003, "V", 4}, {1004, "L", 2}, {1005, "P", 0}}));
    QCOMPARE(run.rows("SELECT lsn_wag_id, lsn_actie, lsn_status FROM ritstaten ORDER BY lsn_id"),
             (QList<QVariantList>{{1, "E", 1}, {2, "E", 1}, {4, "E", 1}}));
    QCOMPARE(run.rows("SELECT tra_rit, tra_code FROM TRANSACTIES ORDER BY tra_id"),
             (QList<QVariantList>{{1003, 7}, {1001, 7}, {1001, 8}, {1003, 8}}));
    QCOMPARE(run.rows("SELECT SkypeNumber, SkypeRitnummer FROM Skype"), (QList<QVariantList>{{"050-7654321", 1003}}));
    QCOMPARE(run.count("SELECT count(*) FROM berichtenbox WHERE bbo_soort = 13 AND bbo_verwerkt = 1"), 7);
    QCOMPARE(QDir(run.folder() + "/PZN").entryList(QDir::Files).size(), 4);
    QStringList kinds;
    for (const QString& command : run.commands()) kinds << command.mid(11, 8);
    QCOMPARE(kinds, (QStringList{"01200002", "01500002", "02100002", "01201021", "01501021", "02101021", "01501021",
                                 "01201010", "01201021", "01201020", "01200002", "09900002"}));

    // The summary the demo prints: every line fits 100 columns. It reads the
    // demo's SQLite files (the demo runs on SQLite only); the checks above
    // are the same for every database.
    if (postgreSqlRun()) return;
    QVERIFY(QFile::copy(run.folder() + "/commands.txt", run.folder() + "/simulator-commands.txt"));
    QString summary;
    QCOMPARE(runPython({kDemo + "summary.py", run.folder()}, summary, 30000), 0);
    for (const QString& line : summary.split(u'\n')) QVERIFY2(line.size() <= 100, qPrintable(line));
    QVERIFY2(summary.contains("  1002  000    -       P -> W  015"), qPrintable(summary));
    QVERIFY(summary.contains("Taxis_4_778899_"));
    QVERIFY(summary.contains("withdraw 001005  _CS_RDT2_MS01201020[001005]"));
#endif
}

QTEST_GUILESS_MAIN(TestE2eDemoDay)
#include "test_e2e_demoday.moc"
