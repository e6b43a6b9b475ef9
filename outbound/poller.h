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
// Each row is one unit of work (DatabaseSession::inUnit), keyed by its
// bbo_id: reading it, composing its command, marking it processed and the
// notifications take effect together when the unit commits. The command is
// kept in the queue store with the row's key before the commit and goes
// into the outbound queue only after it, so that it is never sent for a row
// that was not marked, and a crash after the commit cannot lose it: the
// next run asks the row's processed mark whether to send it or drop it, as
// after a commit whose outcome the connection did not tell. A database
// failure outside the chat send ends the tick and leaves the row for a
// later one; a busy database is tried again after a pause (BusyBackoff).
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
