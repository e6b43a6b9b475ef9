// The real program reaching its PostgreSQL server through a TCP proxy on
// 127.0.0.1: a connection cut right after the program sent its COMMIT, so
// that the answer never comes, and a slow network (1 and 5 ms each way)
// under a working day of a small fleet. Every event is handled once and
// every effect (rows, commands, status files, route checks) happens once.
#include <QDir>
#include <QElapsedTimer>

#include "tests/e2e/test_e2e_postgresql.h"
#include "tests/support/delayproxy.h"

using namespace pge;

namespace {
constexpr int kBudgetMs = 150000;

// A ride event: boarding ("041") or freed ("042"), the ride in its field of
// seven, the card after it.
QString rideEvent(const QString& vehicle, const QString& code, int ride) {
    return kHeader + "_MR" + vehicle + "01" + code + kPosition + QStringLiteral("%1").arg(ride, 7, 10, QChar(u'0')) +
           "," + QString(13, u'0') + "1010000,000000]";
}
QString rideField(int ride) { return QStringLiteral("%1").arg(ride, 7, 10, QChar(u'0')); }

// Ride 1000 + i for vehicle i of the fleet, assigned to the shift its start
// will open (record i: the shifts open in the order of the vehicles), of the
// external exchange party "004" (a status file at boarding and at freeing),
// and the outgoing row that sends it to the terminal.
void assignRides(ProgramRun& run, int vehicles) {
    QStringList rides, rows;
    for (int i = 1; i <= vehicles; ++i) {
        rides << QStringLiteral(
                     "(%1, %2, 'T', %2, '004', %3, '2026-12-12 09:30:00', 1, 'A', 21.4, 'Markt', '%2', "
                     "'Haren')")
                     .arg(1000 + i)
                     .arg(i)
                     .arg(5000 + i);
        rows << QStringLiteral("(13, 1, %1, %2, '2026-12-12 07:00:00')").arg(i).arg(1000 + i);
    }
    run.exec(
        "INSERT INTO planning (pla_id, pla_lsn, pla_status, pla_wagen, pla_eigenaar, pla_extern, pla_tijdstip, "
        "pla_lopers, pla_soortvervoer, pla_bedrag, pla_ophstraat, pla_ophnummer, pla_ophstad) VALUES " +
        rides.join(u','));
    run.exec("INSERT INTO berichtenbox (bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id, bbo_datum) VALUES " +
             rows.join(u','));
}

// The day: the driver reports itself active, every driver starts the
// shift; once the resets and the rides have reached the terminals each
// driver accepts the ride, drives (positions), the passenger boards and gets
// out, and the shift ends.
QStringList dayOf(int vehicles, int positionsEach) {
    QStringList script{"accept", "timeout 120000", "send " + kEndOfBurst};
    for (int i = 1; i <= vehicles; ++i) script << "send " + card(vehicle(i), "030", pass(i));
    script << QStringLiteral("waitfor %1").arg(2 * vehicles);
    for (int i = 1; i <= vehicles; ++i) script << "send " + button(vehicle(i), "026", "0000", rideField(1000 + i));
    for (int r = 0; r < positionsEach; ++r)
        for (int i = 1; i <= vehicles; ++i) script << "send " + positionAt(vehicle(i), latitude(r * vehicles + i));
    for (int i = 1; i <= vehicles; ++i) script << "send " + rideEvent(vehicle(i), "041", 1000 + i);
    for (int i = 1; i <= vehicles; ++i) script << "send " + rideEvent(vehicle(i), "042", 1000 + i);
    for (int i = 1; i <= vehicles; ++i) script << "send " + card(vehicle(i), "032", pass(i));
    script << "wait 600000";
    return script;
}

QHash<QString, int> tally(const QList<QVariantList>& rows) {
    QHash<QString, int> counts;
    for (const QVariantList& row : rows) counts.insert(row[0].toString(), row[1].toInt());
    return counts;
}

// How often each file name's kind and order number (Taxis_<kind>_<order>_) is in the folder.
QHash<QString, int> statusFiles(const QString& folder) {
    QHash<QString, int> counts;
    static const QRegularExpression name(QStringLiteral("^(Taxis_\\d+_\\d+)_"));
    for (const QString& file : QDir(folder).entryList(QDir::Files))
        ++counts[name.match(file).hasMatch() ? name.match(file).captured(1) : file];
    return counts;
}

// Every key of wanted counted once, and no other key.
QString onceEach(const QHash<QString, int>& counts, const QStringList& wanted) {
    QStringList off = notOnce(counts);
    for (const QString& key : wanted)
        if (!counts.contains(key)) off << key + " missing";
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (!wanted.contains(it.key())) off << it.key() + " unexpected";
    return off.join(u' ');
}
}  // namespace

class TestE2ePostgreSqlNetwork : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commitWhoseAnswerIsLost();
    void workingDayOverASlowNetwork_data();
    void workingDayOverASlowNetwork();
};

void TestE2ePostgreSqlNetwork::initTestCase() { QVERIFY2(startServer(), qPrintable(serverFailure())); }

// The messages whose commit the connection did not confirm: each goes back
// to the front of the queue, to be asked about in the books.
constexpr const char* kPutBack = "M-> Database niet beschikbaar; bericht terug vooraan in de wachtrij";
constexpr const char* kFoundInTheBooks = "M-> Bericht was al verwerkt voor de vorige stop of verbreking";

// The messages the lines of kPutBack sent back: each its own, and those of
// its group behind it.
int messagesPutBack(const QString& log) {
    static const QRegularExpression line(QStringLiteral("%1[^\n]*?(?:, met de (\\d+) berichten van zijn groep erachter)?\n")
                                             .arg(QRegularExpression::escape(QLatin1String(kPutBack))));
    int messages = 0;
    for (auto m = line.globalMatch(log); m.hasNext();) messages += 1 + m.next().captured(1).toInt();
    return messages;
}

// 200 drivers start their shifts through a proxy that cuts the program's
// connection right after a COMMIT went to the server and before its answer
// came back: the server has committed, the program cannot know. Cut after
// cut (the commit may also be one of the poller's rounds, which has nothing
// to settle) until three messages' commits were cut: the program asks its
// books about each once the connection is back and finds it handled, and
// each start has its shift, its notice and its reset once.
void TestE2ePostgreSqlNetwork::commitWhoseAnswerIsLost() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    constexpr int kStarts = 200, kMessagesCut = 3, kMostCuts = 10;
    const QDeadlineTimer budget(kBudgetMs);
    ProgramRun run;
    fleetOf(run, kStarts);
    DelayProxy proxy(server().port(), 0);
    Burst burst = positionsAndStarts(0, kStarts, 10, 100);
    QVERIFY(run.startSimulator(burst.script()));
    ExtraSettings settings = postgreSqlAt(run, proxy.port());
    settings << std::pair<QString, QString>{"MapPointOK_Checked", "TRUE"}
             << std::pair<QString, QString>{"ResetWagen_Checked", "TRUE"}
             << std::pair<QString, QString>{"apxOD1_Checked", "TRUE"}
             << std::pair<QString, QString>{"OpdrachtenPerTik_Text", "100"};
    QVERIFY(run.startProgram(settings, 10));

    const auto messagesCut = [&] { return int(run.logSoFar().count(kPutBack)); };
    for (int k = 1; k <= kMostCuts && messagesCut() < kMessagesCut; ++k) {
        const int due = k * 15;
        QVERIFY2(QTest::qWaitFor([&] { return handled(run) >= due; }, left(budget)),
                 qPrintable(QStringLiteral("%1 of %2 handled").arg(handled(run)).arg(due)));
        proxy.cutAfterClientSends("COMMIT");
        QVERIFY2(QTest::qWaitFor([&] { return proxy.cuts() == k; }, left(budget)), "no COMMIT came to cut");
        // The program has seen the cut and opened the database again.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return run.logSoFar().count("Vuruv Korvel SQL werd database met succes geopend") > k; },
                     left(budget)),
                 qPrintable(run.logSoFar().right(2000)));
        qInfo("connection cut %d after a COMMIT, at %d handled; %d messages' commits cut so far", k, handled(run),
              messagesCut());
    }
    QVERIFY2(burstIn(run, budget), qPrintable(run.logSoFar().right(3000)));
    const bool settled = QTest::qWaitFor(
        [&] { return allSettled(run) && writtenResets(run.logSoFar()).size() >= receivedCards(run.logSoFar()).size(); },
        left(budget));
    QTest::qWait(1500);  // several ticks: long enough for a repeat to show
    QVERIFY(run.stop());

    const QString log = run.log();
    const QSet<QString> cards = receivedCards(log);
    const QHash<QString, int> shifts = byVehicle(run, "ritstaten", "lsn_wag_id", kStarts);
    const QHash<QString, int> notices =
        byVehicle(run, "berichtenbox", "bbo_wag_id", kStarts, "WHERE bbo_code = 'VEL-003'");
    const QHash<QString, int> resets = resetsByVehicle(run.commands());
    QHash<QString, int> written;
    for (const QString& c : writtenResets(log)) ++written[c.mid(11, 3)];
    const GpsTally gps = tallyGps(run, receivedLatitudes(log));
    const int putBack = messagesPutBack(log), found = int(log.count(kFoundInTheBooks));
    qInfo(
        "%d cuts, %d of them a message's commit, %d messages found handled in the books; %lld cards received, "
        "%lld shifts, resets %lld written and %lld received; %d database openings",
        proxy.cuts(), putBack, found, qlonglong(cards.size()), qlonglong(shifts.size()), qlonglong(written.size()),
        qlonglong(resets.size()), int(log.count("Vuruv Korvel SQL werd database met succes geopend")));
    // The cuts put messages back; the books answered for those whose commit the server had made.
    QVERIFY2(putBack >= kMessagesCut, qPrintable(linesWith(log, "atabase")));
    // A message whose commit was cut before the server made it is done again, and its new commit may be cut
    // too; the tallies below show each effect once.
    QVERIFY2(found >= 1 && found <= putBack,
             qPrintable(linesWith(log, "atabase") + '\n' + linesWith(log, "al verwerkt")));
    QVERIFY2(failedMessages(run).isEmpty(), qPrintable(failedMessages(run).join(u'\n')));
    // Every card the drivers put in reached the program while the link
    // stayed up; a cut that broke the database connection makes the link
    // supervision close the link, and what the driver had on its way then
    // may not arrive (the simulator does not send it again).
    const QString arrived = QStringLiteral("%1 of %2 cards received; the link was closed and opened again %3 times")
                                .arg(cards.size())
                                .arg(kStarts)
                                .arg(log.count("uitgeschakeld (database)"));
    if (!log.contains("uitgeschakeld (database)")) QVERIFY2(cards.size() == kStarts, qPrintable(arrived));
    else qInfo("%s", qPrintable(arrived));
    QVERIFY2(gps.missing.isEmpty() && gps.repeated.isEmpty(),
             qPrintable("positions of the cards missing: " + gps.missing.join(u' ') +
                        "; repeated: " + gps.repeated.join(u' ')));
    QVERIFY2(onceEach(shifts, cards.values()).isEmpty(), qPrintable("shifts: " + onceEach(shifts, cards.values())));
    QVERIFY2(onceEach(notices, cards.values()).isEmpty(), qPrintable("notices: " + onceEach(notices, cards.values())));
    QVERIFY2(onceEach(written, cards.values()).isEmpty(),
             qPrintable("resets written: " + onceEach(written, cards.values())));
    QVERIFY2(onceEach(resets, cards.values()).isEmpty(),
             qPrintable("resets received: " + onceEach(resets, cards.values())));
    QVERIFY(!log.contains("reeds in dienst"));
    QVERIFY(settled);
#endif
}

void TestE2ePostgreSqlNetwork::workingDayOverASlowNetwork_data() {
    QTest::addColumn<int>("delayMs");
    QTest::newRow("1 ms each way") << 1;
    QTest::newRow("5 ms each way") << 5;
}

// 20 vehicles through a day of 261 events over a network that delays every
// chunk, each way: each start has its shift and its reset, each ride reaches
// its terminal once and is accepted, boarded and freed once (transactions,
// status files, route checks), each position is stored once, and each shift
// ends.
void TestE2ePostgreSqlNetwork::workingDayOverASlowNetwork() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    QFETCH(int, delayMs);
    constexpr int kVehicles = 20, kPositionsEach = 8;
    constexpr int kEvents = 1 + kVehicles * (5 + kPositionsEach);
    const QDeadlineTimer budget(kBudgetMs);
    ProgramRun run;
    fleetOf(run, kVehicles);
    assignRides(run, kVehicles);
    const QString pzn = run.folder() + "/pzn";
    QVERIFY(QDir().mkpath(pzn));
    DelayProxy proxy(server().port(), delayMs);
    QVERIFY(run.startSimulator(dayOf(kVehicles, kPositionsEach)));
    ExtraSettings settings = postgreSqlAt(run, proxy.port());
    settings << std::pair<QString, QString>{"MapPointOK_Checked", "TRUE"}
             << std::pair<QString, QString>{"ResetWagen_Checked", "TRUE"}
             << std::pair<QString, QString>{"apxOD1_Checked", "TRUE"}
             << std::pair<QString, QString>{"xPZNUitgaand_Text", pzn};
    QElapsedTimer took;
    took.start();
    QVERIFY(run.startProgram(settings, 10));

    const QString ended = QStringLiteral("SELECT count(*) FROM ritstaten WHERE lsn_status = 1");
    const bool settled = QTest::qWaitFor(
        [&] { return receivedSoFar(run) >= kEvents && allSettled(run) && countOrNone(run, ended) >= kVehicles; },
        left(budget));
    const qint64 dayMs = took.elapsed();
    const qint64 requests = proxy.requests();
    QTest::qWait(1500);  // several ticks: long enough for a repeat to show
    QVERIFY(run.stop());

    const QString log = run.log();
    const int marks = handled(run);
    qInfo(
        "%d ms each way: %d events handled in %lld ms (%lld ms an event); %lld requests through the proxy, %.1f "
        "an event; %d connections",
        delayMs, marks, dayMs, marks > 0 ? dayMs / marks : 0LL, requests, marks > 0 ? double(requests) / marks : 0.0,
        proxy.connections());
    QStringList fleet, rides;
    for (int i = 1; i <= kVehicles; ++i) {
        fleet << vehicle(i);
        rides << QString::number(1000 + i);
    }
    QVERIFY2(failedMessages(run).isEmpty(), qPrintable(failedMessages(run).join(u'\n')));
    QCOMPARE(qsizetype(log.count("<-- ")), qsizetype(kEvents));
    QCOMPARE(marks, kEvents);
    // Every event from a terminal leaves its position once; the reports
    // each at a place of their own.
    QCOMPARE(run.count("SELECT count(*) FROM GPS"), kEvents - 1);
    QCOMPARE(run.count("SELECT count(DISTINCT GPS_Latitude) FROM GPS WHERE GPS_Latitude < 52"),
             kVehicles * kPositionsEach);
    QCOMPARE(run.count("SELECT count(*) FROM GPS WHERE GPS_Latitude < 52"), kVehicles * kPositionsEach);
    // The shifts: opened and ended once each.
    const auto shifts =
        byVehicle(run, "ritstaten", "lsn_wag_id", kVehicles, "WHERE lsn_status = 1 AND lsn_actie = 'E'");
    QVERIFY2(onceEach(shifts, fleet).isEmpty(), qPrintable("shifts: " + onceEach(shifts, fleet)));
    QCOMPARE(run.count("SELECT count(*) FROM ritstaten"), kVehicles);
    // The rides: sent once, accepted, boarded and freed once.
    QCOMPARE(run.count("SELECT count(*) FROM berichtenbox WHERE bbo_soort = 13 AND bbo_verwerkt = 1"), kVehicles);
    QCOMPARE(run.count("SELECT count(*) FROM planning WHERE pla_status = 'V' AND pla_tijdstip_bestemmen IS NOT NULL "
                       "AND pla_tijdstip_vrijmelden IS NOT NULL"),
             kVehicles);
    const auto boarded =
        tally(run.rows("SELECT tra_rit, count(*) FROM TRANSACTIES WHERE tra_code = 7 GROUP BY tra_rit"));
    const auto freed = tally(run.rows("SELECT tra_rit, count(*) FROM TRANSACTIES WHERE tra_code = 8 GROUP BY tra_rit"));
    QVERIFY2(onceEach(boarded, rides).isEmpty(), qPrintable("boarded: " + onceEach(boarded, rides)));
    QVERIFY2(onceEach(freed, rides).isEmpty(), qPrintable("freed: " + onceEach(freed, rides)));
    QCOMPARE(run.count("SELECT count(*) FROM TRANSACTIES"), 2 * kVehicles);
    QCOMPARE(run.count("SELECT count(*) FROM berichtenbox WHERE bbo_code = 'VEL-010'"), kVehicles);
    QCOMPARE(run.count("SELECT count(*) FROM StatusMeldingen WHERE mel_status = 108"), kVehicles);
    QCOMPARE(run.count("SELECT count(*) FROM StatusMeldingen WHERE mel_status = 115"), kVehicles);
    // The route check after boarding and after freeing: twice a vehicle, each with its mark.
    const auto checks = tally(run.rows("SELECT proc_argument, count(*) FROM procedure_calls GROUP BY proc_argument"));
    for (int i = 1; i <= kVehicles; ++i) QCOMPARE(checks.value(QString::number(i)), 2);
    QCOMPARE(run.count("SELECT count(*) FROM procedure_calls"), 2 * kVehicles);
    QCOMPARE(run.count("SELECT count(*) FROM KorvelVelaVerwerkt WHERE stap = 1"), 2 * kVehicles);
    // A status file at boarding (12) and at freeing (14) of each ride.
    QStringList files;
    for (int i = 1; i <= kVehicles; ++i)
        files << QStringLiteral("Taxis_12_%1").arg(5000 + i) << QStringLiteral("Taxis_14_%1").arg(5000 + i);
    QVERIFY2(onceEach(statusFiles(pzn), files).isEmpty(),
             qPrintable("status files: " + onceEach(statusFiles(pzn), files)));
    // The terminals: a reset and the ride each, once.
    QHash<QString, int> commands;
    for (const QString& command : run.commands()) ++commands[command.left(20)];
    QStringList wanted;
    for (int i = 1; i <= kVehicles; ++i)
        wanted << "_CS_RDT2_MS" + vehicle(i) + "00002["
               << "_CS_RDT2_MS" + vehicle(i) + "01021[";
    QVERIFY2(onceEach(commands, wanted).isEmpty(), qPrintable("commands: " + onceEach(commands, wanted)));
    QVERIFY2(!log.contains("M-> Database "), qPrintable(linesWith(log, "M-> Database ")));
    QVERIFY(settled);
#endif
}

QTEST_GUILESS_MAIN(TestE2ePostgreSqlNetwork)
#include "test_e2e_postgresql_network.moc"
