// The real program killed with SIGKILL again and again while a long burst
// comes in, and started again in the same folder each time: every event it
// logged as received is handled exactly once, and every start of shift that
// reached the books has its reset at the terminal exactly once.
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "tests/e2e/programrun.h"

using namespace e2e;

namespace {
using ExtraSettings = QList<std::pair<QString, QString>>;

// The driver reports itself active: the last event of a burst, so that its
// line in the log shows the whole burst has come in.
const QString kEndOfBurst = kHeader + QStringLiteral("_DC00000001[]");

bool burstIn(ProgramRun& run) { return run.logSoFar().contains("<-- " + kEndOfBurst); }

// The events in steps with a pause after each, so that the burst comes in
// over all the kills; after a kill the simulator waits for the link again.
QStringList pacedBurst(const QStringList& events, int step, int pauseMs) {
    QStringList script{"accept", "timeout 60000"};
    for (qsizetype i = 0; i < events.size(); ++i) {
        script << "send " + events[i];
        if ((i + 1) % step == 0) script << QStringLiteral("wait %1").arg(pauseMs);
    }
    script << "send " + kEndOfBurst << "wait 600000";
    return script;
}

// Kills the program each time its log shows another share of the burst as
// received (the burst in kills + 1 shares), and starts it again at once.
void killWhileReceiving(ProgramRun& run, int events, int kills, const ExtraSettings& settings) {
    for (int k = 1; k <= kills; ++k) {
        const int due = events * k / (kills + 1);
        QTRY_VERIFY_WITH_TIMEOUT(run.logSoFar().count(QStringLiteral("<-- ")) >= due, 60000);
        QVERIFY(run.kill());
        qInfo("DEBUG kill %d: received %lld gps %d ritstaten %d commands %lld", k, run.log().count("<-- "), run.count("SELECT count(*) FROM GPS"), run.count("SELECT count(*) FROM ritstaten"), run.commands().size());
        QVERIFY(run.startProgram(settings, 10));
    }
}

// The terminals whose driver card (030) the log shows as received.
QSet<QString> receivedCards(const QString& log) {
    static const QRegularExpression received("<-- " + kHeader + "_MR(...)01030\\[");
    QSet<QString> vehicles;
    for (auto m = received.globalMatch(log); m.hasNext();) vehicles.insert(m.next().captured(1));
    return vehicles;
}

// How often each terminal has opened a shift in the books.
QHash<QString, int> shiftsByVehicle(const ProgramRun& run, int fleet) {
    QHash<QString, int> shifts;
    for (const QVariantList& row : run.rows(QStringLiteral("SELECT lsn_wag_id, count(*) FROM ritstaten GROUP BY lsn_wag_id"))) {
        const int id = row[0].toInt();
        shifts.insert(id >= 1 && id <= fleet ? vehicle(id) : QStringLiteral("wag_id %1").arg(id), row[1].toInt());
    }
    return shifts;
}

// How often each terminal received its reset; any other command under its own text.
QHash<QString, int> resetsByVehicle(const QStringList& commands) {
    static const QRegularExpression reset(QStringLiteral("^_CS_RDT2_MS(...)00002\\[\\]$"));
    QHash<QString, int> resets;
    for (const QString& command : commands) {
        const QRegularExpressionMatch m = reset.match(command);
        ++resets[m.hasMatch() ? m.captured(1) : command];
    }
    return resets;
}

// The keys whose count is not one, with their counts, for a failure message.
QStringList notOnce(const QHash<QString, int>& counts) {
    QStringList off;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() != 1) off << QStringLiteral("%1 %2x").arg(it.key()).arg(it.value());
    off.sort();
    return off;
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
// come in: GPS holds every place the program logged as received exactly
// once, and no place twice.
void TestE2eKills::positionsKilledFourTimes() {
#ifndef Q_OS_UNIX
    QSKIP("kills the program with SIGKILL");
#else
    constexpr int kEvents = 30000, kVehicles = 20, kKills = 4;
    ProgramRun run;
    fleetOf(run, kVehicles);
    QStringList events;
    for (int k = 0; k < kEvents; ++k) events << positionAt(vehicle(k % kVehicles + 1), latitude(k));
    QVERIFY(run.startSimulator(pacedBurst(events, 100, 50)));
    const ExtraSettings positions{{"MapPointOK_Checked", "TRUE"}};
    QVERIFY(run.startProgram(positions, 10));

    killWhileReceiving(run, kEvents, kKills, positions);
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(burstIn(run), 120000);
    const QSet<QString> read = receivedLatitudes(run.logSoFar());
    QTRY_VERIFY_WITH_TIMEOUT(run.count("SELECT count(DISTINCT GPS_Latitude) FROM GPS") >= read.size(), 120000);
    QTest::qWait(1000);  // long enough for a duplicate to show
    QVERIFY(run.stop());
    for (const QString& l : run.log().split(u'\n')) if (l.contains("hersteld") || l.contains("al verwerkt") || l.contains("uitwerkingen")) qInfo("DEBUG %s", qPrintable(l));

    const GpsTally tally = tallyGps(run, read);
    QVERIFY2(tally.missing.isEmpty(), qPrintable("read and never handled: " + tally.missing.join(u' ')));
    QVERIFY2(tally.repeated.isEmpty(), qPrintable("handled more than once: " + tally.repeated.join(u' ')));
    QCOMPARE(run.count("SELECT count(*) FROM GPS"), run.count("SELECT count(DISTINCT GPS_Latitude) FROM GPS"));
    qInfo("%d positions sent, %lld logged as received, %d SIGKILLs; %d GPS rows (%d of events stored but not yet "
          "logged at a kill), %lld repeated",
          kEvents, qlonglong(read.size()), kKills, tally.rows, tally.unlogged, qlonglong(tally.repeated.size()));
#endif
}

// 2,000 drivers start their shifts, each in a terminal of its own, and three
// kills fall while the cards come in, are handled and the resets go out:
// every card the program logged as received opened a shift once, and every
// shift in the books has its reset at the terminal once; no reset twice.
void TestE2eKills::startsOfShiftKilledThreeTimes() {
#ifndef Q_OS_UNIX
    QSKIP("kills the program with SIGKILL");
#else
    constexpr int kStarts = 2000, kKills = 3;
    ProgramRun run;
    fleetOf(run, kStarts);
    QStringList events;
    for (int i = 1; i <= kStarts; ++i) events << card(vehicle(i), "030", pass(i));
    QVERIFY(run.startSimulator(pacedBurst(events, 20, 50)));
    // A start of shift sends the reset only with both of these on; the resets
    // go out many a tick, so that the kills also fall while they are sent.
    const ExtraSettings resetAtStart{
        {"ResetWagen_Checked", "TRUE"}, {"apxOD1_Checked", "TRUE"}, {"OpdrachtenPerTik_Text", "100"}};
    QVERIFY(run.startProgram(resetAtStart, 10));

    killWhileReceiving(run, kStarts, kKills, resetAtStart);
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(burstIn(run), 120000);
    const QSet<QString> received = receivedCards(run.logSoFar());
    const QString rows = QStringLiteral("SELECT count(*) FROM ritstaten");
    QTRY_VERIFY_WITH_TIMEOUT(run.count(rows) >= received.size(), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(run.commands().size() >= run.count(rows), 120000);
    QTest::qWait(1500);  // several send ticks: long enough for a duplicate to show
    QVERIFY(run.stop());
    for (const QString& l : run.log().split(u'\n')) if (l.contains("hersteld") || l.contains("al verwerkt") || l.contains("uitwerkingen")) qInfo("DEBUG %s", qPrintable(l));

    const QHash<QString, int> shifts = shiftsByVehicle(run, kStarts);
    const QHash<QString, int> resets = resetsByVehicle(run.commands());
    QStringList neverStarted;
    for (const QString& v : received)
        if (!shifts.contains(v)) neverStarted << v;
    QVERIFY2(neverStarted.isEmpty(), qPrintable("card received, no shift: " + neverStarted.join(u' ')));
    QVERIFY2(notOnce(shifts).isEmpty(), qPrintable("shifts not once: " + notOnce(shifts).join(u' ')));
    QStringList resetMissing;
    for (auto it = shifts.begin(); it != shifts.end(); ++it)
        if (!resets.contains(it.key())) resetMissing << it.key();
    QVERIFY2(resetMissing.isEmpty(), qPrintable("shift without its reset: " + resetMissing.join(u' ')));
    QVERIFY2(notOnce(resets).isEmpty(), qPrintable("resets not once: " + notOnce(resets).join(u' ')));
    QCOMPARE(resets.size(), shifts.size());
    qInfo("%d starts sent, %lld logged as received, %d SIGKILLs; %lld shifts in the books, %lld resets received, "
          "%d shifts repeated, %d resets repeated",
          kStarts, qlonglong(received.size()), kKills, qlonglong(shifts.size()), qlonglong(run.commands().size()),
          repeatsIn(shifts), repeatsIn(resets));
#endif
}

QTEST_GUILESS_MAIN(TestE2eKills)
#include "test_e2e_kills.moc"
