// Both queues kept in the store on disk: what a run leaves comes back at the
// next start in its order, old entries go to journal files instead, and a
// store that is damaged or cannot be opened leaves the queues in memory.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "journal.h"
#include "testsupport.h"

namespace {
const QString kStamp = QStringLiteral("05011213450717");

// A second run of the program in the first one's folder, on the same clock.
std::unique_ptr<Core> nextRun(CoreFixture& f) {
    auto core = std::make_unique<Core>(Core::Options{f.dir.path(), 1, &f.clock, QStringLiteral("http://127.0.0.1:9")});
    useLoopbackNotifications(core->ctx().settings);
    return core;
}

QStringList logTexts(Core& core) {
    QStringList texts;
    for (const QString& line : core.ctx().log.lines()) texts << line.mid(15);
    return texts;
}

QString storeFile(CoreFixture& f) { return DurableQueues::fileIn(f.ctx().journaalMap); }

QStringList journalLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}
}  // namespace

class TestQueueStore : public QObject {
    Q_OBJECT
private slots:
    void whatARunLeavesComesBackInOrder();
    void restoreAgeLimit_data();
    void restoreAgeLimit();
    void checkpointEmptiesTheWriteAheadLog();
    void damagedStoreIsSetAside();
    void storeThatCannotBeOpened_data();
    void storeThatCannotBeOpened();
};

// Taken entries are gone, a message still being handled and one put back
// come back first, a cleared queue leaves nothing.
void TestQueueStore::whatARunLeavesComesBackInOrder() {
    CoreFixture f;
    f.core->FormCreate();
    QVERIFY(f.core->durableQueues().store().isOpen());
    MessageQueue& in = f.core->inbound();
    MessageQueue& out = f.core->outbound();
    for (const char* text : {"a", "b", "c", "d"}) in.append(QLatin1String(text));
    for (const char* text : {"x", "y", "z"}) out.append(QLatin1String(text));
    QCOMPARE(in.takeFirst(), QStringLiteral("a"));  // dealt with
    MessageQueue::Entry b = in.takePending();       // the run ends while b is handled
    QCOMPARE(b.text, QStringLiteral("b"));
    MessageQueue::Entry c = in.takePending();
    in.putBack(c);                                   // c waits for the database
    QCOMPARE(out.takeFirst(), QStringLiteral("x"));  // sent
    in.append(QStringLiteral("caf\u00e9 \u20ac"));
    f.core.reset();

    auto second = nextRun(f);
    second->FormCreate();
    QCOMPARE(second->inbound().toStringList(), (QStringList{"b", "c", "d", QStringLiteral("caf\u00e9 \u20ac")}));
    QCOMPARE(second->outbound().toStringList(), (QStringList{"y", "z"}));
    QVERIFY(logTexts(*second).contains("M-> Wachtrijen hersteld: 4 ontvangen en 2 te verzenden berichten"));

    second->inbound().clear();  // as the overflow dump does
    second->outbound().takeFirst();
    second.reset();
    auto third = nextRun(f);
    third->FormCreate();
    QVERIFY(third->inbound().isEmpty());
    QCOMPARE(third->outbound().toStringList(), QStringList{"z"});
}

void TestQueueStore::restoreAgeLimit_data() {
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("oldLine");  // the log line of entries not restored
    QTest::newRow("younger than the limit") << "15" << 14 * 60 + 59 << true << "";
    QTest::newRow("older than the limit") << "15" << 15 * 60 + 1 << false << "ouder dan 15 minuten niet hersteld";
    QTest::newRow("a longer limit") << "120" << 119 * 60 << true << "";
    QTest::newRow("restore switched off") << "0" << 1 << false << "niet hersteld (herstel staat uit)";
    QTest::newRow("not a number: the default 15 minutes") << "uit" << 1 << true << "";
    QTest::newRow("clock set back") << "15" << -3600 << true << "";
}

void TestQueueStore::restoreAgeLimit() {
    QFETCH(QString, minutes);
    QFETCH(int, ageSeconds);
    QFETCH(bool, restored);
    QFETCH(QString, oldLine);
    CoreFixture f;
    f.core->FormCreate();
    f.core->inbound().append(QStringLiteral("event 1"));
    f.core->inbound().append(QStringLiteral("event 2"));
    f.core->outbound().append(QStringLiteral("command"));
    f.core.reset();

    f.clock.advanceSeconds(ageSeconds);
    auto second = nextRun(f);
    second->ctx().settings.set(QStringLiteral("WachtrijHerstel.Text"), minutes);
    second->FormCreate();
    const QString stamp = journalStamp(f.clock.now());
    const QString in = second->ctx().journaalMap + "/RAM-IN" + stamp + ".TXT";
    const QString out = second->ctx().journaalMap + "/RAM-UIT" + stamp + ".TXT";
    if (restored) {
        QCOMPARE(second->inbound().toStringList(), (QStringList{"event 1", "event 2"}));
        QCOMPARE(second->outbound().toStringList(), QStringList{"command"});
        QVERIFY(!QFile::exists(in) && !QFile::exists(out));
        return;
    }
    QVERIFY(second->inbound().isEmpty() && second->outbound().isEmpty());
    QCOMPARE(journalLines(in), (QStringList{"event 1", "event 2"}));
    QCOMPARE(journalLines(out), QStringList{"command"});
    const QStringList log = logTexts(*second);
    QVERIFY(log.contains("M-> 2 ontvangen berichten uit de vorige run " + oldLine + ", bewaard in " +
                         QDir::toNativeSeparators(in)));
    QVERIFY(log.contains("M-> 1 te verzenden berichten uit de vorige run " + oldLine + ", bewaard in " +
                         QDir::toNativeSeparators(out)));
    second.reset();
    auto third = nextRun(f);  // journaled once, never again
    third->FormCreate();
    QVERIFY(third->inbound().isEmpty() && third->outbound().isEmpty());
}

void TestQueueStore::checkpointEmptiesTheWriteAheadLog() {
    CoreFixture f;
    f.core->FormCreate();
    for (int i = 0; i < 50; ++i) f.core->inbound().append(QStringLiteral("event %1").arg(i));
    const QString wal = storeFile(f) + QStringLiteral("-wal");
    QVERIFY(QFileInfo(wal).size() > 0);
    f.core->durableQueues().store().checkpoint();
    QCOMPARE(QFileInfo(wal).size(), 0);
    QVERIFY(f.core->durableQueues().store().isOpen());
    f.core->inbound().append(QStringLiteral("after"));
    f.core.reset();
    auto second = nextRun(f);
    second->FormCreate();
    QCOMPARE(second->inbound().size(), 51);
    QCOMPARE(second->inbound().at(50), QStringLiteral("after"));
}

void TestQueueStore::damagedStoreIsSetAside() {
    CoreFixture f;
    QVERIFY(QDir().mkpath(QFileInfo(storeFile(f)).path()));
    QFile file(storeFile(f));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
    file.close();

    f.core->FormCreate();
    QVERIFY(!f.core->durableQueues().store().isOpen());
    const QString aside = storeFile(f) + ".opzij-" + kStamp;
    QVERIFY(QFile::exists(aside));
    QVERIFY(!QFile::exists(storeFile(f)));
    const QStringList log = logTexts(*f.core);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].startsWith("M-> Wachtrijbestand " + QDir::toNativeSeparators(storeFile(f)) + " beschadigd ("),
             qPrintable(log[0]));
    QVERIFY(log[0].endsWith("; opzij gezet als " + QDir::toNativeSeparators(aside) +
                            "; de wachtrijen werken alleen in het geheugen"));

    // The queues work on in memory; the next start begins a fresh store.
    f.core->inbound().append(QStringLiteral("event"));
    QCOMPARE(f.core->inbound().takeFirst(), QStringLiteral("event"));
    f.core->outbound().append(QStringLiteral("lost with the process"));
    f.core.reset();
    auto second = nextRun(f);
    second->FormCreate();
    QVERIFY(second->durableQueues().store().isOpen());
    QVERIFY(second->outbound().isEmpty());
}

void TestQueueStore::storeThatCannotBeOpened_data() {
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("read-only folder") << true;
    QTest::newRow("a file where the folder should be") << false;
}

void TestQueueStore::storeThatCannotBeOpened() {
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && ::geteuid() == 0) QSKIP("the superuser writes into read-only folders");
    CoreFixture f;
    const QString folder = QFileInfo(storeFile(f)).path();
    QVERIFY(QDir().mkpath(f.ctx().journaalMap));
    if (readOnlyFolder) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    f.core->FormCreate();
    QVERIFY(!f.core->durableQueues().store().isOpen());
    const QStringList log = logTexts(*f.core);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].startsWith("M-> Wachtrijbestand " + QDir::toNativeSeparators(storeFile(f)) + " niet te openen ("),
             qPrintable(log[0]));
    QVERIFY(log[0].endsWith("); de wachtrijen werken alleen in het geheugen"));
    f.core->inbound().append(QStringLiteral("event"));
    f.core->outbound().append(QStringLiteral("command"));
    QCOMPARE(f.core->inbound().takeFirst(), QStringLiteral("event"));
    QCOMPARE(f.core->outbound().toStringList(), QStringList{"command"});
    if (readOnlyFolder) QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_GUILESS_MAIN(TestQueueStore)
#include "test_queuestore.moc"
