/*
 * Handles outgoing message rows one at a time, each inside its own unit of work.
 * UitgaandeBerichtenTimer lets tick::run call handleInUnit repeatedly up to the configured limit.
 * handleInUnit checks the runtime state and the session, then runs handleOldest inside the unit.
 * handleOldest reads the oldest row, keys the unit by its bbo_id, and dispatches on bbo_actie to
 * the ride, withdrawal or chat path. Each path marks the row processed; rows that are not settled
 * go through failRow. Statistics are counted only after the unit has committed.
 */
#include "outbound/poller.h"

#include "host/counters/statistics.h"
#include "host/db/session.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/notify/notifier.h"
#include "host/runtime/clock.h"
#include "host/runtime/state.h"
#include "host/settings/settings.h"
#include "host/db/dbvalues.h"
#include "host/db/queries.h"
#include "host/runtime/tick.h"
#include "outbound/builders.h"

namespace {
// Values of bbo_actie; any other value fails the row.
enum Action { SendRide = 1, WithdrawRide = 2, Chat = 99 };

using dbvalues::integer;
using dbvalues::text;
// A whole-number column as decimal text.
QString decimal(const QSqlRecord& row, const char* name) { return QString::number(dbvalues::wholeNumber(row, name)); }
}  // namespace

OutgoingPoller::OutgoingPoller(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock,
                               State& state, Statistics& stats, Notifier& notifier, CommandBuilders& builders)
    : session_(session),
      settings_(settings),
      log_(log),
      clock_(clock),
      state_(state),
      stats_(stats),
      notifier_(notifier),
      builders_(builders) {}

bool OutgoingPoller::UitgaandeBerichtenTimer() {
    // The setting bounds how many rows one tick may handle.
    return tick::run(clock_, tick::limit(settings_.integer(QStringLiteral("UitgaandPerTik.Text"))),
                     [this] { return handleInUnit(); });
}

bool OutgoingPoller::handleInUnit() {
    const State& s = state_;
    // While the queue store cannot keep a command, the row waits in the database.
    if (!s.DriverActief || s.Afsluitend || s.WachtrijenNietBewaard || session_.db.isLost() || session_.busy.waiting())
        return false;
    // A false result ends the tick before any new row is read.
    if (!session_.settleUncertain()) return false;
    // Stays empty when there was no row or when the unit's work did not complete.
    std::optional<bool> settled;
    const UnitOutcome outcome = session_.inUnit([&] { settled = handleOldest(); });
    // Only a busy database sets the pause; other failures simply end the tick.
    if (outcome.databaseFailed(DbFailure::Busy))
        session_.busy.busy(QStringLiteral("M-> Database bezet; uitgaand bericht wordt zo opnieuw verwerkt"));
    if (!outcome.committed()) return false;
    // A committed unit ends any earlier busy pause.
    session_.busy.clear();
    // No row was read, so the tick stops here.
    if (!settled) return false;
    // The flag passed is true for a row that was failed, false for a settled one.
    stats_.outgoingRow(!*settled);
    return true;
}

std::optional<bool> OutgoingPoller::handleOldest() {
    const Rows rows = session_.db.select(QString(queries::ADOUitgaand));
    if (rows.empty()) return std::nullopt;
    const QSqlRecord& row = rows.front();  // the others wait for the next round
    // Set before any write or queuing, so everything the unit does is tied to this bbo_id.
    session_.unit.setKey({WorkKey::OutgoingRow, dbvalues::wholeNumber(row, "bbo_id")});
    bool settled = false;
    // Unknown actions leave settled false, so the row is failed below.
    switch (integer(row, "bbo_actie")) {
    case SendRide:
        settled = sendRide(row);
        break;
    case WithdrawRide:
        settled = withdrawRide(row);
        break;
    case Chat:
        sendChat(row);
        settled = true;
        break;
    default:
        break;
    }
    // The failed row is marked too, so it is not read again as unprocessed.
    if (!settled) failRow(row);
    return settled;
}

bool OutgoingPoller::sendRide(const QSqlRecord& row) {
    const QSqlRecord ride = rideOf(row);
    if (ride.isEmpty()) return false;
    const QString plaId = decimal(ride, "pla_id");
    // Only the last three characters of wag_imei are passed; rideAddress takes the right three
    // again, which gives the same address.
    const auto command = builders_.rideCommand(plaId, text(row, "wag_imei").right(3));
    if (command) {
        // Marked before queuing. If queuing fails, false is returned and failRow marks the row
        // again with a fresh date.
        markProcessed(row);
        if (builders_.queue(*command)) {
            log(QStringLiteral("M-> Verzenden ritnummer ") + plaId);
            return true;
        }
    }
    // Reached both when the command could not be composed, with the reason already logged by
    // rideCommand, and when queuing failed.
    log(QStringLiteral("M-> Fout bij verzenden van ritnummer ") + plaId);
    return false;
}

// Notification 137 as soon as the command is composed, whether or not it
// could be queued.
bool OutgoingPoller::withdrawRide(const QSqlRecord& row) {
    const QSqlRecord ride = rideOf(row);
    if (ride.isEmpty()) return false;
    OutgoingCommand command;
    // Catches the KorvelError from the six-digit or address check; the row is then failed.
    const bool composed = guarded(log_, 
        [&] { command = builders_.withdrawalCommand(dbvalues::wholeNumber(ride, "pla_id"), text(row, "wag_imei")); });
    if (!composed) return false;
    markProcessed(row);
    builders_.queue(command);
    notifier_.Berichtmaken(137, 1,
                               QStringLiteral("Ongedaan maken rit ") + decimal(row, "bbo_pla_id") +
                                   QStringLiteral(" verzonden naar ") + decimal(row, "wag_taxis"));
    return true;
}

// Every chat row is settled. Only the vehicle query may end the tick; a
// failure to compose the command or to mark the row is reported as a chat
// that could not be sent, and a chat that was queued is never reported so.
void OutgoingPoller::sendChat(const QSqlRecord& row) {
    // Outside guarded, so a database error here ends the tick rather than becoming a failed chat.
    const Rows vehicles =
        session_.db.select(QString(queries::ADOZOEKWAGEN), {{QStringLiteral(":wagen"), integer(row, "bbo_wag_id")}});
    if (vehicles.empty()) return chatVehicleUnknown(row);
    bool queued = false;
    const bool handled = guarded(log_, [&] {
        // Commas in the chat text become blanks before sending.
        const QString chat = text(row, "bbo_pakket").replace(u',', u' ');
        const OutgoingCommand command = builders_.chatCommand(chat, text(row, "wag_imei"));
        markProcessed(row);
        queued = builders_.queue(command);
    });
    Notifier& n = notifier_;
    if (!handled) {
        // The failure may have come before the first mark, so the row is marked here as well.
        markProcessed(row);
        log(QStringLiteral("M-> Chatbericht verzenden is mislukt"));
        n.SendUDPKorvelDB(138, 0, 0, 0, QStringLiteral("Chatbericht verzenden mislukt"));
    } else if (queued) {
        log(QStringLiteral("M-> Chatbericht verzenden werd verzonden"));
        n.SendUDPKorvelDB(140, 0, 0, 0,
                          QStringLiteral("Chatbericht werd verzonden naar ") + decimal(vehicles.front(), "wag_taxis"));
    } else {
        log(QStringLiteral("M-> Chatbericht verzenden werd niet verzonden"));
        n.SendUDPKorvelDB(141, 0, 0, 0, QStringLiteral("Chatbericht werd niet verzonden"));
    }
}

// The vehicle vanished between the two queries: both notices, 138 first.
void OutgoingPoller::chatVehicleUnknown(const QSqlRecord& row) {
    markProcessed(row);
    log(QStringLiteral("M-> Chatbericht verzenden is mislukt ") + decimal(row, "bbo_wag_id") +
        QStringLiteral(" - wagen niet bekend"));
    notifier_.SendUDPKorvelDB(138, 0, 0, 0, QStringLiteral("Chatbericht verzenden is mislukt"));
    log(QStringLiteral("M-> Chatbericht verzenden is mislukt - wagen niet actief"));
    notifier_.SendUDPKorvelDB(139, 0, 0, 0, QStringLiteral("Chatbericht verzenden mislukt - wagen niet actief"));
}

void OutgoingPoller::failRow(const QSqlRecord& row) {
    markProcessed(row);
    log(QStringLiteral("M-> Fout bij verzenden van bericht #ID ") + decimal(row, "bbo_id"));
}

QSqlRecord OutgoingPoller::rideOf(const QSqlRecord& row) {
    const Rows rides =
        session_.db.select(QString(queries::ADORITUIT), {{QStringLiteral(":Ritnummer"), integer(row, "bbo_pla_id")}});
    // An empty record makes the caller return false, which fails the row.
    return rides.empty() ? QSqlRecord() : rides.front();
}

void OutgoingPoller::markProcessed(const QSqlRecord& row) {
    // The date comes from the injected clock, not from the database.
    session_.db.exec(QString(queries::BerichtVerwerkt),
                 {{QStringLiteral(":datum"), clock_.now()}, {QStringLiteral(":id"), integer(row, "bbo_id")}});
}

void OutgoingPoller::log(const QString& text) { log_.Logger(text); }
