#include "link/queuestore.h"
#include "link/handledids.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "host/runtime/clock.h"
#include "host/log/journal.h"
#include "host/log/log.h"
#include "link/queuestoresql.h"
#include "link/walcheck.h"

namespace qs = queuestore::sql;

namespace {
QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// SQLite's result codes for a file that is no database or is corrupt.
bool damagedCode(const QSqlError& e) {
    const int code = e.nativeErrorCode().toInt() & 0xFF;
    return code == 11 || code == 26;
}

QString errorOf(const QSqlError& e) {
    const QString text = e.databaseText().isEmpty() ? e.driverText() : e.databaseText();
    return text.isEmpty() ? QStringLiteral("onbekende fout") : text;
}
}  // namespace

QueueStore::QueueStore(Log& log, const Clock& clock)
    : log_(log),
      clock_(clock),
      connection_(QStringLiteral("wachtrij-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

QueueStore::~QueueStore() {
    closeConnection();
    QSqlDatabase::removeDatabase(connection_);
}

void QueueStore::closeConnection() {
    add_.reset();
    remove_.reset();
    open_ = false;
    if (!QSqlDatabase::contains(connection_)) return;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (db.isOpen()) db.close();
}

namespace {
// Puts a fresh connection into write-ahead mode, checks the file and makes
// the table. Answers the failure, or an error of type NoError with the check's
// answer as its text when the check found damage, or nothing.
std::optional<QSqlError> readyForUse(const QSqlDatabase& db) {
    QSqlQuery q(db);
    // Write-ahead log: a commit is one append to the log file, handed to the
    // operating system at once; the file is flushed to the disk at the log's
    // checkpoints, which checkpoint() runs apart from the queueing. The lock
    // is held for the whole run: no other program shares the store.
    // Small pages: a commit appends one small frame.
    if (!q.exec(QStringLiteral("PRAGMA page_size=1024"))) return q.lastError();
    if (!q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")) || !q.next()) return q.lastError();
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) return q.lastError();
    if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return QSqlError(QStringLiteral("geen write-ahead log: ") + q.value(0).toString(), {});
    if (!q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) || !q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")))
        return q.lastError();
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()) return q.lastError();
    if (q.value(0).toString() != QLatin1String("ok")) return QSqlError(q.value(0).toString(), {});
    if (!q.exec(QString(qs::Maken))) return q.lastError();
    return std::nullopt;
}
}  // namespace

// A damaged file goes aside and a new one takes its place at once.
bool QueueStore::open(const QString& file) {
    file_ = file;
    failure_.clear();
    reportDamagedWriteAheadLog();
    return openFile();
}

bool QueueStore::openFile() {
    std::optional<QSqlError> error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(file_);
        // Another program on the same file waits a little, never long.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        error = db.open() ? readyForUse(db) : db.lastError();
    }
    if (!error) {
        open_ = true;
        prepare();
    } else if (error->type() == QSqlError::NoError || damagedCode(*error)) {
        if (setAside(QStringLiteral("beschadigd (") + errorOf(*error) + u')')) return openFile();
    } else {
        stop(QStringLiteral("niet te openen (") + errorOf(*error) + u')');
    }
    return open_;
}

void QueueStore::prepare() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    add_ = std::make_unique<QSqlQuery>(db);
    remove_ = std::make_unique<QSqlQuery>(db);
    if (!add_->prepare(QString(qs::Toevoegen))) return fail(QStringLiteral("voorbereiden"), add_->lastError());
    if (!remove_->prepare(QString(qs::Verwijderen))) return fail(QStringLiteral("voorbereiden"), remove_->lastError());
    QSqlQuery highest(db);
    if (!highest.exec(QString(qs::HoogsteId)) || !highest.next())
        return fail(QStringLiteral("voorbereiden"), highest.lastError());
    nextId_ = std::max(nextId_, highest.value(0).toLongLong() + 1);
}

void QueueStore::stop(const QString& reason) {
    closeConnection();
    failure_ = QStringLiteral("wachtrijbestand %1 %2").arg(native(file_), reason);
}

// The file and its write-ahead log go aside under a name of their own, so
// that the store begins afresh, restores nothing that may already have been
// dealt with, and the old one can still be looked into.
bool QueueStore::setAside(const QString& reason) {
    closeConnection();
    QSqlDatabase::removeDatabase(connection_);
    const QString aside = file_ + QStringLiteral(".opzij-") + journalStamp(clock_.now());
    bool moved = QFile::rename(file_, aside);
    for (const char* suffix : {"-wal", "-shm", "-verwerkt"})
        if (QFile::exists(file_ + QLatin1String(suffix)))
            moved = QFile::rename(file_ + QLatin1String(suffix), aside + QLatin1String(suffix)) && moved;
    log_.Logger(QStringLiteral("M-> Wachtrijbestand %1 %2; %3")
                    .arg(native(file_), reason,
                         moved ? QStringLiteral("opzij gezet als %1; een nieuw wachtrijbestand wordt gemaakt")
                                     .arg(native(aside))
                               : QStringLiteral("opzij zetten mislukt")));
    if (!moved) failure_ = QStringLiteral("wachtrijbestand %1 %2").arg(native(file_), reason);
    return moved;
}

// A damaged file is set aside; any other failure (a full disk, a folder
// that cannot be written) leaves the file as it is, to be opened again.
void QueueStore::fail(const QString& what, const QSqlError& error) {
    const QString reason = what + QStringLiteral(" mislukt (") + errorOf(error) + u')';
    if (damagedCode(error)) {
        setAside(reason);
        failure_ = QStringLiteral("wachtrijbestand %1 %2").arg(native(file_), reason);
    } else {
        stop(reason);
    }
}

// SQLite passes over the frames of its write-ahead log from the first that
// fails its check: what was written after it, removals of entries that
// have been dealt with among it, is gone without a word. A copy of the log
// is kept for looking into.
void QueueStore::reportDamagedWriteAheadLog() {
    const QString wal = file_ + QStringLiteral("-wal");
    const walcheck::Result check = walcheck::check(wal);
    if (!check.damaged) return;
    const QString copy = wal + QStringLiteral(".beschadigd-") + journalStamp(clock_.now());
    const bool copied = QFile::copy(wal, copy);
    log_.Logger(QStringLiteral("M-> Write-ahead log %1 van het wachtrijbestand beschadigd: %2 van %3 blokken "
                               "onleesbaar; wat daarin stond gaat verloren en berichten die al verwerkt waren "
                               "kunnen opnieuw verwerkt worden; %4")
                    .arg(native(wal))
                    .arg(check.frames - check.validFrames)
                    .arg(check.frames)
                    .arg(copied ? QStringLiteral("kopie bewaard als ") + native(copy)
                                : QStringLiteral("kopie maken mislukt")));
}

std::vector<QueueStore::Entry> QueueStore::entries() {
    std::vector<Entry> list;
    if (!open_) return list;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!q.exec(QString(qs::Lezen))) {
        fail(QStringLiteral("lezen"), q.lastError());
        return {};
    }
    while (q.next()) {
        Entry e;
        e.id = q.value(0).toLongLong();
        e.queue = q.value(1).toInt() == Outbound ? Outbound : Inbound;
        e.queuedAt = QDateTime::fromMSecsSinceEpoch(q.value(2).toLongLong());
        e.text = QString::fromUtf8(q.value(3).toByteArray());
        list.push_back(std::move(e));
    }
    return list;
}

qint64 QueueStore::add(Queue queue, const QString& text, const QDateTime& queuedAt) {
    const qint64 id = addOne(queue, text, queuedAt);
    afterWrites(1);
    return id;
}

std::vector<qint64> QueueStore::add(Queue queue, const QStringList& texts, const QDateTime& queuedAt) {
    std::vector<qint64> ids(size_t(texts.size()), 0);
    if (!open_ || texts.isEmpty()) return ids;
    if (texts.size() == 1) {
        ids[0] = add(queue, texts[0], queuedAt);
        return ids;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        fail(QStringLiteral("opslaan"), db.lastError());
        return ids;
    }
    for (qsizetype i = 0; i < texts.size() && open_; ++i) ids[size_t(i)] = addOne(queue, texts[i], queuedAt);
    // Nothing of the group is kept when its transaction did not commit.
    if (!open_ || !db.commit()) {
        if (open_) fail(QStringLiteral("opslaan"), db.lastError());
        std::fill(ids.begin(), ids.end(), 0);
        return ids;
    }
    afterWrites(int(texts.size()));
    return ids;
}

qint64 QueueStore::addOne(Queue queue, const QString& text, const QDateTime& queuedAt) {
    if (!open_) return 0;
    // By name: Qt makes a text of every position bound by position.
    static const QString key = QStringLiteral(":id"), row = QStringLiteral(":rij"), at = QStringLiteral(":tijd"),
                         body = QStringLiteral(":tekst");
    const qint64 id = nextId_++;
    add_->bindValue(key, id);
    add_->bindValue(row, int(queue));
    add_->bindValue(at, queuedAt.toMSecsSinceEpoch());
    add_->bindValue(body, text.toUtf8());
    if (!add_->exec()) {
        fail(QStringLiteral("opslaan"), add_->lastError());
        return 0;
    }
    add_->finish();
    return id;
}

void QueueStore::remove(qint64 id) {
    removeOne(id);
    afterWrites(1);
}

void QueueStore::removeOne(qint64 id) {
    if (!open_ || id <= 0) return;
    static const QString idMark = QStringLiteral(":id");
    remove_->bindValue(idMark, id);
    if (!remove_->exec()) return fail(QStringLiteral("verwijderen"), remove_->lastError());
    remove_->finish();
}

// The write-ahead log is moved into the file by size as well as by time:
// a burst writes it faster than the timer empties it. Asking the file's size
// costs a system call, so it is asked every so many writes.
void QueueStore::afterWrites(int count) {
    writesSinceSizeCheck_ += count;
    if (!open_ || rewriting_ || writesSinceSizeCheck_ < kWritesPerSizeCheck) return;
    writesSinceSizeCheck_ = 0;
    if (QFileInfo(file_ + QStringLiteral("-wal")).size() > kWalLimitBytes) checkpoint();
}

void QueueStore::checkpoint() {
    if (!open_) return;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))) fail(QStringLiteral("bijwerken"), q.lastError());
}

bool QueueStore::rewrite(const std::function<void()>& addAll) {
    if (!open_) return false;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        fail(QStringLiteral("bijwerken"), db.lastError());
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QString(qs::AllesVerwijderen))) {
        fail(QStringLiteral("bijwerken"), q.lastError());
        return false;
    }
    rewriting_ = true;  // no checkpoint inside the transaction
    addAll();
    rewriting_ = false;
    if (open_ && !db.commit()) fail(QStringLiteral("bijwerken"), db.lastError());
    return open_;
}

qsizetype QueueStore::forgetHandled() {
    const std::vector<qint64> ids = HandledIds::read(handledFile());
    const std::unordered_set<qint64> noted(ids.begin(), ids.end());
    std::vector<qint64> stored;
    if (!noted.empty())
        for (const Entry& e : entries())
            if (noted.contains(e.id)) stored.push_back(e.id);
    remove(stored);
    if (!open_) return 0;  // the note stays for the next try
    QFile::remove(handledFile());
    return qsizetype(stored.size());
}

void QueueStore::remove(const std::vector<qint64>& ids) {
    if (!open_ || ids.empty()) return;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) return fail(QStringLiteral("verwijderen"), db.lastError());
    for (qint64 id : ids) {
        removeOne(id);
        if (!open_) return;  // the store has been closed; the transaction with it
    }
    if (!db.commit()) return fail(QStringLiteral("verwijderen"), db.lastError());
    afterWrites(int(ids.size()));
}
