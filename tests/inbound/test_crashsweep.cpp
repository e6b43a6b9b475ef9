// The program ended on the spot at every step of its work on one message or
// one outgoing row, of every kind, then started again in the same folder:
// every row, mark, command, status file and procedure call exists exactly
// once, as after a run that was not interrupted. A step is every statement
// on the dispatch database, every commit, every write to the queue store,
// every status file written and every crossing between the threads.
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <memory>

#include "tests/inbound/unitscenarios.h"

using namespace units;

namespace {
constexpr int kCrashed = 86;  // the exit code of a run ended at its step
constexpr int kMostSteps = 400;

struct Run {
    int exitCode = -1;
    QString output;
};

// One run of the core on the folder with the messages; crashAt 0: to the end.
Run crashrun(const QString& folder, const QStringList& messages, int crashAt) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KORVEL_TEST_CRASH_AT"));
    if (crashAt > 0) env.insert(QStringLiteral("KORVEL_TEST_CRASH_AT"), QString::number(crashAt));
    process.setProcessEnvironment(env);
    const QStringList arguments = QStringList{folder} + messages;
    process.start(programBuild() + QStringLiteral("/tests/inbound/crashrun"), arguments);
    if (!process.waitForFinished(60000)) process.kill();
    process.waitForFinished();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError())};
}

// The fleet with the scenario set up and its settings in the folder's
// settings file; no program runs in it.
std::unique_ptr<UnitFleet> prepared(const Scenario& s) {
    auto f = std::make_unique<UnitFleet>();
    s.setUp(*f);
    f->core->settingsFile().store(f->ctx().settings);
    f->core->settingsFile().write();
    f->core.reset();
    return f;
}

QList<QVariantList> storeRows(const QString& folder, const QString& sql) {
    return sqliteRows(folder + QStringLiteral("Vela/Wachtrij/Wachtrijen.db"), sql);
}

// What the message or row left: the rows (without the notifications of the
// program's own start and stop, one per run), files and procedure calls,
// the marks, and what the queue store holds: the commands, and nothing else.
QStringList outcome(const UnitFleet& f) {
    static const QRegularExpression ownRun(QStringLiteral("^melding 40\\d\\d\\|"));
    QStringList out = f.effectsOutsideTheQueue();
    out.removeIf([](const QString& e) { return ownRun.match(e).hasMatch(); });
    for (const QVariantList& row : f.rows(QStringLiteral("select stap, count(*) from KorvelVelaVerwerkt group by stap")))
        out << QStringLiteral("merkteken %1: %2").arg(row[0].toInt()).arg(row[1].toInt());
    for (const QVariantList& row : storeRows(f.folder(), QStringLiteral("select wq_rij, wq_tekst from wachtrij order by wq_id")))
        out << (row[0].toInt() == 1 ? QStringLiteral("opdracht ") : QStringLiteral("ontvangen ")) +
                   QString::fromUtf8(row[1].toByteArray());
    for (const QVariantList& row : storeRows(f.folder(), QStringLiteral("select us_soort from uitstel")))
        out << QStringLiteral("uitstel ") + row[0].toString();
    return out;
}
}  // namespace

class TestCrashSweep : public QObject {
    Q_OBJECT
private slots:
    void everyStepOfEveryKind_data();
    void everyStepOfEveryKind();
    void everyStepOfAGroup();
    void storeThatCannotWriteThenAKill();

private:
    void sweep(const Scenario& s, const QStringList& messages, const QString& name);
};

void TestCrashSweep::everyStepOfEveryKind_data() {
    QTest::addColumn<QString>("name");
    for (const QString& name : kScenarios) QTest::newRow(qPrintable(name)) << name;
}

void TestCrashSweep::everyStepOfEveryKind() {
    QFETCH(QString, name);
    const Scenario s = scenario(name);
    sweep(s, s.message.isEmpty() ? QStringList{} : QStringList{s.message}, name);
}

// A group of three messages of mixed kinds in one transaction: a position,
// a start of shift with its reset and a boarding with its status file.
void TestCrashSweep::everyStepOfAGroup() {
    const QStringList group{scenario(QStringLiteral("positie")).message, scenario(QStringLiteral("aanvang dienst")).message,
                            scenario(QStringLiteral("klant ingestapt")).message};
    sweep(inbound(QString()), group, QStringLiteral("groep van drie"));
}

void TestCrashSweep::sweep(const Scenario& s, const QStringList& messages, const QString& name) {
    QStringList clean;
    {
        const auto f = prepared(s);
        const Run run = crashrun(f->folder(), messages, 0);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        clean = outcome(*f);
        QVERIFY2(!clean.filter(QStringLiteral("merkteken 0: %1").arg(messages.size())).isEmpty() || messages.isEmpty(),
                 qPrintable(clean.join(u'\n')));
    }
    int points = 0;
    for (int step = 1;; ++step) {
        QVERIFY2(step < kMostSteps, "the work never completed");
        const auto f = prepared(s);
        const Run first = crashrun(f->folder(), messages, step);
        if (first.exitCode == 0) break;  // the work completed before this step
        QVERIFY2(first.exitCode == kCrashed, qPrintable(first.output));
        ++points;
        const Run again = crashrun(f->folder(), {}, 0);
        const QString where = QStringLiteral("%1, ended at %2").arg(name, first.output.trimmed());
        QVERIFY2(again.exitCode == 0, qPrintable(where + u'\n' + again.output));
        const QStringList got = outcome(*f);
        QVERIFY2(got == clean, qPrintable(where + u'\n' + differences(got, clean)));
    }
    qInfo("%s: %d crash points, after each every effect exactly once", qPrintable(name), points);
}

// The queue store cannot write any more (as on a full disk) while positions
// are handled: it cannot let the handled ones go. The program is killed (it ends without its
// orderly stop), the disk has room again, and the next run handles every
// position once: what the store still held is asked about in the books.
void TestCrashSweep::storeThatCannotWriteThenAKill() {
    constexpr int kPositions = 20;
    const auto position = [](int i) {
        return mr("011", QStringLiteral("VELDA12345,VELDB123,+52.%1,+04.12345,0000000,0001").arg((1000 + i) * 10));
    };
    auto f = std::make_unique<UnitFleet>();
    f->core->durableQueues().start();
    for (int i = 0; i < kPositions; ++i) f->core->inbound().append(position(i));
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith(QLatin1String("wachtrij-"))) {
            QSqlQuery full(QSqlDatabase::database(name, false));
            QVERIFY(full.exec("PRAGMA query_only=1"));  // as on a full disk: nothing more is written
        }
    for (int tick = 0; tick < 5 && !f->core->inbound().isEmpty(); ++tick) f->core->RamQInTimerTimer();
    QVERIFY(f->core->inbound().isEmpty());
    QVERIFY(!f->core->durableQueues().store().isOpen());
    QCOMPARE(f->count(QStringLiteral("GPS")), kPositions);
    f->core->settingsFile().store(f->ctx().settings);
    f->core->settingsFile().write();
    f->core.reset();  // killed: no orderly stop

    // The next run, with room on the disk again.
    f->core = std::make_unique<Core>(Core::Options{f->folder(), 1, &f->clock, QStringLiteral("http://127.0.0.1:9")});
    f->core->FormCreate();
    QCOMPARE(f->core->inbound().size(), kPositions);  // none could leave the store
    for (int tick = 0; tick < 5 && !f->core->inbound().isEmpty(); ++tick) f->core->RamQInTimerTimer();
    QVERIFY(f->core->inbound().isEmpty());
    QCOMPARE(f->count(QStringLiteral("GPS")), kPositions);
    QCOMPARE(f->rows(QStringLiteral("select count(distinct GPS_Latitude) from GPS")).value(0).value(0).toInt(), kPositions);
    QCOMPARE(f->logTexts().count(QStringLiteral("M-> Bericht was al verwerkt voor de vorige stop of verbreking; niet "
                                                "nog eens verwerkt")),
             kPositions);
}

QTEST_GUILESS_MAIN(TestCrashSweep)
#include "test_crashsweep.moc"
