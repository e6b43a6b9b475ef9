/*
 * Loads one vehicle row into the lookup, found either by imei or by wag_id, and reads its integer
 * columns through dbvalues.
 */
#include "status/vehiclelookup.h"
#include "host/db/session.h"
#include "host/log/log.h"
#include "host/db/dbvalues.h"
#include "host/db/queries.h"

const QString& VehicleLookup::statement() {
    // Built once on the first call and shared by every later call.
    static const QString sql(queries::ADOWAGEN);
    return sql;
}

bool VehicleLookup::find(const QString& imei) {
    // Released first, so a lookup that finds nothing or throws leaves no earlier vehicle loaded.
    release();
    const Rows rows = session_.db.selectKept(QStringLiteral("wagens"), statement(), {{QStringLiteral(":imei"), imei}});
    if (rows.empty()) {
        log_.Logger(QStringLiteral("M-> Wagen niet gevonden voor IMEI ") + imei);
        return false;
    }
    row_ = rows.front();
    return true;
}

bool VehicleLookup::findById(int wagId) {
    release();
    const Rows rows = session_.db.select(QString(queries::ADOZOEKWAGEN), {{QStringLiteral(":wagen"), wagId}});
    if (rows.empty()) return false;
    row_ = rows.front();
    return true;
}

QString VehicleLookup::wagKenteken() const { return dbvalues::text(row_, "wag_kenteken"); }

int VehicleLookup::integer(const char* column) const { return dbvalues::integer(row_, column); }
