#include "poller.h"

#include "../host/context.h"
#include "../host/dbvalues.h"
#include "../host/queries.h"
#include "../host/tick.h"
#include "builders.h"

namespace {
enum Action { SendRide = 1, WithdrawRide = 2, Chat = 99 };

using dbvalues::integer;
using dbvalues::text;
// A whole-number column as decimal text.
QString decimal(const QSqlRecord& row, const char* name) { return QString::number(dbvalues::wholeNumber(row, name)); }
}  // namespace

OutgoingPoller::OutgoingPoller(Context& ctx, CommandBuilders& builders)
    : ctx_(ctx), builders_(builders) {}

bool OutgoingPoller::UitgaandeBerichtenTimer() {
    return tick::run(ctx_.clock, tick::limit(ctx_.settings, "UitgaandPerTik.Text"), [this] { return handleInUnit(); });
}

bool OutgoingPoller::handleInUnit() {
    const State& s = ctx_.state;
    // While the queue store cannot keep a command, the row waits in the database.
    if (!s.DriverActief || s.Afsluitend || s.WachtrijenNietBewaard || ctx_.db.isLost() || ctx_.busy.waiting())
        return false;
    std::optional<bool> settled;
    const UnitOutcome outcome = ctx_.inUnit([&] { settled = handleOldest(); });
    if (outcome.databaseFailed(DbFailure::Busy))
        ctx_.busy.busy(QStringLiteral("M-> Database bezet; uitgaand bericht wordt zo opnieuw verwerkt"));
    if (!outcome.committed()) return false;
    ctx_.busy.clear();
    if (!settled) return false;
    ctx_.stats.outgoingRow(!*settled);
    return true;
}

std::optional<bool> OutgoingPoller::handleOldest() {
    const Rows rows = ctx_.db.select(QString(queries::ADOUitgaand));
    if (rows.empty()) return std::nullopt;
    const QSqlRecord& row = rows.front();  // the others wait for the next round
    bool settled = false;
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
    if (!settled) failRow(row);
    return settled;
}

bool OutgoingPoller::sendRide(const QSqlRecord& row) {
    const QSqlRecord ride = rideOf(row);
    if (ride.isEmpty()) return false;
    const QString plaId = decimal(ride, "pla_id");
    const auto command = builders_.rideCommand(plaId, text(row, "wag_imei").right(3));
    if (command) {
        markProcessed(row);
        if (builders_.queue(*command)) {
            log(QStringLiteral("M-> Verzenden ritnummer ") + plaId);
            return true;
        }
    }
    log(QStringLiteral("M-> Fout bij verzenden van ritnummer ") + plaId);
    return false;
}

// Notification 137 as soon as the command is composed, whether or not it
// could be queued.
bool OutgoingPoller::withdrawRide(const QSqlRecord& row) {
    const QSqlRecord ride = rideOf(row);
    if (ride.isEmpty()) return false;
    OutgoingCommand command;
    const bool composed = ctx_.guarded(
        [&] { command = builders_.withdrawalCommand(dbvalues::wholeNumber(ride, "pla_id"), text(row, "wag_imei")); });
    if (!composed) return false;
    markProcessed(row);
    builders_.queue(command);
    ctx_.notifier.Berichtmaken(137, 1,
                               QStringLiteral("Ongedaan maken rit ") + decimal(row, "bbo_pla_id") +
                                   QStringLiteral(" verzonden naar ") + decimal(row, "wag_taxis"));
    return true;
}

// Every chat row is settled. Only the vehicle query may end the tick; a
// failure to compose the command or to mark the row is reported as a chat
// that could not be sent, and a chat that was queued is never reported so.
void OutgoingPoller::sendChat(const QSqlRecord& row) {
    const Rows vehicles =
        ctx_.db.select(QString(queries::ADOZOEKWAGEN), {{QStringLiteral(":wagen"), integer(row, "bbo_wag_id")}});
    if (vehicles.empty()) return chatVehicleUnknown(row);
    bool queued = false;
    const bool handled = ctx_.guarded([&] {
        const QString chat = text(row, "bbo_pakket").replace(u',', u' ');
        const OutgoingCommand command = builders_.chatCommand(chat, text(row, "wag_imei"));
        markProcessed(row);
        queued = builders_.queue(command);
    });
    Notifier& n = ctx_.notifier;
    if (!handled) {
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
    ctx_.notifier.SendUDPKorvelDB(138, 0, 0, 0, QStringLiteral("Chatbericht verzenden is mislukt"));
    log(QStringLiteral("M-> Chatbericht verzenden is mislukt - wagen niet actief"));
    ctx_.notifier.SendUDPKorvelDB(139, 0, 0, 0, QStringLiteral("Chatbericht verzenden mislukt - wagen niet actief"));
}

void OutgoingPoller::failRow(const QSqlRecord& row) {
    markProcessed(row);
    log(QStringLiteral("M-> Fout bij verzenden van bericht #ID ") + decimal(row, "bbo_id"));
}

QSqlRecord OutgoingPoller::rideOf(const QSqlRecord& row) {
    const Rows rides =
        ctx_.db.select(QString(queries::ADORITUIT), {{QStringLiteral(":Ritnummer"), integer(row, "bbo_pla_id")}});
    return rides.empty() ? QSqlRecord() : rides.front();
}

void OutgoingPoller::markProcessed(const QSqlRecord& row) {
    ctx_.db.exec(QString(queries::BerichtVerwerkt),
                 {{QStringLiteral(":datum"), ctx_.now()}, {QStringLiteral(":id"), integer(row, "bbo_id")}});
}

void OutgoingPoller::log(const QString& text) { ctx_.log.Logger(text); }
