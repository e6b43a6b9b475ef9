/*
 * Wires the shared services and keeps the database work on one thread. Calls from other threads
 * are posted there through onDatabaseSide, and the connection state reaches them through
 * State.DatabaseOpen, set by publishDatabaseState. openDatabase paces its openings through
 * databaseAway, while databaseTest opens once, closes and rethrows failures. inUnit wraps work in
 * a transaction, rolling back and undoing on failure and running effects after a commit.
 * DatabaseCall marks when a server call began, for databaseWaitMs.
 */
#include "context.h"
#include "journal.h"
#include "threadhop.h"
#include <QDir>
#include <chrono>

Context::Context(const QString& folder, Clock& c)
    : clock(c), log(c), db(settings, folder), notifier(*this), stats(c),
      databaseAway(log, c, Backoff(DatabaseFirstPauseMs, DatabaseLongestPauseMs),
                   {QStringLiteral("M-> De koppeling wacht op de database: %1"),
                    QStringLiteral("M-> De koppeling wacht nog steeds op de database (%1 pogingen): %2"),
                    QStringLiteral("M-> Database weer bereikbaar na %1 pogingen")}),
      programFolder(folder),
      journaalMap(folder + QStringLiteral("Vela")) {
    // Each statement's duration, in microseconds, goes to the statistics.
    db.setStatementObserver([this](qint64 us) { stats.statement(us); });
}

QString Context::journalPath(const QString& name) const {
    return journaalMap + u'/' + name + journalStamp(now()) + QStringLiteral(".TXT");
}

void Context::dumpLogAbove(qsizetype lines, const QString& journal) {
    if (log.count() <= lines) return;
    // The count is read before dumping because the dump empties the log, and the message reports
    // the lines it saved.
    const qsizetype count = log.count();
    guarded([&] {
        const QString path = log.dump(journalPath(journal), true);
        log.Logger(QStringLiteral("M-> %1 logregels bewaard in %2").arg(count).arg(QDir::toNativeSeparators(path)));
    });
}

void Context::ApplicationEvents1Exception(const QString& message) {
    log.Logger(QStringLiteral("M-> ") + message);
}

// The outcome of the last opening, for the window; the lamp follows it,
// also while the link is off.
void Context::testOutcome(bool ok, const QString& text) {
    const QString outcome = QStringLiteral("%1 (%2): %3")
                                .arg(ok ? QStringLiteral("Gelukt") : QStringLiteral("Mislukt"),
                                     now().toString(QStringLiteral("HH:mm:ss")), text);
    // Publishing first makes State.DatabaseOpen current before the outcome is shown.
    publishDatabaseState();
    state.change([ok, outcome](State& s) {
        s.DatabaseTestGelukt = ok;
        s.DatabaseTestUitkomst = outcome;
        s.JvLED2 = ok;
    });
}

void Context::setDatabaseSide(QObject* side) { databaseSide_ = side; }

bool Context::onDatabaseThread() const { return !databaseSide_ || onItsThread(databaseSide_); }

void Context::onDatabaseSide(std::function<void()> work) {
    if (onDatabaseThread())
        work();
    else
        postTo(databaseSide_, std::move(work));
}

// Off the database thread the connection is not touched; the last published value is read instead.
bool Context::databaseOpen() const { return onDatabaseThread() ? db.isOpen() : state.DatabaseOpen.load(); }

void Context::publishDatabaseState() {
    const bool open = db.isOpen();
    // exchange stores and compares in one step, so notify fires only on a real change.
    if (state.DatabaseOpen.exchange(open) != open) state.notify();
}

// Spans of real time, whatever the clock of the time stamps says.
static qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 Context::databaseWaitMs() const {
    const qint64 since = databaseCallSince_.load();
    // A zero mark means no call is running, and the max keeps the span non-negative.
    return since ? std::max<qint64>(0, steadyMs() - since) : 0;
}

void Context::databaseTest() {
    if (!onDatabaseThread()) {
        // On another thread the test is posted, and guarded reports its failure because a throw
        // could not reach this caller.
        onDatabaseSide([this] { guarded([this] { databaseTest(); }); });
        return;
    }
    // The mark covers the whole open, so databaseWaitMs can show an open that hangs.
    const DatabaseCall call(*this);
    try {
        db.open();
    } catch (const std::exception& e) {
        log.Logger(QStringLiteral("M-> ") + messageOf(e));
        testOutcome(false, messageOf(e));
        throw;
    }
    opened();
    db.close();
    publishDatabaseState();
    // A successful test lets the link's openings try at once instead of waiting out the pause.
    databaseAway.tryNow();
}

void Context::opened() {
    log.Logger(QStringLiteral("Vuruv Korvel SQL werd database met succes geopend"));
    testOutcome(true, QStringLiteral("de database is geopend"));
}

bool Context::openDatabase() {
    if (!onDatabaseThread()) {
        // Asked once; the answer comes with the published state.
        if (!openAsked_.exchange(true))
            onDatabaseSide([this] {
                openAsked_ = false;
                openDatabase();
            });
        // The answer is the state already published, not the outcome of this request.
        return state.DatabaseOpen;
    }
    if (db.isOpen()) return true;
    // While databaseAway's pause runs, no attempt is made.
    if (!databaseAway.due()) return false;
    const DatabaseCall call(*this);
    try {
        db.open();
    } catch (const std::exception& e) {
        testOutcome(false, messageOf(e));
        // A failure goes to databaseAway for reporting and is not thrown.
        databaseAway.failed(messageOf(e));
        return false;
    }
    opened();
    databaseAway.succeeded();
    publishDatabaseState();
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

// Handlers catch and log many failures of their own and go on; a statement
// that failed on the way fails the unit all the same.
UnitOutcome Context::inUnit(const std::function<void()>& work) {
    const Database::FailureCounts before = db.failureCounts();
    // Failure counts are compared with those taken before the unit, so statements that failed and
    // were caught inside work still count.
    const auto gravest = [&] { return db.failureCounts().gravestSince(before); };
    if (const auto failure = failureOf([&] { db.begin(); })) return failedUnit(*failure, gravest());
    unit.open();
    std::optional<QString> failure = failureOf(work);
    // A handler may swallow a failed statement; this makes it the unit's failure, with the
    // database's last failure message.
    if (!failure && gravest()) failure = db.lastFailure();
    if (!failure) failure = failureOf([&] { db.commit(); });
    if (failure) {
        // The rollback comes before the undos, and each undo runs guarded so one failing undo does
        // not stop the rest.
        db.rollback();
        for (const auto& undo : unit.takeUndos()) guarded(undo);
        return failedUnit(*failure, gravest());
    }
    UnitOutcome outcome;
    // Effects run only after a commit, in order; their failures are collected but do not fail the
    // unit.
    for (const auto& effect : unit.takeEffects())
        if (const auto effectFailure = failureOf(effect)) outcome.effectFailures << *effectFailure;
    return outcome;
}

Context::DatabaseCall::DatabaseCall(Context& ctx) : ctx_(ctx), outer_(ctx.databaseCallSince_.load() != 0) {
    // Only the outermost call sets the mark, and max with 1 keeps it from being 0, which means no
    // call.
    if (!outer_) ctx_.databaseCallSince_ = std::max<qint64>(1, steadyMs());
}

Context::DatabaseCall::~DatabaseCall() {
    // A nested call leaves the mark to the outer one.
    if (!outer_) ctx_.databaseCallSince_ = 0;
}
