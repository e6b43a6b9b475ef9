#include "link/durablequeues.h"

#include <QDir>
#include <QFileInfo>
#include <set>

#include "host/log/guard.h"
#include "host/log/journalfolder.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "host/runtime/state.h"
#include "host/settings/settings.h"
#include "host/log/journal.h"
#include "link/messagequeue.h"

namespace {
const QString kRestoreSetting = QStringLiteral("WachtrijHerstel.Text");

QString journalName(QueueStore::Queue queue) {
    return queue == QueueStore::Inbound ? QStringLiteral("RAM-IN") : QStringLiteral("RAM-UIT");
}

QString kindOf(QueueStore::Queue queue) {
    return queue == QueueStore::Inbound ? QStringLiteral("ontvangen") : QStringLiteral("te verzenden");
}
}  // namespace

DurableQueues::DurableQueues(const Settings& settings, Log& log, const Clock& clock, State& state,
                             JournalFolder& journals, MessageQueue& inbound, MessageQueue& outbound)
    : settings_(settings),
      log_(log),
      clock_(clock),
      state_(state),
      journals_(journals),
      inbound_(inbound),
      outbound_(outbound),
      store_(log, clock),
      held_(clock, outbound),
      away_(log, clock, Backoff(FirstPauseMs, LongestPauseMs),
            {QStringLiteral("M-> Wachtrijen niet op schijf te bewaren: %1; de koppeling neemt geen berichten van de "
                            "driver aan tot het weer lukt"),
             QStringLiteral("M-> Wachtrijen nog steeds niet op schijf te bewaren (%1 pogingen): %2"),
             QStringLiteral("M-> Wachtrijen weer op schijf bewaard%1; de koppeling neemt weer "
                            "berichten van de driver aan")}) {}

// A folder of its own keeps the store's write-ahead files apart from the
// journal files.
QString DurableQueues::fileIn(const QString& journalFolder) {
    return journalFolder + QStringLiteral("/Wachtrij/Wachtrijen.db");
}

void DurableQueues::start(Unsettled unsettled) {
    started_ = true;
    unsettled_ = std::move(unsettled);
    inbound_.attach(store_, QueueStore::Inbound, clock_);
    outbound_.attach(store_, QueueStore::Outbound, clock_);
    held_.attach(store_);
    if (!open()) return away();
    restore();
}

bool DurableQueues::open() {
    const QString file = fileIn(journals_.path());
    QDir().mkpath(QFileInfo(file).path());  // a folder that cannot be made shows at the opening
    return store_.open(file);
}

void DurableQueues::away() {
    away_.failed(store_.failure());
    show(true);
}

// What the store holds from an earlier run goes in front of what this run
// has queued meanwhile.
void DurableQueues::restore() {
    const std::vector<QueueStore::Entry> entries = store_.entries();
    const std::vector<HeldGroup> groups = held_.restore();
    if (!store_.isOpen()) return;  // read once the store is back
    restored_ = true;
    settleLater(groups, entries);
    const int minutes = settings_.integer(kRestoreSetting);
    qsizetype restored[2] = {0, 0};
    for (QueueStore::Queue queue : {QueueStore::Inbound, QueueStore::Outbound}) {
        MessageQueue& target = queue == QueueStore::Inbound ? inbound_ : outbound_;
        Split parts = split(entries, queue, minutes);
        keepOld(parts.old, queue, minutes);
        std::vector<MessageQueue::Entry> back;
        for (QueueStore::Entry& e : parts.restore) {
            back.push_back({std::move(e.text), e.id, 0, e.queuedAt});
            back.back().stored = true;
            back.back().checkBooks = queue == QueueStore::Inbound;
        }
        restored[queue] = qsizetype(back.size());
        target.restoreInFront(std::move(back));
    }
    if (restored[QueueStore::Inbound] + restored[QueueStore::Outbound] > 0)
        log_.Logger(QStringLiteral("M-> Wachtrijen hersteld: %1 ontvangen en %2 te verzenden berichten")
                            .arg(restored[QueueStore::Inbound])
                            .arg(restored[QueueStore::Outbound]));
}

// A message no longer in the store had been dealt with: where the dispatch
// database cannot tell, its effects count as due.
void DurableQueues::settleLater(const std::vector<HeldGroup>& groups, const std::vector<QueueStore::Entry>& entries) {
    if (groups.empty()) return;
    std::set<qint64> stored;
    for (const QueueStore::Entry& e : entries)
        if (e.queue == QueueStore::Inbound) stored.insert(e.id);
    std::vector<std::pair<HeldGroup, bool>> unsettled;
    for (const HeldGroup& g : groups)
        unsettled.emplace_back(g, g.key.source == WorkKey::Message && !stored.contains(g.key.id));
    log_.Logger(QStringLiteral("M-> %1 verwerkingen van voor de vorige stop hebben nog uitwerkingen (opdrachten, "
                               "bestanden, meldingen); de database bepaalt of ze alsnog uitgevoerd worden of vervallen")
                    .arg(groups.size()));
    if (unsettled_) unsettled_(std::move(unsettled));
}

void DurableQueues::keepUp() {
    if (!started_ || store_.isOpen()) return;
    if (!away_.isAway()) return away();  // failed while in use
    if (!away_.due()) return;
    if (!open()) return away();
    if (!restored_) restore();
    // Entries queued meanwhile are stored now; entries dealt with meanwhile
    // whose removal failed are removed.
    if (store_.isOpen() && !store_.rewrite([this] {
            inbound_.storeAll();
            outbound_.storeAll();
            held_.storeAll();
        }))
        return away();
    if (!store_.isOpen()) return away();
    away_.succeeded();
    show(false);
}

void DurableQueues::show(bool away) {
    state_.setQueuesUnkept(away);
}

// An entry queued in the future (the clock was set back) counts as fresh.
DurableQueues::Split DurableQueues::split(std::vector<QueueStore::Entry> entries, QueueStore::Queue queue,
                                          int minutes) const {
    Split parts;
    const QDateTime limit = clock_.now().addSecs(-qint64(minutes) * 60);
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
    QString path = journals_.journalPath(journalName(queue));
    const bool written = guarded(log_, [&] { path = writeJournal(path, lines); });  // the name actually used
    const QString what = minutes > 0 ? QStringLiteral("ouder dan %1 minuten niet hersteld").arg(minutes)
                                     : QStringLiteral("niet hersteld (herstel staat uit)");
    log_.Logger(QStringLiteral("M-> %1 %2 berichten uit de vorige run %3, %4")
                        .arg(old.size())
                        .arg(kindOf(queue), what,
                             written ? QStringLiteral("bewaard in ") + QDir::toNativeSeparators(path)
                                     : QStringLiteral("blijven bewaard in het wachtrijbestand")));
    if (written) store_.remove(ids);
}
