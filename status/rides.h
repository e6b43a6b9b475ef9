#pragma once
#include "host/db/effects.h"
#include "host/base/decimal.h"
#include <QSqlRecord>
#include <QString>
#include <optional>

class DatabaseSession;
class Settings;
class Log;
class Clock;
class State;
class Notifier;
class PznStatus;
class TransactionLog;
class VehicleLookup;

// A ride's life as the terminals report it: passenger boarded, ride freed,
// loose report. Each saves the ride (only the columns it sets), moves the
// vehicle's ride-state record and writes what the dispatchers and the
// external exchange party read.
class Rides {
public:
    // Runs the route checks that units of work of the session keep.
    Rides(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock, State& state,
          Notifier& notifier, VehicleLookup& vehicle, TransactionLog& transactions, PznStatus& pzn);

    // Passenger boarded ("041"): the ride "K", its record "K", transaction 7,
    // inbox row "VEL-010", notification 113, the status file of kind "12"
    // and the route check (the file and the check after the commit of the
    // unit of work). A database failure, an odometer text that does not read
    // or a status file that cannot be written ends it and is thrown to the
    // caller.
    void BestemmenRit(const QString& imei, const QString& rideNumber, const QString& card, const QString& odometer,
                      const QString& amount, const QString& distance);
    // Ride freed ("042"): the ride "V", its record back to "B", transaction
    // 8 (also for a ride that does not exist), the status file of kind "14"
    // and the route check, each step logged. A failure is logged and skips
    // the remaining steps; nothing is thrown.
    void VrijmeldenRit(const QString& rideNumber, const Decimal& distance, const Decimal& amount,
                       const Decimal& odometer);
    // Loose report: the ride in hand (the vehicle's open record in "T"),
    // with Loosmelden.Checked marked "L" at once, else with
    // Centralist.Checked handed to the automatic dispatcher (1003); always
    // notification 112. A database failure is thrown to the caller.
    void LoosmeldenVanRit(const QString& imei, const QString& remark);

private:
    void board(const QString& imei, const QString& rideNumber, const QString& card, const QString& odometer,
               const QString& amount, const QString& distance);
    void freeRide(const QString& rideNumber, const Decimal& distance, const Decimal& amount, const Decimal& odometer);
    void reportLoose(const QString& imei, const QString& remark);

    std::optional<QSqlRecord> loadRide(int number);
    // 1 when saving sets pla_retour_rbs (the ride is not the company's own).
    static int setsRetour(const QSqlRecord& ride);
    // The status file of a ride of the external party, with the plate (and
    // the position) of this vehicle.
    void pznStatusFile(const QSqlRecord& ride, const QString& kind, const VehicleLookup& vehicle);
    // The route check for a vehicle, with the line it logs once it ran (none when empty).
    void routeCheck(int wagen, const QString& logLine);
    // The route check itself, once per message whose key is given.
    void runRouteCheck(int wagen, const QString& logLine, const WorkKey& key);
    void log(const QString& text);

    DatabaseSession& session_;
    const Settings& settings_;
    Log& log_;
    const Clock& clock_;
    State& state_;
    Notifier& notifier_;
    VehicleLookup& vehicle_;
    TransactionLog& transactions_;
    PznStatus& pzn_;
};
