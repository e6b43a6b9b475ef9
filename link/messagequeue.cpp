#include "messagequeue.h"

#include "../host/clock.h"
#include "../host/errors.h"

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

void MessageQueue::storeAll() {
    if (!store_) return;
    for (Entry& e : entries_) e.id = store_->add(which_, e.text, e.queuedAt);
}

void MessageQueue::restoreInFront(std::vector<Entry> entries) {
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) putBack(std::move(*e));
}

MessageQueue::Entry MessageQueue::takePending() {
    if (entries_.empty()) throw KorvelError(QStringLiteral("Wachtrij is leeg"));
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    emit removedFirst();
    return entry;
}

QString MessageQueue::takeFirst() {
    Entry entry = takePending();
    finish(entry);
    return std::move(entry.text);
}

void MessageQueue::putBack(Entry entry) {
    entries_.push_front(std::move(entry));
    emit insertedFirst();
}

void MessageQueue::finish(const Entry& entry) { forget(entry.id); }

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
