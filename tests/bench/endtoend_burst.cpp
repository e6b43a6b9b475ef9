// The real program, headless at its normal pace, between the driver simulator
// and an SQLite file database: the simulator sends a burst of events (positions,
// status buttons, driver cards in and out) as fast as the link takes them.
// Measures the handled events per second, the longest wait of an event in the
// inbound queue, the peak memory and CPU time of the program, and checks that
// every event was handled once, none failed and none was dumped.
//
// The queue store's write-ahead log is measured at its largest.
//
// With --database postgresql the dispatch database is a PostgreSQL server of
// the bench's own, reached through its ODBC driver as a site's server is, and
// the burst goes once straight and once behind a proxy at each added delay;
// before the bursts, a probe counts the round trips to the server per event
// of each kind. The SQLite burst runs first, for the comparison.
//
//   endtoend_burst_bench [events] [--defaults] [--build FOLDER]
//                        [--database sqlite|postgresql] [--delays 0,1,5]
//                        [--rate N]
//     events      the size of the burst (default 100000)
//     --defaults  the program's own settings for the pace, instead of 1000
//                 messages, rows and commands per tick and a limit of 200000
//     --build     the build folder whose program and simulator run (default:
//                 this build), to compare a build before a change with one after
//     --database  postgresql: SQLite, then PostgreSQL at each delay
//     --delays    milliseconds added per direction by the proxy (default 0,1,5);
//                 a burst behind a delay is cut to what ends in about a minute
//     --rate      N events a second at most instead of a burst, as a fleet
//                 reports at its normal pace; the longest wait then tells
//                 whether the program keeps up
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>
#include <optional>

#include "tests/e2e/programrun.h"
#include "tests/support/delayproxy.h"
#include "tests/support/pgserver.h"

using namespace e2e;

namespace {
constexpr int kVehicles = 200;
constexpr int kFirstVehicle = 100;  // terminals and passes 100 .. 299
constexpr int kRoundsPerShift = 50;

QString three(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

QStringList fleet() {
    QStringList sql{"INSERT INTO BEDRIJVEN (bdr_id, bdr_naam) VALUES (1, 'Taxi Centrale Noord')",
                    "INSERT INTO constanten (con_bdr_id, con_standaard_uren) VALUES (1, 8)"};
    for (int i = 0; i < kVehicles; ++i) {
        const int n = kFirstVehicle + i;
        sql << QStringLiteral(
                   "INSERT INTO wagens (wag_id, wag_bdr_id, wag_taxis, wag_imei) "
                   "VALUES (%1, 1, %1, 'FFFFFFFFFF%2')")
                   .arg(n)
                   .arg(three(n))
            << QStringLiteral("INSERT INTO chauffeurs (chf_id, chf_bdr_id, chf_pasnummer) VALUES (%1, 1, '%2')")
                   .arg(n)
                   .arg(three(n));
    }
    return sql;
}

// Event k: every vehicle in turn reports once a round. A shift lasts 50
// rounds, from a card in to a card out; every fifth round is a status
// button, the other rounds are positions.
QString event(int k) {
    const int round = k / kVehicles;
    const QString vehicle = three(kFirstVehicle + k % kVehicles);
    const int inShift = round % kRoundsPerShift;
    if (inShift == 0) return card(vehicle, QStringLiteral("030"), vehicle);
    if (inShift == kRoundsPerShift - 1) return card(vehicle, QStringLiteral("032"), vehicle);
    if (round % 5 == 2) return button(vehicle, QStringLiteral("003"), QStringLiteral("0000"));
    return button(vehicle, QStringLiteral("021"), QStringLiteral("0000"));
}

// A field of /proc/<pid>/status in kB; -1 where the system has no such file.
qint64 statusKb(qint64 pid, const QByteArray& field) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// User and system CPU time from /proc/<pid>/stat; -1 where there is none.
double cpuSeconds(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / 100.0;  // utime, stime in ticks
}

int fail(const QString& why, const QString& log) {
    std::fprintf(stderr, "FAILED: %s\n", qPrintable(why));
    const QStringList lines = log.split(u'\n');
    for (const QString& line : lines.mid(std::max<qsizetype>(0, lines.size() - 40)))
        std::fprintf(stderr, "  %s\n", qPrintable(line));
    return 1;
}
// One burst: the settings that differ from run to run.
struct Burst {
    int events = 100000;
    bool defaults = false;
    QString build;
    bool postgreSql = false;
    std::optional<int> delayMs;  // behind the proxy, with this delay
    int ratePerSecond = 0;       // 0: as fast as the link takes them
};

struct Outcome {
    bool ok = false;
    double perSecond = 0, cpuUsPerEvent = 0, peakMb = 0, walPeakMb = 0;
    QString queuePeak, longestWaitMs;
    qint64 requests = -1;  // through the proxy
};

// The dispatch database of the runs made while it lives: PostgreSQL
// (the fixture's run of the suite) or SQLite.
struct DatabaseChoice {
    explicit DatabaseChoice(bool postgreSql) {
        if (postgreSql) qputenv("KORVEL_TEST_POSTGRESQL", "1");
        else qunsetenv("KORVEL_TEST_POSTGRESQL");
    }
    ~DatabaseChoice() { qunsetenv("KORVEL_TEST_POSTGRESQL"); }
};

QList<std::pair<QString, QString>> paceSettings(bool defaults) {
    QList<std::pair<QString, QString>> settings{{"MapPointOK_Checked", "TRUE"}};
    if (!defaults)
        settings += {{"BerichtenPerTik_Text", "1000"},
                     {"UitgaandPerTik_Text", "1000"},
                     {"OpdrachtenPerTik_Text", "1000"},
                     {"WachtrijGrens_Text", "200000"}};
    return settings;
}

// Starts the program of run with the pace settings, through proxy where there is one.
bool startThrough(ProgramRun& run, const Burst& burst, const DelayProxy* proxy) {
    auto settings = paceSettings(burst.defaults);
    if (proxy) settings.append({QStringLiteral("xLoginPoort_Text"), QString::number(proxy->port())});
    return run.startProgram(settings, 1);
}

Outcome measure(const Burst& burst) {
    Outcome out;
    const DatabaseChoice database(burst.postgreSql);
    std::optional<DelayProxy> proxy;
    if (burst.delayMs) proxy.emplace(PgServer::shared().port(), *burst.delayMs);
    ProgramRun run;
    if (!burst.build.isEmpty()) run.setBuildFolder(burst.build);
    for (const QString& sql : fleet()) run.exec(sql);
    QStringList script{"timeout 600000", "accept"};
    for (int k = 0; k < burst.events; ++k) {
        script << "send " + event(k);
        if (burst.ratePerSecond > 0) script << QStringLiteral("wait %1").arg(1000 / burst.ratePerSecond);
    }
    if (!run.startSimulator(script)) return fail(QStringLiteral("the simulator did not start"), {}), out;
    if (!startThrough(run, burst, proxy ? &*proxy : nullptr))
        return fail(QStringLiteral("the program did not start"), {}), out;
    const qint64 pid = run.programProcessId();
    const qint64 requestsAtStart = proxy ? proxy->requests() : 0;

    // Every event carries a position, so each handled event adds one GPS row.
    QElapsedTimer clock;
    clock.start();
    qint64 firstRowAt = -1;
    int rows = 0;
    qint64 walPeak = 0;
    const QString wal = run.folder() + QStringLiteral("/Vela/Wachtrij/Wachtrijen.db-wal");
    while (rows < burst.events && clock.elapsed() < 600000) {
        QTest::qWait(100);
        rows = run.count(QStringLiteral("SELECT count(*) FROM GPS"));
        if (rows > 0 && firstRowAt < 0) firstRowAt = clock.elapsed();
        walPeak = std::max(walPeak, QFileInfo(wal).size());
    }
    const qint64 lastRowAt = clock.elapsed();
    if (proxy) out.requests = proxy->requests() - requestsAtStart;
    out.peakMb = statusKb(pid, "VmHWM") / 1024.0;
    const double cpu = cpuSeconds(pid);
    const bool stopped = run.stop();
    const QString log = run.log();
    if (rows != burst.events)
        return fail(QStringLiteral("%1 of %2 events handled in time").arg(rows).arg(burst.events), log), out;
    if (!stopped) return fail(QStringLiteral("the program did not end in order"), log), out;

    const QRegularExpression summary(QStringLiteral(
        "berichten ontvangen (\\d+), verwerkt (\\d+), mislukt (\\d+);.*wachtrij in \\d+ \\(piek (\\d+)\\).*"
        "max (\\d+) ms \\(sinds start\\)"));
    const QRegularExpressionMatch m = summary.match(log);
    if (!m.hasMatch()) return fail(QStringLiteral("no summary line at shut-down"), log), out;
    const int received = m.captured(1).toInt(), handled = m.captured(2).toInt(), failed = m.captured(3).toInt();
    if (received != burst.events || handled != burst.events || failed != 0)
        return fail(QStringLiteral("received %1, handled %2, failed %3").arg(received).arg(handled).arg(failed), log),
               out;
    if (log.contains(QStringLiteral("RAM-IN"))) return fail(QStringLiteral("the inbound queue was dumped"), log), out;

    out.ok = true;
    out.perSecond = burst.events / (std::max<qint64>(1, lastRowAt - firstRowAt) / 1000.0);
    out.cpuUsPerEvent = cpu * 1e6 / burst.events;
    out.queuePeak = m.captured(4);
    out.longestWaitMs = m.captured(5);
    out.walPeakMb = walPeak / 1048576.0;
    return out;
}

void report(const Burst& burst, const Outcome& out) {
    std::printf("events                 %d (handled %d, failed 0, none dumped)\n", burst.events, burst.events);
    std::printf("handled per second     %.0f\n", out.perSecond);
    std::printf("inbound queue peak     %s\n", qPrintable(out.queuePeak));
    std::printf("longest wait in queue  %s ms\n", qPrintable(out.longestWaitMs));
    std::printf("peak memory (VmHWM)    %.1f MB\n", out.peakMb);
    std::printf("CPU per event          %.0f us\n", out.cpuUsPerEvent);
    std::printf("queue store WAL peak   %.1f MB (sampled every 100 ms)\n", out.walPeakMb);
}

// The events of one kind for the probe: every vehicle once.
QStringList eventsOfKind(const QString& code) {
    QStringList events;
    for (int i = 0; i < kVehicles; ++i) {
        const QString vehicle = three(kFirstVehicle + i);
        events << (code == QLatin1String("030") || code == QLatin1String("032")
                       ? card(vehicle, code, vehicle)
                       : button(vehicle, code, QStringLiteral("0000")));
    }
    return events;
}

// Round trips per event of each kind: the kinds one after another through
// the proxy, each when the one before is handled; the program's own round
// trips while idle (the outgoing poll) are measured first and taken off.
int probeRoundTrips(const Burst& burst) {
    const DatabaseChoice database(true);
    DelayProxy proxy(PgServer::shared().port(), 0);
    ProgramRun run;
    if (!burst.build.isEmpty()) run.setBuildFolder(burst.build);
    for (const QString& sql : fleet()) run.exec(sql);
    const QList<std::pair<QString, QString>> kinds{{"030", "start of shift (card in)"},
                                                  {"021", "position (status button 021)"},
                                                  {"003", "status button 003"},
                                                  {"032", "end of shift (card out)"}};
    QStringList script{"timeout 600000", "accept", "wait 3000"};
    for (const auto& [code, name] : kinds) {
        for (const QString& e : eventsOfKind(code)) script << "send " + e;
        script << "wait 10000";  // the kind before is handled by then
    }
    if (!run.startSimulator(script) || !startThrough(run, burst, &proxy))
        return fail(QStringLiteral("the probe did not start"), run.log());
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(1000);  // connected, the tables made
    const qint64 idleFrom = proxy.requests();
    QTest::qWait(1500);
    const double idlePerMs = (proxy.requests() - idleFrom) / 1500.0;
    int done = 0;
    std::printf("round trips per event, PostgreSQL (idle polling %.1f per second taken off):\n", idlePerMs * 1000);
    for (const auto& [code, name] : kinds) {
        while (run.count(QStringLiteral("SELECT count(*) FROM GPS")) < done && clock.elapsed() < 120000)
            QTest::qWait(20);
        const qint64 from = proxy.requests();
        QElapsedTimer phase;
        phase.start();
        done += kVehicles;
        while (run.count(QStringLiteral("SELECT count(*) FROM GPS")) < done && clock.elapsed() < 120000)
            QTest::qWait(20);
        const double trips = proxy.requests() - from - idlePerMs * phase.elapsed();
        if (qEnvironmentVariableIsSet("KORVEL_BENCH_TRACE"))
            std::printf("    (%s: from %lld to %lld requests in %lld ms; GPS %d)\n", qPrintable(code), from,
                        proxy.requests(), phase.elapsed(), run.count(QStringLiteral("SELECT count(*) FROM GPS")));
        std::printf("  %-32s %.1f\n", qPrintable(name), trips / kVehicles);
    }
    run.stop();
    return 0;
}

QList<int> delaysFrom(const QString& text) {
    QList<int> delays;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) delays << part.toInt();
    return delays;
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    Burst burst;
    QString database = QStringLiteral("sqlite");
    QList<int> delays{0, 1, 5};
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--defaults")) burst.defaults = true;
        else if (args[i] == QLatin1String("--build") && i + 1 < args.size()) burst.build = args[++i];
        else if (args[i] == QLatin1String("--database") && i + 1 < args.size()) database = args[++i];
        else if (args[i] == QLatin1String("--delays") && i + 1 < args.size()) delays = delaysFrom(args[++i]);
        else if (args[i] == QLatin1String("--rate") && i + 1 < args.size()) burst.ratePerSecond = args[++i].toInt();
        else burst.events = args[i].toInt();
    }
    if (burst.events <= 0 || (database != QLatin1String("sqlite") && database != QLatin1String("postgresql")))
        return fail(QStringLiteral("usage: endtoend_burst_bench [events] [--defaults] [--build FOLDER] "
                                   "[--database sqlite|postgresql] [--delays 0,1,5] [--rate N]"),
                    {});

    std::printf("== SQLite\n");
    const Outcome sqlite = measure(burst);
    if (!sqlite.ok) return 1;
    report(burst, sqlite);
    if (database == QLatin1String("sqlite")) return 0;

    if (probeRoundTrips(burst) != 0) return 1;
    std::printf("== PostgreSQL straight\n");
    Burst straight = burst;
    straight.postgreSql = true;
    const Outcome direct = measure(straight);
    if (!direct.ok) return 1;
    report(straight, direct);
    double tripsPerEvent = 6;  // until a run behind the proxy has counted them
    for (int delay : delays) {
        Burst far = straight;
        far.delayMs = delay;
        // Cut to about a minute: each event costs its time on the straight
        // run and its round trips twice the delay.
        const double perEventMs = 1000.0 / direct.perSecond + tripsPerEvent * 2 * delay;
        if (burst.ratePerSecond == 0) far.events = std::min(burst.events, std::max(200, int(60000 / perEventMs)));
        std::printf("== PostgreSQL behind %d ms each way\n", delay);
        const Outcome out = measure(far);
        if (!out.ok) return 1;
        report(far, out);
        tripsPerEvent = double(out.requests) / far.events;
        std::printf("round trips per event  %.1f (this burst's mix, polling included)\n", tripsPerEvent);
    }
    return 0;
}
