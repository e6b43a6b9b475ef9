#pragma once
#include "host/core/context.h"
#include "host/core/databasethread.h"
#include "host/core/handover.h"
#include "host/core/pruning.h"
#include "host/counters/metrics.h"
#include "host/log/logfile.h"
#include "host/runtime/clock.h"
#include "host/settings/settingsfile.h"
#include "inbound/callrequest.h"
#include "inbound/dispatcher.h"
#include "inbound/failedmessages.h"
#include "inbound/pznstatus.h"
#include "inbound/refusal.h"
#include "inbound/replayfolder.h"
#include "inbound/transactionlog.h"
#include "link/durablequeues.h"
#include "link/link.h"
#include "link/messagequeue.h"
#include "link/sender.h"
#include "outbound/builders.h"
#include "outbound/poller.h"
#include "status/positions.h"
#include "status/rides.h"
#include "status/shifts.h"
#include "update/updateservice.h"
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

// The link program without its window: the state, both queues, the timers,
// the database and every handler. The window THoofdscherm shows it and
// forwards its buttons here; a headless run uses it alone.
//
// core.cpp wires the parts together and starts them, core_timers.cpp holds
// the timer handlers and the buttons, core_shutdown.cpp the orderly stop;
// the database thread and the watch on it are DatabaseThread's.
class Core : public QObject {
    Q_OBJECT
public:
    // Intervals of the queue timers, in milliseconds, before the speed.
    static constexpr int kRamQOutInterval = 1000;
    static constexpr int kRamQInInterval = 2000;
    static constexpr int kUitgaandeInterval = 5000;

    struct Options {
        QString programFolder;     // with or without trailing separator
        int speed = 1;             // every timer interval is divided by this
        Clock* clock = nullptr;    // the system clock when null
        QString updateUrl = {};    // base of the update list; empty: the maker's server
        QString programFile = {};  // backed up before an update check; empty: this program
        QString updateProxy = {};  // "host" or "host:port" for update requests; empty: none
        QStringList updateKeys = {};  // public keys trusted for the update list beside the program's own
        bool logStatistics = false;  // the counters' summary in the log every 10 minutes and at shut-down
        // The database work on a thread of its own, so that a database
        // server that does not answer never holds up the main thread; off:
        // everything on the caller's thread, handler by handler.
        bool databaseThread = false;
        // The database work counts as stuck after this many milliseconds in
        // one call; 0: three times the database's time-out.
        qint64 databaseStuckMs = 0;
    };
    // How long the shut-down waits for the database work to end its current
    // unit before it stops without it, in milliseconds.
    static constexpr int kDatabaseStopWaitMs = 3000;
    // How often the main thread looks whether the database work waits, before the speed.
    static constexpr int kDatabaseWatchInterval = 1000;
    // Interval of the counters' summary in the log, before the speed.
    static constexpr int kStatisticsInterval = 10 * 60 * 1000;
    // Interval of the check whether the day of the clock changed, so that
    // old files are removed, before the speed.
    static constexpr int kOpruimenInterval = 60 * 1000;
    // Interval of the metrics file, before the speed: the node exporter's
    // scrape interval is commonly 15 s too.
    static constexpr int kMetricsInterval = 15 * 1000;
    explicit Core(const Options& options, QObject* parent = nullptr);
    ~Core() override;

    Context& ctx() { return *ctx_; }
    MessageQueue& inbound() { return inbound_; }
    MessageQueue& outbound() { return outbound_; }
    DurableQueues& durableQueues() { return *durable_; }
    ReplayFolder& replayFolder() { return *replay_; }
    Link& link() { return *link_; }
    Dispatcher& dispatcher() { return *dispatcher_; }
    TransactionLog& transactionLog() { return *transactions_; }
    PznStatus& pznStatus() { return *pzn_; }
    Rides& rides() { return *rides_; }
    CommandBuilders& builders() { return *builders_; }
    SettingsFile& settingsFile() { return settingsFile_; }
    UpdateService& updates() { return *updates_; }
    QString version() const;
    QString windowTitle() const;
    static QString applicationTitle() { return QStringLiteral("Vuruv Korvel voor Vela"); }

    QTimer& Aorta() { return aorta_; }
    QTimer& Buffer() { return buffer_; }
    QTimer& Verbergen() { return verbergen_; }
    QTimer& RamQOutTimer() { return ramQOut_; }
    QTimer& RamQInTimer() { return ramQIn_; }
    QTimer& UitgaandeBerichten() { return uitgaande_; }
    QTimer& StatistiekTimer() { return statistics_; }  // runs only with logStatistics
    QTimer& MetriekenTimer() { return metrics_; }
    QTimer& OpruimenTimer() { return opruimen_; }

    // Handlers: each guards its body, nothing escapes into the event loop.
    void FormCreate();
    void FormShow();
    void AortaTimer();
    void BufferTimer();
    void VerbergenTimer();
    void RamQOutTimerTimer();
    void RamQInTimerTimer();
    void UitgaandeBerichtenTimer();
    // Writes the metrics file into the folder of "MetriekenMap.Text"; nothing when it is empty.
    void MetriekenTimerTimer();
    // Removes the old journals, failed-message journals, PZN backups and
    // replayed files at its first tick and then once a day (see Pruning).
    void OpruimenTimerTimer();
    void BtnRedoClick();   // stores the settings, then asks the window to hide
    void Button3Click();   // database test
    void Button6Click();   // status notification 4007
    void Button1Click();   // the test ride: TestRit.Text to terminal TestWagen.Text
    // After the start of the program: what keeps the link from working with
    // the settings as they are (no database, the link switched off) and
    // where to set it, in the log; nothing when the configuration is usable.
    void logConfigurationGaps();
    // Confirmation and orderly shut-down; answers whether the window may close.
    bool FormCloseQuery(const std::function<bool()>& confirm);
    // The steps after a Yes, then the settings stored. Runs once.
    void shutDown();
    // At the very end: stores the settings if that did not happen since the
    // restore, then writes the settings file. Runs once.
    void finish();

    bool isShutDown() const { return shutDown_; }
    // The shut-down stopped without the database work, which still waited
    // for the server: the process must end without tearing down what that
    // thread still uses.
    bool databaseAbandoned() const { return databaseAbandoned_; }
    // Whether the database work has waited in one call for longer than its
    // limit (by default three times the database's time-out): a thread that
    // hangs there, which a restart of the service may cure.
    bool databaseStuck() const { return databaseThread_.stuck(); }
    QTimer& DatabaseWacht() { return databaseWatch_; }
    // Looks whether the database work waits for the server, and says so
    // once when it has waited DatabaseThread::SilentMs and once when it
    // answers again.
    void DatabaseWachtTimer();

signals:
    void hideRequested();

private:
    void setupTimer(QTimer& timer, int interval, void (Core::*handler)());
    void paceNext(QTimer& timer, int interval, bool more);
    int scaled(int interval) const;  // divided by the speed, at least 1 ms
    void createWorkingFolders();
    void attachHandlers();
    void wireEffects();
    void settleEarlierEffects(std::vector<std::pair<HeldGroup, bool>> groups);
    void settleKeptEffects();
    void statusRow(int status, const QString& remark);
    void checkpointStore();
    void countQueue(MessageQueue& queue, Statistics::Queue which);
    void logStatistics();
    void logGaps();
    void keepQueues();  // at shut-down
    void startDatabaseThread();
    // Ends the database work's thread after what was posted to it and the
    // messages handed over; waits at most waitMs (see DatabaseThread::stop).
    bool stopDatabaseThread(int waitMs);
    void stopDatabaseWork();  // at shut-down
    void inboundTickDone(bool more, qint64 msUntilBusyRetry);
    void outgoingTickDone(bool more);
    QList<Pruning::Kind> prunedKinds() const;
    void removeUnfinishedWrites();

    std::unique_ptr<Clock> ownClock_;
    int speed_;
    std::unique_ptr<Context> ctx_;
    DailyLogFile logFile_;  // every log line, at once
    SettingsFile settingsFile_;
    MessageQueue inbound_;
    MessageQueue outbound_;
    std::unique_ptr<DurableQueues> durable_;
    std::unique_ptr<ReplayFolder> replay_;
    std::unique_ptr<Link> link_;
    std::unique_ptr<Sender> sender_;
    std::unique_ptr<FailedMessages> failed_;
    std::unique_ptr<TransactionLog> transactions_;
    std::unique_ptr<PznStatus> pzn_;
    std::unique_ptr<Shifts> shifts_;
    std::unique_ptr<Rides> rides_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<Positions> positions_;
    std::unique_ptr<Refusal> refusal_;
    std::unique_ptr<CallRequest> callRequest_;
    std::unique_ptr<CommandBuilders> builders_;
    std::unique_ptr<OutgoingPoller> poller_;
    std::unique_ptr<UpdateService> updates_;
    DatabaseThread databaseThread_;  // not started: the database work runs on this thread
    std::unique_ptr<HandOver> handOver_;
    QTimer databaseWatch_;
    bool databaseAbandoned_ = false;
    std::atomic<bool> settleAsked_ = false;  // a settling of kept effects is on its way
    QTimer aorta_, buffer_, verbergen_, ramQOut_, ramQIn_, uitgaande_;
    QTimer storeCheckpoint_;  // flushes the queue store to the disk
    QTimer statistics_;       // the counters' summary in the log
    QTimer metrics_;          // the metrics file
    QTimer opruimen_;         // old files removed once a day
    std::unique_ptr<Pruning> pruning_;
    metrics::File metricsFile_;
    bool logStatistics_;
    bool shutDown_ = false;
    bool finished_ = false;
};
