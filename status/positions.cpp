#include "status/positions.h"
#include "host/base/codepage.h"
#include "host/db/session.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "host/runtime/state.h"
#include "host/settings/settings.h"
#include "host/db/queries.h"
#include "status/numbertext.h"

namespace {
// A coordinate as the GPS columns hold it: fixed-point with 4 decimals.
QString coordinateColumn(const QString& text, const QString& separator) {
    return storedAmount(readNumberText(text, separator), 4).toString();
}
}  // namespace

void Positions::SysLogConnectVela(const QString& imei, const QString& statusCode, const QString& latitude,
                                  const QString& longitude) {
    keepLastPosition({}, {}, {});
    if (latitude.isEmpty() || longitude.isEmpty()) {
        log_.Logger(QStringLiteral("M-> Geen geldige GPS posities voor IMEI ") + imei);
        return;
    }
    keepLastPosition(imei, latitude, longitude);
    guarded(log_, [&] { store(imei, statusCode, latitude, longitude); });
}

// The texts as received, "+" included; the terminal they came from goes with
// them, so that no other vehicle's status file carries them.
void Positions::keepLastPosition(const QString& imei, const QString& latitude, const QString& longitude) {
    state_.keepPosition(imei, latitude, longitude);
}

void Positions::store(const QString& imei, const QString& statusCode, const QString& latitude,
                      const QString& longitude) {
    const QString separator = settings_.text(QStringLiteral("DecimaalTeken.Text"));
    // Both read before anything is written: a text that is no number stores no row.
    const QString lat = coordinateColumn(latitude, separator);
    const QString lon = coordinateColumn(longitude, separator);
    session_.db.append(queries::Gps, {{QStringLiteral("GPS_Datum"), clock_.now()},
                                  {QStringLiteral("GPS_Datum_UTC"), clock_.now()},  // local time as well
                                  {QStringLiteral("GPS_IP"), QStringLiteral("")},
                                  {QStringLiteral("GPS_Imei"), singleByte(imei, 100)},
                                  {QStringLiteral("GPS_Statuscode"), singleByte(statusCode, 20)},
                                  {QStringLiteral("GOS_bdr_id"),
                                   settings_.integer(QStringLiteral("Bedrijfsnummer.Text"))},
                                  {QStringLiteral("GPS_Latitude"), lat},
                                  {QStringLiteral("GPS_Longitude"), lon}});
}
