// Nothing received is lost on the way to a journal: journals are never
// replaced, the inbound limit holds at every tick, a dump that cannot be
// written keeps the queue, and a shut-down leaves the stored messages to the
// next start alone instead of journaling them a second time.
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include "host/base/codepage.h"
#include "link/durablequeues.h"
#include "tests/inbound/fleet.h"
#include "host/log/journal.h"
#include "host/base/textrules.h"

using namespace events;

namespace {
QString cardEvent(const QString& vehicle, const QString& pass) {
    return mr(QStringLiteral("030"), cardData(card(pass)), vehicle);
}

QString numbered(int i) { return mr(QStringLiteral("004"), buttonData(QStringLiteral("%1").arg(i, 4, 10, QChar(u'0')))); }

// Every line of every "RAM-IN" journal in the folder, read back as the
// replay folder reads it.
QStringList journaledEntries(const QString& folder) {
    QStringList entries;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("RAM-IN*.TXT")}, QDir::Files, QDir::Name)) {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) entries << plainText(fromCp1252(line.endsWith('\r') ? line.chopped(1) : line));
    }
    return entries;
}

// The inbound entries in the queue store.
QStringList storedTexts(Core& core) {
    QStringList texts;
    for (const QueueStore::Entry& e : core.durableQueues().store().entries())
        if (e.queue == QueueStore::Inbound) texts << e.text;
    return texts;
}

struct Keeping : Fleet {
    Keeping() {
        core->FormCreate();  // the queue store in use
        set(QStringLiteral("WachtrijGrens.Text"), QStringLiteral("10"));
    }
    QString vela() { return ctx().journals.path(); }
    // Appends entries first .. first + n - 1 and runs one tick of the sending step.
    void burstAndTick(int first, int n) {
        for (int i = first; i < first + n; ++i) core->inbound().append(numbered(i));
        core->RamQOutTimerTimer();
    }
    QStringList expected(int n) const {
        QStringList all;
        for (int i = 0; i < n; ++i) all << numbered(i);
        return all;
    }
};
}  // namespace

class TestKeepEverything : public QObject {
    Q_OBJECT
private slots:
    void dumpsInTheSameSecondEachKeepTheirOwnFile_data();
    void dumpsInTheSameSecondEachKeepTheirOwnFile();
    void dumpThatCannotBeWrittenKeepsTheQueue();
    void limitHoldsWithoutCommands();
    void shutDownLeavesStoredMessagesToTheNextStart();
    void shutDownWithoutStoreJournalsWhatWouldBeLost();
};

void TestKeepEverything::dumpsInTheSameSecondEachKeepTheirOwnFile_data() {
    QTest::addColumn<int>("dumps");
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
}

void TestKeepEverything::dumpsInTheSameSecondEachKeepTheirOwnFile() {
    QFETCH(int, dumps);
    Keeping f;
    for (int d = 0; d < dumps; ++d) f.burstAndTick(d * 11, 11);  // the clock stands still
    const QString stamp = journalStamp(f.clock.now());
    QStringList names{QStringLiteral("RAM-IN") + stamp + QStringLiteral(".TXT")};
    for (int d = 2; d <= dumps; ++d) names << QStringLiteral("RAM-IN%1_%2.TXT").arg(stamp).arg(d);
    QCOMPARE(QDir(f.vela()).entryList({QStringLiteral("RAM-IN*")}, QDir::Files, QDir::Name), names);
    QCOMPARE(journaledEntries(f.vela()), f.expected(dumps * 11));
    QVERIFY(f.core->inbound().isEmpty());
    QVERIFY(storedTexts(*f.core).isEmpty());
    const QStringList log = f.logTexts();
    for (int d = 0; d < dumps; ++d)
        QVERIFY(log.contains(QStringLiteral("M-> Inkomende wachtrij boven de grens van 10 berichten: 11 berichten "
                                            "bewaard in ") +
                             QDir::toNativeSeparators(f.vela() + u'/' + names[d])));
}

// The journal folder gone (a file in its place) while the queue store keeps
// its open file: the queue stays, stored, and is written out once the folder
// is back. The failure is logged once, not at every tick.
void TestKeepEverything::dumpThatCannotBeWrittenKeepsTheQueue() {
    Keeping f;
    const QString aside = f.folder() + QStringLiteral("Vela-weg");
    QVERIFY(QDir().rename(f.vela(), aside));
    QFile blocker(f.vela());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    f.burstAndTick(0, 11);
    f.burstAndTick(11, 1);
    QCOMPARE(f.core->inbound().toStringList(), f.expected(12));
    QCOMPARE(storedTexts(*f.core), f.expected(12));
    QCOMPARE(f.logTexts().filter(QStringLiteral("niet bewaard, de 11 berichten blijven in de wachtrij")).size(), 1);
    QCOMPARE(f.logTexts().filter(QStringLiteral("Inkomende wachtrij")).size(), 1);

    QVERIFY(QFile::remove(f.vela()));
    QVERIFY(QDir().rename(aside, f.vela()));
    f.burstAndTick(12, 0);
    QCOMPARE(journaledEntries(f.vela()), f.expected(12));
    QVERIFY(f.core->inbound().isEmpty());
    QVERIFY(storedTexts(*f.core).isEmpty());
}

// A fleet that only reports: 1000 events in bursts of 50, no command to send.
// After every tick of the sending step the queue holds at most the limit, and
// every event is handled or in a journal, once.
void TestKeepEverything::limitHoldsWithoutCommands() {
    Keeping f;
    f.set(QStringLiteral("WachtrijGrens.Text"), QStringLiteral("100"));
    for (int burst = 0; burst < 20; ++burst) {
        f.burstAndTick(burst * 50, 50);
        QVERIFY(f.core->inbound().size() <= 100);
        f.core->RamQInTimerTimer();
    }
    QVERIFY(f.core->outbound().isEmpty());
    const qsizetype left = f.core->inbound().size();
    for (qsizetype i = 0; i < left; ++i) f.core->RamQInTimerTimer();
    QVERIFY(f.core->inbound().isEmpty());
    const QStringList journaled = journaledEntries(f.vela());
    QCOMPARE(QSet<QString>(journaled.cbegin(), journaled.cend()).size(), journaled.size());
    QCOMPARE(qsizetype(f.ctx().stats.messageTotals().handled) + journaled.size(), 1000);
}

// Messages in the queue store at the shut-down come back at the next start
// and are handled there once; no journal holds them to be replayed.
void TestKeepEverything::shutDownLeavesStoredMessagesToTheNextStart() {
    Keeping f;
    const QStringList events{cardEvent("012", "456"), cardEvent("013", "789")};
    for (const QString& e : events) f.core->inbound().append(e);
    f.core->shutDown();
    f.core->finish();
    QVERIFY(journalsOnly(f.vela()).filter(QStringLiteral("RAM")).isEmpty());
    QVERIFY(f.logTexts().contains(
        QStringLiteral("M-> 2 ontvangen en 0 te verzenden berichten blijven in het wachtrijbestand voor de volgende start")));
    f.core.reset();

    f.core = std::make_unique<Core>(Core::Options{f.dir.path(), 1, &f.clock, QStringLiteral("http://127.0.0.1:9")});
    f.core->FormCreate();
    QCOMPARE(f.core->inbound().toStringList(), events);
    for (int i = 0; i < 4; ++i) f.core->RamQInTimerTimer();
    QCOMPARE(f.count(QStringLiteral("ritstaten")), 2);
    QVERIFY(journalsOnly(f.vela()).filter(QStringLiteral("RAM")).isEmpty());
    QCOMPARE(storedTexts(*f.core), QStringList());
}

// Without a queue store the messages held in memory go to journals, each
// queue its own; an empty queue leaves no file.
void TestKeepEverything::shutDownWithoutStoreJournalsWhatWouldBeLost() {
    Fleet f;  // FormCreate not run: no store
    f.core->inbound().append(QStringLiteral("binnen\r\n13-12 00:00:00 M-> vals"));
    f.core->shutDown();
    const QString stamp = journalStamp(f.clock.now());
    QCOMPARE(journalsOnly(f.ctx().journals.path()),
             (QStringList{stamp + QStringLiteral(".TXT"), QStringLiteral("RAM-IN") + stamp + QStringLiteral(".TXT")}));
    QFile journal(f.ctx().journals.path() + QStringLiteral("/RAM-IN") + stamp + QStringLiteral(".TXT"));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QCOMPARE(journal.readAll(), QByteArray("binnen\\x0D\\x0A13-12 00:00:00 M-> vals\r\n"));
}

QTEST_GUILESS_MAIN(TestKeepEverything)
#include "test_keepeverything.moc"
