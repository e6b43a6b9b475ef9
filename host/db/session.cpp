/*
 * Keeps one connection to the dispatch database and runs every piece of work on it from the
 * database thread, posting calls from other threads there. test() and open() open the connection
 * inside a Call that marks the wait, and report what they found to State through found() and
 * publishState(). inUnit() runs work in a transaction, or behind a savepoint in an open group,
 * holding its effects until closeGroup() commits and performs them. Effects of a commit whose
 * outcome is unknown wait in uncertain_ until settleUncertain() asks the books.
 */
#include "host/db/session.h"

#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "host/runtime/state.h"
#include "host/runtime/threadhop.h"
#include "host/counters/statistics.h"

DatabaseSession::DatabaseSession(Settings& settings, Log& log, const Clock& clock, State& state, Statistics& stats,
                                 const QString& programFolder)
    : db(settings, programFolder),
      busy(log, clock, state, stats),
      away(log, clock, Backoff(FirstPauseMs, LongestPauseMs),
           {QStringLiteral("M-> De koppeling wacht op de database: %1"),
            QStringLiteral("M-> De koppeling wacht nog steeds op de database (%1 pogingen): %2"),
            QStringLiteral("M-> Database weer bereikbaar%1"), dbspell::Away}),
      books(db, log, clock),
      log_(log),
      clock_(clock),
      state_(state) {
    // The observer keeps a reference to stats, so stats must outlive db.
    db.setStatementObserver([&stats](qint64 us) { stats.statement(us); });
}

// What the last opening or test found, for every view; the lamp follows it,
// also while the link is off. A failure of an opening keeps the link closed
// until an opening succeeds.
void DatabaseSession::found(DatabaseCondition condition, const QString& reason) {
    // Only a Failed finding sets the flag; Open and Busy clear it. publishState() runs first, so
    // this finding overwrites any Failed finding it wrote for a lost connection.
    openingFailed_ = condition == DatabaseCondition::Failed;
    publishState();
    state_.setDatabaseFinding({condition, clock_.now(), reason});
}

namespace {
// Only a DatabaseError that reports busy counts as Busy; every other exception, including other
// DatabaseErrors, counts as Failed.
DatabaseCondition conditionOf(const std::exception& e) {
    const auto* failure = dynamic_cast<const DatabaseError*>(&e);
    return failure && failure->busy() ? DatabaseCondition::Busy : DatabaseCondition::Failed;
}
}  // namespace

void DatabaseSession::setDatabaseThread(QObject* side) { side_ = side; }

// With no side set, every thread counts as the database thread, so all work runs inline.
bool DatabaseSession::onDatabaseThread() const { return !side_ || onItsThread(side_); }

void DatabaseSession::runOnDatabaseThread(std::function<void()> work) {
    // Off the database thread the work only runs later, so the caller cannot rely on its result on
    // return.
    if (onDatabaseThread())
        work();
    else
        postTo(side_, std::move(work));
}

// Off the database thread only the published atomic is read, never db.
bool DatabaseSession::isOpen() const { return onDatabaseThread() ? db.isOpen() : state_.DatabaseOpen.load(); }

// Example: a call has run since 1234 ms and no opening has failed, so the session is usable while
// still closed; after a Failed finding it is not, until an opening succeeds.
bool DatabaseSession::usable() const { return isOpen() || (callSince_.load() != 0 && !openingFailed_.load()); }

// A connection lost by a statement counts as a failed opening until the
// next opening succeeds.
void DatabaseSession::publishState() {
    state_.setDatabaseOpen(db.isOpen());
    // The exchange reports a lost connection once: while it stays lost the flag is already true
    // and no new finding is written.
    if (db.isLost() && !openingFailed_.exchange(true))
        state_.setDatabaseFinding({DatabaseCondition::Failed, clock_.now(), db.lastFailure()});
}

qint64 DatabaseSession::waitMs() const {
    const qint64 since = callSince_.load();
    // Example: a call began at 5000 ms and steadyMs() answers 5300, giving 300; the max keeps the
    // answer at 0 or above.
    return since ? std::max<qint64>(0, steadyMs() - since) : 0;
}

// The test also takes the write lock for a moment and lets it go: a
// database that another program holds locked is found busy, not open.
void DatabaseSession::test() {
    if (!onDatabaseThread()) {
        // Re-enters test() on the database thread, wrapped in guarded with the log.
        runOnDatabaseThread([this] { guarded(log_, [this] { test(); }); });
        return;
    }
    // The Opening call shows the opening in State until the call ends, on every return path, the
    // catch included.
    const Call call(*this, Call::Opening);
    try {
        db.open();
        db.begin();
        db.rollback();
    } catch (const std::exception& e) {
        // The connection is closed on failure, so the test never leaves it open.
        db.close();
        log_.Logger(QStringLiteral("M-> ") + messageOf(e));
        found(conditionOf(e), messageOf(e));
        return;
    }
    // opened() publishes the open connection; after the close, publishState() publishes it closed
    // again, so a test always ends with the connection closed.
    opened();
    db.close();
    publishState();
    away.tryNow();
}

void DatabaseSession::opened() {
    log_.Logger(QStringLiteral("Vuruv Korvel SQL werd database met succes geopend"));
    found(DatabaseCondition::Open);
}

bool DatabaseSession::open() {
    if (!onDatabaseThread()) {
        // Asked once; the answer comes with the published state.
        if (!openAsked_.exchange(true))
            runOnDatabaseThread([this] {
                openAsked_ = false;
                open();
            });
        return state_.DatabaseOpen;
    }
    if (db.isOpen()) return true;
    // While away's pause lasts, no attempt is made.
    if (!away.due()) return false;
    const Call call(*this, Call::Opening);
    try {
        db.open();
    } catch (const std::exception& e) {
        // Unlike test(), every exception counts as Failed here, busy ones included; away paces the
        // next attempt.
        found(DatabaseCondition::Failed, messageOf(e));
        away.failed(messageOf(e));
        return false;
    }
    opened();
    away.succeeded();
    publishState();
    return true;
}

namespace {
// The failure of a unit from its message and the statements that failed in it.
UnitOutcome failedUnit(const QString& message, std::optional<DbFailure> failure) {
    UnitOutcome outcome;
    outcome.failure = message;
    outcome.dbFailure = failure;
    return outcome;
}
}  // namespace

UnitOutcome DatabaseSession::inUnit(const std::function<void()>& work, const WorkKey& key, bool askFirst) {
    // Inside an open group the unit runs there and waits for closeGroup(); otherwise it forms a
    // group of its own that is committed at once.
    if (grouped_) return unitInGroup(work, key, askFirst, false);
    grouped_ = true;
    UnitOutcome outcome = unitInGroup(work, key, askFirst, true);
    // grouped_ cleared means the failure already undid the group, so there is nothing left to
    // commit.
    if (!grouped_) return outcome;  // undone as a whole
    // The key of the last unit kept is used, since the work may have set a key other than the
    // argument through unit.setKey().
    const WorkKey done = kept_.empty() ? key : kept_.back().group.key;
    GroupOutcome group = closeGroup();
    // A failed commit replaces the unit's own success as its outcome.
    if (!group.committed()) return group.asUnitOutcome();
    outcome.effectFailures = group.effectFailuresOf(done);
    return outcome;
}

bool DatabaseSession::beginGroupTransaction(UnitOutcome& failed) {
    // The group's first unit has already begun the transaction.
    if (db.inTransaction()) return true;
    const Database::FailureCounts before = db.failureCounts();
    // A table of marks that cannot be made is no failure of the work.
    std::optional<QString> failure = failureOf(log_, [&] { books.prepare(); });
    if (!failure) failure = failureOf(log_, [&] { db.begin(); });
    if (!failure) return true;
    // The failure class is the gravest counted since the snapshot taken before prepare and begin.
    failed = failedUnit(*failure, db.failureCounts().gravestSince(before));
    failed.groupLost = true;
    grouped_ = false;
    kept_.clear();
    return false;
}

// Handlers catch and log many failures of their own and go on; a statement
// that failed on the way fails the unit all the same.
UnitOutcome DatabaseSession::unitInGroup(const std::function<void()>& work, const WorkKey& key, bool askFirst,
                                         bool alone) {
    UnitOutcome outcome;
    if (!beginGroupTransaction(outcome)) return outcome;
    // The snapshot lets a statement that failed inside a handler that swallowed the error still
    // fail the unit below.
    const Database::FailureCounts before = db.failureCounts();
    const auto gravest = [&] { return db.failureCounts().gravestSince(before); };
    // PostgreSQL needs the savepoint for a lone unit as well (see Database).
    if (!alone || db.dialect() == queries::Dialect::PostgreSql) db.savepoint();
    unit.open(key);
    std::optional<QString> failure = failureOf(log_, [&] {
        // A unit found already done still commits and is kept, with its work skipped.
        if (askFirst && key.isSet() && books.marksKept() && books.reached(key))
            outcome.alreadyDone = true;
        else
            work();
    });
    if (!failure && gravest()) failure = db.lastFailure();
    // The key is read before close(), which resets it.
    const HeldGroup group{unit.key(), unit.close()};
    const bool marked = group.key.source == WorkKey::Message && group.key.isSet() && books.marksKept();
    if (!failure && !outcome.alreadyDone && marked)
        failure = failureOf(log_, [&] { books.mark(group.key.id, Books::MessageStep); });
    // Effects are held only when there is a key to find them by, something to hold and a holder.
    const bool keep = group.key.isSet() && !group.effects.empty() && holder.isSet();
    bool held = false, unkept = false;
    if (!failure && keep) {
        held = hold(group);
        unkept = !held;
        if (unkept) failure = QStringLiteral("Uitwerkingen niet te bewaren: de wachtrijen zijn niet op schijf te bewaren");
    }
    if (!failure) {
        // The effects stay unperformed until closeGroup() commits.
        kept_.push_back({group, held});
        return outcome;
    }
    if (held) holder.drop(group.key);
    UnitOutcome failed = failedUnit(*failure, gravest());
    failed.effectsUnkept = unkept;
    // A busy or lost database fails the work before this unit as well.
    const bool undone = !alone && !failed.databaseFailed(DbFailure::Busy) &&
                        !failed.databaseFailed(DbFailure::Unavailable) &&
                        !failureOf(log_, [&] { db.rollbackToSavepoint(); });
    if (!undone) {
        failed.groupLost = true;
        undoGroup();
    }
    return failed;
}

void DatabaseSession::undoGroup() {
    // The failing unit's own held effects were already dropped; this drops those of the units kept
    // before it.
    db.rollback();
    for (const Kept& k : kept_)
        if (k.held) holder.drop(k.group.key);
    kept_.clear();
    grouped_ = false;
}

DatabaseSession::GroupOutcome DatabaseSession::closeGroup() {
    GroupOutcome outcome;
    // The group counts as closed whatever the commit does.
    std::vector<Kept> kept = std::exchange(kept_, {});
    grouped_ = false;
    if (!db.inTransaction()) return outcome;
    const Database::FailureCounts before = db.failureCounts();
    if (const auto failure = failureOf(log_, [&] { db.commit(); })) {
        outcome.failure = failure;
        outcome.dbFailure = db.failureCounts().gravestSince(before);
        // A connection that broke at the commit leaves its outcome untold.
        outcome.commitUnknown = outcome.dbFailure == DbFailure::Unavailable;
        db.rollback();
        for (const Kept& k : kept) {
            if (outcome.commitUnknown && !k.group.effects.empty() && k.group.key.isSet())
                uncertain_.push_back({k.group, false});
            else if (k.held)
                holder.drop(k.group.key);
        }
        return outcome;
    }
    // After a successful commit the effects are performed unit by unit in their order, then
    // released from the holder.
    for (const Kept& k : kept) {
        QStringList failures = perform(k.group, k.held, false);
        if (k.held) holder.release(k.group.key);
        if (!failures.isEmpty()) outcome.effectFailures[k.group.key] = failures;
    }
    return outcome;
}

bool DatabaseSession::hold(const HeldGroup& group) {
    bool held = false;
    guarded(log_, [&] { held = holder.hold(group); });
    return held;
}

// Commands that were kept go into the outbound queue with their release.
QStringList DatabaseSession::perform(const HeldGroup& group, bool held, bool again) {
    QStringList failures;
    for (const Effect& e : group.effects) {
        // A held command is left to the holder, which sends it out when released.
        if (held && e.kind == Effect::Command) continue;
        if (const auto f = failureOf(log_, [&] { performers.perform(e, group.key, again); })) failures << *f;
    }
    return failures;
}

void DatabaseSession::effect(Effect effect) {
    // Outside an open unit on this thread the effect is performed at once, with an empty key.
    if (!unit.add(effect)) performers.perform(effect, {}, false);
}

void DatabaseSession::addUncertain(HeldGroup group, bool assumed) {
    uncertain_.push_back({std::move(group), assumed});
}

bool DatabaseSession::settleUncertain() {
    while (!uncertain_.empty()) {
        const Uncertain& u = uncertain_.front();
        const WorkKey& key = u.group.key;
        bool reached = u.assumed;
        const Call call(*this);
        // When the database does not answer, this entry and every later one stay for the next try.
        if (const auto failure = failureOf(log_, [&] {
                books.prepare();
                // A message whose marks are not kept keeps its assumed answer.
                if (key.source != WorkKey::Message || books.marksKept()) reached = books.reached(key);
            }))
            return false;
        if (reached) {
            // held is whether a holder exists, so commands are skipped here and sent out by the
            // holder's release.
            perform(u.group, holder.isSet(), true);
            if (holder.isSet()) holder.release(key);
        } else if (holder.isSet()) {
            holder.drop(key);
        }
        uncertain_.erase(uncertain_.begin());
    }
    return true;
}

DatabaseSession::Call::Call(DatabaseSession& session, Kind kind)
    : session_(session), outer_(session.callSince_.load() != 0), kind_(kind) {
    // Only the outermost call sets the start; the max keeps 0 meaning no call even when steadyMs()
    // answers 0.
    if (!outer_) session_.callSince_ = std::max<qint64>(1, steadyMs());
    if (kind_ == Opening) session_.state_.setDatabaseOpening(true);
}

DatabaseSession::Call::~Call() {
    // Only the outermost call clears the start, so a nested call does not end the wait.
    if (!outer_) session_.callSince_ = 0;
    if (kind_ == Opening) session_.state_.setDatabaseOpening(false);
}
