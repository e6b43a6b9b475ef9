/*
 * Handles three terminal reports on a ride: passenger boarded, ride freed and loose report. Each
 * handler loads the ride by number through ADORITBIJWERKEN, updates its planning row and the
 * ride-state record, and logs a transaction or inbox row. Boarding and freeing then write the PZN
 * status file and queue a route check. The route check is handed to the session as an effect, and
 * the constructor registers the performer that later runs it in its own transaction. Boarding and
 * loose report read the shared VehicleLookup and release it when they end, while freeing looks up
 * its own vehicle by id.
 */
#include "status/rides.h"
#include "host/db/session.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/notify/notifier.h"
#include "host/runtime/clock.h"
#include "host/runtime/state.h"
#include "host/settings/settings.h"
#include "host/db/dbvalues.h"
#include "host/db/queries.h"
#include "host/base/textrules.h"
#include "inbound/pznstatus.h"
#include "inbound/transactionlog.h"
#include "status/numbertext.h"
#include "status/riderules.h"
#include "status/vehiclelookup.h"

namespace {
// Transaction codes passed to LogTransactie: 7 for boarding, 8 for freeing.
constexpr int kCodeBoarded = 7;
constexpr int kCodeFreed = 8;

using dbvalues::integer;
using dbvalues::text;

// A number as the program stores it in a decimal column of two decimals.
QVariant column(const Decimal& number) { return dbvalues::parameter(storedAmount(number, 2)); }
}  // namespace

Rides::Rides(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock, State& state,
             Notifier& notifier, VehicleLookup& vehicle, TransactionLog& transactions, PznStatus& pzn)
    : session_(session),
      settings_(settings),
      log_(log),
      clock_(clock),
      state_(state),
      notifier_(notifier),
      vehicle_(vehicle),
      transactions_(transactions),
      pzn_(pzn) {
    // The packed list must hold exactly the two values routeCheck packs, vehicle id then log line;
    // any other size throws before anything runs. The third argument is not used.
    session_.performers.set(Effect::RouteCheck, [this](const QByteArray& data, const WorkKey& key, bool) {
        const QVariantList f = Effect::unpack(data);
        if (f.size() != 2) throw KorvelError(QStringLiteral("Bewaarde routecontrole onleesbaar"));
        runRouteCheck(f[0].toInt(), f[1].toString(), key);
    });
}

std::optional<QSqlRecord> Rides::loadRide(int number) {
    // When the number matches several rows, only the first is used.
    const Rows rows = session_.db.select(QString(queries::ADORITBIJWERKEN), {{QStringLiteral(":Ritnummer"), number}});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

int Rides::setsRetour(const QSqlRecord& ride) {
    // Because current is 0 here, the result is 1 exactly when the owner is not "000"; for example,
    // owner "004" gives 1 and "000" gives 0.
    return riderules::retourRbsOnSave(text(ride, "pla_eigenaar"), 0) == 1 ? 1 : 0;
}

void Rides::pznStatusFile(const QSqlRecord& ride, const QString& kind, const VehicleLookup& vehicle) {
    if (!riderules::hasPznStatusFile(text(ride, "pla_eigenaar"))) return;
    const QStringList a = riderules::pznStatusArguments(ride, kind, vehicle, state_);
    // pznStatusArguments always returns five entries, so indexes 0 to 4 are present.
    pzn_.StatusXML(a[0], a[1], a[2], a[3], a[4]);
}

// The dispatch database's procedure looks at the route as committed, so it
// runs after the ride's own changes, in a transaction of its own. A failure
// there is the call's: what the ride's handling wrote stays.
void Rides::routeCheck(int wagen, const QString& logLine) {
    session_.effect({Effect::RouteCheck, Effect::pack({wagen, logLine})});
}

// The call's own mark in the books, in its transaction, says whether it ran
// for this message before a kill or a lost connection.
void Rides::runRouteCheck(int wagen, const QString& logLine, const WorkKey& key) {
    // Marks are used only for work keyed by a message that has an id, and only when the books keep
    // marks; otherwise the procedure runs each time it is performed.
    const bool marked = key.source == WorkKey::Message && key.isSet() && session_.books.marksKept();
    session_.db.begin();
    try {
        // Already marked means the procedure ran for this message, so the empty transaction is
        // rolled back and nothing is logged.
        if (marked && session_.books.marked(key.id, Books::RouteCheckStep)) {
            session_.db.rollback();
            return;
        }
        session_.db.exec(QString(queries::RoutestatusControle), {{QStringLiteral(":wagen"), wagen}});
        // The mark is written in the same transaction as the procedure, so both commit or neither
        // does.
        if (marked) session_.books.mark(key.id, Books::RouteCheckStep);
        session_.db.commit();
    } catch (...) {
        // Rolling back before rethrowing leaves no transaction open for the next unit of work.
        session_.db.rollback();
        throw;
    }
    // The line is logged only after the commit, so it appears only when the check took effect.
    if (!logLine.isEmpty()) log(logLine);
}

void Rides::log(const QString& text) { log_.Logger(text); }

// Passenger boarded.

void Rides::BestemmenRit(const QString& imei, const QString& rideNumber, const QString& card,
                         const QString& odometer, const QString& amount, const QString& distance) {
    // The lookup is released when board returns or throws, so a later handler does not read this
    // vehicle.
    ReleaseAtEnd release{vehicle_};
    board(imei, rideNumber, card, odometer, amount, distance);
}

void Rides::board(const QString& imei, const QString& rideNumber, const QString& card, const QString& odometer,
                  const QString& amount, const QString& distance) {
    const int number = wholeNumber(rideNumber);
    // A ride number of zero or below, an unknown imei (find logs it) or an unknown ride ends the
    // handling without a word, before anything is written.
    if (number <= 0) return;
    if (!vehicle_.find(imei)) return;
    const std::optional<QSqlRecord> ride = loadRide(number);
    if (!ride) return;
    // The odometer is read with the configured decimal separator; this happens before the first
    // write.
    const Decimal odo = readNumberText(odometer, settings_.text(QStringLiteral("DecimaalTeken.Text")));

    const int id = integer(*ride, "pla_id");
    const int lsn = integer(*ride, "pla_lsn");
    // The amount is stored in whole units, and the distance arrives in hundredths, so "1250" is
    // saved as 12.50.
    session_.db.exec(QString(queries::RitBestemmen),
                 {{QStringLiteral(":tijdstip"), clock_.now()},
                  {QStringLiteral(":bedrag"), column(Decimal(wholeNumber(amount), 0))},
                  {QStringLiteral(":km"), column(Decimal(wholeNumber(distance), 0).timesPowerOfTen(-2))},
                  {QStringLiteral(":pasnummer"), card},
                  {QStringLiteral(":odo"), column(odo)},
                  {QStringLiteral(":retour"), setsRetour(*ride)},
                  {QStringLiteral(":id"), id}});
    // The ride-state record is found by the ride's pla_lsn, not by the vehicle.
    session_.db.exec(QString(queries::RitstaatKlantIngestapt), {{QStringLiteral(":lsn"), lsn}});
    transactions_.LogTransactie(lsn, id, vehicle_.wagId(), 0, kCodeBoarded, QString());
    session_.db.append(queries::Berichtenbox, {{QStringLiteral("bbo_soort"), 1},
                                           {QStringLiteral("bbo_bdr_id"), vehicle_.bdrId()},
                                           {QStringLiteral("bbo_wag_id"), vehicle_.wagId()},
                                           {QStringLiteral("bbo_code"), QStringLiteral("VEL-010")}});

    const QString taxis = QString::number(vehicle_.wagTaxis());
    // The notification and the log line run inside guarded, so their failure does not undo the
    // ride's writes above.
    guarded(log_, [&] {
        if (settings_.checked(QStringLiteral("apxsv1.Checked")))
            notifier_.Berichtmaken(113, 1, QStringLiteral("Klant ingestapt wagen ") + taxis);
        log(QStringLiteral("M-> Klant ingestapt in wagen ") + taxis);
    });
    pznStatusFile(*ride, QStringLiteral("12"), vehicle_);
    // An empty log line means the boarding route check logs nothing when it runs.
    routeCheck(vehicle_.wagId(), {});
}

// Ride freed.

void Rides::VrijmeldenRit(const QString& rideNumber, const Decimal& distance, const Decimal& amount,
                          const Decimal& odometer) {
    // Any failure inside freeRide stops the remaining steps and is handled by guarded instead of
    // reaching the caller.
    guarded(log_, [&] { freeRide(rideNumber, distance, amount, odometer); });
}

void Rides::freeRide(const QString& rideNumber, const Decimal& distance, const Decimal& amount,
                 const Decimal& odometer) {
    // ride starts as the parsed number and becomes pla_id once the ride is found. lsn and wagen
    // stay 0 when it is not found, and those zeros are what the steps below use.
    int ride = wholeNumber(rideNumber), lsn = 0, wagen = 0;
    const std::optional<QSqlRecord> found = loadRide(ride);
    log(QStringLiteral("M-> Start vrijmelden -> rit ") + QString::number(ride));
    if (found) {
        // The odometer is divided by a hundred before it is stored, while distance and amount are
        // stored as given.
        session_.db.exec(QString(queries::RitVrijmelden), {{QStringLiteral(":tijdstip"), clock_.now()},
                                                        {QStringLiteral(":bedrag"), column(amount)},
                                                        {QStringLiteral(":km"), column(distance)},
                                                        {QStringLiteral(":odo"), column(odometer.timesPowerOfTen(-2))},
                                                        {QStringLiteral(":retour"), setsRetour(*found)},
                                                        {QStringLiteral(":id"), integer(*found, "pla_id")}});
        lsn = integer(*found, "pla_lsn");
        ride = integer(*found, "pla_id");
        wagen = integer(*found, "pla_wagen");
        log(QStringLiteral("M-> Einde vrijmelden -> rit ") + QString::number(ride) + QStringLiteral(" ritstaat ") +
            QString::number(lsn));
    }
    const QString where = QStringLiteral(" -> wagen ") + QString::number(wagen) + QStringLiteral(" ritstaat ") +
                          QString::number(lsn);
    // This runs whether or not the ride was found.
    session_.db.exec(QString(queries::RitstaatVrij), {{QStringLiteral(":lsn"), lsn}});
    log(QStringLiteral("M-> Ritstaatcontrole uitgevoerd") + where);
    transactions_.LogTransactie(lsn, ride, wagen, 0, kCodeFreed, QString());
    if (found && riderules::hasPznStatusFile(text(*found, "pla_eigenaar"))) {
        // The file carries the plate and position of the ride's own vehicle,
        // not of whichever vehicle another handler looked up last.
        VehicleLookup own(session_, log_);
        // Looking up a separate instance leaves the shared vehicle_ row as it was.
        own.findById(wagen);
        pznStatusFile(*found, QStringLiteral("14"), own);
    }
    // Unlike boarding, this check logs a line naming the vehicle and the ride-state record once it
    // has run.
    routeCheck(wagen, QStringLiteral("M-> Routecontrole uitgevoerd") + where);
}

// Loose report.

void Rides::LoosmeldenVanRit(const QString& imei, const QString& remark) {
    // The lookup is released however reportLoose ends.
    ReleaseAtEnd release{vehicle_};
    reportLoose(imei, remark);
}

void Rides::reportLoose(const QString& imei, const QString& remark) {
    if (!vehicle_.find(imei)) {
        // An unknown imei is also reported to the dispatchers as 127, besides the line find logs;
        // nothing else is done.
        notifier_.SendUDPKorvelDB(127, 0, 0, 0, QStringLiteral("Wagen niet gevonden voor IMEI ") + imei);
        return;
    }
    const bool atOnce = settings_.checked(QStringLiteral("Loosmelden.Checked"));
    // The handover to the automatic dispatcher (1003) happens only when the ride is not marked
    // loose at once and Centralist.Checked is set.
    if (!atOnce && settings_.checked(QStringLiteral("Centralist.Checked")))
        notifier_.SendKorvelDBUpdate(1003, vehicle_.wagId(), 0, 0, QString());

    const Rows open = session_.db.select(QString(queries::ADOZOEKACTIEVERIT),
                                     {{QStringLiteral(":Wagennummer"), vehicle_.wagId()}});
    // With no open record the number is 0, which goes to loadRide like any other number.
    const int inHand = open.empty() ? 0 : integer(open.front(), "lsn_rit");
    const std::optional<QSqlRecord> ride = loadRide(inHand);
    if (!ride) {
        log(QStringLiteral("M-> Geen actief ritnummer voor IMEI ") + imei);
    } else if (atOnce) {
        session_.db.exec(QString(queries::RitLoosmelden), {{QStringLiteral(":tijdstip"), clock_.now()},
                                                        {QStringLiteral(":opmerking"), remark},
                                                        {QStringLiteral(":retour"), setsRetour(*ride)},
                                                        {QStringLiteral(":id"), integer(*ride, "pla_id")}});
        session_.db.exec(QString(queries::RitstaatLoos), {{QStringLiteral(":lsn"), integer(*ride, "pla_lsn")}});
        pznStatusFile(*ride, QStringLiteral("13"), vehicle_);
    }
    // Notification 112 goes out in all three cases, including when no ride was found; a failure to
    // send it is handled by guarded.
    guarded(log_, [&] {
        notifier_.SendUDPKorvelDB(112, 0, vehicle_.wagId(), 0,
                                      QStringLiteral("Loosmelding in wagen ") + QString::number(vehicle_.wagTaxis()));
    });
}
