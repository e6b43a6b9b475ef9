// The crossings between the threads: work that fails does not stop the rest
// of a mailbox, and a thread that waits for work on another is always let go.
#include <QtTest>
#include <atomic>
#include <thread>

#include "host/base/errors.h"
#include "host/runtime/threadhop.h"

class TestThreadHop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { threadhop::openMailbox(); }
    void cleanup() { threadhop::setFailureReport({}); }
    void aFailingItemLeavesTheRestOfTheMailbox();
    void theWaiterGetsTheFailureOfItsWork();
    void workThatCannotRunLetsTheWaiterGo();
};

void TestThreadHop::aFailingItemLeavesTheRestOfTheMailbox() {
    QStringList reported;
    threadhop::setFailureReport([&](const QString& message) { reported << message; });
    QObject owner;
    QStringList ran;
    postTo(&owner, [&] { ran << QStringLiteral("first"); });
    postTo(&owner, [] { throw KorvelError(QStringLiteral("kapot")); });
    postTo(&owner, [] { throw 42; });
    postTo(&owner, [&] { ran << QStringLiteral("last"); });
    QTRY_COMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("last")}));
    QCOMPARE(reported, (QStringList{QStringLiteral("kapot"), QStringLiteral("Onbekende fout")}));
}

// The waiting thread gets the failure thrown at it; the main thread's
// mailbox goes on.
void TestThreadHop::theWaiterGetsTheFailureOfItsWork() {
    QObject owner;
    std::atomic<bool> done = false;
    QString caught;
    bool ranAfter = false;
    std::thread worker([&] {
        try {
            runOnThreadOfAndWait(&owner, [] { throw KorvelError(QStringLiteral("opslag vol")); });
        } catch (const KorvelError& e) {
            caught = e.message();
        }
        runOnThreadOfAndWait(&owner, [&] { ranAfter = true; });
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    worker.join();
    QCOMPARE(caught, QStringLiteral("opslag vol"));
    QVERIFY(ranAfter);
}

// An object on a thread that takes no posted work (never started): the work
// is dropped, and the waiter hears so at once instead of waiting for ever.
void TestThreadHop::workThatCannotRunLetsTheWaiterGo() {
    QThread stopped;
    QObject owner;
    owner.moveToThread(&stopped);
    bool ran = false;
    QVERIFY_THROWS_EXCEPTION(KorvelError, runOnThreadOfAndWait(&owner, [&] { ran = true; }));
    QVERIFY(!ran);
}

QTEST_GUILESS_MAIN(TestThreadHop)
#include "test_threadhop.moc"
