#pragma once
#include "inbound/ontvangenbericht.h"
#include <QSqlRecord>
#include <QString>

class DatabaseSession;
class Log;
class Clock;
class State;
class Notifier;
class PznStatus;

// The driver asks the centre to telephone the customer of the ride in hand:
// a call order in Skype for the telephony side of the dispatch system, and a
// status file of kind "4" for a ride of the external exchange party.
class CallRequest {
public:
    CallRequest(DatabaseSession& session, Log& log, const Clock& clock, State& state, Notifier& notifier,
                PznStatus& pzn)
        : session_(session), log_(log), clock_(clock), state_(state), notifier_(notifier), pzn_(pzn) {}

    // The event carrying the call code. A failure to place the call order is
    // reported and the request goes on; a failure to read the ride or to
    // write the status file is thrown to the caller.
    void request(const OntvangenBericht& event);

private:
    void placeCall(const QSqlRecord& ride, int rideNumber, const QString& veh);
    void writeStatusFile(const QSqlRecord& ride);
    QString stamp() const;

    DatabaseSession& session_;
    Log& log_;
    const Clock& clock_;
    State& state_;
    Notifier& notifier_;
    PznStatus& pzn_;
};
