#include "sender.h"
#include "../host/context.h"
#include "../host/journal.h"
#include "link.h"
#include "messagequeue.h"

namespace {
constexpr qsizetype kInboundLimit = 500;
constexpr qsizetype kLogLimit = 500;
}  // namespace

// A dump that fails is logged and leaves its lines in place; the command is
// sent all the same.
void Sender::dumpsBeforeSending() {
    if (inbound_.size() > kInboundLimit)
        ctx_.guarded([&] {
            writeJournal(ctx_.journalPath(QStringLiteral("RAM-IN")), inbound_.toStringList());
            inbound_.clear();
        });
    if (ctx_.log.count() > kLogLimit) ctx_.guarded([&] { ctx_.log.dump(ctx_.journalPath(QStringLiteral("RAM")), true); });
}

void Sender::sendingStep() {
    const State& s = ctx_.state;
    if (outbound_.isEmpty() || !s.VerbindingActief) return;
    if (!s.RamConnections.contains(s.Verbindingsadres)) return;

    dumpsBeforeSending();
    const QString entry = outbound_.first();
    try {
        link_.writeFrame(entry);
        ctx_.log.Logger(QStringLiteral("--> ") + s.Verbindingsadres);
        ctx_.log.Logger(QStringLiteral("--> ") + entry);
    } catch (const std::exception&) {
        ctx_.log.Logger(QStringLiteral("M-> ") + s.Verbindingsadres);
        ctx_.log.Logger(QStringLiteral("M-> * SOCKET ERROR * ") + entry);
    }
    outbound_.takeFirst();
}
