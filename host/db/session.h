#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include "host/db/books.h"
#include "host/db/busybackoff.h"
#include "host/db/database.h"
#include "host/db/unitofwork.h"
#include "host/log/absence.h"
#include "host/runtime/databasestatus.h"

class Clock;
class Log;
class Settings;
class State;
class Statistics;

// The session on the dispatch database: the connection, the unit of work in
// progress, the busy pause and the openings while the database is away, all
// on the thread of the database work. By default that is the thread that
// made the session; the core may give it a thread of its own. Work for the
// database reaches that thread through runOnDatabaseThread(), the one place
// where the database work is posted; the state it finds goes to the main
// thread's State.
class DatabaseSession {
public:
    // The openings by the link while the database is away: paced and
    // reported calmly (see Absence).
    static constexpr int FirstPauseMs = 1000;
    static constexpr int LongestPauseMs = 60 * 1000;

    DatabaseSession(Settings& settings, Log& log, const Clock& clock, State& state, Statistics& stats,
                    const QString& programFolder);
    DatabaseSession(const DatabaseSession&) = delete;
    DatabaseSession& operator=(const DatabaseSession&) = delete;

    Database db;
    UnitOfWork unit;  // the unit of work in progress, if any
    // The pause after the database was found busy: all database work waits
    // it out, so that the event loop turns between the lock waits.
    BusyBackoff busy;
    Absence away;
    // What the database answers about work that may have reached it.
    Books books;
    // Who does each kind of effect, and where effects wait for the commit.
    EffectPerformers performers;
    EffectHolder holder;

    // The database test: opens the connection at once, takes the write lock
    // for a moment, logs success and closes it. A failure is logged
    // "M-> " + message, once. What it found goes to the views; a success
    // ends the pause of the link's openings. Off the database thread it runs
    // there, in its turn.
    void test();
    // The link's opening: answers whether the database is open, opening it
    // when the pause of away allows. A failure is reported through away,
    // never thrown. Off the database thread it asks that thread to open and
    // answers what was last published.
    bool open();

    // The database work's thread: that of side, an object that lives there;
    // null: the thread that made the session.
    void setDatabaseThread(QObject* side);
    bool onDatabaseThread() const;
    // Runs work on the database thread: at once when the caller is there,
    // else posted to that thread's event loop.
    void runOnDatabaseThread(std::function<void()> work);
    // Whether the dispatch database is open: the connection itself on the
    // database thread, elsewhere what that thread last published.
    bool isOpen() const;
    // Open, or still being tried while no opening has failed since the last
    // that succeeded: the link stays up while the database work waits for
    // the server, and once an opening has failed (or the connection was
    // lost) it stays closed until an opening succeeds.
    bool usable() const;
    // Publishes the connection's state to the main thread's State.
    void publishState();

    // Marks the database work's wait on the server, for the main thread's
    // watch: from construction until destruction; nested calls count once.
    // An opening is shown as one to the views as well.
    class Call {
    public:
        enum Kind { Statements, Opening };
        explicit Call(DatabaseSession& session, Kind kind = Statements);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        DatabaseSession& session_;
        bool outer_;
        Kind kind_;
    };
    // How long the database work has been in its current call: 0 when it is
    // not in one. Safe from any thread.
    qint64 waitMs() const;

    // Runs work as one unit of work (see UnitOfWork) for the work of key
    // (it may also be set by the work): in one transaction on the dispatch
    // database, with the mark of an inbound message, committed when work ran
    // to its end without a failed statement, else rolled back. Its effects
    // are kept (holder) before the commit and done after it, in their order,
    // then released; dropped when it did not commit. askFirst: the books are
    // asked first whether the work reached them before, and then nothing is
    // done again. Every failure is logged "M-> " + message; nothing is thrown.
    UnitOutcome inUnit(const std::function<void()>& work, const WorkKey& key = {}, bool askFirst = false);
    // An effect of the open unit, or done at once when no unit is open.
    void effect(Effect effect);

    // A group of units in one transaction, so that many messages cost one
    // commit. After openGroup() each unit runs behind a savepoint of its
    // own: inUnit answers a committed outcome for a unit kept for the
    // group's commit; a unit that failed is undone back to its savepoint
    // while the units before it stay, unless the database was busy or
    // unavailable, or the way back failed: then the whole group is undone
    // (groupLost) and closed. closeGroup() commits; its effects are done
    // and released after the commit, unit by unit in their order.
    void openGroup() { grouped_ = true; }
    bool groupOpen() const { return grouped_; }
    struct GroupOutcome {
        std::optional<QString> failure;  // none: committed
        std::optional<DbFailure> dbFailure;
        bool commitUnknown = false;  // as for a unit
        std::map<WorkKey, QStringList> effectFailures;  // of the units kept, by key
        bool committed() const { return !failure; }
        QStringList effectFailuresOf(const WorkKey& key) const {
            const auto found = effectFailures.find(key);
            return found == effectFailures.end() ? QStringList() : found->second;
        }
        // The failure as that of each unit of the group.
        UnitOutcome asUnitOutcome() const {
            UnitOutcome unit;
            unit.failure = failure;
            unit.dbFailure = dbFailure;
            unit.commitUnknown = commitUnknown;
            return unit;
        }
    };
    GroupOutcome closeGroup();

    // Effects kept from an earlier run, or from a commit whose outcome was
    // not told: settled (settleUncertain) before any further work. assumed:
    // for a message when its marks are not kept, whether it counts as
    // handled (it had left the queue store).
    void addUncertain(HeldGroup group, bool assumed);
    // Asks the books about each: the effects of work that reached them are
    // done (again, where they leave a trace) and released, the others
    // dropped. Answers whether none is left; false when the database did
    // not answer.
    bool settleUncertain();
    bool hasUncertain() const { return !uncertain_.empty(); }

private:
    struct Uncertain {
        HeldGroup group;
        bool assumed = false;
    };
    void opened();
    // A unit inside the group; alone: the group holds only this unit, and
    // needs no savepoint.
    UnitOutcome unitInGroup(const std::function<void()>& work, const WorkKey& key, bool askFirst, bool alone);
    bool beginGroupTransaction(UnitOutcome& failed);
    // Undoes the whole group: its held effects are dropped.
    void undoGroup();
    struct Kept {
        HeldGroup group;
        bool held = false;
    };
    bool grouped_ = false;
    std::vector<Kept> kept_;  // the units of the group, for its commit
    // The effects done by the database work; the failures as the log gave them.
    QStringList perform(const HeldGroup& group, bool held, bool again);
    bool hold(const HeldGroup& group);  // logs the opening and shows it
    void found(DatabaseCondition condition, const QString& reason = {});

    Log& log_;
    const Clock& clock_;
    State& state_;
    QObject* side_ = nullptr;
    std::atomic<bool> openAsked_ = false;
    std::atomic<bool> openingFailed_ = false;  // since the last opening that succeeded
    std::atomic<qint64> callSince_ = 0;  // on the steady clock, in milliseconds; 0: no call
    std::vector<Uncertain> uncertain_;  // the database work's
};
