#pragma once
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/support/testsupport.h"

// The real KorvelVela program, headless and sped up, between the driver
// simulator and an SQLite dispatch database in a temporary program folder.
class ProgramRun {
public:
    ProgramRun();
    // Ends what still runs; the folder of a failed test stays (its path in a
    // warning), with the program's standard output in standard-output.txt.
    ~ProgramRun();

    QString folder() const { return dir_.path(); }
    QString db() const { return dir_.path() + QStringLiteral("/dispatch.db"); }
    int count(const QString& sql) const { return dispatchRows(db(), sql).value(0).value(0).toInt(); }
    QList<QVariantList> rows(const QString& sql) const { return dispatchRows(db(), sql); }
    void exec(const QString& sql) const { dispatchExec(db(), sql); }

    // Starts the simulator on a free port playing these script lines; answers
    // false when it did not come up. A simulator that has ended may be
    // followed by a new one, on a port of its own.
    bool startSimulator(const QStringList& script);
    // Writes the settings file (SQLite, the link towards the simulator, the
    // loopback broadcast) with these extra elements, e.g. "MapPointOK_Checked"
    // -> "TRUE", and starts the program at the given speed.
    bool startProgram(const QList<std::pair<QString, QString>>& extraSettings = {}, int speed = 10);
    // The build folder whose program and simulator run; by default this
    // build's. A benchmark sets another build's to compare the two.
    void setBuildFolder(const QString& folder) { bin_ = folder; }
    // Sets a variable in the program's environment; call before startProgram.
    void setEnvironment(const QString& name, const QString& value);
    // SIGTERM, then waits for the orderly end; answers whether it ended with
    // exit code 0. Also stops the simulator.
    bool stop();
    // SIGKILL: the program ends at once, as in a crash; the simulator runs on.
    // The program may then be started again in the same folder.
    bool kill();

    // The commands the terminal side received, one per line as written.
    QStringList commands() const;
    // What the program wrote on its standard output (the log), once stopped
    // or killed; every run of the program in turn.
    QString log() const { return log_; }
    // The log as far as the running program has written whole lines of it,
    // after what every earlier run wrote.
    QString logSoFar();
    QString port() const { return port_; }
    qint64 programProcessId() const { return program_.processId(); }

private:
    void keepFolder();

    QTemporaryDir dir_;
    QProcess sim_;
    QProcess program_;
    QString port_;
    QString log_;
    QString bin_;
};

// Event texts as a terminal sends them, with the position the tests use.
namespace e2e {
inline const QString kHeader = QStringLiteral("00000000");
inline const QString kPosition = QStringLiteral("[2012120512,08000000,+53.21920,+06.56650,");
// A driver-card event: code "030" (in) or "032" (out), the pass at positions
// 14-16 of the card.
QString card(const QString& vehicle, const QString& code, const QString& pass);
// A status-button event with its 7-character ride field and 4-character number.
QString button(const QString& vehicle, const QString& code, const QString& number,
               const QString& rideField = QStringLiteral("0000000"));
// The bytes of a text as the simulator's "raw" command takes them.
QString hex(const QString& text);
// A position report (code 021) at this latitude, a text of four decimals;
// the tests tell such reports apart by their latitude.
QString positionAt(const QString& vehicle, const QString& latitude);
// The k-th place of a burst (0 .. 29999): latitude 50 + k / 10000.
QString latitude(int k);
// The latitudes of the position reports a log shows as received ("<-- ").
QSet<QString> receivedLatitudes(const QString& log);
// The rows of GPS measured against the places received.
struct GpsTally {
    int rows = 0;
    QStringList missing;   // received, and no row
    QStringList repeated;  // more than one row
    int unlogged = 0;      // a row, and no "<-- " line: stored just before a kill, logged never
};
GpsTally tallyGps(const ProgramRun& run, const QSet<QString>& received);
// Terminal i of the test fleet: for 1 .. 99 "1" and two digits, and its
// driver's pass "5" and two digits; beyond, up to 2699, a letter from "A"
// and two digits, for the terminal and the pass alike.
QString vehicle(int i);
QString pass(int i);
// Company 1 with 10 standard hours, and vehicles 1 .. n (wag_id i), each with a driver of its own (chf_id i).
void fleetOf(ProgramRun& run, int vehicles);
}  // namespace e2e
