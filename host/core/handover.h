#pragma once
#include "inbound/intake.h"
#include "link/messagequeue.h"
#include <QObject>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

class DatabaseSession;
class Settings;
class Log;
class Dispatcher;

// The inbound messages' way from the main thread, which keeps the queue and
// its store, to the database work's thread and back.
//
// At a tick the main thread takes the first messages out of the queue (they
// stay in the store) and hands them over as one batch; the database work
// runs the dispatcher's tick on them. The messages dealt with go back to the
// main thread in groups, which the store lets go in one transaction each;
// the messages the tick left go back to the front of the queue when it ends,
// and tickDone() paces the next tick. One batch is out at a time.
//
// A message's unit of work marks it in the dispatch database (Books), so a
// program killed before the store has let it go asks the database at the
// next start and does not handle it again. Where the marks are not kept,
// the store lets each message go before the next is handled: a kill then
// repeats at most the one message whose commit it came after.
class HandOver : public QObject, private Intake {
    Q_OBJECT
public:
    HandOver(DatabaseSession& session, const Settings& settings, Log& log, MessageQueue& inbound,
             Dispatcher& dispatcher, QObject* parent = nullptr);
    ~HandOver() override;

    // Main thread: hands the first messages over for one tick of the
    // dispatcher; nothing while a batch is out or the queue is empty.
    // Answers whether a tick started.
    bool startTick();
    bool ticking() const { return ticking_; }
    // Main thread, at shut-down: messages still out go back to the front of
    // the queue, so that they are kept with it.
    void reclaim();
    // From now on the database work takes no further message.
    void stop() { stop_ = true; }

    // The settled messages the store lets go in one transaction, at most.
    static constexpr size_t kSettledGroup = 256;

signals:
    void tickDone(bool more, qint64 msUntilBusyRetry);  // on the main thread

private:
    using Entry = MessageQueue::Entry;

    // The database work's side.
    void tick(std::deque<Entry> batch);
    bool isEmpty() const override;
    bool mayHaveMore() const override { return true; }  // the main thread looks at the queue
    Entry take() override;
    void putBack(Entry entry) override;
    void finish(const Entry& entry) override;

    // The main thread's side.
    void takeSettled();
    void returned(std::deque<Entry> rest, bool more, qint64 msUntilBusyRetry);

    DatabaseSession& session_;
    const Settings& settings_;
    Log& log_;
    MessageQueue& inbound_;
    Dispatcher& dispatcher_;
    bool ticking_ = false;  // main thread
    // Database work.
    std::deque<Entry> batch_;
    // Both.
    std::atomic<bool> stop_ = false;
    std::mutex settledMutex_;
    std::vector<Entry> settled_;  // dealt with, not yet taken by the main thread
};
