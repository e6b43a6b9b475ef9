#include "host/core/core.h"

#include <QDir>
#include <tuple>

#include "host/log/guard.h"
#include "host/log/journal.h"

// The orderly stop: confirmation, the steps of the shut-down, and the
// settings written at the very end.

bool Core::FormCloseQuery(const std::function<bool()>& confirm) {
    if (shutDown_) return true;
    bool yes = false;
    guarded(ctx_->log, [&] { yes = confirm(); });
    if (!yes) return false;
    shutDown();
    return true;
}

void Core::shutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    guarded(ctx_->log, [&] {
        ctx_->state.setShuttingDown(true);
        ramQOut_.stop();
        ramQIn_.stop();
        verbergen_.stop();
        link_->close();  // a connection, or an attempt still pending
        statistics_.stop();
        if (logStatistics_) logStatistics();
        ctx_->log.Logger(QStringLiteral("M-> Vuruv Korvel Vela server normaal uitgeschakeld"));
        // The status row goes ahead of the closing (on the database work's
        // thread: of the end of that work).
        statusRow(4008, QStringLiteral("Vela koppeling werd afgesloten"));
        if (!databaseThread_.started() && ctx_->session.db.isOpen()) ctx_->session.db.close();
        stopDatabaseWork();
        // The last metrics show the link and the database down: a file left
        // with the figures of the running program would tell the monitoring
        // that all is well for as long as nothing runs.
        metrics_.stop();
        MetriekenTimerTimer();
        keepQueues();
        ctx_->log.dump(ctx_->journals.journalPath({}), false);
    });
    guarded(ctx_->log, [&] { settingsFile_.store(ctx_->settings); });
}

// The database work ends its current unit and closes the connection; a
// database server that does not answer is not waited for: the message in
// hand stays in the queue store and is handled after the next start.
void Core::stopDatabaseWork() {
    if (!databaseThread_.started()) return;
    if (!stopDatabaseThread(kDatabaseStopWaitMs)) {
        databaseAbandoned_ = true;
        ctx_->log.Logger(QStringLiteral("M-> De database antwoordt niet; de koppeling stopt zonder erop te wachten. "
                                        "Wat nog niet verwerkt is blijft bewaard voor de volgende start"));
    }
    handOver_->reclaim();
}

// Entries in the queue store come back at the next start and stay there
// alone: a journal of them as well would be replayed on top of the restore.
// Entries held in memory only are written to a "RAM-IN" or "RAM-UIT" journal.
// No journal is written for nothing.
void Core::keepQueues() {
    const bool storeInUse = durable_->store().isOpen();
    qsizetype stored[2] = {0, 0};
    for (const auto& [queue, name, which] : {std::tuple{&inbound_, QStringLiteral("RAM-IN"), 0},
                                              std::tuple{&outbound_, QStringLiteral("RAM-UIT"), 1}}) {
        const QStringList inMemory = storeInUse ? queue->unstored() : queue->toStringList();
        stored[which] = queue->size() - inMemory.size();
        if (inMemory.isEmpty()) continue;
        const QString journal = ctx_->journals.journalPath(name);  // a structured binding cannot be captured
        guarded(ctx_->log, [&] {
            const QString path = writeJournal(journal, inMemory);
            ctx_->log.Logger(QStringLiteral("M-> %1 berichten uit de wachtrij zonder wachtrijbestand bewaard in %2")
                                 .arg(inMemory.size())
                                 .arg(QDir::toNativeSeparators(path)));
        });
    }
    if (stored[0] + stored[1] > 0)
        ctx_->log.Logger(QStringLiteral("M-> %1 ontvangen en %2 te verzenden berichten blijven in het wachtrijbestand "
                                        "voor de volgende start")
                             .arg(stored[0])
                             .arg(stored[1]));
}

void Core::finish() {
    if (finished_) return;
    finished_ = true;
    guarded(ctx_->log, [&] {
        if (!settingsFile_.storedSinceRestore()) settingsFile_.store(ctx_->settings);
        settingsFile_.write();
    });
}
