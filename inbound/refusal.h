#pragma once
#include <QString>

class DatabaseSession;
class VehicleLookup;

// A message the terminal did not take, or a ride message the driver did not
// confirm: the vehicle's ride in hand goes back to the dispatch application.
class Refusal {
public:
    Refusal(DatabaseSession& session, VehicleLookup& vehicle) : session_(session), vehicle_(vehicle) {}

    // Writes the inbox row "TIM-016" for the vehicle with this imei, returns
    // the ride of its first open record to the pool ("W", urgent, no vehicle,
    // no driver, no record) and frees that record ("B"). The vehicle stays
    // loaded in the shared lookup afterwards. A database failure is thrown to
    // the caller; what was written before it stays.
    void WeigeringBericht(const QString& imei);

private:
    void returnRideInHand();

    DatabaseSession& session_;
    VehicleLookup& vehicle_;
};
