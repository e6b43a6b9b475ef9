#pragma once
#include "../../inbound/intake.h"
#include "../../link/messagequeue.h"
#include <QMutex>
#include <QObject>
#include <QWaitCondition>
#include <deque>

class Context;
class Dispatcher;

// The inbound messages' way from the main thread, which keeps the queue and
// its store, to the database work's thread and back.
//
// At a tick the main thread takes the first messages out of the queue (they
// stay in the store) and hands them over as one batch; the database work
// runs the dispatcher's tick on them. Each message dealt with goes back to
// the main thread at once, which takes it out of the store; the messages the
// tick left go back to the front of the queue when it ends, and tickDone()
// paces the next tick. One batch is out at a time.
//
// A message leaves the store only after its unit of work has committed, and
// the next unit commits only once the store has let the previous message go
// (the commit gate): a program killed at any moment repeats at most one
// message, as it did on one thread.
class HandOver : public QObject, private Intake {
    Q_OBJECT
public:
    HandOver(Context& ctx, MessageQueue& inbound, Dispatcher& dispatcher, QObject* databaseSide,
             QObject* parent = nullptr);
    ~HandOver() override;

    // Main thread: hands the first messages over for one tick of the
    // dispatcher; nothing while a batch is out or the queue is empty.
    // Answers whether a tick started.
    bool startTick();
    bool ticking() const { return ticking_; }
    // Main thread, at shut-down: messages still out go back to the front of
    // the queue, so that they are kept with it.
    void reclaim();
    // From now on the database work takes no further message, and a unit
    // waiting at the commit gate rolls back: its message stays in the store.
    void stop();

    // How long a unit waits at the commit gate before it looks again
    // whether the program stops.
    static constexpr int kGateSliceMs = 100;

signals:
    void tickDone(bool more, qint64 msUntilBusyRetry);  // on the main thread

private:
    using Entry = MessageQueue::Entry;

    // The database work's side.
    void tick(std::deque<Entry> batch);
    bool isEmpty() const override;
    Entry take() override;
    void putBack(Entry entry) override;
    void finish(const Entry& entry) override;
    void beforeCommit() override;
    bool stopping() const;

    // The main thread's side.
    void finished(const Entry& entry);
    void returned(std::deque<Entry> rest, bool more, qint64 msUntilBusyRetry);

    Context& ctx_;
    MessageQueue& inbound_;
    Dispatcher& dispatcher_;
    QObject* databaseSide_;
    // Main thread.
    std::deque<Entry> out_;  // handed over and not yet settled, in their order
    bool ticking_ = false;
    // Database work.
    std::deque<Entry> batch_;
    quint64 finishes_ = 0;  // messages sent back as dealt with
    // Both, under mutex_.
    mutable QMutex mutex_;
    QWaitCondition removed_;
    quint64 removals_ = 0;  // of those, taken out of the store
    bool stop_ = false;
};
