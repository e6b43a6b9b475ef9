#include "sender.h"

#include "../host/context.h"
#include "../host/journal.h"
#include "../host/tick.h"
#include "link.h"
#include "messagequeue.h"

namespace {
constexpr qsizetype kLogLimit = 500;
// The log is written out before each command at kLogLimit lines. A link that
// sends nothing for hours (positions through the night) would otherwise keep
// every line in memory; at this many it is written out all the same.
constexpr qsizetype kQuietLogLimit = 5000;
constexpr qsizetype kDefaultInboundLimit = 500;

// An empty or unreadable limit would empty the queue before every command.
qsizetype inboundLimit(const Settings& settings) {
    const int limit = settings.integer(QStringLiteral("WachtrijGrens.Text"));
    return limit > 0 ? limit : kDefaultInboundLimit;
}
}  // namespace

// A dump that fails is logged and leaves its lines in place; the command is
// sent all the same.
void Sender::dumpsBeforeSending() {
    if (inbound_.size() > inboundLimit(ctx_.settings))
        ctx_.guarded([&] {
            writeJournal(ctx_.journalPath(QStringLiteral("RAM-IN")), inbound_.toStringList());
            inbound_.clear();
        });
    ctx_.dumpLogAbove(kLogLimit, QStringLiteral("RAM"));
}

bool Sender::sendingStep() {
    ctx_.dumpLogAbove(kQuietLogLimit, QStringLiteral("RAM"));
    const bool more =
        tick::run(ctx_.clock, tick::limit(ctx_.settings, "OpdrachtenPerTik.Text"), [this] { return sendFirst(); });
    return more && !outbound_.isEmpty();
}

bool Sender::sendFirst() {
    const State& s = ctx_.state;
    if (outbound_.isEmpty() || !s.VerbindingActief) return false;
    if (!s.RamConnections.contains(s.Verbindingsadres)) return false;

    dumpsBeforeSending();
    const QString entry = outbound_.first();
    try {
        link_.writeFrame(entry);
    } catch (const std::exception&) {
        // The command stays first in the queue and goes out once the link is back.
        ctx_.log.Logger(QStringLiteral("M-> ") + s.Verbindingsadres);
        ctx_.log.Logger(QStringLiteral("M-> * SOCKET ERROR * ") + entry);
        ctx_.stats.command(false);
        return false;
    }
    ctx_.log.Logger(QStringLiteral("--> ") + s.Verbindingsadres);
    ctx_.log.Logger(QStringLiteral("--> ") + entry);
    ctx_.stats.command(true);
    outbound_.takeFirst();
    return true;
}
