#include "positions.h"
#include "../host/codepage.h"
#include "../host/context.h"
#include "../host/queries.h"
#include "numbertext.h"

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
        ctx_.log.Logger(QStringLiteral("M-> Geen geldige GPS posities voor IMEI ") + imei);
        return;
    }
    keepLastPosition(imei, latitude, longitude);
    ctx_.guarded([&] { store(imei, statusCode, latitude, longitude); });
}

// The texts as received, "+" included; the terminal they came from goes with
// them, so that no other vehicle's status file carries them.
void Positions::keepLastPosition(const QString& imei, const QString& latitude, const QString& longitude) {
    State& s = ctx_.state;
    s.LaatsteBreedtegraad = latitude;
    s.LaatsteLengtegraad = longitude;
    s.LaatstePositieImei = imei;  // no view shows it: nothing to notify
}

void Positions::store(const QString& imei, const QString& statusCode, const QString& latitude,
                      const QString& longitude) {
    const QString separator = ctx_.settings.text(QStringLiteral("DecimaalTeken.Text"));
    // Both read before anything is written: a text that is no number stores no row.
    const QString lat = coordinateColumn(latitude, separator);
    const QString lon = coordinateColumn(longitude, separator);
    ctx_.db.insert(queries::Gps, {{QStringLiteral("GPS_Datum"), ctx_.now()},
                                  {QStringLiteral("GPS_Datum_UTC"), ctx_.now()},  // local time as well
                                  {QStringLiteral("GPS_IP"), QStringLiteral("")},
                                  {QStringLiteral("GPS_Imei"), singleByte(imei, 100)},
                                  {QStringLiteral("GPS_Statuscode"), singleByte(statusCode, 20)},
                                  {QStringLiteral("GOS_bdr_id"),
                                   ctx_.settings.integer(QStringLiteral("Bedrijfsnummer.Text"))},
                                  {QStringLiteral("GPS_Latitude"), lat},
                                  {QStringLiteral("GPS_Longitude"), lon}});
}
