#include "handover.h"

#include "../../inbound/dispatcher.h"
#include "../context.h"
#include "../errors.h"
#include "../tick.h"
#include <QMetaObject>

HandOver::HandOver(Context& ctx, MessageQueue& inbound, Dispatcher& dispatcher, QObject* databaseSide, QObject* parent)
    : QObject(parent), ctx_(ctx), inbound_(inbound), dispatcher_(dispatcher), databaseSide_(databaseSide) {
    dispatcher_.setIntake(this);
}

HandOver::~HandOver() { dispatcher_.setIntake(nullptr); }

bool HandOver::startTick() {
    if (ticking_ || inbound_.isEmpty()) return false;
    const int count = tick::limit(ctx_.settings, "BerichtenPerTik.Text");
    std::deque<Entry> batch;
    for (int i = 0; i < count && !inbound_.isEmpty(); ++i) batch.push_back(inbound_.takePending());
    out_ = batch;
    ticking_ = true;
    QMetaObject::invokeMethod(
        databaseSide_, [this, batch = std::move(batch)]() mutable { tick(std::move(batch)); }, Qt::QueuedConnection);
    return true;
}

void HandOver::reclaim() {
    for (auto e = out_.rbegin(); e != out_.rend(); ++e) inbound_.putBack(std::move(*e));
    out_.clear();
}

void HandOver::stop() {
    const QMutexLocker lock(&mutex_);
    stop_ = true;
    removed_.wakeAll();
}

bool HandOver::stopping() const {
    const QMutexLocker lock(&mutex_);
    return stop_;
}

// The database work's tick; what it leaves goes back in one piece.
void HandOver::tick(std::deque<Entry> batch) {
    batch_ = std::move(batch);
    bool more = false;
    {
        const Context::DatabaseCall call(ctx_);
        ctx_.guarded([&] { more = dispatcher_.RamQInTimerTimer(); });
    }
    const qint64 retry = dispatcher_.msUntilBusyRetry();
    ctx_.publishDatabaseState();
    QMetaObject::invokeMethod(
        this, [this, rest = std::exchange(batch_, {}), more, retry]() mutable { returned(std::move(rest), more, retry); },
        Qt::QueuedConnection);
}

bool HandOver::isEmpty() const { return batch_.empty() || stopping(); }

MessageQueue::Entry HandOver::take() {
    Entry entry = std::move(batch_.front());
    batch_.pop_front();
    return entry;
}

void HandOver::putBack(Entry entry) { batch_.push_front(std::move(entry)); }

void HandOver::finish(const Entry& entry) {
    ++finishes_;
    QMetaObject::invokeMethod(this, [this, entry] { finished(entry); }, Qt::QueuedConnection);
}

// Waits until the store has let go of every message dealt with before; a
// stop ends the wait and rolls the unit back.
void HandOver::beforeCommit() {
    QMutexLocker lock(&mutex_);
    for (;;) {
        if (stop_) throw KorvelError(QStringLiteral("Verwerking afgebroken: de koppeling wordt afgesloten"));
        if (removals_ >= finishes_) return;
        removed_.wait(&mutex_, kGateSliceMs);
    }
}

void HandOver::finished(const Entry& entry) {
    inbound_.finish(entry);
    if (!out_.empty()) out_.pop_front();  // messages are settled in their order
    const QMutexLocker lock(&mutex_);
    ++removals_;
    removed_.wakeAll();
}

void HandOver::returned(std::deque<Entry> rest, bool more, qint64 msUntilBusyRetry) {
    out_.clear();
    for (auto e = rest.rbegin(); e != rest.rend(); ++e) inbound_.putBack(std::move(*e));
    ticking_ = false;
    emit tickDone(more, msUntilBusyRetry);
}
