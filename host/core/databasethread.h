#pragma once
#include <functional>
#include <QDateTime>
#include <QObject>
#include <QThread>
#include <memory>

class Clock;
class DatabaseSession;
class Log;
class Notifier;
class State;

// The database work's own thread, and the main thread's watch on it.
//
// The thread owns the dispatch database's session: its connection, its units
// of work and its openings; the main thread hands it the inbound messages
// (HandOver) and the outgoing poller's ticks through the session. The watch
// looks, from the main thread, whether the database work waits for the
// server: the lamp, the log and a notification say once that the database
// does not answer, and since when, and once more when it answers again.
class DatabaseThread {
public:
    // The database work that waited this long for the server is reported as
    // "does not answer" (lamp, log line, notification), in milliseconds.
    static constexpr int SilentMs = 5000;

    // stuckMs: the wait in one call after which the database work counts as
    // stuck, asked at each look.
    DatabaseThread(DatabaseSession& session, Log& log, const Clock& clock, State& state, Notifier& notifier,
                   std::function<qint64()> stuckMs);
    ~DatabaseThread();

    // Starts the thread and gives the session to it; the start waits for the
    // thread's mailbox, not for any database.
    void start();
    bool started() const { return thread_ != nullptr; }
    // An object that lives on the thread; null before the start.
    QObject* side() const { return side_.get(); }
    // Ends the thread after what was posted to it, closing the connection
    // there; waits at most waitMs (-1: for as long as it takes) with the main
    // thread's loop turning, so that what the work hands back gets through.
    // Answers whether it ended.
    bool stop(int waitMs);

    // Whether the database work has waited in one call for longer than its
    // limit: a thread that hangs there, which a restart of the service may cure.
    bool stuck() const;
    // One look of the watch.
    void watch();

private:
    // The log line and the notice that the database does not answer since
    // silentSince_, or answers again.
    void reportSilence(bool silent);

    DatabaseSession& session_;
    Log& log_;
    const Clock& clock_;
    State& state_;
    Notifier& notifier_;
    const std::function<qint64()> stuckMs_;
    std::unique_ptr<QThread> thread_;  // none: the database work runs on the main thread
    std::unique_ptr<QObject> side_;    // lives on thread_
    QDateTime silentSince_;            // reported silent, until the database answers again
};
