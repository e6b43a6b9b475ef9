/*
 * Keeps message entries in memory, in order, and mirrors them in an attached QueueStore, whose
 * ids, drawn before writing, label both the memory entry and its row. takePending moves the front
 * entry into pending_ under a serial; putBack and finish later settle it by that serial. They use
 * the pending copy's stored flag, since storeAll may have changed it while the entry was out.
 * finish and clear remove only rows whose entries are marked stored, and every single change emits
 * one signal.
 */
#include "link/messagequeue.h"

#include "host/runtime/clock.h"
#include "host/base/errors.h"

#include <atomic>
#include <chrono>

void MessageQueue::attach(QueueStore& store, QueueStore::Queue which, const Clock& clock) {
    store_ = &store;
    which_ = which;
    clock_ = &clock;
}

void MessageQueue::append(const QString& text) { append(QStringList{text}); }

namespace {
// The ids of a queue without a store: from the time in microseconds, an
// hour on, as a store made afresh.
qint64 idWithoutStore() {
    // Set once at the first call and shared by every queue without a store; atomic, so concurrent
    // calls never get the same id. Example: a time of 1,000,000 µs gives a first id of
    // 3,601,000,000.
    static std::atomic<qint64> next{
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() +
        3600LL * 1000 * 1000};
    return next++;
}
}  // namespace

qint64 MessageQueue::newId() { return store_ ? store_->newId() : idWithoutStore(); }

void MessageQueue::append(const QStringList& texts) {
    if (texts.isEmpty()) return;
    const QDateTime now = clock_ ? clock_->now() : QDateTime();
    std::vector<qint64> ids;
    // Ids are drawn before the write, so one failed add leaves every entry of the group marked as
    // kept in memory only.
    for (qsizetype i = 0; i < texts.size(); ++i) ids.push_back(newId());
    const bool stored = store_ && store_->add(which_, texts, ids, now);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        Entry entry{texts[i], ids[size_t(i)], 0, now};
        entry.stored = stored;
        entries_.push_back(std::move(entry));
        // One signal per entry, so views can follow the queue entry by entry.
        emit appended();
    }
}

void MessageQueue::appendStored(Entry entry) {
    entries_.push_back(std::move(entry));
    emit appended();
}

// Entries keep their ids, which are their marks in the dispatch database;
// one kept in memory only gets its first.
void MessageQueue::storeAll() {
    if (!store_) return;
    // Entries that are out are written too, since they still have to be dealt with.
    for (auto* list : {&pending_, &entries_})
        for (Entry& e : *list) e.stored = store_->add(which_, {e.text}, {e.id}, e.queuedAt);
}

void MessageQueue::restoreInFront(std::vector<Entry> entries) {
    // Walked backwards because each putBack goes to the front: [a, b] puts b first, then a,
    // leaving a, b.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) putBack(std::move(*e));
}

MessageQueue::Entry MessageQueue::takePending() {
    if (entries_.empty()) throw KorvelError(QStringLiteral("Wachtrij is leeg"));
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    // A serial is given only once, so an entry taken again after putBack keeps the same one.
    if (!entry.serial) entry.serial = nextSerial_++;
    pending_.push_back(entry);
    emit removedFirst();
    return entry;
}

// The entry as the queue knows it: its id may be new since it was taken.
std::optional<MessageQueue::Entry> MessageQueue::settle(qint64 serial) {
    if (!serial) return std::nullopt;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->serial != serial) continue;
        Entry known = std::move(*it);
        pending_.erase(it);
        return known;
    }
    return std::nullopt;
}

void MessageQueue::reclaimPending() {
    // pending_ is emptied first, so settle in putBack finds nothing and each entry keeps its own
    // stored flag.
    std::deque<Entry> out = std::exchange(pending_, {});
    for (auto e = out.rbegin(); e != out.rend(); ++e) putBack(std::move(*e));
}

QString MessageQueue::takeFirst() {
    Entry entry = takePending();
    finish(entry);
    return std::move(entry.text);
}

void MessageQueue::putBack(Entry entry) {
    if (const auto known = settle(entry.serial)) entry.stored = known->stored;
    entries_.push_front(std::move(entry));
    emit insertedFirst();
}

void MessageQueue::finish(const Entry& entry) {
    const auto known = settle(entry.serial);
    // Only a stored entry has a row to remove.
    if (known ? known->stored : entry.stored) forget(entry.id);
}

void MessageQueue::finish(const std::vector<Entry>& entries) {
    std::vector<qint64> ids;
    for (const Entry& entry : entries) {
        const auto known = settle(entry.serial);
        if (known ? known->stored : entry.stored) ids.push_back(entry.id);
    }
    if (store_ && !ids.empty()) store_->remove(ids);
}

void MessageQueue::forget(qint64 id) {
    if (store_) store_->remove(std::vector<qint64>{id});
}

QStringList MessageQueue::toStringList() const {
    QStringList list;
    list.reserve(size());
    for (const Entry& e : entries_) list << e.text;
    return list;
}

QStringList MessageQueue::unstored() const {
    QStringList list;
    for (const Entry& e : entries_)
        if (!e.stored) list << e.text;
    return list;
}

void MessageQueue::clear() {
    if (store_) {
        std::vector<qint64> ids;
        for (const Entry& e : entries_)
            if (e.stored) ids.push_back(e.id);
        // Only entries_ is cleared; entries that are out stay in pending_.
        store_->remove(ids);
    }
    entries_.clear();
    emit cleared();
}
