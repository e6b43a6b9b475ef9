#include "durablequeues.h"

#include <QDir>
#include <QFileInfo>

#include "../host/context.h"
#include "../host/journal.h"
#include "messagequeue.h"

namespace {
const QString kRestoreSetting = QStringLiteral("WachtrijHerstel.Text");

QString journalName(QueueStore::Queue queue) {
    return queue == QueueStore::Inbound ? QStringLiteral("RAM-IN") : QStringLiteral("RAM-UIT");
}

QString kindOf(QueueStore::Queue queue) {
    return queue == QueueStore::Inbound ? QStringLiteral("ontvangen") : QStringLiteral("te verzenden");
}
}  // namespace

DurableQueues::DurableQueues(Context& ctx, MessageQueue& inbound, MessageQueue& outbound)
    : ctx_(ctx), inbound_(inbound), outbound_(outbound), store_(ctx.log, ctx.clock) {}

// A folder of its own keeps the store's write-ahead files apart from the
// journal files.
QString DurableQueues::fileIn(const QString& journalFolder) {
    return journalFolder + QStringLiteral("/Wachtrij/Wachtrijen.db");
}

void DurableQueues::start() {
    const QString file = fileIn(ctx_.journaalMap);
    QDir().mkpath(QFileInfo(file).path());  // a folder that cannot be made shows at the opening
    if (!store_.open(file)) return;
    const std::vector<QueueStore::Entry> entries = store_.entries();
    const int minutes = ctx_.settings.integer(kRestoreSetting);
    qsizetype restored[2] = {0, 0};
    for (QueueStore::Queue queue : {QueueStore::Inbound, QueueStore::Outbound}) {
        MessageQueue& target = queue == QueueStore::Inbound ? inbound_ : outbound_;
        Split parts = split(entries, queue, minutes);
        keepOld(parts.old, queue, minutes);
        for (QueueStore::Entry& e : parts.restore) target.appendStored({std::move(e.text), e.id, 0, e.queuedAt});
        restored[queue] = qsizetype(parts.restore.size());
        target.attach(store_, queue, ctx_.clock);
    }
    if (restored[QueueStore::Inbound] + restored[QueueStore::Outbound] > 0)
        ctx_.log.Logger(QStringLiteral("M-> Wachtrijen hersteld: %1 ontvangen en %2 te verzenden berichten")
                            .arg(restored[QueueStore::Inbound])
                            .arg(restored[QueueStore::Outbound]));
}

// An entry queued in the future (the clock was set back) counts as fresh.
DurableQueues::Split DurableQueues::split(std::vector<QueueStore::Entry> entries, QueueStore::Queue queue,
                                          int minutes) const {
    Split parts;
    const QDateTime limit = ctx_.now().addSecs(-qint64(minutes) * 60);
    for (QueueStore::Entry& e : entries) {
        if (e.queue != queue) continue;
        (minutes > 0 && e.queuedAt >= limit ? parts.restore : parts.old).push_back(std::move(e));
    }
    return parts;
}

// The old entries leave the store only once their journal file is written;
// when it cannot be written they stay stored, unrestored, for the next start.
void DurableQueues::keepOld(const std::vector<QueueStore::Entry>& old, QueueStore::Queue queue, int minutes) {
    if (old.empty()) return;
    QStringList lines;
    std::vector<qint64> ids;
    for (const QueueStore::Entry& e : old) {
        lines << e.text;
        ids.push_back(e.id);
    }
    const QString path = ctx_.journalPath(journalName(queue));
    const bool written = ctx_.guarded([&] { writeJournal(path, lines); });
    const QString what = minutes > 0 ? QStringLiteral("ouder dan %1 minuten niet hersteld").arg(minutes)
                                     : QStringLiteral("niet hersteld (herstel staat uit)");
    ctx_.log.Logger(QStringLiteral("M-> %1 %2 berichten uit de vorige run %3, %4")
                        .arg(old.size())
                        .arg(kindOf(queue), what,
                             written ? QStringLiteral("bewaard in ") + QDir::toNativeSeparators(path)
                                     : QStringLiteral("blijven bewaard in het wachtrijbestand")));
    if (written) store_.remove(ids);
}
