/*
 * Composes ride, chat and withdrawal commands and hands them to the session's outbound queue. Ride
 * commands start from a ride number text: it is checked strictly, its planning row is read, its
 * place in its route is worked out, and the body comes from commands::rideBody. Chat and
 * withdrawal commands first check that the terminal address left after removing the prefix setting
 * is three characters. Composing and queuing are separate calls. Errors thrown inside guarded are
 * logged there and come back as an empty optional or false.
 */
#include "outbound/builders.h"
#include "host/db/session.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/settings/settings.h"
#include "host/db/dbvalues.h"
#include "host/db/queries.h"
#include "outbound/commands.h"
#include <QRegularExpression>

namespace {
constexpr qint64 kLargestRide = 999999;  // the six digits of the ride field
constexpr qsizetype kAddressWidth = 3;

KorvelError tooLarge(const QString& ride) {
    return KorvelError(QStringLiteral("Ritnummer %1 past niet in 6 cijfers en wordt niet verzonden").arg(ride));
}
}  // namespace

// Negative numbers fail as well, so -1 and 1000000 are both refused with the same message.
void CommandBuilders::requireSixDigits(qint64 ride) {
    if (ride < 0 || ride > kLargestRide) throw tooLarge(QString::number(ride));
}

qint32 CommandBuilders::rideNumber(const QString& text) {
    // Anchored at both ends, so " 42 " reads as 42 while "4.2", "-5" or "42a" do not match and are
    // refused as invalid.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*([0-9]+)\\s*$"));
    const QRegularExpressionMatch match = wholeNumber.match(text);
    if (!match.hasMatch()) throw KorvelError(QStringLiteral("Ongeldig ritnummer '%1'").arg(text));
    bool fits = false;
    // A digit string too long for qint64, such as twenty nines, makes toLongLong fail; it is
    // reported as too large, not as invalid.
    const qint64 ride = match.captured(1).toLongLong(&fits);
    if (!fits) throw tooLarge(match.captured(1));
    requireSixDigits(ride);
    // After the six-digit check the value always fits qint32.
    return qint32(ride);
}

std::optional<OutgoingCommand> CommandBuilders::rideCommand(const QString& ride, const QString& vehicle) {
    std::optional<OutgoingCommand> command;
    guarded(log_, [&] {
        const qint32 number = rideNumber(ride);
        const Rows rows = session_.db.select(QString(queries::ADOPlanning), {{QStringLiteral(":rit"), number}});
        if (rows.empty()) throw KorvelError(QStringLiteral("Rit %1 niet gevonden").arg(number));
        const QSqlRecord& row = rows.front();
        // A route number below 1 gives position and count 1 without a second query.
        const auto [position, count] = routePlace(number, dbvalues::integer(row, "pla_route"));
        // The log line stays empty, so queue writes no line for a ride; callers log the outcome
        // themselves.
        command = OutgoingCommand{commands::ride(vehicle, commands::rideBody(row, position, count)), {}};
    });
    return command;
}

// The ride's place among the rides of its route in pla_van order: 1 of 1
// for a ride on its own.
std::pair<int, int> CommandBuilders::routePlace(qint32 ride, int route) {
    // Route numbers below 1 mean the ride is on its own.
    if (route < 1) return {1, 1};
    const Rows rows = session_.db.select(QString(queries::ADORoute), {{QStringLiteral(":routenummer"), route}});
    int before = 0;
    for (const QSqlRecord& r : rows) {
        // Counts the rows before this ride. For route rows with pla_id 10, 12 and 15 and ride 12,
        // before ends at 1 and the result is {2, 3}. If the ride is not among the rows, the
        // position comes out as count + 1.
        if (dbvalues::wholeNumber(r, "pla_id") == ride) break;
        ++before;
    }
    return {before + 1, int(rows.size())};
}

bool CommandBuilders::vela_enkel(const QString& ride, const QString& vehicle) {
    const std::optional<OutgoingCommand> command = rideCommand(ride, vehicle);
    // Short-circuit: queue runs only when a command was composed.
    return command && queue(*command);
}

QString CommandBuilders::checkedPrefix(const QString& vehicle) const {
    const QString prefix = settings_.text(QStringLiteral("Voorloopcijfers.Text"));
    // With an empty prefix the whole wag_imei must be three characters. Example: wag_imei "ABC123"
    // and prefix "ABC" leave "123", which passes.
    if (commands::chatAddress(vehicle, prefix).size() != kAddressWidth)
        throw KorvelError(
            QStringLiteral("Wagen '%1' heeft geen terminaladres van 3 tekens; niets verzonden").arg(vehicle));
    return prefix;
}

OutgoingCommand CommandBuilders::chatCommand(const QString& text, const QString& vehicle) const {
    return {commands::chat(vehicle, checkedPrefix(vehicle), text),
            QStringLiteral("Chatbericht aangemaakt voor ") + vehicle};
}

OutgoingCommand CommandBuilders::withdrawalCommand(qint64 ride, const QString& vehicle) const {
    // Checked before the address, so an oversized ride fails even for a valid vehicle.
    requireSixDigits(ride);
    return {commands::withdrawal(vehicle, checkedPrefix(vehicle), qint32(ride)),
            QStringLiteral("Ongedaan maken rit %1 aangemaakt voor ").arg(ride) + vehicle};
}

bool CommandBuilders::queue(const OutgoingCommand& command) {
    return guarded(log_, [&] {
        // An empty logLine writes nothing.
        if (!command.logLine.isEmpty()) log_.Logger(command.logLine);
        session_.effect(Effect::command(command.text));
    });
}
