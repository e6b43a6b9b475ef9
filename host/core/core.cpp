#include "host/core/core.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkProxyFactory>
#include <functional>

#include "host/log/guard.h"
#include "host/log/journal.h"
#include "host/platform/platform.h"
#include "host/platform/version.h"
#include "host/runtime/threadhop.h"
#include "inbound/eventlayout.h"
#include "update/listsignature.h"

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
      logFile_(ctx_->log, ctx_->journals.path()),
      settingsFile_(ctx_->programFolder + QStringLiteral("KorvelVela.xml")),
      databaseThread_(ctx_->session, ctx_->log, ctx_->clock, ctx_->state, ctx_->notifier,
                      [this, fixed = options.databaseStuckMs] {
                          // Three times the database's time-out as it is set now.
                          return fixed > 0 ? fixed
                                           : 3000 * qint64(ctx_->settings.integer(QStringLiteral("xLoginWachttijd.Text")));
                      }),
      logStatistics_(options.logStatistics) {
    // Nothing goes through a proxy but the update, when its own option names
    // one: the link and the notifications talk to their addresses directly,
    // and the system's proxy settings are not looked up for every socket.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    threadhop::setFailureReport(
        [&log = ctx_->log](const QString& message) { ApplicationEvents1Exception(log, message); });
    countQueue(inbound_, Statistics::Inbound);
    countQueue(outbound_, Statistics::Outbound);
    Context& c = *ctx_;
    durable_ = std::make_unique<DurableQueues>(c.settings, c.log, c.clock, c.state, c.journals, inbound_, outbound_);
    replay_ = std::make_unique<ReplayFolder>(c.log, c.clock, c.journals, inbound_);
    link_ = std::make_unique<Link>(c.session, c.settings, c.log, c.clock, c.state, c.notifier, c.journals, inbound_);
    connect(link_.get(), &Link::received, this,
            [this](const QString& text) { ctx_->stats.received(eventlayout::kindAndCode(text)); });
    sender_ = std::make_unique<Sender>(c.settings, c.log, c.clock, c.state, c.stats, c.journals, *link_, inbound_,
                                       outbound_);
    transactions_ = std::make_unique<TransactionLog>(c.session, c.settings, c.log);
    pzn_ = std::make_unique<PznStatus>(c.session, c.settings, c.log, c.clock, c.programFolder);
    shifts_ = std::make_unique<Shifts>(c.session, c.settings, c.log, c.clock, c.notifier);
    rides_ = std::make_unique<Rides>(c.session, c.settings, c.log, c.clock, c.state, c.notifier,
                                     shifts_->vehicleLookup(), *transactions_, *pzn_);
    failed_ = std::make_unique<FailedMessages>(c.log, c.clock, c.journals);
    dispatcher_ = std::make_unique<Dispatcher>(c.session, c.settings, c.log, c.clock, c.state, c.stats, c.notifier,
                                               inbound_, *shifts_, *failed_);
    builders_ = std::make_unique<CommandBuilders>(c.session, c.settings, c.log);
    wireEffects();
    poller_ = std::make_unique<OutgoingPoller>(c.session, c.settings, c.log, c.clock, c.state, c.stats, c.notifier,
                                               *builders_);
    attachHandlers();
    if (options.databaseThread) startDatabaseThread();
    updates_ = std::make_unique<UpdateService>(c.settings, c.log, c.programFolder, updateConfig(options, version()));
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
    pruning_ = std::make_unique<Pruning>(c.settings, c.log, c.clock, prunedKinds());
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
        {ctx_->journals.path(), names("((VELA|RAM|RAM-IN|RAM-UIT)?[0-9]{14,16}(_[0-9]+)?|MISLUKT[0-9]{8})\\.TXT")},
        {PznStatus::backupFolder(ctx_->programFolder), names("Taxis_.+\\.xml")},
        {replay_->doneFolder(), names(".+")},
    };
}

// The database work runs on a thread of its own (DatabaseThread); the main
// thread hands it the inbound messages through HandOver.
void Core::startDatabaseThread() {
    handOver_ = std::make_unique<HandOver>(ctx_->session, ctx_->settings, ctx_->log, inbound_, *dispatcher_);
    connect(handOver_.get(), &HandOver::tickDone, this, &Core::inboundTickDone);
    databaseThread_.start();
}

bool Core::stopDatabaseThread(int waitMs) {
    if (handOver_) handOver_->stop();
    return databaseThread_.stop(waitMs);
}

Core::~Core() {
    for (QTimer* timer : {&aorta_, &buffer_, &verbergen_, &ramQOut_, &ramQIn_, &uitgaande_, &storeCheckpoint_,
                          &statistics_, &metrics_, &opruimen_, &databaseWatch_})
        timer->stop();
    stopDatabaseThread(-1);
    handOver_.reset();
    threadhop::setFailureReport({});
}

// The handlers the dispatcher calls, each at its own place.
void Core::attachHandlers() {
    Context& c = *ctx_;
    positions_ = std::make_unique<Positions>(c.session, c.settings, c.log, c.clock, c.state);
    refusal_ = std::make_unique<Refusal>(c.session, shifts_->vehicleLookup());
    callRequest_ = std::make_unique<CallRequest>(c.session, c.log, c.clock, c.state, c.notifier, *pzn_);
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

// The effects of the units of work: the commands go into the outbound queue
// on the main thread; the effects of a message or an outgoing row are kept
// in the queue store with its key before the commit, while the database
// work waits (the main thread never waits for the database work), and
// released after it.
void Core::wireEffects() {
    DatabaseSession& session = ctx_->session;
    session.performers.set(Effect::Command, [this](const QByteArray& data, const WorkKey&, bool) {
        runOnThreadOf(&outbound_, [this, command = QString::fromUtf8(data)] { outbound_.append(command); });
    });
    HeldEffects& held = durable_->held();
    session.holder.hold = [this, &held](const HeldGroup& group) {
        bool kept = false;
        runOnThreadOfAndWait(&outbound_, [&] { kept = held.hold(group); });
        return kept;
    };
    session.holder.release = [this, &held](const WorkKey& key) {
        runOnThreadOf(&outbound_, [&held, key] { held.release(key); });
    };
    session.holder.drop = [this, &held](const WorkKey& key) {
        runOnThreadOf(&outbound_, [&held, key] { held.drop(key); });
    };
}

// What an earlier run kept of its effects is settled by the database work
// before it handles anything else.
void Core::settleEarlierEffects(std::vector<std::pair<HeldGroup, bool>> groups) {
    ctx_->session.runOnDatabaseThread([this, groups = std::move(groups)] {
        for (const auto& [group, assumed] : groups) ctx_->session.addUncertain(group, assumed);
    });
}

// A status row from the main thread, written by the database work in its
// turn; the notifier reports its own failure.
void Core::statusRow(int status, const QString& remark) {
    ctx_->session.runOnDatabaseThread([this, status, remark] { ctx_->notifier.Berichtmaken(status, 1, remark); });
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

// A kill between writing a file and renaming it into place leaves the file
// under its temporary name; those of an earlier run go before this one writes.
void Core::removeUnfinishedWrites() {
    const QStringList folders = pzn_->folders() << ctx_->journals.path();
    int removed = 0;
    for (const QString& folder : folders) removed += removeUnfinishedFiles(folder);
    if (removed > 0)
        ctx_->log.Logger(QStringLiteral("M-> %1 onvoltooide bestanden van een vorige run verwijderd").arg(removed));
}

void Core::FormCreate() {
    // The host's own timers and the poller run from creation, whatever the
    // steps below meet.
    aorta_.start();
    buffer_.start();
    verbergen_.start();
    uitgaande_.start();
    guarded(ctx_->log, [&] { createWorkingFolders(); });
    guarded(ctx_->log, [&] { settingsFile_.restore(ctx_->settings, ctx_->log, ctx_->now()); });
    guarded(ctx_->log, [&] { removeUnfinishedWrites(); });
    // Before the first tick of RamQOutTimer, and so before the link connects.
    guarded(ctx_->log, [&] { durable_->start([this](auto groups) { settleEarlierEffects(std::move(groups)); }); });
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
                        &MessageQueue::cleared})
        connect(&queue, change, this, follow);
}

void Core::logConfigurationGaps() {
    guarded(ctx_->log, [&] { logGaps(); });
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

