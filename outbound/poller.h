#pragma once
#include <QSqlRecord>
#include <optional>


class CommandBuilders;
class DatabaseSession;
class Settings;
class Log;
class Clock;
class State;
class Statistics;
class Notifier;

// The poller of outgoing messages: rows of berichtenbox with bbo_soort 13
// that dispatchers leave for the vehicles. Each tick handles the oldest
// unprocessed rows, as many as UitgaandPerTik.Text allows (see tick::run),
// one at a time, each: a ride (action 1), the withdrawal of a ride (2) or a chat
// text (99); any other action fails the row.
//
// Each row is one unit of work (DatabaseSession::inUnit): reading it, composing its
// command, marking it processed, queuing the command and the notifications
// take effect together when the unit commits. The command is queued (and
// stored) before the commit and taken back when the unit rolls back, so that
// a crash after the commit cannot lose it: a crash before the commit leaves
// the row unprocessed and the command stored, and the row is handled, and
// its command sent, once more. A database failure outside the chat send ends
// the tick and leaves the row for a later one; a busy database is tried
// again after a pause (BusyBackoff).
class OutgoingPoller {
public:
    OutgoingPoller(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock, State& state,
                   Statistics& stats, Notifier& notifier, CommandBuilders& builders);

    // One tick. Reads nothing while the driver is not active or while the
    // program shuts down. Database errors throw. Answers whether the next
    // tick should follow at once.
    bool UitgaandeBerichtenTimer();

private:
    bool handleInUnit();  // answers whether the tick may go on
    // Answers whether the row is settled; none when there was no row.
    std::optional<bool> handleOldest();
    // Each answers whether the row is settled.
    bool sendRide(const QSqlRecord& row);
    bool withdrawRide(const QSqlRecord& row);
    void sendChat(const QSqlRecord& row);
    void chatVehicleUnknown(const QSqlRecord& row);
    void failRow(const QSqlRecord& row);

    // The ride of the row (ADORITUIT); an empty record when it does not exist.
    QSqlRecord rideOf(const QSqlRecord& row);
    // bbo_verwerkt 1 and bbo_datum now, no other column.
    void markProcessed(const QSqlRecord& row);
    void log(const QString& text);

    DatabaseSession& session_;
    const Settings& settings_;
    Log& log_;
    const Clock& clock_;
    State& state_;
    Statistics& stats_;
    Notifier& notifier_;
    CommandBuilders& builders_;
};
