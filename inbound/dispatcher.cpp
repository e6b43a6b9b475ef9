/*
 * Takes inbound messages one at a time from an intake, decodes each into the shared record
 * bericht_, and acts on it by its kind and code: notifications, state changes, shift calls and the
 * handlers attached through DispatchHandlers. Each message runs as one unit of work inside a group
 * transaction. Messages are kept as pending until the group closes, and are then settled in order
 * (released, journaled, counted) or put back at the front of the queue. Failures choose the path:
 * retry later, wait while busy, redo the group one by one, or give up. show() passes the record to
 * the views, merging a burst into one posted call when it runs off the dispatcher's thread.
 */
#include "inbound/dispatcher.h"

#include <QMetaMethod>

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
#include "host/runtime/threadhop.h"
#include "host/runtime/tick.h"
#include "link/messagequeue.h"
#include "outbound/commands.h"
#include "status/shifts.h"
#include "inbound/descriptions.h"
#include "inbound/eventlayout.h"

using namespace eventlayout;

// Only stores the references. queueIntake_ is declared after inbound_, so it is built from an
// inbound_ that is already set, and intake_ starts out pointing at it.
Dispatcher::Dispatcher(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock, State& state,
                       Statistics& stats, Notifier& notifier, MessageQueue& inbound, Shifts& shifts,
                       FailedMessages& failed, QObject* parent)
    : QObject(parent),
      session_(session),
      settings_(settings),
      log_(log),
      clock_(clock),
      state_(state),
      stats_(stats),
      notifier_(notifier),
      inbound_(inbound),
      shifts_(shifts),
      failed_(failed) {}

// The lambda answers false to end the tick early: when nothing is queued, when the database is
// lost, when the busy pause is still running, or when no group is open and the uncertain units
// cannot be settled.
bool Dispatcher::RamQInTimerTimer() {
    const bool more = tick::run(clock_, tick::limit(settings_.integer(QStringLiteral("BerichtenPerTik.Text"))), [this] {
        if (intake_->isEmpty() || session_.db.isLost() || session_.busy.waiting()) return false;
        if (!session_.groupOpen() && !session_.settleUncertain()) return false;
        return handleFirst();
    });
    // The group is closed after every tick, even one that stopped early, so nothing handled stays
    // uncommitted between ticks. The next tick follows at once only if the loop wanted more, the
    // commit succeeded and the intake may hold more.
    const bool committed = closeGroup();
    return more && committed && intake_->mayHaveMore();
}

// Nothing queued means nothing waits, so the answer is 0; otherwise the busy state's own remaining
// pause.
qint64 Dispatcher::msUntilBusyRetry() const {
    return intake_->isEmpty() ? 0 : session_.busy.msUntilRetry();
}

// The message leaves the queue (not yet its store) before anything else
// happens, so a failure in it never holds up the messages behind it. The
// position goes to its handler for every kind, before the processing; a
// failure there that is not the database's is logged and costs only the
// position.
bool Dispatcher::handleFirst() {
    MessageQueue::Entry entry = intake_->take();
    const QString& text = entry.text;
    // The items are split before the first show(), so the views see the new message's raw fields
    // before process() fills in the rest.
    bericht_.items = items(text);
    show();
    // The first message of a group opens the transaction and starts the clock that GroupMs is
    // measured against.
    if (!session_.groupOpen()) {
        session_.openGroup();
        groupSince_ = clock_.nowMs();
    }
    const UnitOutcome outcome = session_.inUnit(
        [&] {
            guarded(log_, [&] { positionStep(text); });
            process(text);
        },
        {WorkKey::Message, entry.id}, entry.checkBooks);
    show();
    // A lost group also takes with it the messages already pending in it.
    if (outcome.groupLost) return groupLost(std::move(entry), outcome);
    if (outcome.effectsUnkept) {  // the queue store's absence is logged and shown
        // The message goes back to the front, and the tick stops after its group is closed.
        intake_->putBack(std::move(entry));
        closeGroup();
        return false;
    }
    // The message is settled only once its group commits; a full group is closed here, and the
    // answer is whether it committed.
    pending_.push_back({std::move(entry), outcome});
    return groupFull() ? closeGroup() : true;
}

// Without marks in the dispatch database each message commits on its own,
// so that a kill repeats at most one.
bool Dispatcher::groupFull() const {
    // After a spoiled group of 3, oneByOne_ is 3, so each of the next three messages closes its
    // group at once; otherwise a group holds up to 256 messages or lasts 20 ms.
    const size_t most = oneByOne_ > 0 || !session_.books.marksKept() ? 1 : GroupMessages;
    return pending_.size() >= most || clock_.nowMs() - groupSince_ >= GroupMs;
}

// The messages of the group are settled in their order once it committed;
// when it did not, they go back to the front of the queue, the first with
// the failure's count and pause.
bool Dispatcher::closeGroup() {
    // With no open group there is nothing to commit, and the tick may go on.
    if (!session_.groupOpen()) return true;
    DatabaseSession::GroupOutcome group = session_.closeGroup();
    std::vector<Pending> done = std::exchange(pending_, {});
    // A closed group uses up as many one-by-one messages as it held, never going below zero: 3
    // left and a group of 1 leaves 2.
    oneByOne_ = std::max(0, oneByOne_ - int(done.size()));
    if (done.empty()) return group.committed();
    if (group.committed()) {
        for (Pending& p : done) {
            // Failures of effects that follow the commit are gathered by each message's key before
            // the message is settled.
            p.outcome.effectFailures = group.effectFailuresOf({WorkKey::Message, p.entry.id});
            settle(std::move(p.entry), p.outcome);
        }
        return true;
    }
    const UnitOutcome failed = group.asUnitOutcome();
    // When the database refused a group of several messages, the one at fault is unknown, so all
    // of them are redone alone; a lone refused message is settled like any other failure.
    if (failed.databaseFailed(DbFailure::Rejected) && done.size() > 1) {
        againOneByOne(std::move(done));
        return true;
    }
    // The rest are put back before settle() may put the first one back, so the first ends at the
    // front with the others behind it, in their order. They are marked to check the books when the
    // commit's result is unknown.
    MessageQueue::Entry first = std::move(done.front().entry);
    done.erase(done.begin());
    const size_t behind = done.size();
    putBackUntried(std::move(done), group.commitUnknown);
    settle(std::move(first), failed, behind);
    // false ends the tick.
    return false;
}

// A busy or lost database undid the messages before this one with it: they
// go back untried, this one with the failure's count and pause.
bool Dispatcher::groupLost(MessageQueue::Entry entry, const UnitOutcome& outcome) {
    std::vector<Pending> undone = std::exchange(pending_, {});
    // A database that is busy, unavailable or lost cannot be retried at once, so in that case the
    // group is not redone one by one.
    const bool databaseGone = outcome.databaseFailed(DbFailure::Busy) ||
                              outcome.databaseFailed(DbFailure::Unavailable) || session_.db.isLost();
    // For any other cause, with messages before this one, the whole group is redone alone, this
    // message last.
    if (!databaseGone && !undone.empty()) {
        undone.push_back({std::move(entry), outcome});
        againOneByOne(std::move(undone));
        return true;
    }
    // settle() may put this message back at the front; the untried ones go back after it, ahead of
    // it, which restores the queue order.
    const bool goOn = settle(std::move(entry), outcome);
    putBackUntried(std::move(undone), false);
    return goOn;
}

void Dispatcher::againOneByOne(std::vector<Pending> pending) {
    log_.Logger(QStringLiteral("M-> Groep van %1 berichten niet vastgelegd; de berichten worden een voor een "
                               "opnieuw verwerkt")
                    .arg(pending.size()));
    // For the next that many messages, groupFull() answers true after each one.
    oneByOne_ = int(pending.size());
    putBackUntried(std::move(pending), false);
}

void Dispatcher::putBackUntried(std::vector<Pending> pending, bool checkBooks) {
    // Going backwards, with each put back at the front, keeps their order: A, B, C put back as C,
    // B, A leaves A first.
    for (auto p = pending.rbegin(); p != pending.rend(); ++p) {
        // This only adds the flag to check the books; a flag that is already set is never cleared.
        p->entry.checkBooks = p->entry.checkBooks || checkBooks;
        intake_->putBack(std::move(p->entry));
    }
}

// The views hear of the record on the dispatcher's own thread. From the
// database work's thread they get the newest record whenever they look: a
// burst is not handed over record by record.
void Dispatcher::show() {
    // On its own thread the signal is sent at once with the current record.
    if (onItsThread(this)) {
        emit shown(bericht_);
        return;
    }
    // With no view listening, the record is neither copied nor posted.
    if (!isSignalConnected(QMetaMethod::fromSignal(&Dispatcher::shown))) return;
    bool first = false;
    {
        const std::lock_guard lock(shownMutex_);
        // Only the first record of a burst posts a call; later ones just replace newestShown_
        // under the lock.
        first = !showPosted_;
        showPosted_ = true;
        newestShown_ = bericht_;
    }
    if (!first) return;
    // The posted call takes the newest record and clears the flag under the lock, so a record that
    // arrives after that posts a call of its own.
    postTo(this, [this] {
        OntvangenBericht newest;
        {
            const std::lock_guard lock(shownMutex_);
            newest = std::move(newestShown_);
            showPosted_ = false;
        }
        emit shown(newest);
    });
}

bool Dispatcher::settle(MessageQueue::Entry entry, const UnitOutcome& outcome, size_t behind) {
    // The books already have this message: it is released and counted as not failed, without being
    // handled again.
    if (outcome.alreadyDone) {
        log_.Logger(QStringLiteral("M-> Bericht was al verwerkt voor de vorige stop of verbreking; niet nog eens "
                                   "verwerkt"));
        // A success ends any busy pause.
        session_.busy.clear();
        intake_->finish(entry);
        count(entry, false);
        return true;
    }
    if (outcome.committed()) {
        session_.busy.clear();
        intake_->finish(entry);
        // Failures of effects after the commit are journaled; the message is still released but
        // counted as failed.
        if (!outcome.effectFailures.isEmpty())
            failed_.record(entry.text, outcome.effectFailures.join(QStringLiteral("; ")));
        count(entry, !outcome.effectFailures.isEmpty());
        return true;
    }
    // false ends the tick while the database is away.
    if (outcome.databaseFailed(DbFailure::Unavailable) || session_.db.isLost()) {
        // The books answer whether a commit the connection did not confirm took place.
        entry.checkBooks = entry.checkBooks || outcome.commitUnknown;
        tryAgainLater(std::move(entry), behind);
        return false;
    }
    // Busy: the message waits at the front, and the tick ends.
    if (outcome.databaseFailed(DbFailure::Busy)) return waitWhileBusy(std::move(entry));
    // Any other failure gives the message up, and the tick goes on with the next one.
    giveUp(entry, *outcome.failure);
    return true;
}

void Dispatcher::giveUp(const MessageQueue::Entry& entry, const QString& failure) {
    intake_->finish(entry);
    failed_.record(entry.text, failure);
    count(entry, true);
}

void Dispatcher::count(const MessageQueue::Entry& entry, bool failed) {
    // The wait since queueing is kept at 0 or more in case the clock moved back; it is -1 when the
    // queue time is unknown.
    const qint64 waited =
        entry.queuedAt.isValid() ? std::max<qint64>(0, clock_.nowMs() - entry.queuedAt.toMSecsSinceEpoch()) : -1;
    stats_.handled(kindAndCode(entry.text), failed, waited);
}

// Nothing of the handling stayed written: the next try starts afresh.
void Dispatcher::tryAgainLater(MessageQueue::Entry entry, size_t behind) {
    // The try that brings tries to MaxTries (5) gives up instead of going back to the queue.
    if (++entry.tries >= MaxTries) {
        log_.Logger(
            QStringLiteral("M-> Bericht na %1 pogingen niet verwerkt: database niet beschikbaar").arg(MaxTries));
        giveUp(entry, session_.db.lastFailure());
        return;
    }
    QString line = QStringLiteral("M-> Database niet beschikbaar; bericht terug vooraan in de wachtrij (poging %1 van %2)")
                       .arg(entry.tries)
                       .arg(MaxTries);
    // With three messages put back behind it, the line ends ", met de 3 berichten van zijn groep
    // erachter".
    if (behind > 0) line += QStringLiteral(", met de %1 berichten van zijn groep erachter").arg(behind);
    log_.Logger(line);
    intake_->putBack(std::move(entry));
}

// A lock is no fault of the message: the tries do not count towards
// MaxTries, only the time does.
bool Dispatcher::waitWhileBusy(MessageQueue::Entry entry) {
    const QDateTime now = clock_.now();
    // busySince marks the first busy failure and is kept through the put-backs, so the limit
    // measures the whole time spent busy.
    if (!entry.busySince.isValid()) entry.busySince = now;
    // WachtrijHerstel.Text at 30 gives a limit of 1,800,000 ms.
    if (entry.busySince.msecsTo(now) > busyLimitMs()) {
        log_.Logger(QStringLiteral("M-> Bericht niet verwerkt: database langer dan %1 minuten bezet")
                            .arg(busyLimitMs() / 60000));
        giveUp(entry, session_.db.lastFailure());
        return false;
    }
    // This starts or extends the busy pause that RamQInTimerTimer and msUntilBusyRetry check.
    session_.busy.busy(
        QStringLiteral("M-> Database bezet; bericht wacht vooraan in de wachtrij en wordt zo opnieuw verwerkt"));
    intake_->putBack(std::move(entry));
    return false;
}

// The restore age limit of the queues, in minutes; the setting's default
// where the restore is switched off.
qint64 Dispatcher::busyLimitMs() const {
    const QString name = QStringLiteral("WachtrijHerstel.Text");
    const int minutes = settings_.integer(name);
    // A setting of 0 or less falls back to the setting's registered default, which is also given
    // in minutes.
    return qint64(minutes > 0 ? minutes : Settings::find(name)->defaultValue.toInt()) * 60000;
}

void Dispatcher::positionStep(const QString& text) {
    const QStringList& list = bericht_.items;
    // Items 3 and 4 are taken as latitude and longitude; both must start with '+' and there must
    // be at least five items.
    if (!setting(QStringLiteral("MapPointOK.Checked")) || list.size() < 5) return;
    if (!list[3].startsWith(u'+') || !list[4].startsWith(u'+')) return;
    // This runs before process(), so the vehicle is read from the raw text rather than from
    // bericht_.
    SysLogConnectVela(imeiOf(vehicleNumber(text)), QStringLiteral("ATU"), list[3], list[4]);
}

void Dispatcher::process(const QString& text) {
    // A fresh record keeps only the split items, so no field of the previous message carries over
    // into this one.
    OntvangenBericht fresh;
    fresh.items = bericht_.items;
    bericht_ = fresh;
    readEnvelope(text, bericht_);
    bericht_.imei = imeiOf(bericht_.Wagen);
    if (bericht_.Pakket == QLatin1String("_MA")) deliveryReport();
    // _DC is tested on the raw text's kind; the other kinds are tested on Pakket as read from the
    // envelope.
    if (kind(text) == QLatin1String("_DC")) driverState();
    if (bericht_.Pakket == QLatin1String("_MS")) bericht_.Status = descriptions::sentMessage(bericht_.Code);
    if (bericht_.Pakket == QLatin1String("_MR")) statusEvent(text);
}

void Dispatcher::deliveryReport() {
    const QString& veh = bericht_.Wagen;
    // Status still holds the code from the envelope here; the code is replaced by a text.
    if (bericht_.Status == QLatin1String("000")) {
        bericht_.Status = QStringLiteral("Bericht niet aangekomen");
        refusal(QStringLiteral("Weigering bericht wagen ") + veh);
    } else if (bericht_.Status == QLatin1String("001")) {
        log(QStringLiteral("M-> Technische event ontvangst -> ") + veh);
    }
}

// Notification 100, the refusal handler, and a log line that is guarded on
// its own so that the dispatcher goes on after it.
void Dispatcher::refusal(const QString& notificationText) {
    stats_.refused();
    notify(100, notificationText);
    WeigeringBericht(bericht_.imei);
    guarded(log_, [&] { log(QStringLiteral("Bericht niet aangekomen in wagen ") + bericht_.Wagen); });
}

void Dispatcher::driverState() {
    const QString& code = bericht_.Code;
    // "000" sets the driver inactive and "001" sets it active; any other code leaves it as it is.
    if (code == QLatin1String("000") || code == QLatin1String("001")) {
        state_.setDriverActief(code == QLatin1String("001"));
    }
    bericht_.Status = descriptions::driverState(code);
}

void Dispatcher::statusEvent(const QString& text) {
    // The order matters: the Status text set first is what startOfShift tests, and
    // reportsBySettings may overwrite it in between.
    describeStatusEvent();       // R1
    readStatusFields(text, bericht_);
    statusEventActions();        // R2
    reportsBySettings();         // R3
    startOfShift();              // R4
}

void Dispatcher::describeStatusEvent() {
    const QString& code = bericht_.Code;
    bericht_.Status = descriptions::statusEvent(code, setting(QStringLiteral("SV1BV1.Checked")));
    if (code == QLatin1String("010")) statusButtonA();
    if (code == QLatin1String("025")) refusal(QStringLiteral("Weigering bericht wagen") + bericht_.Wagen);
}

void Dispatcher::statusButtonA() {
    // A seventh item, the sub-code, is needed; without it nothing happens.
    if (bericht_.items.size() < 7) return;
    const QString& sub = bericht_.items[6];
    const QString& veh = bericht_.Wagen;
    if (sub == QLatin1String("0001")) {
        if (!setting(QStringLiteral("Centralist.Checked"))) return;
        const QString& imei = bericht_.imei;
        const Rows rows = session_.db.selectKept(QStringLiteral("wagens"), QString(queries::ADOWagens),
                                                 {{QStringLiteral(":imei"), imei}});
        if (!rows.empty()) {
            // An empty remark, not a null text, which would be written as NULL.
            notifier_.SendKorvelDBUpdate(1, dbvalues::integer(rows.front(), "wag_id"), 0, 0, QStringLiteral(""));
        } else {
            // An imei with no vehicle is logged and sent with status 127 and the same text.
            const QString notFound = QStringLiteral("SPR event ontvangst -> ") + imei + QStringLiteral(" niet gevonden");
            log(QStringLiteral("M-> ") + notFound);
            notifier_.SendUDPKorvelDB(127, 0, 0, 0, notFound);
        }
    } else if (sub == QLatin1String("0002")) {
        notify(108, QStringLiteral("Chatbericht gelezen wagen ") + veh);
    } else if (sub == QLatin1String("0003")) {
        notify(4, QStringLiteral("Staat in file wagen ") + veh);
    } else if (sub == QLatin1String("0004")) {
        notify(102, QStringLiteral("Verzoek pauze wagen ") + veh);
    } else if (sub == QLatin1String("0005")) {
        notify(999, QStringLiteral("Einde pauze wagen ") + veh);
    }
}

void Dispatcher::statusEventActions() {
    const QString& code = bericht_.Code;
    const QString& veh = bericht_.Wagen;
    // A status button is stored as its code followed by Nummer.
    if (isStatusButton(code)) {
        state_.setStatusButton(code + bericht_.Nummer);
    } else if (code == QLatin1String("026")) {
        log(QStringLiteral("M-> BOB event ontvangst -> ") + veh);
        notify(108, QStringLiteral("Rit aangenomen in wagen ") + veh);
    } else if (code == QLatin1String("032")) {
        shifts_.EindeDienst(bericht_.imei, QStringLiteral("0.0"));
    } else if (code == QLatin1String("041")) {
        // Boarding passes "0" for odometer, amount and distance; freeing the ride passes default
        // Decimals.
        const QString zero = QStringLiteral("0");
        BestemmenRit(bericht_.imei, bericht_.Ritnummer, bericht_.Kaart, zero, zero, zero);
    } else if (code == QLatin1String("042")) {
        VrijmeldenRit(bericht_.Ritnummer, Decimal(), Decimal(), Decimal());
        notify(115, QStringLiteral("Klant uitgestapt wagen ") + veh);
    }
}

// Each report is tested in turn; one code may meet several of them.
void Dispatcher::reportsBySettings() {
    const QString& code = bericht_.Code;
    const QString& veh = bericht_.Wagen;
    if (setting(QStringLiteral("stop.Checked")) && code == settingText(QStringLiteral("stopcode.Text")))
        log(QStringLiteral("Host STOPMELDING vanuit wagen ") + veh);
    if (setting(QStringLiteral("stopv.Checked")) && code == settingText(QStringLiteral("stopcodev.Text")))
        log(QStringLiteral("Host START_V_MELDING vanuit wagen ") + veh);
    if (setting(QStringLiteral("loos.Checked")) && code == settingText(QStringLiteral("looscode.Text"))) {
        log(QStringLiteral("Host LOOSMELDING vanuit wagen ") + veh);
        LoosmeldenVanRit(bericht_.imei, QStringLiteral(""));
    }
    if (setting(QStringLiteral("Bellen.Checked")) && code == settingText(QStringLiteral("Belcode.Text"))) callRequest();
    // A match here also replaces the Status text, which startOfShift then no longer recognises.
    if (code == settingText(QStringLiteral("VrijInRoute.Text")) && setting(QStringLiteral("VrijInRouteCheck.Checked"))) {
        bericht_.Status = QStringLiteral("Wagen vrij in route");
        notify(999, QStringLiteral("Route vrijmelden agen ") + veh);
    }
}

void Dispatcher::startOfShift() {
    // Start of shift is recognised by the text describeStatusEvent sets for code "030".
    if (bericht_.Status != QLatin1String("Chauffeur in dienst (staand)") || !setting(QStringLiteral("apxOD1.Checked"))) return;
    const QString& veh = bericht_.Wagen;
    if (setting(QStringLiteral("ResetWagen.Checked")))
        session_.effect(Effect::command(commands::reset(veh)));
    log(QStringLiteral("M-> OD1 (aanvang dienst) event ontvangst -> ") + veh);
    shifts_.AanvangDienst(bericht_.Kaart, bericht_.imei, QStringLiteral("0.0"));
    notify(116, QStringLiteral("Opening dienst wagen ") + veh);
}

void Dispatcher::SysLogConnectVela(const QString& imei, const QString& statusCode, const QString& latitude,
                                   const QString& longitude) {
    // Each forwarder does nothing while its handler is unset.
    if (handlers_.SysLogConnectVela) handlers_.SysLogConnectVela(imei, statusCode, latitude, longitude);
}

void Dispatcher::WeigeringBericht(const QString& imei) {
    if (handlers_.WeigeringBericht) handlers_.WeigeringBericht(imei);
}

void Dispatcher::BestemmenRit(const QString& imei, const QString& ride, const QString& card, const QString& odometer,
                              const QString& amount, const QString& distance) {
    if (handlers_.BestemmenRit) handlers_.BestemmenRit(imei, ride, card, odometer, amount, distance);
}

void Dispatcher::VrijmeldenRit(const QString& ride, const Decimal& distance, const Decimal& amount,
                               const Decimal& odometer) {
    if (handlers_.VrijmeldenRit) handlers_.VrijmeldenRit(ride, distance, amount, odometer);
}

void Dispatcher::LoosmeldenVanRit(const QString& imei, const QString& remark) {
    if (handlers_.LoosmeldenVanRit) handlers_.LoosmeldenVanRit(imei, remark);
}

void Dispatcher::callRequest() {
    if (handlers_.callRequest) handlers_.callRequest(bericht_);
}

// Built from the leading-digits setting and the vehicle number.
QString Dispatcher::imeiOf(const QString& vehicleNumber) const {
    return imei(settingText(QStringLiteral("Voorloopcijfers.Text")), vehicleNumber);
}

bool Dispatcher::setting(const QString& name) const { return settings_.checked(name); }

QString Dispatcher::settingText(const QString& name) const { return settings_.text(name); }

void Dispatcher::log(const QString& text) { log_.Logger(text); }

// Every notification here is sent with 1 as its second argument.
void Dispatcher::notify(int status, const QString& text) { notifier_.Berichtmaken(status, 1, text); }
