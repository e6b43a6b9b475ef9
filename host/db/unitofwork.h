#pragma once
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "host/db/dberrors.h"

// The work one message or one outgoing row causes, done once or not at all.
// Its statements on the dispatch database run in one transaction (see
// DatabaseSession::inUnit); what it does outside the database waits while the unit
// is open:
//  - effects that cannot be taken back (files for others to collect,
//    datagrams, commands for the terminals) are kept in their order and run
//    only after the commit; a unit rolled back drops them;
//  - a step already taken that can be taken back (a command queued before
//    the commit, so that a crash after the commit cannot lose it) leaves an
//    undo that runs, newest first, when the unit rolls back.
// With no unit open, an effect runs at once and an undo is not needed.
//
// A unit belongs to the thread that opened it, the database work's: on any
// other thread no unit is open, and a datagram sent there goes out at once.
class UnitOfWork {
public:
    bool isOpen() const { return thread_.load(std::memory_order_relaxed) == QThread::currentThread(); }
    void afterCommit(std::function<void()> effect);
    void onRollback(std::function<void()> undo);

    // For DatabaseSession::inUnit.
    void open();
    // Each closes the unit: after a commit the effects in their order, after
    // a rollback the undos, newest first; the other list is dropped.
    std::vector<std::function<void()>> takeEffects();
    std::vector<std::function<void()>> takeUndos();

private:
    std::atomic<QThread*> thread_{nullptr};  // the thread of the open unit; none: closed
    std::vector<std::function<void()>> effects_;
    std::vector<std::function<void()>> undos_;
};

// How a unit of work ended.
struct UnitOutcome {
    // The failure that rolled it back, as the log gave it; none: committed.
    std::optional<QString> failure;
    // Its class when the dispatch database failed; none for any other failure.
    std::optional<DbFailure> dbFailure;
    // Effects after the commit that failed, each as the log gave it.
    QStringList effectFailures;

    bool committed() const { return !failure; }
    bool databaseFailed(DbFailure kind) const { return dbFailure == kind; }
};
