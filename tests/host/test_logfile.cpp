/*
 * Checks DailyLogFile, which appends every Log line at once to a per-day LOGBOEK file in the
 * journal folder. Lines are written in Windows-1252 and end in CR LF, and control characters are
 * escaped as \xNN text. After midnight a new file starts, and files with a dated name older than
 * thirty days are removed when a line is written. A failure to write is logged once into the Log
 * itself, and writing resumes once the folder can be made.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "host/log/log.h"
#include "host/log/logfile.h"

namespace {
// Gives an empty array when the file does not exist, so a log file never written compares as
// empty.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A log with its daily log file in a temporary journal folder.
struct LogFileFixture {
    QTemporaryDir dir;
    // The clock starts two seconds before midnight, so advancing it three seconds crosses into 15
    // March.
    FixedClock clock{QDateTime(QDate(2026, 3, 14), QTime(23, 59, 58))};
    Log log{clock};
    QString folder = dir.path() + QStringLiteral("/Vela");
    // Members are initialised in declaration order, so the log and folder exist before the file
    // that takes them.
    DailyLogFile file{log, folder};
    // The path follows the clock's current date and moves to the next day's file once the clock
    // crosses midnight.
    QString today() const { return file.pathFor(clock.now().date()); }
};
}  // namespace

class TestLogFile : public QObject {
    Q_OBJECT
private slots:
    void everyLineIsInTheFileAtOnce() {
        LogFileFixture f;
        f.log.Logger(QStringLiteral("M-> Verbinding opgebouwd -> "));
        QCOMPARE(contents(f.today()), QByteArray("14-03 23:59:58 M-> Verbinding opgebouwd -> \r\n"));
        // Windows-1252 like the journals; control characters made visible.
        f.log.Logger(QString::fromUtf8("<-- caf\u00e9 \u20ac") + QChar(0) + QChar(2) + u'x');
        QCOMPARE(contents(f.today()), QByteArray("14-03 23:59:58 M-> Verbinding opgebouwd -> \r\n"
                                                 "14-03 23:59:58 <-- caf\xE9 \x80\\x00\\x02x\r\n"));
        QCOMPARE(f.file.pathFor(QDate(2026, 3, 14)), f.folder + QStringLiteral("/LOGBOEK20260314.TXT"));
    }

    // A received text with CR, LF and a log line behind them stays one line.
    void aLineBreakInATextForgesNoLine() {
        LogFileFixture f;
        f.log.Logger(QStringLiteral("<-- A\r\n13-12 00:00:00 M-> vals\nB"));
        // CR and LF are escaped like other control characters, so the embedded stamp stays inside
        // the one line.
        QCOMPARE(contents(f.today()), QByteArray("14-03 23:59:58 <-- A\\x0D\\x0A13-12 00:00:00 M-> vals\\x0AB\r\n"));
    }

    void aNewDayStartsANewFileAndAnExistingOneIsAppendedTo() {
        LogFileFixture f;
        f.log.Logger(QStringLiteral("eerste"));
        f.clock.advanceSeconds(3);  // past midnight
        f.log.Logger(QStringLiteral("tweede"));
        QCOMPARE(contents(f.file.pathFor(QDate(2026, 3, 14))), QByteArray("14-03 23:59:58 eerste\r\n"));
        QCOMPARE(contents(f.file.pathFor(QDate(2026, 3, 15))), QByteArray("15-03 00:00:01 tweede\r\n"));

        // A second writer on the same day (as after a restart) appends to the file.
        DailyLogFile again(f.log, f.folder);
        f.log.Logger(QStringLiteral("derde"));
        // "derde" appears twice because both f.file and again are attached to the same log, and
        // each appends the line.
        QCOMPARE(contents(f.file.pathFor(QDate(2026, 3, 15))),
                 QByteArray("15-03 00:00:01 tweede\r\n15-03 00:00:01 derde\r\n15-03 00:00:01 derde\r\n"));
    }

    void filesOlderThanThirtyDaysAreRemoved_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("yesterday") << "LOGBOEK20260313.TXT" << true;
        // Counted back from 14 March 2026, 12 February is 30 days earlier (February has 28 days),
        // so it is kept, while 11 February at 31 days is removed.
        QTest::newRow("30 days") << "LOGBOEK20260212.TXT" << true;
        QTest::newRow("31 days") << "LOGBOEK20260211.TXT" << false;
        QTest::newRow("a year") << "LOGBOEK20250314.TXT" << false;
        // Only names of LOGBOEK with a valid eight-digit date and .TXT are judged by age; any
        // other name is kept.
        QTest::newRow("not a date") << "LOGBOEK2025031X.TXT" << true;
        QTest::newRow("longer name") << "LOGBOEK20250314-1.TXT" << true;
        QTest::newRow("a journal") << "VELA01012512000011.TXT" << true;
    }
    void filesOlderThanThirtyDaysAreRemoved() {
        QFETCH(QString, name);
        QFETCH(bool, kept);
        LogFileFixture f;
        QVERIFY(QDir().mkpath(f.folder));
        QFile old(f.folder + u'/' + name);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // The clean-up happens when a line is written, so one line is enough to trigger it.
        f.log.Logger(QStringLiteral("M-> start"));
        QCOMPARE(QFile::exists(old.fileName()), kept);
        QVERIFY(QFile::exists(f.today()));
    }

    void aFileThatCannotBeWrittenIsReportedOnceAndTheLogGoesOn() {
        LogFileFixture f;
        // The journal folder is taken by a plain file: nothing can be written there.
        QFile blocker(f.folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.log.Logger(QStringLiteral("eerste"));
        f.log.Logger(QStringLiteral("tweede"));
        // Three lines: the two messages with the single failure report between them, and no second
        // report for "tweede".
        QCOMPARE(f.log.count(), 3);
        QCOMPARE(f.log.lines().at(0), QStringLiteral("14-03 23:59:58 eerste"));
        QVERIFY2(f.log.lines().at(1).startsWith(QStringLiteral("14-03 23:59:58 M-> Logbestand ") +
                                                QDir::toNativeSeparators(f.today()) +
                                                QStringLiteral(" kan niet worden geschreven: ")),
                 qPrintable(f.log.lines().at(1)));
        QCOMPARE(f.log.lines().at(2), QStringLiteral("14-03 23:59:58 tweede"));

        // Once the folder can be made, writing goes on; a new failure is reported again.
        QVERIFY(QFile::remove(f.folder));
        f.log.Logger(QStringLiteral("derde"));
        QCOMPARE(contents(f.today()), QByteArray("14-03 23:59:58 derde\r\n"));
        QVERIFY(QDir(f.folder).removeRecursively());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The clock passes midnight, so the next line needs the new day's file, which the plain
        // file now blocks.
        f.clock.advanceSeconds(3);  // the new day's file cannot be opened
        f.log.Logger(QStringLiteral("vierde"));
        f.log.Logger(QStringLiteral("vijfde"));
        // Seven lines: the first three, "derde", "vierde", the new report and "vijfde", with the
        // report at index 5.
        QCOMPARE(f.log.count(), 7);
        QVERIFY(f.log.lines().at(5).contains(QStringLiteral("M-> Logbestand ")));
        QCOMPARE(f.log.lines().at(6), QStringLiteral("15-03 00:00:01 vijfde"));
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "test_logfile.moc"
