#include <QDate>
#include <QDir>
#include <QFile>
#include <QTest>

#include "host/base/codepage.h"
#include "tests/e2e/programrun.h"

using namespace e2e;

namespace {
// The daily log files the program left in its journal folder, joined.
QByteArray dailyLog(const ProgramRun& run) {
    QDir journals(run.folder() + QStringLiteral("/Vela"));
    QByteArray all;
    for (const QString& name : journals.entryList({QStringLiteral("LOGBOEK*.TXT")}, QDir::Files, QDir::Name)) {
        QFile file(journals.filePath(name));
        if (file.open(QIODevice::ReadOnly)) all += file.readAll();
    }
    return all;
}
}  // namespace

class TestE2eLogFile : public QObject {
    Q_OBJECT
private slots:
    void aKilledProgramLeavesItsLogBehind();
    void controlCharactersShowAsEscapesOnTheStandardOutput();
};

void TestE2eLogFile::aKilledProgramLeavesItsLogBehind() {
#ifndef Q_OS_UNIX
    QSKIP("kills the program with SIGKILL");
#else
    ProgramRun run;
    run.exec("INSERT INTO BEDRIJVEN (bdr_id) VALUES (1)");
    run.exec("INSERT INTO wagens (wag_id, wag_bdr_id, wag_taxis, wag_imei) VALUES (7, 1, 12, 'FFFFFFFFFF012')");
    run.exec("INSERT INTO chauffeurs (chf_id, chf_bdr_id, chf_pasnummer) VALUES (3, 1, '101')");
    const QString card = e2e::card("012", "030", "101");
    QVERIFY(run.startSimulator({"accept", "send " + card, "expect _CS_RDT2_MS01200002[]", "wait 60000"}));
    QVERIFY(run.startProgram());
    QTRY_VERIFY_WITH_TIMEOUT(run.count("SELECT count(*) FROM ritstaten") == 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(run.commands().size() == 1, 10000);
    run.kill();

    // Everything the program showed up to the kill is in the file, line for
    // line (the file is written first, so it may hold one line more).
    const QString file = fromCp1252(dailyLog(run));
    const QStringList fileLines = file.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList shownLines = run.log().split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(file.endsWith(QStringLiteral("\r\n")), qPrintable(file));
    QVERIFY2(file.contains("<-- " + card), qPrintable(file));
    QVERIFY2(file.contains(QStringLiteral("--> _CS_RDT2_MS01200002[]")), qPrintable(file));
    QVERIFY(!shownLines.isEmpty());
    const qsizetype first = fileLines.indexOf(shownLines.first());
    QVERIFY2(first >= 0, qPrintable(shownLines.first()));
    QCOMPARE(fileLines.mid(first, shownLines.size()), shownLines);
    QVERIFY(fileLines.size() - first - shownLines.size() <= 1);
#endif
}

// A frame may hold anything: in the daily log file, as on the standard
// output, its control characters show as escapes, so that a line break with
// a text shaped like a log line behind it cannot forge a line of its own.
void TestE2eLogFile::controlCharactersShowAsEscapesOnTheStandardOutput() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    ProgramRun run;
    // A message with NUL, SOH, ESC, a backslash and a letter of the code page;
    // then one with CR LF and "13-12 00:00:00 M-> vals" behind it.
    QVERIFY(run.startSimulator({"accept", "raw 02 41 00 42 01 1B 5C E9 5A 03",
                                "raw 02 41 0D 0A 31 33 2D 31 32 20 30 30 3A 30 30 3A 30 30 20 4D 2D 3E 20 76 61 6C 73 03",
                                "wait 60000"}));
    QVERIFY(run.startProgram());
    const QByteArray shown = QByteArray("<-- A\\x00B\\x01\\x1B\\\\\xE9Z\r\n");
    const QByteArray forged = QByteArray("<-- A\\x0D\\x0A13-12 00:00:00 M-> vals\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(dailyLog(run).contains(shown) && dailyLog(run).contains(forged), 20000);
    QVERIFY(run.stop());
    for (const QByteArray& line : dailyLog(run).split('\n'))
        QVERIFY2(!line.startsWith("13-12 00:00:00") && line.count('\r') <= 1, line.constData());
    QVERIFY2(run.log().contains(QString::fromUtf8("<-- A\\x00B\\x01\\x1B\\\\\u00e9Z\n")), qPrintable(run.log()));
#endif
}

QTEST_GUILESS_MAIN(TestE2eLogFile)
#include "test_e2e_logfile.moc"
