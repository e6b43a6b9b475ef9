#include "riderules.h"
#include "../host/state.h"
#include "vehiclelookup.h"
#include <QVariant>

namespace riderules {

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
    const auto [latitude, longitude] = state.positionOf(vehicle.value(QStringLiteral("wag_imei")).toString());
    return {QString::number(ride.value(QStringLiteral("pla_extern")).toLongLong()), eventKind,
            vehicle.value(QStringLiteral("wag_kenteken")).toString(), latitude, longitude};
}

}  // namespace riderules
