#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "link/queuestore.h"

class Clock;

// An ordered list of message texts: appended at the end, taken from the
// front. The inbound queue VelaQIn and the outbound queue VelaQOut. Views
// follow it through the signals, entry by entry, so a long queue stays cheap.
//
// With a store attached, every entry is also kept on disk from the moment it
// is appended until it has been dealt with, so that it outlives the process.
class MessageQueue : public QObject {
    Q_OBJECT
public:
    // One queued message; id names it, never used twice: its row in the
    // store and its mark in the dispatch database.
    struct Entry {
        QString text;
        qint64 id = 0;
        int tries = 0;  // handlings that ended because the database was unavailable
        QDateTime queuedAt = {};  // invalid when the queue has no clock
        QDateTime busySince = {};  // the first handling that found the database busy; invalid: none
        qint64 serial = 0;  // names the entry while it is out of the queue (see takePending)
        // The dispatch database may hold its handling already (restored after
        // a kill, or its commit unconfirmed): asked before it is handled.
        bool checkBooks = false;
        bool stored = false;  // in the store; false: kept in memory only
    };

    using QObject::QObject;

    // The clock that stamps each entry as it is appended.
    void setClock(const Clock& clock) { clock_ = &clock; }
    // From now on entries are kept in the store as well; entries already
    // queued stay in memory only.
    void attach(QueueStore& store, QueueStore::Queue which, const Clock& clock);

    // Attached to a store that cannot be written now: what is appended is
    // kept in memory only until the store is back.
    bool storeAway() const { return store_ && !store_->isOpen(); }
    // Writes every entry into the store afresh, each under the id it had:
    // the store has been emptied to be brought in line with the queue.
    void storeAll();
    // Puts entries that are in the store already (restored once the store
    // came back) in front of the entries queued since, in their order.
    void restoreInFront(std::vector<Entry> entries);

    void append(const QString& text);
    // Appends texts in their order, stored together in one transaction.
    void append(const QStringList& texts);
    // Appends an entry that is in the store already (restored at start).
    void appendStored(Entry entry);
    QString takeFirst();  // the queue must not be empty; the stored copy goes too
    // The first entry, out of the queue but still stored, for a handling that
    // may end with putBack(); finish() when it has been dealt with. The queue
    // keeps track of what is out: a store written afresh keeps it too.
    Entry takePending();  // the queue must not be empty
    void putBack(Entry entry);
    void finish(const Entry& entry);
    // Entries dealt with, out of the store in one transaction.
    void finish(const std::vector<Entry>& entries);
    // Every entry still out goes back to the front, in its order.
    void reclaimPending();
    qsizetype pendingCount() const { return qsizetype(pending_.size()); }

    const QString& first() const { return entries_.front().text; }
    const QString& at(qsizetype i) const { return entries_[size_t(i)].text; }
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    QStringList toStringList() const;
    // The entries held in memory only, not in the store.
    QStringList unstored() const;
    void clear();

signals:
    void appended();       // one entry at the end
    void removedFirst();   // one entry from the front
    void insertedFirst();  // one entry back at the front
    void cleared();

private:
    void forget(qint64 id);
    qint64 newId();
    // The entry out of the queue by this serial, taken from the ones out; none when unknown.
    std::optional<Entry> settle(qint64 serial);

    std::deque<Entry> entries_;
    std::deque<Entry> pending_;  // out of the queue, not yet dealt with, in the order taken
    qint64 nextSerial_ = 1;
    QueueStore* store_ = nullptr;
    QueueStore::Queue which_ = QueueStore::Inbound;
    const Clock* clock_ = nullptr;
};
