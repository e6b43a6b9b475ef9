// What the end-to-end runs of a burst share, whatever they do to the program
// meanwhile (kill it, take its database away): the burst as the simulator's
// script, the waits on it, and the tallies that show every event and every
// reset exactly once.
#pragma once
#include <QDeadlineTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <algorithm>

#include "tests/e2e/programrun.h"

namespace e2e {

// All the waits of one test share one budget, well within the test's own
// limit, so that a wait that fails still ends in a report and the program
// folder is kept.
inline int left(const QDeadlineTimer& budget) { return int(std::max<qint64>(0, budget.remainingTime())); }

// The driver reports itself active: the last event of a burst, so that its
// line in the log shows that the whole burst has come in.
inline const QString kEndOfBurst = kHeader + QStringLiteral("_DC00000001[]");

// Events sent in steps with a pause after each, so that the burst comes in
// over whatever the test does meanwhile.
struct Burst {
    QStringList events;
    int step = 100;
    int pauseMs = 50;
    int acceptTimeoutMs = 60000;  // how long the simulator waits for the link again

    // A link that is lost and made again finds the rest of the script.
    QStringList script() const {
        QStringList lines{"accept", QStringLiteral("timeout %1").arg(acceptTimeoutMs)};
        for (qsizetype i = 0; i < events.size(); ++i) {
            lines << "send " + events[i];
            if ((i + 1) % step == 0) lines << QStringLiteral("wait %1").arg(pauseMs);
        }
        lines << "send " + kEndOfBurst << "wait 600000";
        return lines;
    }
};

inline qsizetype receivedSoFar(ProgramRun& run) { return run.logSoFar().count(QStringLiteral("<-- ")); }

// Whether the log shows the whole burst as received, within the budget.
inline bool burstIn(ProgramRun& run, const QDeadlineTimer& budget) {
    return QTest::qWaitFor([&] { return run.logSoFar().contains("<-- " + kEndOfBurst); }, left(budget));
}

// The terminals whose driver card (030) the log shows as received.
inline QSet<QString> receivedCards(const QString& log) {
    static const QRegularExpression received("<-- " + kHeader + "_MR(...)01030\\[");
    QSet<QString> vehicles;
    for (auto m = received.globalMatch(log); m.hasNext();) vehicles.insert(m.next().captured(1));
    return vehicles;
}

// How many rows of the table each terminal of the fleet (wag_id 1 .. fleet) has.
inline QHash<QString, int> byVehicle(const ProgramRun& run, const QString& table, const QString& vehicleColumn,
                                     int fleet, const QString& where = QString()) {
    QHash<QString, int> counts;
    const QString sql = QStringLiteral("SELECT %2, count(*) FROM %1 %3 GROUP BY %2").arg(table, vehicleColumn, where);
    for (const QVariantList& row : run.rows(sql)) {
        const int id = row[0].toInt();
        counts.insert(id >= 1 && id <= fleet ? vehicle(id) : QStringLiteral("wag_id %1").arg(id), row[1].toInt());
    }
    return counts;
}

// How often each terminal received its reset; any other command under its own text.
inline QHash<QString, int> resetsByVehicle(const QStringList& commands) {
    static const QRegularExpression reset(QStringLiteral("^_CS_RDT2_MS(...)00002\\[\\]$"));
    QHash<QString, int> resets;
    for (const QString& command : commands) {
        const QRegularExpressionMatch m = reset.match(command);
        ++resets[m.hasMatch() ? m.captured(1) : command];
    }
    return resets;
}

// The keys whose count is not one, each with its count, for a failure message.
inline QStringList notOnce(const QHash<QString, int>& counts) {
    QStringList off;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() != 1) off << QStringLiteral("%1 %2x").arg(it.key()).arg(it.value());
    off.sort();
    return off;
}

// The keys of wanted that counts lacks.
template <typename Keys>
QStringList absentFrom(const QHash<QString, int>& counts, const Keys& wanted) {
    QStringList absent;
    for (const QString& key : wanted)
        if (!counts.contains(key)) absent << key;
    absent.sort();
    return absent;
}

}  // namespace e2e
