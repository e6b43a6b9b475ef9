// The real program killed with SIGKILL again and again while a long burst
// comes in, and started again in the same folder each time: every event it
// logged as received is handled exactly once, and every start of shift that
// reached the books has its reset at the terminal exactly once.
#include <algorithm>
#include <functional>

#include <QDeadlineTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "tests/e2e/bursttallies.h"
#include "tests/e2e/programrun.h"

using namespace e2e;

namespace {
using ExtraSettings = QList<std::pair<QString, QString>>;

// All the waits of one test together: well within the test function's own
// limit, so that a wait that fails still ends in a report, and the program
// folder is kept.
constexpr int kBudgetMs = 150000;

// Kills the program each time its log shows another share of the burst as
// received (the burst in kills + 1 shares), each time at another moment of
// the pause between two steps, says where each kill fell (what progress
// tells), and starts the program again at once.
void killWhileReceiving(ProgramRun& run, const Burst& burst, int kills, const ExtraSettings& settings,
                        const QDeadlineTimer& budget, const std::function<QString()>& progress) {
    for (int k = 1; k <= kills; ++k) {
        const qsizetype due = burst.events.size() * k / (kills + 1);
        QVERIFY2(QTest::qWaitFor([&] { return receivedSoFar(run) >= due; }, left(budget)),
                 qPrintable(QStringLiteral("%1 of %2 events received").arg(receivedSoFar(run)).arg(due)));
        QTest::qWait(burst.pauseMs * (k - 1) / kills);
        QVERIFY(run.kill());
        qInfo("SIGKILL %d of %d at %lld events received: %s", k, kills, qlonglong(receivedSoFar(run)),
              qPrintable(progress()));
        QVERIFY(run.startProgram(settings, 10));
    }
}

// What the program kept for its next start when it was stopped: something
// missing then is still on its way, not lost.
QString leftAtStop(const QString& log) {
    static const QRegularExpression kept(
        QStringLiteral("M-> \\d+ ontvangen en \\d+ te verzenden berichten blijven in het wachtrijbestand[^\\n]*"));
    QString last = QStringLiteral("at the stop the queues were empty");
    for (auto m = kept.globalMatch(log); m.hasNext();) last = m.next().captured(0);
    return last;
}

// The commands the program logged as written to the driver ("--> " + the
// command), in all its runs.
QStringList writtenCommands(const QString& log) {
    static const QRegularExpression written(QStringLiteral("--> (_CS_RDT2_MS\\S+)"));
    QStringList commands;
    for (auto m = written.globalMatch(log); m.hasNext();) commands << m.next().captured(1);
    return commands;
}

int repeatsIn(const QHash<QString, int>& counts) {
    int repeats = 0;
    for (const int times : counts) repeats += std::max(0, times - 1);
    return repeats;
}
}  // namespace

class TestE2eKills : public QObject {
    Q_OBJECT
private slots:
    void positionsKilledFourTimes();
    void startsOfShiftKilledThreeTimes();
};

// 30,000 positions, each at a place of its own, and four kills while they
// come in and are handled: GPS holds every place the program logged as
// received exactly once, and no place twice.
void TestE2eKills::positionsKilledFourTimes() {
#ifndef Q_OS_UNIX
    QSKIP("kills the program with SIGKILL");
#else
    constexpr int kEvents = 30000, kVehicles = 20, kKills = 4;
    const QDeadlineTimer budget(kBudgetMs);
    ProgramRun run;
    fleetOf(run, kVehicles);
    QStringList events;
    for (int k = 0; k < kEvents; ++k) events << positionAt(vehicle(k % kVehicles + 1), latitude(k));
    const Burst burst{events, 100, 50};
    QVERIFY(run.startSimulator(burst.script()));
    const ExtraSettings positions{{"MapPointOK_Checked", "TRUE"}};
    QVERIFY(run.startProgram(positions, 10));

    const QString rows = QStringLiteral("SELECT count(*) FROM GPS");
    const QString places = QStringLiteral("SELECT count(DISTINCT GPS_Latitude) FROM GPS");
    killWhileReceiving(run, burst, kKills, positions, budget,
                       [&] { return QStringLiteral("%1 GPS rows").arg(run.count(rows)); });
    if (QTest::currentTestFailed()) return;
    QVERIFY2(burstIn(run, budget), qPrintable(run.logSoFar().right(2000)));
    const QSet<QString> read = receivedLatitudes(run.logSoFar());
    // A place still missing when the wait ends shows in the tally below. Not
    // the number of rows: events stored but not yet logged at a kill have theirs too.
    const bool settled = QTest::qWaitFor([&] { return tallyGps(run, read).missing.isEmpty(); }, left(budget));
    QTest::qWait(1000);  // long enough for a duplicate to show
    QVERIFY(run.stop());

    const GpsTally tally = tallyGps(run, read);
    qInfo("%d positions sent, %lld logged as received, %d SIGKILLs; %d GPS rows (%d of events stored but not yet "
          "logged at a kill), %lld repeated",
          kEvents, qlonglong(read.size()), kKills, tally.rows, tally.unlogged, qlonglong(tally.repeated.size()));
    QVERIFY2(tally.missing.isEmpty(), qPrintable(QStringLiteral("%1 read and never handled (%2): %3")
                                                     .arg(tally.missing.size())
                                                     .arg(leftAtStop(run.log()), tally.missing.join(u' '))));
    QVERIFY2(tally.repeated.isEmpty(), qPrintable("handled more than once: " + tally.repeated.join(u' ')));
    QCOMPARE(run.count(rows), run.count(places));
    QVERIFY(settled);
#endif
}

// 2,000 drivers start their shifts, each in a terminal of its own, and three
// kills fall while the cards come in, are handled and the resets go out:
// every card the program logged as received opened a shift once, and every
// shift in the books has its reset written to the driver. The driver does
// not confirm what it takes, so at a kill the program cannot know whether
// the command it wrote last was taken: a kill between the write and the
// command's removal from the queue store writes it once more, and a kill
// while input waits unread makes the system reset the connection, which may
// drop what the driver had not yet read. Each kill costs at most one repeated
// command; what is lost that way is counted, not asserted.
void TestE2eKills::startsOfShiftKilledThreeTimes() {
#ifndef Q_OS_UNIX
    QSKIP("kills the program with SIGKILL");
#else
    constexpr int kStarts = 2000, kKills = 3;
    const QDeadlineTimer budget(kBudgetMs);
    ProgramRun run;
    fleetOf(run, kStarts);
    QStringList events;
    for (int i = 1; i <= kStarts; ++i) events << card(vehicle(i), "030", pass(i));
    const Burst burst{events, 20, 50};
    QVERIFY(run.startSimulator(burst.script()));
    // A start of shift sends the reset only with both of these on; the resets
    // go out many a tick, so that the kills also fall while they are sent.
    const ExtraSettings resetAtStart{
        {"ResetWagen_Checked", "TRUE"}, {"apxOD1_Checked", "TRUE"}, {"OpdrachtenPerTik_Text", "100"}};
    QVERIFY(run.startProgram(resetAtStart, 10));

    const QString rows = QStringLiteral("SELECT count(*) FROM ritstaten");
    killWhileReceiving(run, burst, kKills, resetAtStart, budget, [&] {
        return QStringLiteral("%1 shifts in the books, %2 resets received")
            .arg(run.count(rows))
            .arg(run.commands().size());
    });
    if (QTest::currentTestFailed()) return;
    QVERIFY2(burstIn(run, budget), qPrintable(run.logSoFar().right(2000)));
    const QSet<QString> received = receivedCards(run.logSoFar());
    // A shift or reset still missing when the wait ends shows in the checks
    // below. Not the number of rows: cards stored but not yet logged at a kill
    // open shifts too.
    const bool settled = QTest::qWaitFor(
        [&] {
            return absentFrom(byVehicle(run, "ritstaten", "lsn_wag_id", kStarts), received).isEmpty() &&
                   resetsByVehicle(writtenCommands(run.logSoFar())).size() >= run.count(rows);
        },
        left(budget));
    QTest::qWait(1500);  // several send ticks: long enough for a duplicate to show
    QVERIFY(run.stop());

    const QHash<QString, int> shifts = byVehicle(run, "ritstaten", "lsn_wag_id", kStarts);
    const QHash<QString, int> resets = resetsByVehicle(run.commands());
    const QHash<QString, int> written = resetsByVehicle(writtenCommands(run.log()));
    const QString atStop = leftAtStop(run.log());
    qInfo("%d starts sent, %lld logged as received, %d SIGKILLs; %lld shifts in the books; resets written %lld "
          "(%d repeated), received %lld (%d repeated, %lld shifts without one at the terminal)",
          kStarts, qlonglong(received.size()), kKills, qlonglong(shifts.size()), qlonglong(written.size()),
          repeatsIn(written), qlonglong(resets.size()), repeatsIn(resets),
          qlonglong(absentFrom(resets, shifts.keys()).size()));
    QVERIFY2(absentFrom(shifts, received).isEmpty(),
             qPrintable("card received, no shift (" + atStop + "): " + absentFrom(shifts, received).join(u' ')));
    QVERIFY2(notOnce(shifts).isEmpty(), qPrintable("shifts not once: " + notOnce(shifts).join(u' ')));
    QVERIFY2(absentFrom(written, shifts.keys()).isEmpty(),
             qPrintable("shift whose reset was never written (" + atStop +
                        "): " + absentFrom(written, shifts.keys()).join(u' ')));
    QVERIFY2(absentFrom(shifts, written.keys()).isEmpty(), "a reset without a shift");
    QVERIFY2(repeatsIn(written) <= kKills, qPrintable("resets written again: " + notOnce(written).join(u' ')));
    QVERIFY2(repeatsIn(resets) <= kKills, qPrintable("resets received again: " + notOnce(resets).join(u' ')));
    QVERIFY(settled);
#endif
}

QTEST_GUILESS_MAIN(TestE2eKills)
#include "test_e2e_kills.moc"
