#include <QDateTime>
#include <QTest>

#include "host/platform/platform.h"

// The local time zone kept read: the same local times, an explicit zone left
// as it is.
class TestPlatform : public QObject {
    Q_OBJECT

    // Offsets from UTC of a winter and a summer date, as local time.
    static QList<int> offsets() {
        return {QDateTime(QDate(2026, 1, 15), QTime(12, 0)).offsetFromUtc(),
                QDateTime(QDate(2026, 7, 15), QTime(12, 0)).offsetFromUtc()};
    }

private slots:
    void aZoneGivenByTzStaysAsItIs() {
        qputenv("TZ", "Europe/Amsterdam");
        platform::keepLocalTimeZoneRead();
        QCOMPARE(qgetenv("TZ"), QByteArray("Europe/Amsterdam"));
        QCOMPARE(offsets(), (QList<int>{3600, 7200}));
    }

    void withoutTzTheLocalTimesStayTheSystemsOwn() {
        qunsetenv("TZ");
        const QList<int> before = offsets();
        platform::keepLocalTimeZoneRead();
#if defined(__GLIBC__)
        QCOMPARE(qgetenv("TZ"), QByteArray(":/etc/localtime"));
#endif
        QCOMPARE(offsets(), before);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
