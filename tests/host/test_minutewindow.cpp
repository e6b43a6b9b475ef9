// The last minute's values behind the counters: count, maximum and median.
#include <QtTest>

#include "host/counters/minutewindow.h"

using Samples = QList<QPair<qint64, qint64>>;  // (moment in ms, value)

class TestMinuteWindow : public QObject {
    Q_OBJECT
private slots:
    void overTheLastMinute_data();
    void overTheLastMinute();
    void withoutValuesKeepsCountAndMaximum();
};

void TestMinuteWindow::overTheLastMinute_data() {
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<quint64>("count");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("median");

    QTest::newRow("none") << Samples{} << qint64(5000) << quint64(0) << qint64(0) << qint64(0);
    QTest::newRow("odd count") << Samples{{1000, 30}, {1200, 10}, {2500, 20}} << qint64(3000) << quint64(3)
                               << qint64(30) << qint64(20);
    QTest::newRow("even count: the lower middle")
        << Samples{{0, 4}, {10, 1}, {20, 3}, {30, 2}} << qint64(100) << quint64(4) << qint64(4) << qint64(2);
    QTest::newRow("older than a minute left out")
        << Samples{{0, 900}, {30'000, 5}, {61'000, 7}} << qint64(61'500) << quint64(2) << qint64(7) << qint64(5);
    QTest::newRow("the second a minute back is out")
        << Samples{{1'999, 900}, {2'000, 3}} << qint64(61'000) << quint64(1) << qint64(3) << qint64(3);
    QTest::newRow("all of it long ago") << Samples{{0, 8}, {500, 9}} << qint64(3'600'000) << quint64(0) << qint64(0)
                                        << qint64(0);
    QTest::newRow("clock set back: only what came after")
        << Samples{{100'000, 50}, {100'500, 60}, {40'000, 4}} << qint64(40'100) << quint64(1) << qint64(4) << qint64(4);
    QTest::newRow("before the reckoning's start")
        << Samples{{-1500, 6}, {-200, 2}} << qint64(0) << quint64(2) << qint64(6) << qint64(2);
}

void TestMinuteWindow::overTheLastMinute() {
    QFETCH(Samples, samples);
    QFETCH(qint64, now);
    MinuteWindow window(true);
    for (const auto& [at, value] : samples) window.add(at, value);
    QTEST(window.count(now), "count");
    QTEST(window.max(now), "max");
    QTEST(window.median(now), "median");
}

void TestMinuteWindow::withoutValuesKeepsCountAndMaximum() {
    MinuteWindow window(false);
    for (int i = 0; i < 10'000; ++i) window.add(i, i % 97);
    QCOMPARE(window.count(10'000), 10'000u);
    QCOMPARE(window.max(10'000), 96);
    QCOMPARE(window.median(10'000), 0);  // no values kept
}

QTEST_GUILESS_MAIN(TestMinuteWindow)
#include "test_minutewindow.moc"
