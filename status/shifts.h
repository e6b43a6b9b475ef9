#pragma once
#include "status/vehiclelookup.h"
#include <QString>

class DatabaseSession;
class Settings;
class Log;
class Clock;
class Notifier;

// Start and end of a driver's shift: the ride-state record (ritstaten) that
// carries the shift. Also owns the vehicle lookup that every ride handler
// shares.
class Shifts {
public:
    explicit Shifts(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock,
                    Notifier& notifier)
        : session_(session),
          settings_(settings),
          log_(log),
          clock_(clock),
          notifier_(notifier),
          vehicle_(session, log) {}

    // A driver card put in: opens a record in action "B" for the vehicle with
    // this imei and the driver whose pass number is cut out of card. Every
    // failure is logged and reported here; nothing is thrown.
    void AanvangDienst(const QString& card, const QString& imei, const QString& odometer);
    // End of shift: closes the vehicle's first open record when it stands in
    // "B" or "L". Every failure is logged here; nothing is thrown.
    void EindeDienst(const QString& imei, const QString& odometer);

    VehicleLookup& vehicleLookup() { return vehicle_; }

    // The pass number in a card text: count characters from the 1-based
    // position pos (1 when pos is below 1), fewer when the card ends first.
    static QString passNumber(const QString& card, int pos, int count);

private:
    void startShift(const QString& card, const QString& imei, const QString& odometer);
    void endShift(const QString& imei, const QString& odometer);

    DatabaseSession& session_;
    const Settings& settings_;
    Log& log_;
    const Clock& clock_;
    Notifier& notifier_;
    VehicleLookup vehicle_;
};
