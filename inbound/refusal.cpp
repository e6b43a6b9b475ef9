#include "inbound/refusal.h"
#include "host/db/session.h"
#include "host/db/dbvalues.h"
#include "host/db/queries.h"
#include "status/vehiclelookup.h"

void Refusal::WeigeringBericht(const QString& imei) {
    if (!vehicle_.find(imei)) return;  // logs "M-> Wagen niet gevonden voor IMEI "
    // Written for every vehicle found, also when there is no ride to return.
    session_.db.append(queries::Berichtenbox, {{QStringLiteral("bbo_soort"), 1},
                                           {QStringLiteral("bbo_bdr_id"), vehicle_.bdrId()},
                                           {QStringLiteral("bbo_wag_id"), vehicle_.wagId()},
                                           {QStringLiteral("bbo_code"), QStringLiteral("TIM-016")}});
    returnRideInHand();
}

// The ride named by the vehicle's first open record; no open record, or a
// ride that no longer exists, changes nothing.
void Refusal::returnRideInHand() {
    const Rows open =
        session_.db.select(QString(queries::ADODIENSTEINDE), {{QStringLiteral(":Wagennummer"), vehicle_.wagId()}});
    if (open.empty()) return;
    const Rows rides = session_.db.select(QString(queries::ADORITBIJWERKEN),
                                      {{QStringLiteral(":Ritnummer"), dbvalues::integer(open.front(), "lsn_rit")}});
    if (rides.empty()) return;
    const QSqlRecord& ride = rides.front();
    const int carrier = dbvalues::integer(ride, "pla_lsn");  // 0: no record matches below
    session_.db.exec(QString(queries::RitGeweigerd), {{QStringLiteral(":rit"), dbvalues::integer(ride, "pla_id")}});
    session_.db.exec(QString(queries::RitstaatVrij), {{QStringLiteral(":lsn"), carrier}});
}
