/*
 * Holds the owner-based rules applied when a ride is saved, and builds the argument list for a
 * ride's PZN status file from the ride row, the vehicle row and the position kept in State.
 */
#include "status/riderules.h"
#include "host/db/dbvalues.h"
#include "host/runtime/state.h"
#include "status/vehiclelookup.h"

namespace riderules {

// Example: "000" keeps current; "004" or an empty owner gives 1.
int retourRbsOnSave(const QString& eigenaar, int current) {
    return eigenaar == QLatin1String("000") ? current : 1;
}

bool hasPznStatusFile(const QString& eigenaar) { return eigenaar == QLatin1String("004"); }

QStringList pznStatusArguments(const QSqlRecord& ride, const QString& eventKind, const VehicleLookup& vehicle,
                               const State& state) {
    return pznStatusArguments(ride, eventKind, vehicle.row(), state);
}

QStringList pznStatusArguments(const QSqlRecord& ride, const QString& eventKind, const QSqlRecord& vehicle,
                               const State& state) {
    // The position is asked of State by the vehicle's wag_imei.
    const auto [latitude, longitude] = state.positionOf(dbvalues::text(vehicle, "wag_imei"));
    return {QString::number(dbvalues::wholeNumber(ride, "pla_extern")), eventKind,
            dbvalues::text(vehicle, "wag_kenteken"), latitude, longitude};
}

}  // namespace riderules
