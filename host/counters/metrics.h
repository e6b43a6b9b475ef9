#pragma once
#include <QByteArray>
#include <QString>

#include "host/runtime/databasestatus.h"

class Statistics;

// The live counters as a file in Prometheus's text format, for the textfile
// collector of the node exporter: the monitoring a site already runs reads
// the link's figures from there.
namespace metrics {

// Name of the file in the folder of the setting "MetriekenMap.Text". Files
// whose names do not end in ".prom" are passed over by the collector, so the
// temporary name it is written under is never read half-written.
inline const QString FileName = QStringLiteral("korvelvela.prom");

// What the file shows beside the counters.
struct Status {
    bool linkUp = false;        // the socket to the driver is connected
    bool driverActive = false;  // the driver reports itself active
    bool databaseUp = false;    // the dispatch database is open
    DatabaseCondition database = DatabaseCondition::Closed;  // as the window shows it
    QString version;
};

// The whole file: every metric with its HELP and TYPE lines, a line feed
// after the last line. Counters are since the program's start; the wait's
// quantiles and the slowest statement are over the last minute.
QByteArray text(const Statistics& stats, const Status& status);

// Writes the file into folder, whole (a temporary name, then a rename),
// readable by all: the collector runs as a user of its own. A failure throws
// KorvelError once; the same failure again is kept quiet until a write has
// succeeded or the failure differs, so a wrong folder gives one log line,
// not one every 15 seconds.
class File {
public:
    void write(const QString& folder, const QByteArray& content);

private:
    QString lastFailure_;
};

}  // namespace metrics
