#pragma once
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <optional>
#include <vector>

#include "host/db/dberrors.h"
#include "host/db/effects.h"

// The work one message or one outgoing row causes, done once or not at all.
// Its statements on the dispatch database run in one transaction (see
// DatabaseSession::inUnit); what it does outside the database (files for
// others to collect, datagrams, commands for the terminals, the route
// check) is collected here as effects while the unit is open, kept before
// the commit together with the work's key, and done after the commit; a
// unit rolled back drops them.
//
// A unit belongs to the thread that opened it, the database work's: on any
// other thread no unit is open, and an effect made there is done at once.
class UnitOfWork {
public:
    bool isOpen() const { return thread_.load(std::memory_order_relaxed) == QThread::currentThread(); }
    // Adds an effect of the open unit; false when no unit is open.
    bool add(Effect effect);
    // The work the unit does, once it is known (an outgoing row is read
    // inside its unit).
    void setKey(const WorkKey& key) { key_ = key; }
    const WorkKey& key() const { return key_; }
    const std::vector<Effect>& effects() const { return effects_; }

    // For DatabaseSession::inUnit.
    void open(const WorkKey& key);
    // Closes the unit, handing over its effects.
    std::vector<Effect> close();

private:
    std::atomic<QThread*> thread_{nullptr};  // the thread of the open unit; none: closed
    WorkKey key_;
    std::vector<Effect> effects_;
};

// How a unit of work ended.
struct UnitOutcome {
    // The failure that rolled it back, as the log gave it; none: committed.
    std::optional<QString> failure;
    // Its class when the dispatch database failed; none for any other failure.
    std::optional<DbFailure> dbFailure;
    // Effects after the commit that failed, each as the log gave it.
    QStringList effectFailures;
    // The connection broke at the commit: the server may have committed or
    // not. The work's effects stay kept until the database answers.
    bool commitUnknown = false;
    // The effects could not be kept (the queue store cannot write): nothing
    // was committed; the work waits for the store.
    bool effectsUnkept = false;
    // The database answered that the work had reached it before: nothing
    // was done again.
    bool alreadyDone = false;
    // In a group (DatabaseSession::openGroup): the failure undid the whole
    // group, not only this unit.
    bool groupLost = false;

    bool committed() const { return !failure; }
    bool databaseFailed(DbFailure kind) const { return dbFailure == kind; }
};
