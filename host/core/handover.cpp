#include "host/core/handover.h"

#include "inbound/dispatcher.h"
#include "host/db/session.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/settings/settings.h"
#include "host/runtime/threadhop.h"
#include "host/runtime/tick.h"

HandOver::HandOver(DatabaseSession& session, const Settings& settings, Log& log, MessageQueue& inbound,
                   Dispatcher& dispatcher, QObject* parent)
    : QObject(parent),
      session_(session),
      settings_(settings),
      log_(log),
      inbound_(inbound),
      dispatcher_(dispatcher) {
    dispatcher_.setIntake(this);
}

HandOver::~HandOver() { dispatcher_.setIntake(nullptr); }

bool HandOver::startTick() {
    if (ticking_ || inbound_.isEmpty()) return false;
    const int count = tick::limit(settings_.integer(QStringLiteral("BerichtenPerTik.Text")));
    std::deque<Entry> batch;
    for (int i = 0; i < count && !inbound_.isEmpty(); ++i) batch.push_back(inbound_.takePending());
    ticking_ = true;
    session_.runOnDatabaseThread([this, batch = std::move(batch)]() mutable { tick(std::move(batch)); });
    return true;
}

void HandOver::reclaim() {
    takeSettled();
    inbound_.reclaimPending();
}

// The database work's tick; what it leaves goes back in one piece, after
// the messages it settled.
void HandOver::tick(std::deque<Entry> batch) {
    batch_ = std::move(batch);
    bool more = false;
    {
        const DatabaseSession::Call call(session_);
        guarded(log_, [&] { more = dispatcher_.RamQInTimerTimer(); });
    }
    const qint64 retry = dispatcher_.msUntilBusyRetry();
    session_.publishState();
    postTo(this, [this, rest = std::exchange(batch_, {}), more, retry]() mutable {
        returned(std::move(rest), more, retry);
    });
}

bool HandOver::isEmpty() const { return batch_.empty() || stop_; }

MessageQueue::Entry HandOver::take() {
    Entry entry = std::move(batch_.front());
    batch_.pop_front();
    return entry;
}

void HandOver::putBack(Entry entry) { batch_.push_front(std::move(entry)); }

// The store lets the settled messages go in groups: at the end of the tick,
// or sooner once a group is full; their marks in the dispatch database
// answer for them until then. Without marks each goes at once.
void HandOver::finish(const Entry& entry) {
    bool full = false;
    {
        const std::lock_guard lock(settledMutex_);
        settled_.push_back(entry);
        full = settled_.size() == kSettledGroup;
    }
    if (!session_.books.marksKept())
        runOnThreadOfAndWait(this, [this] { takeSettled(); });
    else if (full)
        postTo(this, [this] { takeSettled(); });
}

void HandOver::takeSettled() {
    std::vector<Entry> settled;
    {
        const std::lock_guard lock(settledMutex_);
        settled.swap(settled_);
    }
    if (settled.empty()) return;
    inbound_.finish(settled);
}

// The next tick follows at once when the tick said so and messages wait, in
// the batch's rest or in the queue; a tick of one message never does, as on
// one thread.
void HandOver::returned(std::deque<Entry> rest, bool more, qint64 msUntilBusyRetry) {
    takeSettled();
    more = more && (!rest.empty() || !inbound_.isEmpty());
    for (auto e = rest.rbegin(); e != rest.rend(); ++e) inbound_.putBack(std::move(*e));
    ticking_ = false;
    emit tickDone(more, msUntilBusyRetry);
}
