#include "inbound/callrequest.h"
#include "host/db/session.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/notify/notifier.h"
#include "host/runtime/clock.h"
#include "host/runtime/state.h"
#include "host/db/dbvalues.h"
#include "host/db/queries.h"
#include "host/base/textrules.h"
#include "status/riderules.h"
#include "inbound/pznstatus.h"

void CallRequest::request(const OntvangenBericht& event) {
    const QString& veh = event.Wagen;
    log_.Logger(QStringLiteral("Host opdracht GRO_BEL vanuit wagen ") + veh);
    const int ride = wholeNumber(event.Ritnummer);
    if (ride < 1) {
        notifier_.Berichtmaken(110, 1, QStringLiteral("Bellen klant voor wagen ") + veh);
        return;
    }
    const QString number = QString::number(ride);
    log_.Logger(QStringLiteral("Te bellen ritopdracht:  ") + number);
    // Only a ride with a telephone number whose flags pla_mut and pla_bellen are set.
    const Rows rows = session_.db.select(QString(queries::ADOBEL), {{QStringLiteral(":rit"), ride}});
    if (rows.empty()) {
        log_.Logger(QStringLiteral("Ongeldig ritnummer om te bellen:  ") + number);
        return;
    }
    const QSqlRecord& row = rows.front();
    // A call order that cannot be placed is reported; the status file still follows.
    guarded(log_, [&] { placeCall(row, ride, veh); });
    if (riderules::hasPznStatusFile(dbvalues::text(row, "pla_eigenaar"))) writeStatusFile(row);
}

// The number goes in as a bound value: a quote or a semicolon in it is data.
void CallRequest::placeCall(const QSqlRecord& ride, int rideNumber, const QString& veh) {
    const QString telephone = dbvalues::text(ride, "pla_telefoon");
    session_.db.exec(QString(queries::SkypeInvoegen),
                 {{QStringLiteral(":nummer"), telephone}, {QStringLiteral(":rit"), rideNumber}});
    log_.Logger(stamp() + QStringLiteral(" - Belnummer ") + telephone + QStringLiteral(" vanuit wagen ") + veh +
                    QStringLiteral(" geactiveerd"));
    notifier_.Berichtmaken(110, 1, QStringLiteral("Bellen geactiveerd voor wagen ") + veh);
}

// The coordinates only when the last position came from the ride's own vehicle.
void CallRequest::writeStatusFile(const QSqlRecord& ride) {
    const QStringList a = riderules::pznStatusArguments(ride, QStringLiteral("4"), ride, state_);
    pzn_.StatusXML(a[0], a[1], a[2], a[3], a[4],
                   stamp() + QStringLiteral(" - Bel status voor ") + a[2] + QStringLiteral(" verzonden naar PZN map"));
}

QString CallRequest::stamp() const { return clock_.now().toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")); }
