#pragma once
#include <QSqlRecord>

class CommandBuilders;
class Context;

// The poller of outgoing messages: rows of berichtenbox with bbo_soort 13
// that dispatchers leave for the vehicles. Each tick handles the oldest
// unprocessed rows, as many as UitgaandPerTik.Text allows (see tick::run),
// one at a time, each: a ride (action 1), the withdrawal of a ride (2) or a chat
// text (99); any other action fails the row. A row is marked processed
// before its command is queued, so a row is never queued twice; a database
// error outside the chat send ends the tick and leaves the row for a later one.
class OutgoingPoller {
public:
    OutgoingPoller(Context& ctx, CommandBuilders& builders) : ctx_(ctx), builders_(builders) {}

    // One tick. Reads nothing while the driver is not active or while the
    // program shuts down. Database errors throw. Answers whether the next
    // tick should follow at once.
    bool UitgaandeBerichtenTimer();

private:
    bool handleOldest();  // answers whether there was a row to handle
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

    Context& ctx_;
    CommandBuilders& builders_;
};
