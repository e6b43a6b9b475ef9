/*
 * Exercises the ride handlers for boarding, freeing and loose reports, both through the dispatcher
 * and by direct calls, against a fleet database seeded with two records and three rides. RideFleet
 * adds those rows and read-back helpers that turn planning, transaction, inbox and procedure-call
 * rows into pipe-joined strings, so one comparison covers a whole row. Messages come from
 * rideData, boarding and alighting, and status files in the outgoing PZN folder are inspected with
 * element. Each test builds its own fleet. Settings, extra rows and clock moves are applied before
 * the dispatch they are meant to affect.
 */
#include "tests/status/pznfleet.h"
#include "status/rides.h"
#include <QTest>

using namespace events;

namespace {
// Boarding with vehicle "012" reaches vehicle 1, so this IMEI stands for vehicle 1 in position and
// lookup tests; kImei013 serves as another vehicle's.
const QString kImei012 = QStringLiteral("FFFFFFFFFF012");
const QString kImei013 = QStringLiteral("FFFFFFFFFF013");
const QString kCard = card(QStringLiteral("456"));
// Expected text of the fleet clock's starting moment, used wherever a ride row records the time of
// a step.
const QString kNow = QStringLiteral("2012-02-01 09:05:03");

// The fleet with its real ride handlers, on 1 February 2012 at 09:05:03:
//   vehicle 1 (taxis 12, plate 12-AB-34) with the open record 5, which has
//   ride 42 in hand: owner "004", order 4711;
//   ride 43 of owner "000" and ride 44 without a record, both on vehicle 1;
//   vehicle 2 (taxis 13) with the open record 6.
// The outgoing PZN folder and its backup folder exist.
struct RideFleet : PznFleet {
    // Attaching the program's handlers first is what makes dispatch run the real boarding, freeing
    // and loose-report code against the rows inserted below.
    RideFleet() {
        attachProgramHandlers();
        // Record 5 holds ride 42 and record 6 holds ride 0, so only vehicle 1 has a ride in hand;
        // tests read the lsn_actie letter back through action().
        exec(QStringLiteral("insert into ritstaten (lsn_id, lsn_wag_id, lsn_chf_id, lsn_bdr_id, lsn_status, lsn_actie, "
                            "lsn_rit) values (5, 1, 7, 1, 0, 'B', 42), (6, 2, 8, 1, 0, 'B', 0)"));
        // Ride 42 has pla_extern 4711, which becomes the order id in its status file name, while
        // rides 43 and 44 have 0 and produce no file. Its figures of 9 show which fields a step
        // resets. Ride 44's pla_lsn of 0 gives it no record.
        exec(QStringLiteral(
            "insert into planning (pla_id, pla_lsn, pla_status, pla_wagen, pla_eigenaar, pla_extern, pla_opmerking, "
            "pla_bedrag, pla_bedrag_5, pla_km_map, pla_odo_start, pla_odo_stop) values "
            "(42, 5, 'T', 1, '004', 4711, 'bel aan', 12.5, 9, 9, 9, 9), "
            "(43, 5, 'T', 1, '000', 0, '', 0, 0, 0, 0, 0), (44, 0, 'T', 1, '001', 0, '', 0, 0, 0, 0, 0)"));
    }
    // Names of the status files in the outgoing folder, which is where a successful write leaves
    // them.
    QStringList pznFiles() const { return files(outgoing()); }
    QString action(int lsn) const {
        // With no matching row, value(0) yields an invalid QVariant, so the result is an empty
        // string rather than a crash.
        return rows(QStringLiteral("select lsn_actie from ritstaten where lsn_id = %1").arg(lsn)).value(0).value(0).toString();
    }
    // status|boarded|freed|amount|distance|odometer start|stop|pass|retour|remark|amount of the dispatch application
    QString ride(int id) const {
        // value(0) on an empty result gives an empty list, which the check below catches before
        // any index is read.
        const QVariantList r = rows(QStringLiteral(
            "select pla_status, pla_tijdstip_bestemmen, pla_tijdstip_vrijmelden, pla_bedrag_5, pla_km_map, "
            "pla_odo_start, pla_odo_stop, pla_pasnummer, pla_retour_rbs, pla_opmerking, pla_bedrag "
            "from planning where pla_id = ") + QString::number(id)).value(0);
        // Returns a readable placeholder so a missing ride fails the comparison with a clear
        // message instead of an out-of-range index.
        if (r.isEmpty()) return QStringLiteral("(no ride %1)").arg(id);
        // A null moment prints as "-", e.g. the freed time of a ride that was only boarded, giving
        // "K|2012-02-01 09:05:03|-|...".
        const auto moment = [&](qsizetype i) { return r[i].isNull() ? QStringLiteral("-") : dispatchText(r[i]); };
        // Figures print with two decimals, so the seeded 9 reads "9.00" and 12.5 reads "12.50".
        const auto amount = [&](qsizetype i) { return dispatchDecimal(r[i], 2); };
        return QStringList{dispatchText(r[0]), moment(1), moment(2), amount(3), amount(4), amount(5), amount(6),
                           dispatchText(r[7]), dispatchText(r[8]), dispatchText(r[9]), amount(10)}
            .join(u'|');
    }
    // ritstaat|rit|wagen|chauffeur|code|remark, with the user number first.
    QStringList transactions() const { return joinedRows(QStringLiteral(
        "select tra_gebruiker, tra_ritstaat, tra_rit, tra_wagen, tra_chauffeur, tra_code, tra_opmerking "
        "from TRANSACTIES order by tra_id")); }
    // Ordered by id, so the rows come back in the order the handlers inserted them.
    QStringList inbox() const { return joinedRows(QStringLiteral(
        "select bbo_soort, bbo_bdr_id, bbo_wag_id, bbo_code from berichtenbox order by bbo_id")); }
    // Ordered by id; a boarding followed by a freeing yields two entries in that order.
    QStringList routeChecks() const { return joinedRows(QStringLiteral(
        "select proc_naam, proc_argument from procedure_calls order by proc_id")); }
    // Records a last position together with the IMEI it came from; handlers put it in the status
    // file only when this IMEI is the reporting vehicle's, as boardingPosition checks.
    void position(const QString& imei) {
        ctx().state.LaatsteBreedtegraad = QStringLiteral("+52.12345");
        ctx().state.LaatsteLengtegraad = QStringLiteral("+04.12345");
        ctx().state.LaatstePositieImei = imei;
    }
};

// Event data of a boarding ("041") or alighting ("042"): the ride in the
// 6-character field at 62-67, the card at 69-88.
QString rideData(const QString& ride, const QString& extra) {
    // The fixed-length fields before the ride decide where the ride and card land, so changing
    // their lengths moves the fields the handlers read.
    return QStringLiteral("VELDA12345,VELDB123,+52.12345,+04.12345,0") + ride + u',' + kCard + u',' + extra;
}
// The default vehicle "012" matches kImei012, so boarding reaches vehicle 1 unless another vehicle
// is given.
QString boarding(const QString& ride, const QString& vehicle = QStringLiteral("012")) {
    return mr(QStringLiteral("041"), rideData(ride, QStringLiteral("EXTRA")), vehicle);
}
QString alighting(const QString& ride) { return mr(QStringLiteral("042"), rideData(ride, QStringLiteral("EXTRA6"))); }

// Takes the text between the first opening and the first closing tag, read as Latin-1 to match the
// file's encoding. Returns "(none)" when either tag is absent and an empty string for an empty
// element such as "<x_coord></x_coord>".
QString element(const QByteArray& file, const char* name) {
    const QByteArray open = QByteArray("<") + name + '>', close = QByteArray("</") + name + '>';
    const qsizetype from = file.indexOf(open), to = file.indexOf(close);
    return from < 0 || to < 0 ? QStringLiteral("(none)") : QString::fromLatin1(file.mid(from + open.size(), to - from - open.size()));
}

// Procedure name and argument as routeChecks joins them; the argument 1 matches vehicle 1 in the
// logged route check, and freeing without a ride yields argument 0.
const QString kRoute1 = QStringLiteral("PROC_ROUTESTATUS_CONTROLE|1");
}  // namespace

class TestRides : public QObject {
    Q_OBJECT

private slots:
    // Passenger boarded from "B", through the dispatcher.
    void boarding() {
        // Before boarding, record 5 is "B" with ride 42 in hand, and ride 42 belongs to order
        // 4711.
        RideFleet f;
        f.dispatch(::boarding(QStringLiteral("000042")));
        // Boarding sets status K and the boarded time, zeroes amount, distance and odometer start,
        // leaves odometer stop at 9.00, stores the card and sets the return flag to 1; remark and
        // dispatch amount keep their seeded values.
        QCOMPARE(f.ride(42), "K|" + kNow + "|-|0.00|0.00|0.00|9.00|" + kCard + "|1|bel aan|12.50");
        QCOMPARE(f.action(5), QStringLiteral("K"));
        QCOMPARE(f.action(6), QStringLiteral("B"));
        // User 0, record 5, ride 42, vehicle 1, then code 7; freeing books the same row with code
        // 8.
        QCOMPARE(f.transactions(), QStringList{"0|5|42|1|0|7|"});
        QCOMPARE(f.inbox(), QStringList{"1|1|1|VEL-010"});
        // The notification and log name the taxi number 12 of vehicle 1, not its database id.
        QCOMPARE(f.notifications(), QStringList{"113: Klant ingestapt wagen 12"});
        QCOMPARE(f.logTexts(), QStringList{"M-> Klant ingestapt in wagen 12"});
        QCOMPARE(f.routeChecks(), QStringList{kRoute1});
        // Kind 12 for boarding and order 4711 from ride 42's pla_extern make up the name.
        QCOMPARE(f.pznFiles(), QStringList{"Taxis_12_4711_323.xml"});
        const QByteArray file = f.sent(QStringLiteral("Taxis_12_4711_323.xml"));
        QCOMPARE(element(file, "orderId"), QStringLiteral("4711"));
        QCOMPARE(element(file, "TaskEventKindCode"), QStringLiteral("12"));
        QCOMPARE(element(file, "comment"), QStringLiteral("12-AB-34"));
        // No position was set, so both coordinate elements stay empty.
        QCOMPARE(element(file, "x_coord"), QString());
        QCOMPARE(element(file, "y_coord"), QString());
        // The dispatched message no longer waits in the inbound queue once it has been handled.
        QCOMPARE(f.core->inbound().size(), 0);
    }

    // Boarding variants: what is written and what is not.
    void boardingCases_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("ride");         // ride 42, 43 or 44 afterwards
        QTest::addColumn<QStringList>("transactions");
        QTest::addColumn<QStringList>("notifications");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("sideEffects");      // inbox rows, route checks, status files
        const QStringList none;
        // Ride 42 exactly as the fixture inserted it, for rows where boarding must change nothing.
        const QString untouched42 = "T|-|-|9.00|9.00|9.00|9.00||0|bel aan|12.50";
        // Switching the notification off drops only the "113" notification; the ride, transaction,
        // log and side effects still happen.
        QTest::newRow("notification off") << QStringList{"apxsv1.Checked=FALSE"} << ::boarding("000042")
                                          << "K|" + kNow + "|-|0.00|0.00|0.00|9.00|" + kCard + "|1|bel aan|12.50"
                                          << QStringList{"0|5|42|1|0|7|"} << none
                                          << QStringList{"M-> Klant ingestapt in wagen 12"} << 1;
        // Ride 000000 and a blank ride field are ignored without a log line.
        QTest::newRow("ride 000000") << none << ::boarding("000000") << untouched42 << none << none << none << 0;
        QTest::newRow("ride blank") << none << ::boarding("      ") << untouched42 << none << none << none << 0;
        // The expected log shows the vehicle argument "099" ending the IMEI that is looked up and
        // not found.
        QTest::newRow("unknown vehicle") << none << ::boarding("000042", "099") << untouched42 << none << none
                                         << QStringList{"M-> Wagen niet gevonden voor IMEI FFFFFFFFFF099"} << 0;
        // A ride number with no planning row is ignored silently, unlike an unknown vehicle.
        QTest::newRow("unknown ride") << none << ::boarding("000099") << untouched42 << none << none << none << 0;
        // Ride 43's owner is "000" and gets return flag 0, while rides with owners "004" and "001"
        // get 1. Its empty remark and 0 amount are the seeded values.
        QTest::newRow("own ride: no return flag") << none << ::boarding("000043")
                                                  << "K|" + kNow + "|-|0.00|0.00|0.00|0.00|" + kCard + "|0||0.00"
                                                  << QStringList{"0|5|43|1|0|7|"}
                                                  << QStringList{"113: Klant ingestapt wagen 12"}
                                                  << QStringList{"M-> Klant ingestapt in wagen 12"} << 1;
        // Ride 44 has no record, so its transaction books record 0 and record 5 keeps "B".
        QTest::newRow("ride without record") << none << ::boarding("000044")
                                             << "K|" + kNow + "|-|0.00|0.00|0.00|0.00|" + kCard + "|1||0.00"
                                             << QStringList{"0|0|44|1|0|7|"}
                                             << QStringList{"113: Klant ingestapt wagen 12"}
                                             << QStringList{"M-> Klant ingestapt in wagen 12"} << 1;
        // The user number setting appears as the first field of the transaction.
        QTest::newRow("user number 12") << QStringList{"Gebruikersnummer.Text=12"} << ::boarding("000043")
                                        << "K|" + kNow + "|-|0.00|0.00|0.00|0.00|" + kCard + "|0||0.00"
                                        << QStringList{"12|5|43|1|0|7|"} << QStringList{"113: Klant ingestapt wagen 12"}
                                        << QStringList{"M-> Klant ingestapt in wagen 12"} << 1;
        // A user number its rule refuses books under the default, 0.
        QTest::newRow("user number 1+1") << QStringList{"Gebruikersnummer.Text=1+1"} << ::boarding("000043")
                                         << "K|" + kNow + "|-|0.00|0.00|0.00|0.00|" + kCard + "|0||0.00"
                                         << QStringList{"0|5|43|1|0|7|"} << QStringList{"113: Klant ingestapt wagen 12"}
                                         << QStringList{"M-> Klant ingestapt in wagen 12"} << 1;
        // An empty user number books under 0, like a refused one.
        QTest::newRow("user number empty") << QStringList{"Gebruikersnummer.Text="} << ::boarding("000043")
                                           << "K|" + kNow + "|-|0.00|0.00|0.00|0.00|" + kCard + "|0||0.00"
                                           << QStringList{"0|5|43|1|0|7|"}
                                           << QStringList{"113: Klant ingestapt wagen 12"}
                                           << QStringList{"M-> Klant ingestapt in wagen 12"} << 1;
    }
    void boardingCases() {
        QFETCH(QStringList, settings);
        QFETCH(QString, event);
        QFETCH(QString, ride);
        QFETCH(QStringList, transactions);
        QFETCH(QStringList, notifications);
        QFETCH(QStringList, log);
        QFETCH(int, sideEffects);
        RideFleet f;
        // Settings must be applied before dispatch because the handler reads them while it runs.
        f.apply(settings);
        f.dispatch(event);
        // The ride under test is taken from the event text: 000043 gives 43, 000044 gives 44, and
        // every other row, including the ignored ones, is checked against ride 42.
        const int id = event.contains(QStringLiteral("000043")) ? 43 : event.contains(QStringLiteral("000044")) ? 44 : 42;
        QCOMPARE(f.ride(id), ride);
        QCOMPARE(f.transactions(), transactions);
        QCOMPARE(f.notifications(), notifications);
        QCOMPARE(f.logTexts(), log);
        // One count covers inbox rows and route checks, since each successful boarding adds
        // exactly one of each in these rows.
        QCOMPARE(f.inbox().size(), sideEffects);
        QCOMPARE(f.routeChecks().size(), sideEffects);
        // Record 5 turns "K" only when the boarding took effect on a ride it holds; ride 44 has no
        // record, and ignored events change nothing.
        QCOMPARE(f.action(5), QString::fromLatin1(id == 44 || sideEffects == 0 ? "B" : "K"));
        // Only ride 42 is the external party's.
        QCOMPARE(f.pznFiles().size(), id == 42 ? sideEffects : 0);
    }

    // The terminal's figures: amount whole, distance ÷ 100, odometer as read.
    void boardingFigures() {
        RideFleet f;
        // Worked example: amount "250" is stored as 250.00, distance "1234" as 12.34 and odometer
        // "+12,5" with its decimal comma as 12.50.
        f.core->rides().BestemmenRit(kImei012, QStringLiteral("000043"), kCard, QStringLiteral("+12,5"),
                                     QStringLiteral("250"), QStringLiteral("1234"));
        QCOMPARE(f.ride(43), "K|" + kNow + "|-|250.00|12.34|12.50|0.00|" + kCard + "|0||0.00");
    }

    // An odometer that does not read ends the boarding before anything is
    // written; the dispatcher logs it and the message is gone.
    void boardingWithUnreadableOdometer() {
        RideFleet f;
        // Called directly, the failure reaches the test as an exception instead of being caught by
        // the dispatcher.
        QVERIFY_THROWS_EXCEPTION(KorvelError, f.core->rides().BestemmenRit(kImei012, QStringLiteral("000042"), kCard,
                                                                           QStringLiteral("12a"), QStringLiteral("0"),
                                                                           QStringLiteral("0")));
        // Ride 42 keeps its seeded row, showing nothing was stored before the odometer was read.
        QCOMPARE(f.ride(42), QStringLiteral("T|-|-|9.00|9.00|9.00|9.00||0|bel aan|12.50"));
        QCOMPARE(f.transactions(), QStringList());
        QCOMPARE(f.inbox(), QStringList());
    }

    // The status file carries the last position only when it came from the
    // reporting vehicle.
    void boardingPosition_data() {
        QTest::addColumn<QString>("positionFrom");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        // The position's IMEI matches vehicle 1, so the stored coordinates appear in the file.
        QTest::newRow("this vehicle") << kImei012 << "+52.12345" << "+04.12345";
        // A position from another vehicle leaves both coordinates empty.
        QTest::newRow("another vehicle") << kImei013 << "" << "";
    }
    void boardingPosition() {
        QFETCH(QString, positionFrom);
        QFETCH(QString, x);
        QFETCH(QString, y);
        RideFleet f;
        f.position(positionFrom);
        f.dispatch(::boarding(QStringLiteral("000042")));
        const QByteArray file = f.sent(QStringLiteral("Taxis_12_4711_323.xml"));
        QCOMPARE(element(file, "x_coord"), x);
        QCOMPARE(element(file, "y_coord"), y);
    }

    // A status file that cannot be written fails the boarding: nothing of it
    // stays written, and the message goes to the journal of failed messages.
    void boardingWithoutPznFolder() {
        RideFleet f;
        // An empty folder setting makes the status file write fail after the ride has been
        // updated, so the earlier writes must be undone.
        f.set(QStringLiteral("xPZNUitgaand.Text"), QString());
        f.dispatch(::boarding(QStringLiteral("000042")));
        // Record 5 stays "B" and ride 42 stays "T", showing the boarding's database changes were
        // rolled back.
        QCOMPARE(f.action(5), QStringLiteral("B"));
        QCOMPARE(f.ride(42).left(4), QStringLiteral("T|-|"));
        QCOMPARE(f.transactions(), QStringList());
        QCOMPARE(f.inbox(), QStringList());
        QCOMPARE(f.routeChecks(), QStringList());
        // The boarding's log line is kept even though its writes were undone, and the failure
        // message follows it.
        QCOMPARE(f.logTexts(), (QStringList{"M-> Klant ingestapt in wagen 12",
                                            "M-> PZN bestand niet geschreven: geen map ingesteld voor uitgaande "
                                            "bestanden"}));
        // The dispatcher does not rethrow; the failed message is kept in the journal instead.
        QCOMPARE(f.failedJournal().size(), 1);
    }

    // Boarded, then freed: the ride "V", the record back to "B", the steps
    // logged in order, the status file of kind 14.
    void freeingAfterBoarding() {
        RideFleet f;
        f.dispatch(::boarding(QStringLiteral("000042")));
        // Ten minutes later the freed time reads 09:15:03 while the boarded time stays at kNow.
        f.clock.advanceSeconds(600);
        f.dispatch(alighting(QStringLiteral("000042")));
        // Freeing sets status V and the freed time, zeroes the figures including odometer stop,
        // and keeps the card, return flag and remark set by boarding.
        QCOMPARE(f.ride(42), "V|" + kNow + "|2012-02-01 09:15:03|0.00|0.00|0.00|0.00|" + kCard + "|1|bel aan|12.50");
        QCOMPARE(f.action(5), QStringLiteral("B"));
        // Both transactions book record 5 and ride 42; only the code differs, 7 for boarding and 8
        // for freeing.
        QCOMPARE(f.transactions(), (QStringList{"0|5|42|1|0|7|", "0|5|42|1|0|8|"}));
        QCOMPARE(f.routeChecks(), (QStringList{kRoute1, kRoute1}));
        QCOMPARE(f.logTexts(), (QStringList{"M-> Klant ingestapt in wagen 12", "M-> Start vrijmelden -> rit 42",
                                            "M-> Einde vrijmelden -> rit 42 ritstaat 5",
                                            "M-> Ritstaatcontrole uitgevoerd -> wagen 1 ritstaat 5",
                                            "M-> Routecontrole uitgevoerd -> wagen 1 ritstaat 5"}));
        QCOMPARE(f.notifications(),
                 (QStringList{"113: Klant ingestapt wagen 12", "115: Klant uitgestapt wagen 012"}));
        // Kind 14 gives the freeing file its own name next to the boarding file of kind 12.
        QCOMPARE(f.pznFiles(), (QStringList{"Taxis_12_4711_323.xml", "Taxis_14_4711_323.xml"}));
        const QByteArray file = f.sent(QStringLiteral("Taxis_14_4711_323.xml"));
        QCOMPARE(element(file, "TaskEventKindCode"), QStringLiteral("14"));
        QCOMPARE(element(file, "comment"), QStringLiteral("12-AB-34"));
        // The date-time element follows the advanced clock, not the boarding time.
        QCOMPARE(element(file, "taskevent_DateTime"), QStringLiteral("2012-02-01T09:15:03"));
    }

    // The kind-14 file names the ride's own vehicle, whatever vehicle was
    // looked up last, and its position only when it came from that vehicle.
    void freeingCarriesTheRidesOwnVehicle_data() {
        QTest::addColumn<QString>("lastLookup");
        QTest::addColumn<QString>("positionFrom");
        QTest::addColumn<QString>("x");
        QTest::newRow("after a lookup of another vehicle") << kImei013 << kImei013 << "";
        QTest::newRow("position of the ride's vehicle") << kImei013 << kImei012 << "+52.12345";
        QTest::newRow("nothing looked up") << QString() << QString() << "";
    }
    void freeingCarriesTheRidesOwnVehicle() {
        QFETCH(QString, lastLookup);
        QFETCH(QString, positionFrom);
        QFETCH(QString, x);
        RideFleet f;
        if (!lastLookup.isEmpty()) {
            // A refusal leaves the shared lookup loaded with its vehicle.
            VehicleLookup shared(f.ctx().session, f.ctx().log);
            // Finding vehicle 2 in a separate lookup shows that freeing does not take its vehicle
            // from another lookup's last result.
            QVERIFY(shared.find(lastLookup));
        }
        // Without a set position the file carries no coordinates at all.
        if (!positionFrom.isEmpty()) f.position(positionFrom);
        f.dispatch(alighting(QStringLiteral("000042")));
        const QByteArray file = f.sent(QStringLiteral("Taxis_14_4711_323.xml"));
        // The comment still holds vehicle 1's plate 12-AB-34 in every row, since freeing takes the
        // vehicle from ride 42 itself.
        QCOMPARE(element(file, "comment"), QStringLiteral("12-AB-34"));
        QCOMPARE(element(file, "x_coord"), x);
    }

    // With the dispatcher's zeros the figures become 0.
    void freeingFigures() {
        RideFleet f;
        // Worked example: the first figure becomes the distance 12.34, the second the amount
        // 25.00, and the third the odometer stop 1234.56; odometer start keeps its seeded 9.00.
        f.core->rides().VrijmeldenRit(QStringLiteral("000042"), Decimal(1234, 2), Decimal(2500, 2), Decimal(123456, 0));
        QCOMPARE(f.ride(42), "V|-|" + kNow + "|25.00|12.34|9.00|1234.56||1|bel aan|12.50");
        f.core->rides().VrijmeldenRit(QStringLiteral("000042"), Decimal(), Decimal(), Decimal());
        QCOMPARE(f.ride(42), "V|-|" + kNow + "|0.00|0.00|9.00|0.00||1|bel aan|12.50");
    }

    // A ride that is 0 or missing still books the zero transaction.
    void freeingWithoutRide_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("number");
        QTest::newRow("ride 0") << "000000" << "0";
        // Leading zeros are dropped from the ride field, so "000999" is logged and booked as 999.
        QTest::newRow("missing ride") << "000999" << "999";
    }
    void freeingWithoutRide() {
        QFETCH(QString, field);
        QFETCH(QString, number);
        RideFleet f;
        f.dispatch(alighting(field));
        // With no ride found, the transaction books record 0 and vehicle 0 with the freeing code
        // 8.
        QCOMPARE(f.transactions(), QStringList{"0|0|" + number + "|0|0|8|"});
        QCOMPARE(f.routeChecks(), QStringList{"PROC_ROUTESTATUS_CONTROLE|0"});
        QCOMPARE(f.logTexts(), (QStringList{"M-> Start vrijmelden -> rit " + number,
                                            "M-> Ritstaatcontrole uitgevoerd -> wagen 0 ritstaat 0",
                                            "M-> Routecontrole uitgevoerd -> wagen 0 ritstaat 0"}));
        QCOMPARE(f.action(5), QStringLiteral("B"));
        // No order number is known, so no status file is written.
        QCOMPARE(f.pznFiles(), QStringList());
    }

    // A ride without a record: saved "V", no record changes, ritstaat 0.
    void freeingRideWithoutRecord() {
        RideFleet f;
        // Marking every record "K" shows that freeing ride 44, which has no record, leaves record
        // 5 untouched.
        f.exec(QStringLiteral("update ritstaten set lsn_actie = 'K'"));
        f.dispatch(alighting(QStringLiteral("000044")));
        QCOMPARE(f.ride(44).left(2), QStringLiteral("V|"));
        QCOMPARE(f.action(5), QStringLiteral("K"));
        QCOMPARE(f.transactions(), QStringList{"0|0|44|1|0|8|"});
        // The route check names vehicle 1 from the ride but record 0.
        QCOMPARE(f.logTexts().last(), QStringLiteral("M-> Routecontrole uitgevoerd -> wagen 1 ritstaat 0"));
    }

    // A failure half way: logged, the remaining steps skipped, and what the
    // steps before it wrote undone; the dispatcher goes on, the message is in
    // the journal of failed messages.
    void freeingFailsHalfWay() {
        RideFleet f;
        // Dropping the records table makes a step after "Einde vrijmelden" fail, which tests the
        // rollback of earlier steps.
        f.exec(QStringLiteral("drop table ritstaten"));
        f.dispatch(alighting(QStringLiteral("000042")));
        // Ride 42 is back at "T", so the status change made before the failure was undone.
        QCOMPARE(f.ride(42).left(2), QStringLiteral("T|"));
        QCOMPARE(f.transactions(), QStringList());
        QCOMPARE(f.routeChecks(), QStringList());
        QCOMPARE(f.pznFiles(), QStringList());
        const QStringList log = f.logTexts();
        // Prints the whole log on failure, since the third line holds a database error whose exact
        // text is not fixed.
        QVERIFY2(log.size() == 3, qPrintable(log.join(u'\n')));
        QCOMPARE(log.mid(0, 2), (QStringList{"M-> Start vrijmelden -> rit 42", "M-> Einde vrijmelden -> rit 42 ritstaat 5"}));
        QVERIFY2(log[2].startsWith(QStringLiteral("M-> ")) && log[2].contains(QStringLiteral("ritstaten"), Qt::CaseInsensitive),
                 qPrintable(log[2]));
        // The failure stops the freeing before any notification is sent.
        QCOMPARE(f.notifications(), QStringList());
        QCOMPARE(f.core->inbound().size(), 0);
        QCOMPARE(f.failedJournal().size(), 1);
    }

    // The loose report ("003" with loos.Checked on), by its two settings.
    void looseReport_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("recordSetUp");
        QTest::addColumn<QString>("ride");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("notifications");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QStringList>("pznFiles");
        // Puts ride 42 in hand of record 5 with action "T", the state a loose report acts on.
        const QString inHand = "update ritstaten set lsn_actie = 'T' where lsn_id = 5";
        const QString untouched = "T|-|-|9.00|9.00|9.00|9.00||0|bel aan|12.50";
        // A loose ride gets status L and the freed time, return flag 1 and an empty remark,
        // keeping its figures and dispatch amount.
        const QString loose = "L|-|" + kNow + "|9.00|9.00|9.00|9.00||1||12.50";
        const QString host = "Host LOOSMELDING vanuit wagen 012";
        const QString notice = "112 wagen 1: Loosmelding in wagen 12";
        const QStringList none;
        // With both settings off only the notice and host log appear, and ride and record stay as
        // they were.
        QTest::newRow("both off") << none << inHand << untouched << "T" << QStringList{notice} << QStringList{host}
                                  << none;
        QTest::newRow("both off, nothing in hand")
            << none << QString() << untouched << "B" << QStringList{notice}
            << QStringList{host, "M-> Geen actief ritnummer voor IMEI " + kImei012} << none;
        // The automatic dispatcher setting adds the "1003" notification ahead of the notice.
        QTest::newRow("automatic dispatcher") << QStringList{"Centralist.Checked=TRUE"} << inHand << untouched << "T"
                                              << QStringList{"1003 wagen 1: ", notice} << QStringList{host} << none;
        // Reporting loose at once marks both ride and record "L" and writes a status file of kind
        // 13 for order 4711.
        QTest::newRow("at once") << QStringList{"Loosmelden.Checked=TRUE"} << inHand << loose << "L"
                                 << QStringList{notice} << QStringList{host}
                                 << QStringList{"Taxis_13_4711_323.xml"};
        QTest::newRow("at once, automatic dispatcher on")
            << QStringList{"Loosmelden.Checked=TRUE", "Centralist.Checked=TRUE"} << inHand << loose << "L"
            << QStringList{notice} << QStringList{host} << QStringList{"Taxis_13_4711_323.xml"};
        // A record that is in a route keeps "T", although the ride itself still becomes L.
        QTest::newRow("at once, in a route")
            << QStringList{"Loosmelden.Checked=TRUE"}
            << "update ritstaten set lsn_actie = 'T', lsn_route = 3 where lsn_id = 5" << loose << "T"
            << QStringList{notice} << QStringList{host} << QStringList{"Taxis_13_4711_323.xml"};
        QTest::newRow("at once, nothing in hand")
            << QStringList{"Loosmelden.Checked=TRUE"} << QString() << untouched << "B" << QStringList{notice}
            << QStringList{host, "M-> Geen actief ritnummer voor IMEI " + kImei012} << none;
        // A record pointing at ride 999, which has no planning row, is treated like having nothing
        // in hand.
        QTest::newRow("at once, record in hand of a missing ride")
            << QStringList{"Loosmelden.Checked=TRUE"}
            << "update ritstaten set lsn_actie = 'T', lsn_rit = 999 where lsn_id = 5" << untouched << "T"
            << QStringList{notice} << QStringList{host, "M-> Geen actief ritnummer voor IMEI " + kImei012} << none;
    }
    void looseReport() {
        QFETCH(QStringList, settings);
        QFETCH(QString, recordSetUp);
        QFETCH(QString, ride);
        QFETCH(QString, action);
        QFETCH(QStringList, notifications);
        QFETCH(QStringList, log);
        QFETCH(QStringList, pznFiles);
        RideFleet f;
        // loos.Checked is added to every row, since the loose report is only handled with it on.
        f.apply(settings + QStringList{"loos.Checked=TRUE"});
        if (!recordSetUp.isEmpty()) f.exec(recordSetUp);
        f.dispatch(mr(QStringLiteral("003")));
        QCOMPARE(f.ride(42), ride);
        QCOMPARE(f.action(5), action);
        QCOMPARE(f.notifications(), notifications);
        QCOMPARE(f.logTexts(), log);
        QCOMPARE(f.pznFiles(), pznFiles);
        // No row books a transaction or a route check, whatever the settings.
        QCOMPARE(f.transactions(), QStringList());
        QCOMPARE(f.routeChecks(), QStringList());
    }

    void looseReportOfUnknownVehicle() {
        RideFleet f;
        // Called directly with an IMEI no vehicle has, the handler only notifies and logs.
        f.core->rides().LoosmeldenVanRit(QStringLiteral("FFFFFFFFFF099"), QString());
        QCOMPARE(f.notifications(), QStringList{"127: Wagen niet gevonden voor IMEI FFFFFFFFFF099"});
        QCOMPARE(f.logTexts(), QStringList{"M-> Wagen niet gevonden voor IMEI FFFFFFFFFF099"});
    }
};

// Runs the test class without a GUI application; the moc include below is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestRides)
#include "test_rides.moc"
