#include "callrequest.h"
#include "../host/context.h"
#include "../host/dbvalues.h"
#include "../host/queries.h"
#include "../host/textrules.h"
#include "../status/riderules.h"
#include "pznstatus.h"

void CallRequest::request(const OntvangenBericht& event) {
    const QString& veh = event.Wagen;
    ctx_.log.Logger(QStringLiteral("Host opdracht GRO_BEL vanuit wagen ") + veh);
    const int ride = wholeNumber(event.Ritnummer);
    if (ride < 1) {
        ctx_.notifier.Berichtmaken(110, 1, QStringLiteral("Bellen klant voor wagen ") + veh);
        return;
    }
    const QString number = QString::number(ride);
    ctx_.log.Logger(QStringLiteral("Te bellen ritopdracht:  ") + number);
    // Only a ride with a telephone number whose flags pla_mut and pla_bellen are set.
    const Rows rows = ctx_.db.select(QString(queries::ADOBEL), {{QStringLiteral(":rit"), ride}});
    if (rows.empty()) {
        ctx_.log.Logger(QStringLiteral("Ongeldig ritnummer om te bellen:  ") + number);
        return;
    }
    const QSqlRecord& row = rows.front();
    // A call order that cannot be placed is reported; the status file still follows.
    ctx_.guarded([&] { placeCall(row, ride, veh); });
    if (riderules::hasPznStatusFile(dbvalues::text(row, "pla_eigenaar"))) writeStatusFile(row);
}

// The number goes in as a bound value: a quote or a semicolon in it is data.
void CallRequest::placeCall(const QSqlRecord& ride, int rideNumber, const QString& veh) {
    const QString telephone = dbvalues::text(ride, "pla_telefoon");
    ctx_.db.exec(QString(queries::SkypeInvoegen),
                 {{QStringLiteral(":nummer"), telephone}, {QStringLiteral(":rit"), rideNumber}});
    ctx_.log.Logger(stamp() + QStringLiteral(" - Belnummer ") + telephone + QStringLiteral(" vanuit wagen ") + veh +
                    QStringLiteral(" geactiveerd"));
    ctx_.notifier.Berichtmaken(110, 1, QStringLiteral("Bellen geactiveerd voor wagen ") + veh);
}

// The coordinates only when the last position came from the ride's own vehicle.
void CallRequest::writeStatusFile(const QSqlRecord& ride) {
    const QStringList a = riderules::pznStatusArguments(ride, QStringLiteral("4"), ride, ctx_.state);
    pzn_.StatusXML(a[0], a[1], a[2], a[3], a[4],
                   stamp() + QStringLiteral(" - Bel status voor ") + a[2] + QStringLiteral(" verzonden naar PZN map"));
}

QString CallRequest::stamp() const { return ctx_.now().toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")); }
