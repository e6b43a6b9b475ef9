#pragma once
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "outbound/commands.h"

class DatabaseSession;
class Settings;
class Log;

// A command ready for the outbound queue, with the log line that its queuing
// writes (none when empty).
struct OutgoingCommand {
    QString text;
    QString logLine;
};

// The builders of the ride, chat and withdrawal commands. Each composes its
// command first and queues it as a separate step, so that the poller can
// mark its database row in between. A command that would reach another
// terminal or another ride than meant is never composed: ride numbers must
// fit the six digits of the layout, and chat and withdrawal addresses must
// come out as exactly three characters.
class CommandBuilders {
public:
    CommandBuilders(DatabaseSession& session, const Settings& settings, Log& log)
        : session_(session), settings_(settings), log_(log) {}

    // vela_enkel: the ride with this number text for the terminal address
    // vehicle (its last three characters, zero-filled). Never throws; false
    // when nothing was queued, the reason logged "M-> " + reason.
    bool vela_enkel(const QString& ride, const QString& vehicle);
    // The ride command of vela_enkel, composed but not queued.
    std::optional<OutgoingCommand> rideCommand(const QString& ride, const QString& vehicle);

    // VerzendenChat and OngedaanVerzendenRit: the vehicle is the stored
    // wag_imei; the address is that value without the prefix
    // Voorloopcijfers.Text, read now. A command that must not go out throws
    // KorvelError naming the reason; the result tells whether it was queued.
    bool VerzendenChat(const QString& text, const QString& vehicle) { return queue(chatCommand(text, vehicle)); }
    bool OngedaanVerzendenRit(qint64 ride, const QString& vehicle) { return queue(withdrawalCommand(ride, vehicle)); }
    OutgoingCommand chatCommand(const QString& text, const QString& vehicle) const;
    OutgoingCommand withdrawalCommand(qint64 ride, const QString& vehicle) const;

    // Writes the command's log line and appends it to the outbound queue:
    // inside a unit of work once the unit has committed (see
    // DatabaseSession::effect); false when either failed.
    bool queue(const OutgoingCommand& command);

private:
    // A ride number text read strictly: digits only, blanks around them
    // allowed. Throws KorvelError for any other text and for numbers that do
    // not fit the six digits of the commands.
    static qint32 rideNumber(const QString& text);
    // Throws KorvelError when the ride number does not fit six digits.
    static void requireSixDigits(qint64 ride);
    // Voorloopcijfers.Text, read now; throws when the vehicle's address
    // without it is not three characters.
    QString checkedPrefix(const QString& vehicle) const;
    std::pair<int, int> routePlace(qint32 ride, int route);

    DatabaseSession& session_;
    const Settings& settings_;
    Log& log_;
};
