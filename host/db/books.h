#pragma once
#include <QDateTime>
#include <QString>

#include "host/db/effects.h"

class Clock;
class Database;
class Log;

// What the dispatch database answers about work that may have reached it:
// an inbound message by its mark in the program's table KorvelVelaVerwerkt,
// written in the same transaction as the message's rows; an outgoing row by
// its own processed mark. Asked after a kill (for every message still in
// the queue store, and every effect kept there) and after a commit whose
// outcome the connection did not tell.
//
// The table is made where the program may (SQLite; SQL Server when the
// login may create it). Where it cannot be made or read the log says so
// once, in plain words, and the marks are left out: a message handled just
// before a kill may then be handled once more.
class Books {
public:
    Books(Database& db, Log& log, const Clock& clock) : db_(db), log_(log), clock_(clock) {}

    // Once per opening of the connection, outside a transaction: makes the
    // table where it may and looks whether it can be read.
    void prepare();
    // Whether messages are marked (the table is usable on this opening).
    bool marksKept() const { return marksKept_; }
    // Whether the work reached the dispatch database. Throws DatabaseError.
    bool reached(const WorkKey& key);
    // The mark of a message's step (0: the message, 1: its route check), in
    // the transaction in progress. Throws DatabaseError.
    void mark(qint64 messageId, int step);
    bool marked(qint64 messageId, int step);
    // Removes the marks written before the limit; they no longer answer for
    // anything the queue store can hold.
    void prune(const QDateTime& before);

    static constexpr int MessageStep = 0;
    static constexpr int RouteCheckStep = 1;

private:
    void unusable(const QString& reason);

    Database& db_;
    Log& log_;
    const Clock& clock_;
    quint64 preparedOpening_ = 0;
    bool marksKept_ = false;
    bool reported_ = false;  // the table's absence has been logged
};
