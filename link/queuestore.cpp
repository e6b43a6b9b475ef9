#include "link/queuestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QScopedValueRollback>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <optional>

#include "host/runtime/clock.h"
#include "host/runtime/crashpoint.h"
#include "host/log/journal.h"
#include "host/log/log.h"
#include "link/queuestoresql.h"
#include "link/walcheck.h"

namespace qs = queuestore::sql;

namespace {
// By name: Qt makes a text of every position bound by position.
const QString key = QStringLiteral(":id"), row = QStringLiteral(":rij"), at = QStringLiteral(":tijd"),
              body = QStringLiteral(":tekst");
}  // namespace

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
    // A commit that takes what no one else keeps (an event taken from the
    // socket, an effect kept for the dispatch database's commit) reaches the
    // disk before it counts (see durably), so that it survives a power cut;
    // a removal need not: one that a power cut undoes only brings back what
    // the dispatch database answers for.
    if (!q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) || !q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")))
        return q.lastError();
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()) return q.lastError();
    if (q.value(0).toString() != QLatin1String("ok")) return QSqlError(q.value(0).toString(), {});
    for (const QLatin1StringView make : {qs::Maken, qs::UitstelMaken, qs::TellerMaken})
        if (!q.exec(QString(make))) return q.lastError();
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
    QSqlQuery highest(db), ceiling(db);
    if (!highest.exec(QString(qs::HoogsteId)) || !highest.next())
        return fail(QStringLiteral("voorbereiden"), highest.lastError());
    if (!ceiling.exec(QString(qs::TellerLezen)) || !ceiling.next())
        return fail(QStringLiteral("voorbereiden"), ceiling.lastError());
    // Every id below the stored ceiling may have been handed out. A file made
    // afresh knows none: it starts from the time in microseconds, an hour on,
    // above the ids of any file before it (which run ahead of the time only
    // by a block at each start).
    const qint64 stored = highest.value(0).toLongLong(), reserved = ceiling.value(0).toLongLong();
    const qint64 microseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const qint64 fresh = stored == 0 && reserved == 0 ? kFreshMarginUs : 0;
    nextId_ = std::max({nextId_, stored + 1, reserved + 1, microseconds + fresh});
    ceiling_ = 0;
    raiseCeiling();
}

// The next block of ids, in the transaction in progress, if any.
bool QueueStore::raiseCeiling() {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    const qint64 ceiling = nextId_ + kIdBlock;
    if (!q.prepare(QString(qs::TellerZetten))) return fail(QStringLiteral("opslaan"), q.lastError()), false;
    q.bindValue(QStringLiteral(":hoogste"), ceiling);
    if (!q.exec()) return fail(QStringLiteral("opslaan"), q.lastError()), false;
    ceiling_ = ceiling;
    return true;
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
    for (const char* suffix : {"-wal", "-shm"})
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

// SQLite syncs the write-ahead log at a commit made under synchronous=FULL,
// with every commit before it.
bool QueueStore::durably(const std::function<bool()>& write) {
    if (durable_) return write();
    const QScopedValueRollback<bool> inside(durable_, true);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) return fail(QStringLiteral("opslaan"), q.lastError()), false;
    const bool written = write();
    if (open_ && !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return fail(QStringLiteral("opslaan"), q.lastError()), false;
    return written;
}

bool QueueStore::inTransaction(const QString& what, const std::function<bool()>& body) {
    if (!open_) return false;
    crashpoint::step("wachtrijbestand: transactie");
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        fail(what, db.lastError());
        return false;
    }
    // A failed statement has closed the store, and the transaction with it.
    if (!body() || !open_) return false;
    if (!db.commit()) {
        fail(what, db.lastError());
        return false;
    }
    return true;
}

bool QueueStore::add(Queue queue, const QStringList& texts, const std::vector<qint64>& ids,
                     const QDateTime& queuedAt) {
    if (!open_ || texts.isEmpty()) return false;
    const auto addAll = [&] {
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (!insert(ids[size_t(i)], queue, texts[i], queuedAt)) return false;
        return true;
    };
    const bool kept = durably([&] {
        if (texts.size() > 1 && !rewriting_)  // nothing of the group is kept when it did not commit
            return inTransaction(QStringLiteral("opslaan"), addAll);
        crashpoint::step("wachtrijbestand: opslaan");
        return addAll();
    });
    if (kept) afterWrites(int(texts.size()));
    return kept;
}

qint64 QueueStore::newId() {
    if (open_ && nextId_ >= ceiling_) raiseCeiling();
    return nextId_++;
}

qint64 QueueStore::addOne(Queue queue, const QString& text, const QDateTime& queuedAt) {
    if (!open_) return 0;
    const qint64 id = newId();
    return insert(id, queue, text, queuedAt) ? id : 0;
}

bool QueueStore::insert(qint64 id, Queue queue, const QString& text, const QDateTime& queuedAt) {
    add_->bindValue(key, id);
    add_->bindValue(row, int(queue));
    add_->bindValue(at, queuedAt.toMSecsSinceEpoch());
    add_->bindValue(body, text.toUtf8());
    if (!add_->exec()) {
        fail(QStringLiteral("opslaan"), add_->lastError());
        return false;
    }
    add_->finish();
    return true;
}

bool QueueStore::remove(qint64 id) {
    if (!open_) return false;
    crashpoint::step("wachtrijbestand: verwijderen");
    const bool removed = removeOne(id);
    afterWrites(1);
    return removed;
}

bool QueueStore::removeOne(qint64 id) {
    if (!open_) return false;
    if (id <= 0) return true;
    remove_->bindValue(key, id);
    if (!remove_->exec()) return fail(QStringLiteral("verwijderen"), remove_->lastError()), false;
    remove_->finish();
    return true;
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
    return durably([&] { return inTransaction(QStringLiteral("bijwerken"), [&] {
        QSqlQuery q(QSqlDatabase::database(connection_, false));
        for (const QLatin1StringView clear : {qs::AllesVerwijderen, qs::UitstelAllesVerwijderen})
            if (!q.exec(QString(clear))) return fail(QStringLiteral("bijwerken"), q.lastError()), false;
        rewriting_ = true;  // no checkpoint inside the transaction
        addAll();
        rewriting_ = false;
        return open_;
    }); });
}

bool QueueStore::remove(const std::vector<qint64>& ids) {
    if (ids.empty()) return open_;
    const bool removed = inTransaction(QStringLiteral("verwijderen"), [&] {
        for (qint64 id : ids)
            if (!removeOne(id)) return false;
        return true;
    });
    if (removed) afterWrites(int(ids.size()));
    return removed;
}

bool QueueStore::hold(const HeldGroup& group) {
    if (rewriting_) return holdRows(group);
    return durably([&] { return inTransaction(QStringLiteral("opslaan"), [&] { return holdRows(group); }); });
}

bool QueueStore::holdRows(const HeldGroup& group) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.prepare(QString(qs::UitstelToevoegen))) return fail(QStringLiteral("opslaan"), q.lastError()), false;
    for (const Effect& e : group.effects) {
        q.bindValue(QStringLiteral(":bron"), int(group.key.source));
        q.bindValue(QStringLiteral(":sleutel"), group.key.id);
        q.bindValue(QStringLiteral(":soort"), int(e.kind));
        q.bindValue(QStringLiteral(":inhoud"), e.data);
        if (!q.exec()) return fail(QStringLiteral("opslaan"), q.lastError()), false;
    }
    return true;
}

bool QueueStore::forget(const WorkKey& key) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.prepare(QString(qs::UitstelVerwijderen))) return fail(QStringLiteral("verwijderen"), q.lastError()), false;
    q.bindValue(QStringLiteral(":bron"), int(key.source));
    q.bindValue(QStringLiteral(":sleutel"), key.id);
    if (!q.exec()) return fail(QStringLiteral("verwijderen"), q.lastError()), false;
    return true;
}

std::optional<std::vector<qint64>> QueueStore::release(const WorkKey& key, const QStringList& commands,
                                                       const QDateTime& queuedAt) {
    std::vector<qint64> ids;
    const bool released = inTransaction(QStringLiteral("opslaan"), [&] {
        for (const QString& command : commands) {
            ids.push_back(addOne(Outbound, command, queuedAt));
            if (!ids.back()) return false;
        }
        return forget(key);
    });
    if (!released) return std::nullopt;
    afterWrites(int(commands.size()) + 1);
    return ids;
}

bool QueueStore::drop(const WorkKey& key) {
    return inTransaction(QStringLiteral("verwijderen"), [&] { return forget(key); });
}

std::vector<HeldGroup> QueueStore::held() {
    std::vector<HeldGroup> groups;
    if (!open_) return groups;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!q.exec(QString(qs::UitstelLezen))) {
        fail(QStringLiteral("lezen"), q.lastError());
        return {};
    }
    while (q.next()) {
        const WorkKey key{WorkKey::Source(q.value(0).toInt()), q.value(1).toLongLong()};
        auto group = std::find_if(groups.begin(), groups.end(), [&](const HeldGroup& g) { return g.key == key; });
        if (group == groups.end()) group = groups.insert(groups.end(), HeldGroup{key, {}});
        group->effects.push_back({Effect::Kind(q.value(2).toInt()), q.value(3).toByteArray()});
    }
    return groups;
}
