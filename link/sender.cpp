#include "link/sender.h"

#include "host/base/errors.h"
#include "host/counters/statistics.h"
#include "host/log/journalfolder.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "host/runtime/state.h"
#include "host/settings/settings.h"
#include "host/log/journal.h"
#include "host/runtime/tick.h"
#include "link/link.h"
#include "link/messagequeue.h"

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
    const qsizetype limit = inboundLimit(settings_);
    const qsizetype count = inbound_.size();
    if (count <= limit) return;
    QString path;
    QString failure;
    try {
        path = writeJournal(journals_.journalPath(QStringLiteral("RAM-IN")), inbound_.toStringList());
    } catch (const std::exception& e) {
        failure = messageOf(e);
    }
    if (!failure.isEmpty()) {
        if (!dumpFailing_)
            log_.Logger(QStringLiteral("M-> Inkomende wachtrij boven de grens van %1 berichten niet bewaard, de %2 "
                                           "berichten blijven in de wachtrij: %3")
                                .arg(limit)
                                .arg(count)
                                .arg(failure));
        dumpFailing_ = true;
        return;
    }
    dumpFailing_ = false;
    inbound_.clear();
    log_.Logger(QStringLiteral("M-> Inkomende wachtrij boven de grens van %1 berichten: %2 berichten bewaard in %3")
                        .arg(limit)
                        .arg(count)
                        .arg(QDir::toNativeSeparators(path)));
}

bool Sender::sendingStep() {
    boundInbound();
    journals_.dumpLogAbove(kQuietLogLimit, QStringLiteral("RAM"));
    const bool more = tick::run(clock_, tick::limit(settings_.integer(QStringLiteral("OpdrachtenPerTik.Text"))),
                                [this] { return sendFirst(); });
    return more && !outbound_.isEmpty();
}

bool Sender::sendFirst() {
    const State& s = state_;
    if (outbound_.isEmpty() || !s.VerbindingActief) return false;
    if (!s.RamConnections.contains(s.Verbindingsadres)) return false;

    journals_.dumpLogAbove(kLogLimit, QStringLiteral("RAM"));
    const QString entry = outbound_.first();
    try {
        link_.writeFrame(entry);
    } catch (const std::exception&) {
        // The command stays first in the queue and goes out once the link is back.
        log_.Logger(QStringLiteral("M-> ") + s.Verbindingsadres);
        log_.Logger(QStringLiteral("M-> * SOCKET ERROR * ") + entry);
        stats_.command(false);
        return false;
    }
    log_.Logger(QStringLiteral("--> ") + s.Verbindingsadres);
    log_.Logger(QStringLiteral("--> ") + entry);
    stats_.command(true);
    outbound_.takeFirst();
    return true;
}
