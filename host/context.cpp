#include "context.h"
#include "journal.h"
#include <QDir>

Context::Context(const QString& folder, Clock& c)
    : clock(c), log(c), db(settings, folder), notifier(*this), stats(c), programFolder(folder),
      journaalMap(folder + QStringLiteral("Vela")) {
    db.setStatementObserver([this](qint64 us) { stats.statement(us); });
}

QString Context::journalPath(const QString& name) const {
    return journaalMap + u'/' + name + journalStamp(now()) + QStringLiteral(".TXT");
}

void Context::dumpLogAbove(qsizetype lines, const QString& journal) {
    if (log.count() <= lines) return;
    const qsizetype count = log.count();
    guarded([&] {
        const QString path = log.dump(journalPath(journal), true);
        log.Logger(QStringLiteral("M-> %1 logregels bewaard in %2").arg(count).arg(QDir::toNativeSeparators(path)));
    });
}

void Context::ApplicationEvents1Exception(const QString& message) {
    log.Logger(QStringLiteral("M-> ") + message);
}

void Context::databaseTest() {
    const QString at = now().toString(QStringLiteral("HH:mm:ss"));
    const auto outcome = [&](bool ok, const QString& text) {
        state.DatabaseTestGelukt = ok;
        state.DatabaseTestUitkomst = text;
        state.JvLED2 = ok;  // the lamp follows the test, also while the link is off
        state.notify();
    };
    try {
        db.open();
        log.Logger(QStringLiteral("Vuruv Korvel SQL werd database met succes geopend"));
        db.close();
        outcome(true, QStringLiteral("Gelukt (%1): de database is geopend").arg(at));
    } catch (const std::exception& e) {
        log.Logger(QStringLiteral("M-> ") + messageOf(e));
        outcome(false, QStringLiteral("Mislukt (%1): %2").arg(at, messageOf(e)));
        throw;
    }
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
    const auto gravest = [&] { return db.failureCounts().gravestSince(before); };
    if (const auto failure = failureOf([&] { db.begin(); })) return failedUnit(*failure, gravest());
    unit.open();
    std::optional<QString> failure = failureOf(work);
    if (!failure && gravest()) failure = db.lastFailure();
    if (!failure) failure = failureOf([&] { db.commit(); });
    if (failure) {
        db.rollback();
        for (const auto& undo : unit.takeUndos()) guarded(undo);
        return failedUnit(*failure, gravest());
    }
    UnitOutcome outcome;
    for (const auto& effect : unit.takeEffects())
        if (const auto effectFailure = failureOf(effect)) outcome.effectFailures << *effectFailure;
    return outcome;
}
