#include "sender.h"

#include "../host/context.h"
#include "../host/journal.h"
#include "../host/tick.h"
#include "link.h"
#include "messagequeue.h"

#include <QDir>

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

// A journal that cannot be written is tried again at every tick; the log
// says so once, and again only after a dump worked in between.
void Sender::boundInbound() {
    const qsizetype limit = inboundLimit(ctx_.settings);
    const qsizetype count = inbound_.size();
    if (count <= limit) return;
    QString path;
    QString failure;
    try {
        path = writeJournal(ctx_.journalPath(QStringLiteral("RAM-IN")), inbound_.toStringList());
    } catch (const std::exception& e) {
        failure = messageOf(e);
    }
    if (!failure.isEmpty()) {
        if (!dumpFailing_)
            ctx_.log.Logger(QStringLiteral("M-> Inkomende wachtrij boven de grens van %1 berichten niet bewaard, de %2 "
                                           "berichten blijven in de wachtrij: %3")
                                .arg(limit)
                                .arg(count)
                                .arg(failure));
        dumpFailing_ = true;
        return;
    }
    dumpFailing_ = false;
    inbound_.clear();
    ctx_.log.Logger(QStringLiteral("M-> Inkomende wachtrij boven de grens van %1 berichten: %2 berichten bewaard in %3")
                        .arg(limit)
                        .arg(count)
                        .arg(QDir::toNativeSeparators(path)));
}

bool Sender::sendingStep() {
    boundInbound();
    ctx_.dumpLogAbove(kQuietLogLimit, QStringLiteral("RAM"));
    const bool more =
        tick::run(ctx_.clock, tick::limit(ctx_.settings, "OpdrachtenPerTik.Text"), [this] { return sendFirst(); });
    return more && !outbound_.isEmpty();
}

bool Sender::sendFirst() {
    const State& s = ctx_.state;
    if (outbound_.isEmpty() || !s.VerbindingActief) return false;
    if (!s.RamConnections.contains(s.Verbindingsadres)) return false;

    ctx_.dumpLogAbove(kLogLimit, QStringLiteral("RAM"));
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
