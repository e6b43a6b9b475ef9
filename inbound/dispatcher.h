#pragma once
#include "link/messagequeue.h"
#include "host/base/decimal.h"
#include "host/db/unitofwork.h"
#include "inbound/failedmessages.h"
#include "inbound/intake.h"
#include "inbound/ontvangenbericht.h"
#include "outbound/commands.h"
#include <QObject>
#include <QStringList>
#include <functional>
#include <mutex>
#include <vector>

class DatabaseSession;
class Settings;
class Log;
class Clock;
class State;
class Statistics;
class Notifier;
class Shifts;

// Operations of other handlers that the dispatcher calls. Each does nothing
// until the handler that provides it is attached here.
struct DispatchHandlers {
    // Positions: imei, status code "ATU", latitude text, longitude text.
    std::function<void(const QString&, const QString&, const QString&, const QString&)> SysLogConnectVela;
    // A message the terminal did not take: imei.
    std::function<void(const QString&)> WeigeringBericht;
    // Passenger boarded: imei, ride number, card, odometer, amount, distance.
    std::function<void(const QString&, const QString&, const QString&, const QString&, const QString&,
                       const QString&)>
        BestemmenRit;
    // Ride freed: ride number, distance, amount, odometer.
    std::function<void(const QString&, const Decimal&, const Decimal&, const Decimal&)> VrijmeldenRit;
    // Loose report: imei, remark.
    std::function<void(const QString&, const QString&)> LoosmeldenVanRit;
    // Request to call the customer: the event being processed.
    std::function<void(const OntvangenBericht&)> callRequest;
};

// RamQInTimerTimer: inbound messages decoded, shown and acted on, oldest
// first, as many per tick as BerichtenPerTik.Text allows (see tick::run).
//
// Each message is one unit of work (DatabaseSession::inUnit), keyed by its id
// in the queue store: what its handling writes in the dispatch database is
// committed together with the message's mark or not at all, and what it does
// outside the database (status files, commands, datagrams, the route check)
// is kept with the key before the commit and follows it. The units of a tick
// share one transaction, GroupMessages or GroupMs at most, each behind a
// savepoint of its own: a message the database refuses is undone alone; a
// busy or lost database undoes the group, whose messages go back to the
// front of the queue, the first of them counting the failure. Messages are
// settled (let go, counted, journaled) once their group committed. The message stays
// in the queue's store until it has been dealt with; one that may have
// reached the database already (restored after a kill, or whose commit the
// connection did not confirm) is handled only when the books do not have it. While the dispatch database is lost (closed
// after it became unavailable) no message is taken; a message whose handling
// the database's unavailability ended goes back to the front of the queue,
// at most MaxTries handlings in all. A message that found the database busy
// goes back to the front as well and is tried again after a pause that grows
// (BusyBackoff), for as long as the restore age limit WachtrijHerstel.Text
// allows. A message that failed otherwise, or whose effects after the commit
// failed, is written to the journal of failed messages.
class Dispatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxTries = 5;
    // The messages of a tick share a transaction (DatabaseSession::openGroup),
    // up to this many or this long, so that a lone message still commits at once.
    static constexpr int GroupMessages = 256;
    static constexpr qint64 GroupMs = 20;

    Dispatcher(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock, State& state,
               Statistics& stats, Notifier& notifier, MessageQueue& inbound, Shifts& shifts,
               FailedMessages& failed, QObject* parent = nullptr);
    // Answers whether the next tick should follow at once.
    bool RamQInTimerTimer();
    // Milliseconds until a message that found the database busy is tried
    // again; 0 when nothing waits for that.
    qint64 msUntilBusyRetry() const;
    // The last message processed, as the tab "Pakket" and OntvangenPakket show it.
    const OntvangenBericht& bericht() const { return bericht_; }
    DispatchHandlers& handlers() { return handlers_; }
    // Messages come from the inbound queue unless another intake is set
    // (the hand-over to the database work's thread); null: the queue again.
    void setIntake(Intake* intake) { intake_ = intake ? intake : &queueIntake_; }
    FailedMessages& failedMessages() { return failed_; }

signals:
    void shown(const OntvangenBericht& bericht);  // the "Pakket" fields and OntvangenPakket changed

private:
    // Each answers whether the tick may go on with the next message.
    bool handleFirst();
    // A message handled in the open group, settled once the group commits.
    struct Pending {
        MessageQueue::Entry entry;
        UnitOutcome outcome;
    };
    bool groupFull() const;
    bool closeGroup();
    bool groupLost(MessageQueue::Entry entry, const UnitOutcome& outcome);
    void putBackUntried(std::vector<Pending> pending, bool checkBooks);
    // The whole group again, one message per group: the one that spoiled it
    // then fails alone.
    void againOneByOne(std::vector<Pending> pending);
    void show();
    // behind: messages of its group that go back behind it, untried.
    bool settle(MessageQueue::Entry entry, const UnitOutcome& outcome, size_t behind = 0);
    bool waitWhileBusy(MessageQueue::Entry entry);
    void tryAgainLater(MessageQueue::Entry entry, size_t behind);
    void giveUp(const MessageQueue::Entry& entry, const QString& failure);
    qint64 busyLimitMs() const;
    void count(const MessageQueue::Entry& entry, bool failed);  // in the live counters
    void positionStep(const QString& text);
    void process(const QString& text);
    void deliveryReport();
    void driverState();
    void statusEvent(const QString& text);
    void describeStatusEvent();
    void statusButtonA();
    void refusal(const QString& notificationText);
    void statusEventActions();
    void reportsBySettings();
    void startOfShift();

    // Attachment points of the other handlers.
    void SysLogConnectVela(const QString& imei, const QString& statusCode, const QString& latitude,
                           const QString& longitude);
    void WeigeringBericht(const QString& imei);
    void BestemmenRit(const QString& imei, const QString& ride, const QString& card, const QString& odometer,
                      const QString& amount, const QString& distance);
    void VrijmeldenRit(const QString& ride, const Decimal& distance, const Decimal& amount, const Decimal& odometer);
    void LoosmeldenVanRit(const QString& imei, const QString& remark);
    void callRequest();

    QString imeiOf(const QString& vehicleNumber) const;
    bool setting(const QString& name) const;
    QString settingText(const QString& name) const;
    void log(const QString& text);
    void notify(int status, const QString& text);

    DatabaseSession& session_;
    const Settings& settings_;
    Log& log_;
    const Clock& clock_;
    State& state_;
    Statistics& stats_;
    Notifier& notifier_;
    MessageQueue& inbound_;
    QueueIntake queueIntake_{inbound_};
    Intake* intake_ = &queueIntake_;
    Shifts& shifts_;
    OntvangenBericht bericht_;
    DispatchHandlers handlers_;
    FailedMessages& failed_;
    std::vector<Pending> pending_;  // of the open group
    qint64 groupSince_ = 0;
    int oneByOne_ = 0;  // messages still to handle in a group of their own
    // The newest record for the views while one is on its way to them.
    std::mutex shownMutex_;
    OntvangenBericht newestShown_;
    bool showPosted_ = false;
};
