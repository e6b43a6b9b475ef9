// The replay folder: a file put there is moved aside at the next tick and
// its messages go to the end of the inbound queue, one per line, to be
// handled one by one.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "tests/inbound/fleet.h"
#include "host/log/journal.h"

using namespace events;

namespace {
QString cardEvent(const QString& vehicle, const QString& pass) {
    return mr(QStringLiteral("030"), cardData(card(pass)), vehicle);
}

struct Replay : Fleet {
    Replay() {
        attachProgramHandlers();
        QDir().mkpath(core->replayFolder().folder());
    }
    QString inFolder(const QString& name) const { return core->replayFolder().folder() + u'/' + name; }
    QString done(const QString& name) const { return core->replayFolder().doneFolder() + u'/' + name; }
    int shifts() { return count(QStringLiteral("ritstaten")); }
    // The folder seen once, then again after the files have stood still.
    void settle() {
        core->replayFolder().readAll();
        clock.advanceSeconds(ReplayFolder::kSettleSeconds);
    }
};
}  // namespace

class TestReplay : public QObject {
    Q_OBJECT
private slots:
    void ramInJournalIsHandledEntryByEntry();
    void failedMessagesGoThroughAgain();
    void sameNameTwiceAndEmptyLines();
    void fileStillBeingCopiedIsReadWhole();
    void entriesComeBackAsTheyWereQueued();
};

void TestReplay::ramInJournalIsHandledEntryByEntry() {
    Replay f;
    f.set(QStringLiteral("BerichtenPerTik.Text"), QStringLiteral("1"));  // entry by entry
    f.core->inbound().append(mr(QStringLiteral("004")));  // already waiting: stays first
    const QString name = QStringLiteral("RAM-IN") + journalStamp(f.clock.now()) + QStringLiteral(".TXT");
    writeJournal(f.inFolder(name), {cardEvent("012", "456"), cardEvent("013", "789")});

    f.settle();
    f.core->RamQInTimerTimer();  // reads the file, then handles the waiting message
    QVERIFY(!QFile::exists(f.inFolder(name)));
    QVERIFY(QFile::exists(f.done(name)));
    QCOMPARE(f.core->inbound().toStringList(), (QStringList{cardEvent("012", "456"), cardEvent("013", "789")}));
    QVERIFY(f.logTexts().contains(QStringLiteral("M-> Herhalen: 2 berichten uit %1 in de wachtrij gezet; bestand "
                                                 "verplaatst naar %2")
                                      .arg(name, QDir::toNativeSeparators(f.done(name)))));
    QCOMPARE(f.shifts(), 0);
    f.core->RamQInTimerTimer();
    QCOMPARE(f.shifts(), 1);
    f.core->RamQInTimerTimer();
    QCOMPARE(f.shifts(), 2);
    QVERIFY(f.core->inbound().isEmpty());
    f.core->RamQInTimerTimer();  // a moved file is not read again
    QCOMPARE(f.shifts(), 2);
}

// A message that failed because a vehicle was missing is journaled with its
// failure; once the vehicle is there the journal goes through as it is.
void TestReplay::failedMessagesGoThroughAgain() {
    Replay f;
    f.exec(QStringLiteral("drop table constanten"));
    const QString event = cardEvent("012", "456");
    f.core->inbound().append(event);
    f.core->RamQInTimerTimer();
    QCOMPARE(f.shifts(), 0);
    const QString journal = f.core->dispatcher().failedMessages().fileFor(f.clock.now().date());
    QCOMPARE(QFileInfo(journal).fileName(), QStringLiteral("MISLUKT20120105.TXT"));

    f.exec(
        QStringLiteral("create table constanten (con_id integer primary key, con_bdr_id integer, "
                       "con_standaard_uren integer)"));
    QVERIFY(QFile::rename(journal, f.inFolder(QStringLiteral("MISLUKT20120105.TXT"))));
    f.settle();
    f.core->RamQInTimerTimer();
    QCOMPARE(f.shifts(), 1);
    QVERIFY(f.core->inbound().isEmpty());
    QVERIFY(!QFile::exists(journal));  // this time nothing failed
}

void TestReplay::sameNameTwiceAndEmptyLines() {
    Replay f;
    for (int round = 0; round < 2; ++round) {
        QFile file(f.inFolder(QStringLiteral("opnieuw.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("eerste\n\r\ntweede \xe9\r\n\r\n");
        file.close();
        f.settle();
        f.core->replayFolder().readAll();
    }
    QVERIFY(QFile::exists(f.done(QStringLiteral("opnieuw.txt"))));
    QVERIFY(QFile::exists(f.done(QStringLiteral("opnieuw.txt.2"))));
    const QString second = QStringLiteral("tweede \u00e9");
    QCOMPARE(f.core->inbound().toStringList(), (QStringList{"eerste", second, "eerste", second}));
}

// A copy in two parts with a pause between them: the file is taken only once
// its size and time have stood still for the settling time, and then whole.
// The moved file counts as modified when it was replayed.
void TestReplay::fileStillBeingCopiedIsReadWhole() {
    Replay f;
    QFile file(f.inFolder(QStringLiteral("kopie.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("eerste\r\n");
    file.flush();
    f.core->replayFolder().readAll();  // first seen
    f.clock.advanceSeconds(3);
    f.core->replayFolder().readAll();
    file.write("tweede\r\n");  // the copier goes on
    file.flush();
    f.clock.advanceSeconds(3);
    f.core->replayFolder().readAll();  // changed: seen anew, not taken
    f.clock.advanceSeconds(ReplayFolder::kSettleSeconds - 1);
    f.core->replayFolder().readAll();
    QVERIFY(f.core->inbound().isEmpty());
    QVERIFY(file.exists());
    f.clock.advanceSeconds(1);
    f.core->replayFolder().readAll();
    QCOMPARE(f.core->inbound().toStringList(), (QStringList{"eerste", "tweede"}));
    QCOMPARE(QFileInfo(f.done(QStringLiteral("kopie.txt"))).lastModified().toSecsSinceEpoch(),
             f.clock.now().toSecsSinceEpoch());
}

// A journal holds every entry on one line, its control characters and
// backslashes written visible; replayed, each entry is what was queued.
void TestReplay::entriesComeBackAsTheyWereQueued() {
    Replay f;
    const QStringList entries{QStringLiteral("binnen\r\n13-12 00:00:00 M-> vals"), QStringLiteral("a\tb\\x41\\c"),
                              QString(QChar(2)) + QStringLiteral("ABC") + QChar(3)};
    writeJournal(f.inFolder(QStringLiteral("RAM-IN.TXT")), entries);
    f.settle();
    f.core->replayFolder().readAll();
    QCOMPARE(f.core->inbound().toStringList(), entries);
}

QTEST_GUILESS_MAIN(TestReplay)
#include "test_replay.moc"
