#include "host/core/core.h"

#include <QDir>

#include "host/log/guard.h"

// The timer handlers and the buttons. Each guards its body: nothing escapes
// into the event loop.

int Core::scaled(int interval) const { return std::max(1, interval / speed_); }

void Core::setupTimer(QTimer& timer, int interval, void (Core::*handler)()) {
    timer.setInterval(scaled(interval));
    connect(&timer, &QTimer::timeout, this, handler);
}

void Core::logStatistics() {
    guarded(ctx_->log, [&] { ctx_->log.Logger(ctx_->stats.summaryLine()); });
}

void Core::MetriekenTimerTimer() {
    guarded(ctx_->log, [&] {
        const QString folder = ctx_->settings.text(QStringLiteral("MetriekenMap.Text")).trimmed();
        if (folder.isEmpty()) return;
        const bool linkUp = link_->isActive();
        const metrics::Status status{linkUp, linkUp && ctx_->state.DriverActief, ctx_->session.isOpen(),
                                     ctx_->state.database().condition, version()};
        // A relative folder lies in the program folder, as the SQLite file does.
        metricsFile_.write(QDir(ctx_->programFolder).absoluteFilePath(folder), metrics::text(ctx_->stats, status));
    });
}

void Core::DatabaseWachtTimer() {
    guarded(ctx_->log, [&] { databaseThread_.watch(); });
}

// The marks of handled messages go with the files of the same age: no
// message that old waits in the queue store.
void Core::OpruimenTimerTimer() {
    bool due = false;
    guarded(ctx_->log, [&] { due = pruning_->pruneIfDue(); });
    if (!due) return;
    const QDateTime before = ctx_->now().addDays(-std::max(1, ctx_->settings.integer(QStringLiteral("BewaarDagen.Text"))));
    ctx_->session.runOnDatabaseThread([this, before] {
        if (!ctx_->session.db.isOpen()) return;
        guarded(ctx_->log, [&] {
            const DatabaseSession::Call call(ctx_->session);
            ctx_->session.books.prune(before);
        });
    });
}

void Core::checkpointStore() {
    guarded(ctx_->log, [&] { durable_->store().checkpoint(); });
}

void Core::FormShow() {
    ramQOut_.start();
    ramQIn_.start();
    verbergen_.start();
    ctx_->state.setShuttingDown(false);
    guarded(ctx_->log, [&] { ctx_->notifier.network(1900, QStringLiteral("VELFFFFFFF"), QStringLiteral("0000")); });
}

void Core::AortaTimer() {
    guarded(ctx_->log, [&] { ctx_->notifier.network(922, QStringLiteral("TIMFFFFFFF"), QStringLiteral("0000")); });
}

void Core::BufferTimer() {
    guarded(ctx_->log, [&] {
        if (outbound_.size() >= ctx_->settings.integer(QStringLiteral("RamGetalMax.Text"))) Button6Click();
    });
}

void Core::VerbergenTimer() {
    verbergen_.stop();
    guarded(ctx_->log, [&] {
        if (ctx_->settings.checked(QStringLiteral("Minimaliseren.Checked"))) emit hideRequested();
    });
}

void Core::RamQOutTimerTimer() {
    ramQOut_.stop();
    bool more = false;
    // Each step runs whatever the one before it ran into: the sending step
    // also keeps the log within its bound.
    if (!ctx_->state.Afsluitend) guarded(ctx_->log, [&] { durable_->keepUp(); });
    if (!ctx_->state.Afsluitend) guarded(ctx_->log, [&] { link_->supervisionStep(); });
    if (!ctx_->state.Afsluitend) guarded(ctx_->log, [&] { more = sender_->sendingStep(); });
    paceNext(ramQOut_, kRamQOutInterval, more);
    if (!ctx_->state.Afsluitend) ramQOut_.start();
}

// With the database work on its own thread the timer is off while a batch
// is out, and on again when the batch comes back.
void Core::RamQInTimerTimer() {
    guarded(ctx_->log, [&] { replay_->readAll(); });
    settleKeptEffects();
    if (handOver_) {
        if (handOver_->ticking()) return;
        bool started = false;
        guarded(ctx_->log, [&] { started = handOver_->startTick(); });
        if (started)
            ramQIn_.stop();
        else
            paceNext(ramQIn_, kRamQInInterval, false);
        return;
    }
    bool more = false;
    guarded(ctx_->log, [&] { more = dispatcher_->RamQInTimerTimer(); });
    inboundTickDone(more, dispatcher_->msUntilBusyRetry());
}

// Effects kept from before a stop or from a commit the connection did not
// confirm are settled also when no message waits to be handled, once the
// database answers.
void Core::settleKeptEffects() {
    if (durable_->held().isEmpty() || settleAsked_.exchange(true)) return;
    ctx_->session.runOnDatabaseThread([this] {
        settleAsked_ = false;
        DatabaseSession& session = ctx_->session;
        if (!session.hasUncertain() || session.db.isLost() || session.busy.waiting()) return;
        session.settleUncertain();
        session.publishState();
    });
}

void Core::inboundTickDone(bool more, qint64 msUntilBusyRetry) {
    paceNext(ramQIn_, kRamQInInterval, more);
    // A message that found the database busy is tried again after its pause,
    // not only at the next regular tick.
    if (msUntilBusyRetry > 0 && msUntilBusyRetry < ramQIn_.interval()) ramQIn_.setInterval(int(msUntilBusyRetry));
    if (handOver_ && !shutDown_) ramQIn_.start();
}

// The timer is off for the tick and on again on every way out.
void Core::UitgaandeBerichtenTimer() {
    uitgaande_.stop();
    if (!handOver_) {
        bool more = false;
        guarded(ctx_->log, [&] { more = poller_->UitgaandeBerichtenTimer(); });
        outgoingTickDone(more);
        return;
    }
    ctx_->session.runOnDatabaseThread([this] {
        bool more = false;
        {
            const DatabaseSession::Call call(ctx_->session);
            guarded(ctx_->log, [&] { more = poller_->UitgaandeBerichtenTimer(); });
        }
        ctx_->session.publishState();
        postTo(this, [this, more] { outgoingTickDone(more); });
    });
}

void Core::outgoingTickDone(bool more) {
    paceNext(uitgaande_, kUitgaandeInterval, more);
    uitgaande_.start();
}

// A backlog drains at full speed: the next tick follows as soon as the event
// loop has run, and the timer goes back to its interval once the work is done.
// A running timer restarts only when its interval changes.
void Core::paceNext(QTimer& timer, int interval, bool more) {
    const int wanted = more ? 0 : scaled(interval);
    if (timer.interval() != wanted) timer.setInterval(wanted);
}

void Core::BtnRedoClick() {
    guarded(ctx_->log, [&] { settingsFile_.store(ctx_->settings); });
    emit hideRequested();
}

void Core::Button3Click() {
    guarded(ctx_->log, [&] { ctx_->session.test(); });
}

// The backlog notice, also written by the backlog check.
void Core::Button6Click() {
    guarded(ctx_->log, [&] { statusRow(4007, QStringLiteral("Controleer de Vela koppeling")); });
}

void Core::Button1Click() {
    ctx_->session.runOnDatabaseThread([this] {
        guarded(ctx_->log, [&] {
            builders_->vela_enkel(ctx_->settings.text(QStringLiteral("TestRit.Text")),
                                  ctx_->settings.text(QStringLiteral("TestWagen.Text")));
        });
    });
}

