#include "link/messagequeue.h"

#include "host/runtime/clock.h"
#include "host/base/errors.h"

void MessageQueue::attach(QueueStore& store, QueueStore::Queue which, const Clock& clock) {
    store_ = &store;
    which_ = which;
    clock_ = &clock;
}

void MessageQueue::append(const QString& text) { append(QStringList{text}); }

void MessageQueue::append(const QStringList& texts) {
    if (texts.isEmpty()) return;
    const QDateTime now = clock_ ? clock_->now() : QDateTime();
    const std::vector<qint64> ids = store_ ? store_->add(which_, texts, now) : std::vector<qint64>(size_t(texts.size()), 0);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        entries_.push_back({texts[i], ids[size_t(i)], 0, now});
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
    for (auto* list : {&pending_, &entries_})
        for (Entry& e : *list) e.id = store_->addWithId(which_, e.id, e.text, e.queuedAt);
}

void MessageQueue::restoreInFront(std::vector<Entry> entries) {
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) putBack(std::move(*e));
}

MessageQueue::Entry MessageQueue::takePending() {
    if (entries_.empty()) throw KorvelError(QStringLiteral("Wachtrij is leeg"));
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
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
    std::deque<Entry> out = std::exchange(pending_, {});
    for (auto e = out.rbegin(); e != out.rend(); ++e) putBack(std::move(*e));
}

QString MessageQueue::takeFirst() {
    Entry entry = takePending();
    finish(entry);
    return std::move(entry.text);
}

void MessageQueue::putBack(Entry entry) {
    if (const auto known = settle(entry.serial)) entry.id = known->id;
    entries_.push_front(std::move(entry));
    emit insertedFirst();
}

void MessageQueue::finish(const Entry& entry) {
    const auto known = settle(entry.serial);
    forget(known ? known->id : entry.id);
}

void MessageQueue::finish(const std::vector<Entry>& entries) {
    std::vector<qint64> ids;
    for (const Entry& entry : entries) {
        const auto known = settle(entry.serial);
        if (const qint64 id = known ? known->id : entry.id; id > 0) ids.push_back(id);
    }
    if (store_ && !ids.empty()) store_->remove(ids);
}

bool MessageQueue::dropLast(const QString& text) {
    if (entries_.empty() || entries_.back().text != text) return false;
    const qint64 id = entries_.back().id;
    entries_.pop_back();
    emit removedLast();
    forget(id);
    return true;
}

void MessageQueue::forget(qint64 id) {
    if (store_ && id > 0) store_->remove(id);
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
        if (e.id <= 0) list << e.text;
    return list;
}

void MessageQueue::clear() {
    if (store_) {
        std::vector<qint64> ids;
        for (const Entry& e : entries_)
            if (e.id > 0) ids.push_back(e.id);
        store_->remove(ids);
    }
    entries_.clear();
    emit cleared();
}
