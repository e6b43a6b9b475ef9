#pragma once
#include "absence.h"
#include "busybackoff.h"
#include "clock.h"
#include "database.h"
#include "errors.h"
#include "log.h"
#include "notifier.h"
#include "settings.h"
#include "state.h"
#include "statistics.h"
#include "unitofwork.h"
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

// The services every subsystem shares: the clock, the settings, the log, the
// program-wide state, the database, the notifications and the live counters.
class Context {
public:
    Context(const QString& programFolder, Clock& clock);

    Clock& clock;
    Settings settings;
    Log log;
    State state;
    Database db;
    Notifier notifier;
    Statistics stats;
    UnitOfWork unit;  // the unit of work in progress, if any
    // The pause after the database was found busy: all database work waits
    // it out, so that the event loop turns between the lock waits.
    BusyBackoff busy{*this};
    // The openings of the database by the link while it is away: paced and
    // reported calmly (see Absence).
    static constexpr int DatabaseFirstPauseMs = 1000;
    static constexpr int DatabaseLongestPauseMs = 60 * 1000;
    Absence databaseAway;

    const QString programFolder;  // with a trailing separator
    const QString journaalMap;    // programFolder + "Vela", no trailing separator

    QDateTime now() const { return clock.now(); }

    // A journal file in the journal folder: name + journal stamp of now + ".TXT".
    QString journalPath(const QString& name) const;
    // A log of more than this many lines is saved to the journal of that name
    // and emptied, and the new log begins with a line that says where the
    // lines went; a dump that fails is logged and leaves the lines in place.
    void dumpLogAbove(qsizetype lines, const QString& journal);

    // The database test: opens the connection at once, logs success and
    // closes it. A failure is logged "M-> " + message and thrown on. A
    // success ends the pause of the link's openings.
    void databaseTest();
    // The link's opening: answers whether the database is open, opening it
    // when the pause of databaseAway allows. A failure is reported through
    // databaseAway, never thrown. Off the database work's thread it asks
    // that thread to open and answers what was last published.
    bool openDatabase();

    // The database work: its connection, its units of work, the busy pause
    // and the openings belong to one thread. By default that is the thread
    // that made the context; the core may give it a thread of its own (side
    // is an object that lives there).
    void setDatabaseSide(QObject* side);
    bool onDatabaseThread() const;
    // Runs work on the database work's thread: at once when the caller is
    // there, else posted to that thread's event loop.
    void onDatabaseSide(std::function<void()> work);
    // Whether the dispatch database is open: the connection itself on the
    // database work's thread, elsewhere what that thread last published.
    bool databaseOpen() const;
    // Open, or still being tried: the database work waits for the server.
    bool databaseUsable() const { return databaseOpen() || databaseCallSince_.load() != 0; }
    // Publishes the connection's state to the main thread's State.
    void publishDatabaseState();

    // Marks the database work's wait on the server, for the main thread's
    // watch: from construction until destruction; nested calls count once.
    class DatabaseCall {
    public:
        explicit DatabaseCall(Context& ctx);
        ~DatabaseCall();
        DatabaseCall(const DatabaseCall&) = delete;
        DatabaseCall& operator=(const DatabaseCall&) = delete;

    private:
        Context& ctx_;
        bool outer_;
    };
    // How long the database work has been in its current call: 0 when it is
    // not in one. Safe from any thread.
    qint64 databaseWaitMs() const;

    // The application-wide handler: logs "M-> " + message and carries on.
    void ApplicationEvents1Exception(const QString& message);

    // Runs f; any exception goes to the application-wide handler. Answers
    // whether f ran to its end.
    template <class F>
    bool guarded(F&& f) {
        return !failureOf(std::forward<F>(f));
    }

    // Runs work as one unit of work (see UnitOfWork): in one transaction on
    // the dispatch database, committed when work ran to its end without a
    // failed statement, else rolled back; then the effects it left, in their
    // order. Every failure is logged "M-> " + message; nothing is thrown.
    UnitOutcome inUnit(const std::function<void()>& work);

    // As guarded(), answering the failure's message; nothing when f ran to its end.
    template <class F>
    std::optional<QString> failureOf(F&& f) {
        QString message;
        try {
            f();
            return std::nullopt;
        } catch (const std::exception& e) {
            message = messageOf(e);
        } catch (...) {
            message = QStringLiteral("Onbekende fout");
        }
        ApplicationEvents1Exception(message);
        return message;
    }

private:
    QObject* databaseSide_ = nullptr;
    std::atomic<bool> openAsked_ = false;
    std::atomic<qint64> databaseCallSince_ = 0;  // on the steady clock, in milliseconds; 0: no call
    void opened();  // logs the opening and shows it
    void testOutcome(bool ok, const QString& text);
};
