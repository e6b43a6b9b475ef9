// Both queues kept in the store on disk: what a run leaves comes back at the
// next start in its order, old entries go to journal files instead, a
// damaged store is replaced at once, and a store that cannot be opened is
// opened again later and brought in line with the queues.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "host/log/journal.h"
#include "link/walcheck.h"
#include "tests/support/testsupport.h"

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

QString storeFile(CoreFixture& f) { return DurableQueues::fileIn(f.ctx().journals.path()); }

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
    void groupAppendedTogetherComesBackInOrder();
    void writeAheadLogStaysBoundedThroughABurst();
    void damagedStoreIsSetAside();
    void storeThatCannotBeOpened_data();
    void storeThatCannotBeOpened();
    void storeThatFailsWhileInUseComesBack();
    void damagedWriteAheadLogIsReported();
    void idsAreNeverUsedTwice();
    void entryOutWhileTheStoreIsWrittenAfreshLeavesWithItsNewRow();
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
    const QString in = second->ctx().journals.path() + "/RAM-IN" + stamp + ".TXT";
    const QString out = second->ctx().journals.path() + "/RAM-UIT" + stamp + ".TXT";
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

// What one read brought is stored in one transaction, each entry with its
// own row, and comes back in its place among single appends.
void TestQueueStore::groupAppendedTogetherComesBackInOrder() {
    CoreFixture f;
    f.core->FormCreate();
    f.core->inbound().append(QStringLiteral("first"));
    f.core->inbound().append(QStringList{"a", "b", "c"});
    f.core->inbound().append(QStringLiteral("last"));
    QVERIFY(f.core->inbound().unstored().isEmpty());
    f.core->inbound().finish(f.core->inbound().takePending());  // "first" handled
    f.core.reset();
    auto second = nextRun(f);
    second->FormCreate();
    QCOMPARE(second->inbound().toStringList(), (QStringList{"a", "b", "c", "last"}));
}

// A burst of appends and removals far beyond what the timer's checkpoint
// would see: the write-ahead log is moved into the file by size and stays
// within its bound plus what the writes between two size checks add.
void TestQueueStore::writeAheadLogStaysBoundedThroughABurst() {
    CoreFixture f;
    f.core->FormCreate();
    MessageQueue& queue = f.core->inbound();
    const QString wal = storeFile(f) + QStringLiteral("-wal");
    const QString text(600, u'x');
    qint64 largest = 0;
    for (int round = 0; round < 100; ++round) {
        queue.append(QStringList(100, text));
        for (int i = 0; i < 100; ++i) queue.finish(queue.takePending());
        largest = std::max(largest, QFileInfo(wal).size());
    }
    QVERIFY(queue.isEmpty());
    constexpr qint64 kMargin = 2 * 1024 * 1024;  // 200 writes of a few pages each
    QVERIFY2(largest > 0 && largest <= QueueStore::kWalLimitBytes + kMargin,
             qPrintable(QStringLiteral("largest write-ahead log %1 bytes").arg(largest)));
    QVERIFY(f.core->durableQueues().store().isOpen());
}

// The damaged file goes aside and a new store is in use at once: what is
// queued after the start outlives the process.
void TestQueueStore::damagedStoreIsSetAside() {
    CoreFixture f;
    QVERIFY(QDir().mkpath(QFileInfo(storeFile(f)).path()));
    QFile file(storeFile(f));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
    file.close();

    f.core->FormCreate();
    QVERIFY(f.core->durableQueues().store().isOpen());
    QVERIFY(!f.ctx().state.WachtrijenNietBewaard);
    const QString aside = storeFile(f) + ".opzij-" + kStamp;
    QVERIFY(QFile::exists(aside));
    QVERIFY(QFile::exists(storeFile(f)));
    const QStringList log = logTexts(*f.core);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].startsWith("M-> Wachtrijbestand " + QDir::toNativeSeparators(storeFile(f)) + " beschadigd ("),
             qPrintable(log[0]));
    QVERIFY(log[0].endsWith("; opzij gezet als " + QDir::toNativeSeparators(aside) +
                            "; een nieuw wachtrijbestand wordt gemaakt"));

    f.core->inbound().append(QStringLiteral("event"));
    f.core->outbound().append(QStringLiteral("command"));
    f.core.reset();
    auto second = nextRun(f);
    second->FormCreate();
    QCOMPARE(second->inbound().toStringList(), QStringList{"event"});
    QCOMPARE(second->outbound().toStringList(), QStringList{"command"});
}

void TestQueueStore::storeThatCannotBeOpened_data() {
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("read-only folder") << true;
    QTest::newRow("a file where the folder should be") << false;
}

// Until the store can be opened the queues hold their entries in memory and
// the link takes nothing from the driver; once it opens, what the last run
// left comes first, then what was queued meanwhile, all stored.
void TestQueueStore::storeThatCannotBeOpened() {
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && ::geteuid() == 0) QSKIP("the superuser writes into read-only folders");
    CoreFixture f;
    const QString folder = QFileInfo(storeFile(f)).path();
    {  // a run that left one command
        f.core->FormCreate();
        f.core->outbound().append(QStringLiteral("left"));
        f.core = nextRun(f);
    }
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else {
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    f.core->FormCreate();
    QVERIFY(!f.core->durableQueues().store().isOpen());
    QVERIFY(f.core->inbound().storeAway());
    QVERIFY(f.ctx().state.WachtrijenNietBewaard);
    QStringList log = logTexts(*f.core);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].startsWith("M-> Wachtrijen niet op schijf te bewaren: wachtrijbestand " +
                               QDir::toNativeSeparators(storeFile(f)) + " niet te openen ("),
             qPrintable(log[0]));
    QVERIFY(log[0].endsWith("; de koppeling neemt geen berichten van de driver aan tot het weer lukt"));
    f.core->inbound().append(QStringLiteral("event"));
    f.core->outbound().append(QStringLiteral("command"));
    for (int i = 0; i < 30; ++i) {  // tried again on later ticks, reported once
        f.core->durableQueues().keepUp();
        f.clock.advanceSeconds(1);
    }
    QCOMPARE(logTexts(*f.core).size(), 1);

    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    else
        QVERIFY(QFile::remove(folder));
    f.clock.advanceSeconds(10);
    f.core->durableQueues().keepUp();
    QVERIFY(f.core->durableQueues().store().isOpen());
    QVERIFY(!f.ctx().state.WachtrijenNietBewaard);
    log = logTexts(*f.core);
    QVERIFY2(log.last().startsWith("M-> Wachtrijen weer op schijf bewaard na "), qPrintable(log.last()));
    QCOMPARE(f.core->inbound().toStringList(), QStringList{"event"});
    const QStringList commands = readOnlyFolder ? QStringList{"left", "command"} : QStringList{"command"};
    QCOMPARE(f.core->outbound().toStringList(), commands);

    f.core = nextRun(f);
    f.core->FormCreate();
    QCOMPARE(f.core->inbound().toStringList(), QStringList{"event"});
    QCOMPARE(f.core->outbound().toStringList(), commands);
}

// A store that fails while in use (a full disk: the store's connection is
// held to the pages it has) takes nothing more from the driver; once it
// works again it holds exactly what waits in the queues.
void TestQueueStore::storeThatFailsWhileInUseComesBack() {
    CoreFixture f;
    f.core->FormCreate();
    MessageQueue& in = f.core->inbound();
    for (const char* text : {"a", "b", "c"}) in.append(QLatin1String(text));
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith(QLatin1String("wachtrij-"))) {
            QSqlQuery full(QSqlDatabase::database(name, false));
            QVERIFY(full.exec("PRAGMA max_page_count=1"));
        }
    const QString big(20000, u'x');
    in.append(big);
    QVERIFY(!f.core->durableQueues().store().isOpen());
    QCOMPARE(in.takeFirst(), QStringLiteral("a"));  // dealt with while the store is away
    f.core->durableQueues().keepUp();
    QVERIFY(f.ctx().state.WachtrijenNietBewaard);
    QVERIFY(in.storeAway());
    const QStringList away = logTexts(*f.core).filter("M-> Wachtrijen niet op schijf te bewaren: ");
    QCOMPARE(away.size(), 1);
    QVERIFY2(away[0].contains("opslaan mislukt"), qPrintable(away[0]));
    in.append(QStringLiteral("e"));

    f.clock.advanceSeconds(1);
    f.core->durableQueues().keepUp();  // a new connection: the disk has room again
    QVERIFY(!in.storeAway());
    QVERIFY(!f.ctx().state.WachtrijenNietBewaard);
    f.core = nextRun(f);
    f.core->FormCreate();
    QCOMPARE(f.core->inbound().toStringList(), (QStringList{"b", "c", big, "e"}));
}

// A write-ahead log with a damaged frame in its middle: SQLite passes over
// it and what follows; the log says so and a copy is kept.
void TestQueueStore::damagedWriteAheadLogIsReported() {
    CoreFixture f;
    f.core->FormCreate();
    for (int i = 0; i < 20; ++i) f.core->inbound().append(QStringLiteral("event %1").arg(i));
    for (int i = 0; i < 10; ++i) f.core->inbound().takeFirst();
    const QString wal = storeFile(f) + "-wal";
    QFile original(wal);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    QVERIFY(bytes.size() > 32 + 10 * (24 + 1024));

    CoreFixture g;  // the same files, as a killed run leaves them, in another folder
    QVERIFY(QDir().mkpath(QFileInfo(storeFile(g)).path()));
    QVERIFY(QFile::copy(storeFile(f), storeFile(g)));
    {
        QFile intact(storeFile(g) + "-wal");
        QVERIFY(intact.open(QIODevice::WriteOnly));
        intact.write(bytes);
    }
    QVERIFY(!walcheck::check(storeFile(g) + "-wal").damaged);
    bytes[32 + 5 * (24 + 1024) + 100] = char(bytes[32 + 5 * (24 + 1024) + 100] ^ 0x5A);
    {
        QFile damaged(storeFile(g) + "-wal");
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes);
    }
    const walcheck::Result check = walcheck::check(storeFile(g) + "-wal");
    QVERIFY(check.damaged);
    QCOMPARE(check.validFrames, 5);

    g.core->FormCreate();
    const QStringList log = logTexts(*g.core);
    const QStringList reported = log.filter("M-> Write-ahead log ");
    QCOMPARE(reported.size(), 1);
    QVERIFY2(reported[0].contains(QStringLiteral("beschadigd: %1 van %2 blokken onleesbaar")
                                      .arg(check.frames - 5)
                                      .arg(check.frames)),
             qPrintable(reported[0]));
    QVERIFY(QFile::exists(storeFile(g) + "-wal.beschadigd-" + kStamp));
}

QTEST_GUILESS_MAIN(TestQueueStore)
#include "test_queuestore.moc"

// An inbound entry's id is its mark in the dispatch database: never used
// twice, also in the next run and in a file made afresh. What the next run
// restores keeps its id and is asked about before it is handled.
void TestQueueStore::idsAreNeverUsedTwice() {
    CoreFixture f;
    f.core->FormCreate();
    MessageQueue& in = f.core->inbound();
    in.append(QStringList{"a", "b"});
    const MessageQueue::Entry a = in.takePending();
    in.finish(a);
    const MessageQueue::Entry b = in.takePending();  // with the database work at the stop
    QVERIFY(a.id > 0 && b.id > a.id);

    f.core = nextRun(f);
    f.core->FormCreate();
    MessageQueue::Entry restored = f.core->inbound().takePending();
    QCOMPARE(restored.text, QStringLiteral("b"));
    QCOMPARE(restored.id, b.id);
    QVERIFY(restored.checkBooks);
    f.core->inbound().append(QStringLiteral("c"));
    const MessageQueue::Entry c = f.core->inbound().takePending();
    QVERIFY(c.id > b.id && !c.checkBooks);

    const QString file = storeFile(f);
    f.core.reset();
    QVERIFY(QFile::remove(file));  // gone with its write-ahead log: a file made afresh
    QFile::remove(file + "-wal");
    f.core = nextRun(f);
    f.core->FormCreate();
    QVERIFY(f.core->inbound().isEmpty());
    f.core->inbound().append(QStringLiteral("d"));
    QVERIFY(f.core->inbound().takePending().id > c.id);
}

// A store written afresh while an entry is out of the queue (with the
// database work) keeps that entry too, under its id; once dealt with, the
// entry leaves.
void TestQueueStore::entryOutWhileTheStoreIsWrittenAfreshLeavesWithItsNewRow() {
    for (const bool dealtWith : {false, true}) {
        CoreFixture f;
        f.core->FormCreate();
        MessageQueue& in = f.core->inbound();
        in.append(QStringList{"a", "b"});
        const MessageQueue::Entry out = in.takePending();
        for (const QString& name : QSqlDatabase::connectionNames())
            if (name.startsWith(QLatin1String("wachtrij-"))) {
                QSqlQuery full(QSqlDatabase::database(name, false));
                QVERIFY(full.exec("PRAGMA max_page_count=1"));
            }
        in.append(QString(20000, u'x'));  // the disk is full: the store closes
        QVERIFY(!f.core->durableQueues().store().isOpen());
        f.core->durableQueues().keepUp();
        f.clock.advanceSeconds(1);
        f.core->durableQueues().keepUp();  // back, written afresh
        QVERIFY(f.core->durableQueues().store().isOpen());
        if (dealtWith) in.finish(out);
        f.core = nextRun(f);
        f.core->FormCreate();
        const QStringList restored = f.core->inbound().toStringList();
        const QStringList expected = dealtWith ? QStringList{"b"} : QStringList{"a", "b"};
        QCOMPARE(restored.mid(0, restored.size() - 1), expected);
    }
}
