// The real program, headless at its normal pace, between the driver simulator
// and an SQLite file database: the simulator sends a burst of events (positions,
// status buttons, driver cards in and out) as fast as the link takes them.
// Measures the handled events per second, the longest wait of an event in the
// inbound queue, the peak memory and CPU time of the program, and checks that
// every event was handled once, none failed and none was dumped.
//
// The queue store's write-ahead log is measured at its largest.
//
//   endtoend_burst_bench [events] [--defaults] [--build FOLDER]
//     events      the size of the burst (default 100000)
//     --defaults  the program's own settings for the pace, instead of 1000
//                 messages, rows and commands per tick and a limit of 200000
//     --build     the build folder whose program and simulator run (default:
//                 this build), to compare a build before a change with one after
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>

#include "tests/e2e/programrun.h"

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
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int events = 100000;
    bool defaults = false;
    QString build;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--defaults")) defaults = true;
        else if (args[i] == QLatin1String("--build") && i + 1 < args.size()) build = args[++i];
        else events = args[i].toInt();
    }
    if (events <= 0)
        return fail(QStringLiteral("usage: endtoend_burst_bench [events] [--defaults] [--build FOLDER]"), {});

    ProgramRun run;
    if (!build.isEmpty()) run.setBuildFolder(build);
    for (const QString& sql : fleet()) run.exec(sql);
    QStringList script{"timeout 600000", "accept"};
    for (int k = 0; k < events; ++k) script << "send " + event(k);
    if (!run.startSimulator(script)) return fail(QStringLiteral("the simulator did not start"), {});
    QList<std::pair<QString, QString>> settings{{"MapPointOK_Checked", "TRUE"}};
    if (!defaults)
        settings += {{"BerichtenPerTik_Text", "1000"},
                     {"UitgaandPerTik_Text", "1000"},
                     {"OpdrachtenPerTik_Text", "1000"},
                     {"WachtrijGrens_Text", "200000"}};
    if (!run.startProgram(settings, 1)) return fail(QStringLiteral("the program did not start"), {});
    const qint64 pid = run.programProcessId();

    // Every event carries a position, so each handled event adds one GPS row.
    QElapsedTimer clock;
    clock.start();
    qint64 firstRowAt = -1;
    int rows = 0;
    qint64 walPeak = 0;
    const QString wal = run.folder() + QStringLiteral("/Vela/Wachtrij/Wachtrijen.db-wal");
    while (rows < events && clock.elapsed() < 600000) {
        QTest::qWait(100);
        rows = run.count(QStringLiteral("SELECT count(*) FROM GPS"));
        if (rows > 0 && firstRowAt < 0) firstRowAt = clock.elapsed();
        walPeak = std::max(walPeak, QFileInfo(wal).size());
    }
    const qint64 lastRowAt = clock.elapsed();
    const qint64 peakKb = statusKb(pid, "VmHWM");
    const double cpu = cpuSeconds(pid);
    const bool stopped = run.stop();
    const QString log = run.log();
    if (rows != events) return fail(QStringLiteral("%1 of %2 events handled in time").arg(rows).arg(events), log);
    if (!stopped) return fail(QStringLiteral("the program did not end in order"), log);

    const QRegularExpression summary(QStringLiteral(
        "berichten ontvangen (\\d+), verwerkt (\\d+), mislukt (\\d+);.*wachtrij in \\d+ \\(piek (\\d+)\\).*"
        "max (\\d+) ms \\(sinds start\\)"));
    const QRegularExpressionMatch m = summary.match(log);
    if (!m.hasMatch()) return fail(QStringLiteral("no summary line at shut-down"), log);
    const int received = m.captured(1).toInt(), handled = m.captured(2).toInt(), failed = m.captured(3).toInt();
    if (received != events || handled != events || failed != 0)
        return fail(QStringLiteral("received %1, handled %2, failed %3").arg(received).arg(handled).arg(failed), log);
    if (log.contains(QStringLiteral("RAM-IN"))) return fail(QStringLiteral("the inbound queue was dumped"), log);

    const double seconds = std::max<qint64>(1, lastRowAt - firstRowAt) / 1000.0;
    std::printf("events                 %d (handled %d, failed 0, none dumped)\n", events, handled);
    std::printf("handled per second     %.0f (%.1f s from the first to the last GPS row)\n", events / seconds, seconds);
    std::printf("inbound queue peak     %s\n", qPrintable(m.captured(4)));
    std::printf("longest wait in queue  %s ms\n", qPrintable(m.captured(5)));
    std::printf("peak memory (VmHWM)    %.1f MB\n", peakKb / 1024.0);
    std::printf("CPU time               %.1f s (%.0f us per event)\n", cpu, cpu * 1e6 / events);
    std::printf("queue store WAL peak   %.1f MB (sampled every 100 ms)\n", walPeak / 1048576.0);
    return 0;
}
