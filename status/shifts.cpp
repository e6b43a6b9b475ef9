/*
 * Opens and closes a driver's shift on a vehicle's ride-state record. AanvangDienst and
 * EindeDienst wrap the work, release the owned vehicle lookup when they end, and turn any
 * std::exception into a log line (and, for a start, notification 130). A start finds the vehicle
 * by imei and the driver by the pass number cut from the card within the vehicle's company. It
 * refuses when an open record already exists, and otherwise inserts the record with its planned
 * end and an inbox row. An end closes the vehicle's first open record with action "E" when that
 * record stands in "B" or "L".
 */
#include "status/shifts.h"
#include "host/db/session.h"
#include "host/log/log.h"
#include "host/notify/notifier.h"
#include "host/runtime/clock.h"
#include "host/settings/settings.h"
#include "host/db/dbvalues.h"
#include "host/db/queries.h"
#include "status/numbertext.h"

namespace {
// The odometer of a ride-state record: the reading ÷ 100 in the column's
// two decimals, as the text bound to the statement.
QString odometerColumn(const QString& odometer, const QString& separator) {
    // Example: a reading of 1234567 is stored as 12345.67.
    return storedAmount(readNumberText(odometer, separator).timesPowerOfTen(-2), 2).toString();
}
}  // namespace

// Example: card "ABC12345" with pos 4 and count 5 gives "12345". A pos of 0 counts as 1, and a
// count of 0 or a pos past the card's end gives an empty text.
QString Shifts::passNumber(const QString& card, int pos, int count) {
    // Never a null text: that would be bound as NULL and match no driver,
    // not even one with an empty pass number.
    const QString pass = count <= 0 ? QString() : card.mid(std::max(pos, 1) - 1, count);
    return pass.isNull() ? QStringLiteral("") : pass;
}

void Shifts::AanvangDienst(const QString& card, const QString& imei, const QString& odometer) {
    ReleaseAtEnd release{vehicle_};
    try {
        startShift(card, imei, odometer);
    } catch (const std::exception& e) {
        const QString message = messageOf(e);
        log_.Logger(QStringLiteral("M-> In dienst nemen chauffeur mislukt voor IMEI ") + imei + u' ' + message);
        notifier_.Berichtmaken(130, 1, QStringLiteral("Fout voor wagen ") + imei + u' ' + message);
    }
}

void Shifts::startShift(const QString& card, const QString& imei, const QString& odometer) {
    const int pos = settings_.integer(QStringLiteral("Startpositie.Text"));
    const int count = settings_.integer(QStringLiteral("AantalBytes.Text"));
    // For an unknown imei the start ends here; find has logged it, and no notification goes out.
    if (!vehicle_.find(imei)) return;
    const QString taxis = QString::number(vehicle_.wagTaxis());

    const QString pass = passNumber(card, pos, count);
    // Drivers are matched by pass number within the vehicle's own company (wag_bdr_id); the first
    // match is used.
    const Rows drivers = session_.db.selectKept(
        QStringLiteral("chauffeurs"), QString(queries::ADOChauffeurs),
        {{QStringLiteral(":Pasnummer"), pass}, {QStringLiteral(":Bedrijfsnummer"), vehicle_.wagBdrId()}});
    if (drivers.empty()) {
        log_.Logger(QStringLiteral("M-> In dienst nemen chauffeur mislukt voor wagen ") + taxis);
        log_.Logger(QStringLiteral("M-> Geen beschikbaar chauffeursnummer gevonden voor pas ") + pass);
        notifier_.Berichtmaken(129, 1, QStringLiteral("Chauffeurpas wagen ") + taxis + QStringLiteral(" onbekend"));
        return;
    }
    const int driver = dbvalues::integer(drivers.front(), "chf_id");

    // The query gets both vehicle and driver, so an open record for either one blocks a second
    // start.
    const Rows open = session_.db.select(
        QString(queries::ADOLSNDIENST),
        {{QStringLiteral(":Wagennummer"), vehicle_.wagId()}, {QStringLiteral(":Chauffeurnummer"), driver}});
    if (!open.empty()) {
        log_.Logger(QStringLiteral("M-> In dienst nemen chauffeur mislukt voor wagen ") + taxis +
                        QStringLiteral(" - wagen of chauffeur was reeds in dienst"));
        notifier_.Berichtmaken(130, 1, QStringLiteral("Chauffeur reeds in dienst wagen ") + taxis);
        return;
    }

    const Rows constants =
        session_.db.selectKept(QStringLiteral("constanten"), QString(queries::ADOConstanten),
                               {{QStringLiteral(":Bedrijf"), vehicle_.wagBdrId()}});
    // Without constants for the company the shift gets 0 standard hours, so its planned end equals
    // its start.
    const int hours = constants.empty() ? 0 : dbvalues::integer(constants.front(), "con_standaard_uren");
    const QString kilometerstand = odometerColumn(odometer, settings_.text(QStringLiteral("DecimaalTeken.Text")));

    // One reading of the clock serves the start, the planned end and the description, so all three
    // agree. For example, 8 standard hours from 06:00 gives an end of 14:00; qint64 keeps hours ×
    // 3600 from overflowing int.
    const QDateTime now = clock_.now();
    // The description is cut to 20 characters. "VEL-", eight date digits and a dash take 13,
    // leaving 7 for the vehicle id, a dash and the driver id, so vehicle 12 with driver 345 fits
    // whole.
    const QString description = QStringLiteral("VEL-") + now.toString(QStringLiteral("yyyyMMdd")) + u'-' +
                                QString::number(vehicle_.wagId()) + u'-' + QString::number(driver);
    session_.db.insert(queries::Ritstaten, {{QStringLiteral("lsn_bdr_id"), vehicle_.wagBdrId()},
                                         {QStringLiteral("lsn_aanvang"), now},
                                         {QStringLiteral("lsn_einde"), now.addSecs(qint64(hours) * 3600)},
                                         {QStringLiteral("lsn_status"), 0},
                                         {QStringLiteral("lsn_actie"), QStringLiteral("B")},
                                         {QStringLiteral("lsn_wag_id"), vehicle_.wagId()},
                                         {QStringLiteral("lsn_chf_id"), driver},
                                         {QStringLiteral("lsn_omschrijving"), description.left(20)},
                                         {QStringLiteral("lsn_kilometerstand_aanvang"), kilometerstand}});
    session_.db.append(queries::Berichtenbox, {{QStringLiteral("bbo_soort"), 1},
                                           {QStringLiteral("bbo_bdr_id"), vehicle_.bdrId()},
                                           {QStringLiteral("bbo_wag_id"), vehicle_.wagId()},
                                           {QStringLiteral("bbo_code"), QStringLiteral("VEL-003")}});

    // Berichtmaken reports its own failure; the record and inbox row stay.
    if (settings_.checked(QStringLiteral("apxOD1.Checked")))
        notifier_.Berichtmaken(116, 1, QStringLiteral("Aanvang dienst wagen ") + taxis);
}

void Shifts::EindeDienst(const QString& imei, const QString& odometer) {
    // The lookup is released however endShift ends.
    ReleaseAtEnd release{vehicle_};
    try {
        endShift(imei, odometer);
    } catch (const std::exception& e) {
        log_.Logger(QStringLiteral("M-> Uit dienst nemen chauffeur mislukt voor IMEI ") + imei + u' ' +
                        messageOf(e));
    }
}

void Shifts::endShift(const QString& imei, const QString& odometer) {
    // For an unknown imei find has logged it, and nothing else happens.
    if (!vehicle_.find(imei)) return;
    const QString taxis = QString::number(vehicle_.wagTaxis());
    const QString kilometerstand = odometerColumn(odometer, settings_.text(QStringLiteral("DecimaalTeken.Text")));

    const Rows open =
        session_.db.select(QString(queries::ADODIENSTEINDE), {{QStringLiteral(":Wagennummer"), vehicle_.wagId()}});
    if (!open.empty()) {
        // The first record the database returns is the one judged.
        const QSqlRecord& record = open.front();
        const QString action = dbvalues::text(record, "lsn_actie");
        // The comparison is exact: only "B" or "L" may be closed, and any other action, such as
        // "T" or "E", is refused and logged.
        if (action != QLatin1String("B") && action != QLatin1String("L")) {
            log_.Logger(QStringLiteral("M-> Uit dienst nemen chauffeur mislukt voor wagen ") + taxis);
            log_.Logger(QStringLiteral("M-> Status van de ritstaat niet geschikt"));
            return;
        }
        // The record is closed with the current time and the end odometer, and it is matched by
        // its own lsn_id.
        session_.db.exec(QString(queries::RitstaatEinde), {{QStringLiteral(":einde"), clock_.now()},
                                                       {QStringLiteral(":actie"), QStringLiteral("E")},
                                                       {QStringLiteral(":kilometerstand"), kilometerstand},
                                                       {QStringLiteral(":id"), dbvalues::integer(record, "lsn_id")}});
    }
    // This is sent even when the vehicle had no open record to close.
    if (settings_.checked(QStringLiteral("APXSD1.Checked")))
        notifier_.Berichtmaken(118, 1, QStringLiteral("Einde dienst wagen ") + taxis);
}
