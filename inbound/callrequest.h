#pragma once
#include "ontvangenbericht.h"
#include <QSqlRecord>
#include <QString>
#include <functional>

class Context;

// The driver asks the centre to telephone the customer of the ride in hand:
// a call order in Skype for the telephony side of the dispatch system, and a
// status file of kind "4" for a ride of the external exchange party.
class CallRequest {
public:
    // Writes a status file: order id, kind code, comment, x and y coordinate texts.
    using StatusFile =
        std::function<void(const QString&, const QString&, const QString&, const QString&, const QString&)>;

    CallRequest(Context& ctx, StatusFile statusFile) : ctx_(ctx), statusFile_(std::move(statusFile)) {}

    // The event carrying the call code. A failure to place the call order is
    // reported and the request goes on; a failure to read the ride or to
    // write the status file is thrown to the caller.
    void request(const OntvangenBericht& event);

private:
    void placeCall(const QSqlRecord& ride, int rideNumber, const QString& veh);
    void writeStatusFile(const QSqlRecord& ride);
    QString stamp() const;

    Context& ctx_;
    StatusFile statusFile_;
};
