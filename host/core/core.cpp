#include "core.h"
#include "journal.h"
#include "version.h"
#include "../../inbound/eventlayout.h"
#include "../../update/listsignature.h"
#include "platform.h"
#include "threadhop.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxyFactory>
#include <functional>
#include <future>
#include <tuple>

namespace {
QString withSeparator(QString folder) {
    if (folder.isEmpty()) folder = QDir::currentPath();
    folder = QDir::fromNativeSeparators(folder);
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}

UpdateConfig updateConfig(const Core::Options& options, const QString& version) {
    UpdateConfig config;
    config.listUrl = UpdateConfig::listUrlFor(options.updateUrl.isEmpty() ? UpdateConfig::defaultBase()
                                                                          : options.updateUrl);
    config.updatePage = UpdateConfig::defaultPage();
    config.currentVersion = version;
    config.programFile = options.programFile.isEmpty() ? QCoreApplication::applicationFilePath() : options.programFile;
    config.trustedKeys = QStringList{listsignature::builtInKey()} + options.updateKeys;
    config.proxyHost = options.updateProxy.section(u':', 0, 0);
    if (const QString port = options.updateProxy.section(u':', 1); !port.isEmpty()) config.proxyPort = port.toUShort();
    return config;
}
// What keeps the link from working with the settings as they are, and where
// the operator sets it; nothing when the configuration is usable.
QStringList configurationGaps(const Settings& s) {
    QStringList gaps;
    const QString where = QStringLiteral(" op het tabblad \"Instellingen\"");
    const bool sqlite = s.text(QStringLiteral("xDatabaseSoort.Text")) == QLatin1String("SQLite");
    const bool noDatabase = s.text(QStringLiteral("xLoginDatabase.Text")).trimmed().isEmpty();
    const bool noServer = !sqlite && s.text(QStringLiteral("xLoginServer.Text")).trimmed().isEmpty();
    if (noDatabase || noServer)
        gaps << QStringLiteral("Geen database ingesteld: vul %1 in%2 (groep \"Database\") en test met \"TEST\"")
                    .arg(sqlite ? QStringLiteral("\"Database\" (het SQLite-bestand)")
                                : QStringLiteral("\"SQL server\" en \"Database\""),
                         where);
    if (!s.checked(QStringLiteral("RamActive.Checked")))
        gaps << QStringLiteral("De koppeling met de Vela driver staat uit: zet \"Automatisch inschakelen bij opstarten "
                               "software\" aan%1 (groep \"Vela driver\")")
                    .arg(where);
    return gaps;
}
}  // namespace

Core::Core(const Options& options, QObject* parent)
    : QObject(parent),
      ownClock_(options.clock ? nullptr : new Clock),
      speed_(options.speed > 0 ? options.speed : 1),
      ctx_(new Context(withSeparator(options.programFolder), options.clock ? *options.clock : *ownClock_)),
      logFile_(ctx_->log, ctx_->journaalMap),
      settingsFile_(ctx_->programFolder + QStringLiteral("KorvelVela.xml")),
      logStatistics_(options.logStatistics),
      databaseStuckMs_(options.databaseStuckMs > 0 ? options.databaseStuckMs : 3 * Database::TimeoutSeconds * 1000) {
    // Nothing goes through a proxy but the update, when its own option names
    // one: the link and the notifications talk to their addresses directly,
    // and the system's proxy settings are not looked up for every socket.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    countQueue(inbound_, Statistics::Inbound);
    countQueue(outbound_, Statistics::Outbound);
    durable_ = std::make_unique<DurableQueues>(*ctx_, inbound_, outbound_);
    replay_ = std::make_unique<ReplayFolder>(*ctx_, inbound_);
    link_ = std::make_unique<Link>(*ctx_, inbound_);
    connect(link_.get(), &Link::received, this,
            [this](const QString& text) { ctx_->stats.received(eventlayout::kindAndCode(text)); });
    sender_ = std::make_unique<Sender>(*ctx_, *link_, inbound_, outbound_);
    transactions_ = std::make_unique<TransactionLog>(*ctx_);
    pzn_ = std::make_unique<PznStatus>(*ctx_);
    shifts_ = std::make_unique<Shifts>(*ctx_);
    rides_ = std::make_unique<Rides>(*ctx_, shifts_->vehicleLookup(), *transactions_, *pzn_);
    dispatcher_ = std::make_unique<Dispatcher>(*ctx_, inbound_, outbound_, *shifts_);
    builders_ = std::make_unique<CommandBuilders>(*ctx_, [this](const QString& command) { queueCommand(command); });
    poller_ = std::make_unique<OutgoingPoller>(*ctx_, *builders_);
    attachHandlers();
    if (options.databaseThread) startDatabaseThread();
    updates_ = std::make_unique<UpdateService>(*ctx_, updateConfig(options, version()));
    setupTimer(aorta_, 10000, &Core::AortaTimer);
    setupTimer(buffer_, 10000, &Core::BufferTimer);
    setupTimer(verbergen_, 3000, &Core::VerbergenTimer);
    setupTimer(ramQOut_, kRamQOutInterval, &Core::RamQOutTimerTimer);
    setupTimer(ramQIn_, kRamQInInterval, &Core::RamQInTimerTimer);
    setupTimer(uitgaande_, kUitgaandeInterval, &Core::UitgaandeBerichtenTimer);
    setupTimer(storeCheckpoint_, 10000, &Core::checkpointStore);
    setupTimer(statistics_, kStatisticsInterval, &Core::logStatistics);
    setupTimer(metrics_, kMetricsInterval, &Core::MetriekenTimerTimer);
    setupTimer(opruimen_, kOpruimenInterval, &Core::OpruimenTimerTimer);
    setupTimer(databaseWatch_, kDatabaseWatchInterval, &Core::DatabaseWachtTimer);
    pruning_ = std::make_unique<Pruning>(*ctx_, prunedKinds());
}

// The files that are kept for BewaarDagen.Text days, by folder and name:
// the journals of the log and of the queues ("VELA", "RAM", "RAM-IN",
// "RAM-UIT" or nothing, then the journal stamp, perhaps "_" and a number),
// the failed-message journals, the backups of the PZN files, and whatever
// the replay folder has done with.
QList<Pruning::Kind> Core::prunedKinds() const {
    const auto names = [](const char* pattern) {
        return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)),
                                  QRegularExpression::CaseInsensitiveOption);
    };
    return {
        {ctx_->journaalMap, names("((VELA|RAM|RAM-IN|RAM-UIT)?[0-9]{14,16}(_[0-9]+)?|MISLUKT[0-9]{8})\\.TXT")},
        {PznStatus::backupFolder(ctx_->programFolder), names("Taxis_.+\\.xml")},
        {replay_->doneFolder(), names(".+")},
    };
}

// The database work runs on a thread of its own: it owns the connection,
// its units of work and the openings; the main thread hands it the inbound
// messages (HandOver) and the outgoing poller's ticks.
void Core::startDatabaseThread() {
    databaseThread_ = std::make_unique<QThread>();
    databaseThread_->setObjectName(QStringLiteral("database"));
    databaseSide_ = std::make_unique<QObject>();
    databaseSide_->moveToThread(databaseThread_.get());
    ctx_->setDatabaseSide(databaseSide_.get());
    handOver_ = std::make_unique<HandOver>(*ctx_, inbound_, *dispatcher_, databaseSide_.get(),
                                           QueueStore::handledFileOf(DurableQueues::fileIn(ctx_->journaalMap)));
    connect(handOver_.get(), &HandOver::tickDone, this, &Core::inboundTickDone);
    threadhop::openMailbox();
    // The thread makes its own mailbox before it takes any work; the start
    // waits for that much, not for any database.
    std::promise<void> open;
    connect(databaseThread_.get(), &QThread::started, databaseSide_.get(), [&open] {
        threadhop::openMailbox();
        open.set_value();
    }, Qt::DirectConnection);
    databaseThread_->start();
    open.get_future().wait();
    disconnect(databaseThread_.get(), &QThread::started, databaseSide_.get(), nullptr);
}

// The main thread's loop turns while it waits, so that what the database
// work hands back (a command to store, a message dealt with) gets through.
bool Core::stopDatabaseThread(int waitMs) {
    if (!databaseThread_ || !threadhop::takesWork(databaseThread_.get())) return true;
    handOver_->stop();
    ctx_->onDatabaseSide([this] {
        ctx_->guarded([&] { ctx_->db.release(); });
        ctx_->publishDatabaseState();
        QThread::currentThread()->quit();
    });
    QElapsedTimer waited;
    waited.start();
    while (threadhop::takesWork(databaseThread_.get())) {
        if (databaseThread_->wait(10)) continue;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (waitMs >= 0 && waited.elapsed() >= waitMs) return false;
    }
    databaseThread_->wait();  // Qt's last steps of the thread
    QCoreApplication::sendPostedEvents();  // the last of what it handed back
    return true;
}

Core::~Core() {
    for (QTimer* timer : {&aorta_, &buffer_, &verbergen_, &ramQOut_, &ramQIn_, &uitgaande_, &storeCheckpoint_,
                          &statistics_, &metrics_, &opruimen_, &databaseWatch_})
        timer->stop();
    stopDatabaseThread(-1);
    handOver_.reset();
}

// The handlers the dispatcher calls, each at its own place.
void Core::attachHandlers() {
    positions_ = std::make_unique<Positions>(*ctx_);
    refusal_ = std::make_unique<Refusal>(*ctx_, shifts_->vehicleLookup());
    callRequest_ = std::make_unique<CallRequest>(*ctx_, *pzn_);
    DispatchHandlers& h = dispatcher_->handlers();
    h.SysLogConnectVela = [this](const QString& imei, const QString& code, const QString& lat, const QString& lon) {
        positions_->SysLogConnectVela(imei, code, lat, lon);
    };
    h.WeigeringBericht = [this](const QString& imei) { refusal_->WeigeringBericht(imei); };
    h.callRequest = [this](const OntvangenBericht& event) { callRequest_->request(event); };
    h.BestemmenRit = std::bind_front(&Rides::BestemmenRit, rides_.get());
    h.VrijmeldenRit = std::bind_front(&Rides::VrijmeldenRit, rides_.get());
    h.LoosmeldenVanRit = std::bind_front(&Rides::LoosmeldenVanRit, rides_.get());
}

// A command composed from an outgoing row is queued, and stored, before the
// row is marked processed in the database, so that a crash in between
// repeats the row rather than losing its command; the unit of work that
// rolls back takes the command out again.
//
// From the database work the command is stored by the main thread while the
// database work waits: the main thread never waits for the database work.
void Core::queueCommand(const QString& command) {
    runOnThreadOfAndWait(&outbound_, [&] { outbound_.append(command); });
    ctx_->unit.onRollback([this, command] {
        runOnThreadOf(&outbound_, [this, command] {
            if (!outbound_.dropLast(command))
                ctx_->log.Logger(QStringLiteral("M-> Opdracht niet teruggenomen, al verzonden: ") + command);
        });
    });
}

int Core::scaled(int interval) const { return std::max(1, interval / speed_); }

void Core::setupTimer(QTimer& timer, int interval, void (Core::*handler)()) {
    timer.setInterval(scaled(interval));
    connect(&timer, &QTimer::timeout, this, handler);
}

QString Core::version() const { return QStringLiteral(KORVEL_VERSION); }

QString Core::windowTitle() const { return QStringLiteral("Vuruv Korvel VELA koppeling - v") + version(); }

void Core::createWorkingFolders() {
    QDir root(ctx_->programFolder);
    for (const char* folder :
         {"Vela", "Vela/Herhalen", "Backups", "PZNXML", "PZNXML/BACKUPS", "PZNXML/BACKUPS/UIT"})
        root.mkdir(QString::fromLatin1(folder));  // a folder that cannot be made is passed over
#ifndef Q_OS_WIN
    root.mkdir(QStringLiteral("PZN"));  // the default folder of the outgoing PZN files
#endif
    // Downloaded installation files are for the program's own user only.
    platform::makePrivateFolder(root.filePath(QStringLiteral("TempDownloads")), nullptr);
}

void Core::FormCreate() {
    // The host's own timers and the poller run from creation, whatever the
    // steps below meet.
    aorta_.start();
    buffer_.start();
    verbergen_.start();
    uitgaande_.start();
    ctx_->guarded([&] { createWorkingFolders(); });
    ctx_->guarded([&] { settingsFile_.restore(ctx_->settings, ctx_->log, ctx_->now()); });
    // Before the first tick of RamQOutTimer, and so before the link connects.
    ctx_->guarded([&] { durable_->start(); });
    storeCheckpoint_.start();
    databaseWatch_.start();
    if (logStatistics_) statistics_.start();
    metrics_.start();
    opruimen_.start();
    OpruimenTimerTimer();  // at start, with the restored settings
}

// Entries are stamped as they are queued; the counters follow the length.
void Core::countQueue(MessageQueue& queue, Statistics::Queue which) {
    queue.setClock(ctx_->clock);
    const auto follow = [this, &queue, which] { ctx_->stats.queueLength(which, queue.size()); };
    for (auto change : {&MessageQueue::appended, &MessageQueue::removedFirst, &MessageQueue::insertedFirst,
                        &MessageQueue::removedLast, &MessageQueue::cleared})
        connect(&queue, change, this, follow);
}

void Core::logConfigurationGaps() {
    ctx_->guarded([&] { logGaps(); });
}

void Core::logGaps() {
    const QStringList gaps = configurationGaps(ctx_->settings);
    if (gaps.isEmpty()) return;
    const QString file = QDir::toNativeSeparators(settingsFile_.path());
    ctx_->log.Logger(QFile::exists(settingsFile_.path())
                         ? QStringLiteral("M-> Instellingen gelezen uit ") + file
                         : QStringLiteral("M-> Geen instellingenbestand %1: standaardinstellingen in gebruik; het "
                                          "bestand wordt bij het afsluiten geschreven")
                               .arg(file));
    for (const QString& gap : gaps) ctx_->log.Logger(QStringLiteral("M-> ") + gap);
}

void Core::logStatistics() {
    ctx_->guarded([&] { ctx_->log.Logger(ctx_->stats.summaryLine()); });
}

void Core::MetriekenTimerTimer() {
    ctx_->guarded([&] {
        const QString folder = ctx_->settings.text(QStringLiteral("MetriekenMap.Text")).trimmed();
        if (folder.isEmpty()) return;
        const bool linkUp = link_->isActive();
        const metrics::Status status{linkUp, linkUp && ctx_->state.DriverActief, ctx_->databaseOpen(), version()};
        // A relative folder lies in the program folder, as the SQLite file does.
        metricsFile_.write(QDir(ctx_->programFolder).absoluteFilePath(folder), metrics::text(ctx_->stats, status));
    });
}

bool Core::databaseStuck() const { return ctx_->databaseWaitMs() > databaseStuckMs_; }

// The lamp, the log and a notification tell the dispatchers that the link
// runs while the database does not answer, and since when; once the
// database is open and answers again, they say so.
void Core::DatabaseWachtTimer() {
    ctx_->guarded([&] {
        const State& s = ctx_->state;
        const qint64 waited = ctx_->databaseWaitMs();
        if (waited >= kDatabaseSilentMs && !s.DatabaseStilSinds.isValid())
            databaseSilence(ctx_->now().addMSecs(-waited));
        else if (waited == 0 && s.DatabaseStilSinds.isValid() && ctx_->databaseOpen())
            databaseSilence(QDateTime());
    });
}

// Since: when the silence began; invalid: it has ended.
void Core::databaseSilence(const QDateTime& since) {
    State& s = ctx_->state;
    const QString began = (since.isValid() ? since : s.DatabaseStilSinds).toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
    const QString text = since.isValid() ? QStringLiteral("De database antwoordt niet sinds %1; de koppeling met de "
                                                          "Vela driver werkt door en bewaart wat binnenkomt")
                                               .arg(began)
                                         : QStringLiteral("De database antwoordt weer (stil sinds %1)").arg(began);
    s.DatabaseStilSinds = since;
    s.notify();
    ctx_->log.Logger(QStringLiteral("M-> ") + text);
    ctx_->notifier.linkNotice(text);
}

void Core::OpruimenTimerTimer() {
    ctx_->guarded([&] { pruning_->pruneIfDue(); });
}

void Core::checkpointStore() {
    ctx_->guarded([&] { durable_->store().checkpoint(); });
}

void Core::FormShow() {
    ramQOut_.start();
    ramQIn_.start();
    verbergen_.start();
    ctx_->state.Afsluitend = false;
    ctx_->guarded([&] { ctx_->notifier.network(1900, QStringLiteral("VELFFFFFFF"), QStringLiteral("0000")); });
}

void Core::AortaTimer() {
    ctx_->guarded([&] { ctx_->notifier.network(922, QStringLiteral("TIMFFFFFFF"), QStringLiteral("0000")); });
}

void Core::BufferTimer() {
    ctx_->guarded([&] {
        if (outbound_.size() >= ctx_->settings.integer(QStringLiteral("RamGetalMax.Text"))) Button6Click();
    });
}

void Core::VerbergenTimer() {
    verbergen_.stop();
    ctx_->guarded([&] {
        if (ctx_->settings.checked(QStringLiteral("Minimaliseren.Checked"))) emit hideRequested();
    });
}

void Core::RamQOutTimerTimer() {
    ramQOut_.stop();
    bool more = false;
    // Each step runs whatever the one before it ran into: the sending step
    // also keeps the log within its bound.
    if (!ctx_->state.Afsluitend) ctx_->guarded([&] { durable_->keepUp(); });
    if (!ctx_->state.Afsluitend) ctx_->guarded([&] { link_->supervisionStep(); });
    if (!ctx_->state.Afsluitend) ctx_->guarded([&] { more = sender_->sendingStep(); });
    paceNext(ramQOut_, kRamQOutInterval, more);
    if (!ctx_->state.Afsluitend) ramQOut_.start();
}

// With the database work on its own thread the timer is off while a batch
// is out, and on again when the batch comes back.
void Core::RamQInTimerTimer() {
    ctx_->guarded([&] { replay_->readAll(); });
    if (handOver_) {
        if (handOver_->ticking()) return;
        bool started = false;
        ctx_->guarded([&] { started = handOver_->startTick(); });
        if (started)
            ramQIn_.stop();
        else
            paceNext(ramQIn_, kRamQInInterval, false);
        return;
    }
    bool more = false;
    ctx_->guarded([&] { more = dispatcher_->RamQInTimerTimer(); });
    inboundTickDone(more, dispatcher_->msUntilBusyRetry());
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
        ctx_->guarded([&] { more = poller_->UitgaandeBerichtenTimer(); });
        outgoingTickDone(more);
        return;
    }
    ctx_->onDatabaseSide([this] {
        bool more = false;
        {
            const Context::DatabaseCall call(*ctx_);
            ctx_->guarded([&] { more = poller_->UitgaandeBerichtenTimer(); });
        }
        ctx_->publishDatabaseState();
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
    ctx_->guarded([&] { settingsFile_.store(ctx_->settings); });
    emit hideRequested();
}

void Core::Button3Click() {
    ctx_->guarded([&] { ctx_->databaseTest(); });
}

// The backlog notice, also written by the backlog check.
void Core::Button6Click() {
    ctx_->guarded([&] { ctx_->notifier.Berichtmaken(4007, 1, QStringLiteral("Controleer de Vela koppeling")); });
}

void Core::Button1Click() {
    ctx_->onDatabaseSide([this] {
        ctx_->guarded([&] {
            builders_->vela_enkel(ctx_->settings.text(QStringLiteral("TestRit.Text")),
                                  ctx_->settings.text(QStringLiteral("TestWagen.Text")));
        });
    });
}

bool Core::FormCloseQuery(const std::function<bool()>& confirm) {
    if (shutDown_) return true;
    bool yes = false;
    ctx_->guarded([&] { yes = confirm(); });
    if (!yes) return false;
    shutDown();
    return true;
}

void Core::shutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    ctx_->guarded([&] {
        State& s = ctx_->state;
        s.Afsluitend = true;
        ramQOut_.stop();
        ramQIn_.stop();
        verbergen_.stop();
        link_->close();  // a connection, or an attempt still pending
        statistics_.stop();
        if (logStatistics_) logStatistics();
        ctx_->log.Logger(QStringLiteral("M-> Vuruv Korvel Vela server normaal uitgeschakeld"));
        // The status row goes ahead of the closing (on the database work's
        // thread: of the end of that work).
        ctx_->notifier.Berichtmaken(4008, 1, QStringLiteral("Vela koppeling werd afgesloten"));
        if (!databaseThread_ && ctx_->db.isOpen()) ctx_->db.close();
        stopDatabaseWork();
        // The last metrics show the link and the database down: a file left
        // with the figures of the running program would tell the monitoring
        // that all is well for as long as nothing runs.
        metrics_.stop();
        MetriekenTimerTimer();
        keepQueues();
        ctx_->log.dump(ctx_->journalPath({}), false);
    });
    ctx_->guarded([&] { settingsFile_.store(ctx_->settings); });
}

// The database work ends its current unit and closes the connection; a
// database server that does not answer is not waited for: the message in
// hand stays in the queue store and is handled after the next start.
void Core::stopDatabaseWork() {
    if (!databaseThread_) return;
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
        const QString journal = ctx_->journalPath(name);  // a structured binding cannot be captured
        ctx_->guarded([&] {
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
    ctx_->guarded([&] {
        if (!settingsFile_.storedSinceRestore()) settingsFile_.store(ctx_->settings);
        settingsFile_.write();
    });
}
