#pragma once
#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class Clock;
class Log;

// The queues kept on disk: an SQLite file in write-ahead mode, with its own
// connection, in which every queued message is written when it is queued and
// deleted when it has been dealt with. Each write is committed before the
// call returns, so a process that is killed loses nothing the operating
// system has received. A file that is damaged is set aside, with a log line,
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
    // Stores an entry; answers its id, 0 when the store is not in use.
    qint64 add(Queue queue, const QString& text, const QDateTime& queuedAt);
    // Stores entries in one transaction; answers their ids in their order,
    // all 0 when the store is not in use or the group could not be kept.
    std::vector<qint64> add(Queue queue, const QStringList& texts, const QDateTime& queuedAt);
    void remove(qint64 id);
    void remove(const std::vector<qint64>& ids);  // in one transaction
    // Empties the store and runs addAll, which adds the entries it is to
    // hold, in one transaction. Answers whether the store is still in use.
    bool rewrite(const std::function<void()>& addAll);
    // The note beside the store of entries dealt with whose removal may not
    // have happened yet (see HandledIds); set aside with the store.
    QString handledFile() const { return handledFileOf(file_); }
    static QString handledFileOf(const QString& storeFile) { return storeFile + QStringLiteral("-verwerkt"); }
    // Takes the entries an earlier run noted as dealt with out of the store,
    // then the note itself; answers how many were taken out.
    qsizetype forgetHandled();
    // Moves the write-ahead log into the file and flushes both to the disk;
    // run from a timer, so that no queued message waits for the disk.
    void checkpoint();

    // The write-ahead log is moved into the file once it has grown past this
    // size, checked every kWritesPerSizeCheck writes.
    static constexpr qint64 kWalLimitBytes = 4 * 1024 * 1024;
    static constexpr int kWritesPerSizeCheck = 200;

private:
    qint64 addOne(Queue queue, const QString& text, const QDateTime& queuedAt);
    void removeOne(qint64 id);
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
    qint64 nextId_ = 1;  // the id of the next row: above every id of this run
    bool rewriting_ = false;
};
