// The live counters on their own: what they keep and what they leave out.
#include <QtTest>

#include "host/runtime/clock.h"
#include "host/counters/statistics.h"

// Each slot builds its own Statistics on a FixedClock, so no counts or waits carry over between
// tests.
class TestCounters : public QObject {
    Q_OBJECT
private slots:
    void noiseFromTheDriverKeepsTheTableBounded();
    void queuesKeepTheirPeak();
    void waitsNotKnownAreLeftOut();
};

void TestCounters::noiseFromTheDriverKeepsTheTableBounded() {
    FixedClock clock;
    Statistics s(clock);
    const Statistics::MessageKey button{QStringLiteral("_MR"), QStringLiteral("010")};
    s.received(button);
    for (int i = 0; i < 1000; ++i) s.received({QStringLiteral("X%1").arg(i), QStringLiteral("000")});
    s.received(button);
    // Y has no row of its own, so this failed handling lands in the OtherKinds row.
    s.handled({QStringLiteral("Y"), QStringLiteral("1")}, true, 0);

    QCOMPARE(s.messages().size(), Statistics::MaxKinds);
    QCOMPARE(s.messages().at(button).received, 2u);  // a kind already known keeps its own row
    // Once the table is full, new kinds share one row. The button and OtherKinds take two rows, so
    // MaxKinds - 2 X kinds get rows and the rest go to OtherKinds, e.g. for a MaxKinds of 50, 48 X
    // rows and 952 shared.
    QCOMPARE(s.messages().at(Statistics::OtherKinds).received, 1000u - (Statistics::MaxKinds - 2));
    QCOMPARE(s.messages().at(Statistics::OtherKinds).failed, 1u);
    QCOMPARE(s.messageTotals().received, 1002u);
}

void TestCounters::queuesKeepTheirPeak() {
    FixedClock clock;
    Statistics s(clock);
    // The current length is the last one given and the peak is the highest: 1,2,3,2,0,1 ends at 1
    // with a peak of 3, and Inbound, never set, stays 0.
    for (qsizetype length : {1, 2, 3, 2, 0, 1}) s.queueLength(Statistics::Outbound, length);
    QCOMPARE(s.queueNow(Statistics::Outbound), 1);
    QCOMPARE(s.queuePeak(Statistics::Outbound), 3);
    QCOMPARE(s.queuePeak(Statistics::Inbound), 0);
}

void TestCounters::waitsNotKnownAreLeftOut() {
    FixedClock clock;
    Statistics s(clock);
    const Statistics::MessageKey key{QStringLiteral("_DC"), QStringLiteral("001")};
    // A wait of -1 still counts as handled but adds no wait sample, so only the 40 sets both the
    // median and the maximum.
    s.handled(key, false, -1);
    s.handled(key, false, 40);
    s.handled(key, false, -1);
    QCOMPARE(s.messages().at(key).handled, 3u);
    QCOMPARE(s.waitMedianLastMinute(), 40);
    QCOMPARE(s.waitMaxSinceStart(), 40);
}

QTEST_GUILESS_MAIN(TestCounters)
#include "test_counters.moc"
