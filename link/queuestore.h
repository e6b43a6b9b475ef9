#pragma once
#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/db/effects.h"

class Clock;
class Log;

// The queues kept on disk: an SQLite file in write-ahead mode, with its own
// connection, in which every queued message is written when it is queued and
// deleted when it has been dealt with, and the effects of units of work are
// kept from before the dispatch database's commit until their release. Each
// write is committed, and on the disk, before the call returns, so that
// neither a kill nor a power cut loses what the program took. A file that is damaged is set aside, with a log line,
// and a new one is made at once; a damaged write-ahead log is reported. A
// store that cannot be opened or written (a full disk, a folder that cannot
// be written) is closed and tells why; its owner opens it again later.
class QueueStore {
public:
    enum Queue { Inbound = 0, Outbound = 1 };
    struct Entry {
        qint64 id = 0;
        Queue queue = Inbound;
        QDateTime queuedAt;
        QString text;
    };

    QueueStore(Log& log, const Clock& clock);
    ~QueueStore();
    QueueStore(const QueueStore&) = delete;
    QueueStore& operator=(const QueueStore&) = delete;

    // Opens the file, creating it when missing. Answers whether the store is
    // in use; when not, failure() says why.
    bool open(const QString& file);
    bool isOpen() const { return open_; }
    const QString& file() const { return file_; }
    // Why the store was last found unusable.
    const QString& failure() const { return failure_; }

    // Every stored entry, oldest first.
    std::vector<Entry> entries();
    // A new id for an entry: never used twice, also across runs. Handed out
    // also while the store is not in use, so that an entry kept in memory
    // meanwhile has its id when the store takes it.
    qint64 newId();
    // Stores entries under their ids (from newId), in one transaction;
    // answers whether they were committed.
    bool add(Queue queue, const QStringList& texts, const std::vector<qint64>& ids, const QDateTime& queuedAt);
    // Each answers whether the removal was committed; a store that failed
    // is closed and tells why.
    bool remove(qint64 id);
    bool remove(const std::vector<qint64>& ids);  // in one transaction
    // Empties the store and runs addAll, which adds the entries and the
    // effects it is to hold, in one transaction. Answers whether the store
    // is still in use.
    bool rewrite(const std::function<void()>& addAll);

    // The effects of a unit of work, kept until their release; answers
    // whether they were committed.
    bool hold(const HeldGroup& group);
    // The effects of key go, its commands into the outbound queue, in one
    // transaction: answers the commands' ids, none when it failed.
    std::optional<std::vector<qint64>> release(const WorkKey& key, const QStringList& commands,
                                               const QDateTime& queuedAt);
    // The effects of key go unused.
    bool drop(const WorkKey& key);
    // Every kept group, in the order kept.
    std::vector<HeldGroup> held();
    // Moves the write-ahead log into the file and flushes both to the disk;
    // run from a timer, so that no queued message waits for the disk.
    void checkpoint();

    // The write-ahead log is moved into the file once it has grown past this
    // size, checked every kWritesPerSizeCheck writes.
    static constexpr qint64 kWalLimitBytes = 4 * 1024 * 1024;
    static constexpr int kWritesPerSizeCheck = 200;

private:
    qint64 addOne(Queue queue, const QString& text, const QDateTime& queuedAt);  // under a new id; 0: failed
    bool insert(qint64 id, Queue queue, const QString& text, const QDateTime& queuedAt);
    bool removeOne(qint64 id);
    bool raiseCeiling();
    bool holdRows(const HeldGroup& group);
    bool forget(const WorkKey& key);
    // Runs write with its commits synced to the disk.
    bool durably(const std::function<bool()>& write);
    // Runs body in one transaction, which commits when body answers true;
    // answers whether it committed. A failure closes the store.
    bool inTransaction(const QString& what, const std::function<bool()>& body);
    void afterWrites(int count);
    bool openFile();
    void prepare();
    bool setAside(const QString& reason);  // answers whether the file went aside
    void stop(const QString& reason);  // closes the store, keeps why
    void closeConnection();
    void reportDamagedWriteAheadLog();
    void fail(const QString& what, const QSqlError& error);

    Log& log_;
    const Clock& clock_;
    QString connection_;
    QString file_;
    bool open_ = false;
    QString failure_;
    std::unique_ptr<QSqlQuery> add_, remove_;
    int writesSinceSizeCheck_ = 0;
    qint64 nextId_ = 1;  // the id of the next row: above every id handed out
    qint64 ceiling_ = 0;  // the stored ceiling of the ids handed out
    static constexpr qint64 kIdBlock = 1000;
    static constexpr qint64 kFreshMarginUs = 3600LL * 1000 * 1000;
    bool rewriting_ = false;
    bool durable_ = false;  // inside durably()
};
