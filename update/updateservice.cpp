/*
 * Runs the update flow over one network manager. check() backs up the program file and then starts
 * a chain of handlers on the same fetch_: listFetched, then signatureFetched, then acceptList,
 * then notesFetched. Each handler connects the next one for exactly one reply and starts the next
 * request. The chain ends in finishCheck or failCheck, which emit checked(). download() builds a
 * fresh UpdateDownload for each call and records the verified path with its list, which
 * startUpdater requires through recheck(). checking_ and a running download together make busy(),
 * which refuses overlapping work.
 */
#include "update/updateservice.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/settings/settings.h"
#include "host/platform/platform_process.h"
#include "update/checksums.h"
#include "update/listsignature.h"
#include "update/versions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>

QString UpdateConfig::listUrlFor(const QString& base) {
    QString b = base.trimmed();
    while (b.endsWith(u'/')) b.chop(1);
    return b + QStringLiteral("/rezadovodi/KorvelVela/Updates.txt");
}

// Failed falls through to the failure text that failCheck stored.
QString CheckOutcome::summary() const {
    switch (result) {
    case Result::Newer:
        return QStringLiteral("Nieuwe versie beschikbaar: ") + list.version;
    case Result::NotNewer:
        return QStringLiteral("Er is geen nieuwe versie beschikbaar.");
    case Result::Failed:
        break;
    }
    return failure;
}

UpdateService::UpdateService(const Settings& settings, Log& log, const QString& programFolder, UpdateConfig config,
                             QObject* parent)
    : QObject(parent),
      settings_(settings),
      log_(log),
      programFolder_(programFolder),
      config_(std::move(config)),
      fetch_(manager_) {
    // Requests go straight to the server unless a proxy is configured.
    manager_.setProxy(config_.proxyHost.isEmpty()
                          ? QNetworkProxy(QNetworkProxy::NoProxy)
                          : QNetworkProxy(QNetworkProxy::HttpProxy, config_.proxyHost, config_.proxyPort));
    manager_.setAutoDeleteReplies(false);
}

UpdateService::~UpdateService() = default;

bool UpdateService::busy() const { return checking_ || (download_ && download_->running()); }

void UpdateService::log(const QString& text) { log_.Logger(QStringLiteral("M-> ") + text); }

void UpdateService::logBusy() { log(QStringLiteral("Er loopt al een controle of download van een update")); }

// programFolder_ is joined without a separator, so it must already end with one.
QString UpdateService::tempDownloads() const { return programFolder_ + QStringLiteral("TempDownloads"); }

QString UpdateService::updaterPath() const {
    return programFolder_ + platform::programFileName(QStringLiteral("KorvelUpdater"));
}

QString UpdateService::downloadStatusText() const {
    if (config_.proxyHost.isEmpty()) return QStringLiteral("Download bestand");
    return QStringLiteral("Download bestand via proxy server (%1:%2)").arg(config_.proxyHost).arg(config_.proxyPort);
}

// The copy goes to a temporary name first, so a failing copy never destroys the older backup. The
// older one is removed only once the new copy is complete.
bool UpdateService::backUpProgramFile() {
    const QString folder = programFolder_ + QStringLiteral("Backups");
    const QString target = folder + u'/' + QFileInfo(config_.programFile).fileName();
    const QString partial = target + QStringLiteral(".kopie");
    QDir().mkpath(folder);
    // QFile::copy does not overwrite, so a leftover partial copy from an earlier failed run is
    // removed first.
    QFile::remove(partial);
    QFile source(config_.programFile);
    QString failure;
    if (!source.copy(partial))
        failure = source.errorString();
    else if (QFile::exists(target) && !QFile::remove(target))
        failure = QStringLiteral("de oudere kopie kan niet worden vervangen");
    else if (!QFile::rename(partial, target))
        failure = QStringLiteral("de kopie kan niet worden hernoemd");
    if (failure.isEmpty()) return true;
    // On any failure the partial copy goes, leaving only the older backup, if there was one.
    QFile::remove(partial);
    log(QStringLiteral("Backup van ") + QDir::toNativeSeparators(config_.programFile) + QStringLiteral(" mislukt: ") +
        failure);
    return false;
}

bool UpdateService::check() {
    if (busy()) {
        logBusy();
        return false;
    }
    checking_ = true;
    outcome_ = {};
    // The backup's result is ignored: the check goes on whether or not it held.
    guarded(log_, [&] { backUpProgramFile(); });
    log(QStringLiteral("Controleren op updates: ") + config_.listUrl);
    // Single-shot, so fetch_'s finished reaches this handler only for the request started next.
    // Each step connects its successor before calling start.
    connect(&fetch_, &HttpFetch::finished, this, &UpdateService::listFetched, Qt::SingleShotConnection);
    fetch_.start(QUrl(config_.listUrl), HttpFetch::Method::Get,
                 {config_.requestTimeoutMs, false, config_.maxListBytes});
    return true;
}

void UpdateService::listFetched(bool ok, const QString& failure) {
    if (!ok) return failCheck(failure);
    // Kept because the next start replaces fetch_'s body with the signature. The list stays
    // unparsed until the signature is verified.
    listBytes_ = fetch_.body();
    connect(&fetch_, &HttpFetch::finished, this, &UpdateService::signatureFetched, Qt::SingleShotConnection);
    fetch_.start(QUrl(config_.signatureUrl()), HttpFetch::Method::Get,
                 {config_.requestTimeoutMs, false, config_.maxSignatureBytes});
}

QList<QByteArray> UpdateService::trustedKeys() {
    QStringList rejected;
    // The configured keys are joined into one text so that the same parser reads them and the
    // setting. Rejected words from both are gathered and logged.
    QList<QByteArray> keys = listsignature::publicKeysIn(config_.trustedKeys.join(u' '), &rejected);
    const QString site = settings_.text(QStringLiteral("UpdateSleutels.Text"));
    keys += listsignature::publicKeysIn(site, &rejected);
    for (const QString& word : rejected) log(QStringLiteral("Geen geldige updatesleutel, genegeerd: ") + word);
    return keys;
}

// Nothing of the list is used before its signature holds.
void UpdateService::signatureFetched(bool ok, const QString& failure) {
    if (!ok) {
        log(QStringLiteral("Handtekening ") + config_.signatureUrl() + QStringLiteral(": ") + failure);
        return failCheck(HttpFetch::failureText(0, QStringLiteral("de updatelijst is niet ondertekend")));
    }
    const QList<QByteArray> keys = trustedKeys();
    qsizetype signer = -1;
    // An empty answer means the signature holds against a key; signer is then the index of that
    // key in keys, and the key is logged.
    const QString problem = listsignature::verify(listBytes_, fetch_.body(), keys, &signer);
    if (!problem.isEmpty()) return failCheck(HttpFetch::failureText(0, problem));
    log(QStringLiteral("Updatelijst ondertekend met sleutel ") + listsignature::toBase64(keys[signer]));
    acceptList();
}

void UpdateService::acceptList() {
    const UpdateList list = UpdateList::parse(listBytes_, updateSectionFor(config_.programFile));
    const QString page = list.updatePageUrl;
    // The page is chosen before the checks below, so a failCheck after this point keeps the list's
    // own page. An address that is not http or https falls back to the fixed page and is logged.
    outcome_.page = HttpFetch::isWebAddress(QUrl(page)) ? page : config_.updatePage;
    if (!page.isEmpty() && outcome_.page != page)
        log(QStringLiteral("UpdatePageURL is geen http- of https-adres: ") + page);
    // A list without a Version is accepted. It never counts as newer, because isNewerVersion is
    // false when either side is not a version number.
    if (!list.version.isEmpty() && !isVersionNumber(list.version))
        return failCheck(HttpFetch::failureText(0, QStringLiteral("de versie in de updatelijst is geen versienummer: ") +
                                                       list.version));
    const bool newer = isNewerVersion(config_.currentVersion, list.version);
    // A strong sum is demanded only when a download will be offered, that is, when the version is
    // newer and a file is named.
    if (newer && !list.downloadFileUrl.isEmpty())
        if (const QString missing = Checksums::strongSumMissing(list); !missing.isEmpty())
            return failCheck(HttpFetch::failureText(0, missing));
    outcome_.list = list;
    outcome_.result = newer ? CheckOutcome::Result::Newer : CheckOutcome::Result::NotNewer;
    // Without release notes the check ends here. Otherwise a failure to fetch the notes only gets
    // logged and does not fail the check.
    if (list.readmeFileUrl.isEmpty()) return finishCheck();
    connect(&fetch_, &HttpFetch::finished, this, &UpdateService::notesFetched, Qt::SingleShotConnection);
    fetch_.start(QUrl(list.readmeFileUrl), HttpFetch::Method::Get,
                 {config_.requestTimeoutMs, false, config_.maxNotesBytes});
}

void UpdateService::notesFetched(bool ok, const QString& failure) {
    if (ok)
        outcome_.notes = decodeTextFile(fetch_.body());
    else
        log(QStringLiteral("Release notes ") + outcome_.list.readmeFileUrl + QStringLiteral(": ") + failure);
    finishCheck();
}

// The update page stays on offer: the list's own when its signature held, else the fixed one.
void UpdateService::failCheck(const QString& failure) {
    outcome_.result = CheckOutcome::Result::Failed;
    outcome_.failure = failure;
    // Cleared so that nothing of a list which failed a check reaches the checked() slots.
    outcome_.list = {};
    if (outcome_.page.isEmpty()) outcome_.page = config_.updatePage;
    finishCheck();
}

void UpdateService::finishCheck() {
    // Cleared before the emit, so a slot on checked() may start a download or another check
    // without busy() refusing it.
    checking_ = false;
    listBytes_.clear();
    log(outcome_.result == CheckOutcome::Result::Failed
            ? QStringLiteral("Controleren op updates: ") + outcome_.summary()
            : outcome_.summary());
    emit checked(outcome_);
}

bool UpdateService::download(const UpdateList& list) {
    if (busy()) {
        logBusy();
        return false;
    }
    // Once a new download begins, a file from an earlier download can no longer be passed to
    // startUpdater. Replacing download_ destroys the previous downloader, which busy() has shown
    // is not running.
    verified_.reset();
    download_ = std::make_unique<UpdateDownload>(
        manager_, tempDownloads(), UpdateDownload::Timeouts{config_.requestTimeoutMs, config_.silenceTimeoutMs});
    connect(download_.get(), &UpdateDownload::sizeKnown, this, &UpdateService::sizeKnown);
    connect(download_.get(), &UpdateDownload::progress, this, &UpdateService::downloadProgress);
    // The list is captured by value, so verified_ holds exactly the sums the file was checked
    // against, and recheck uses them again.
    connect(download_.get(), &UpdateDownload::finished, this, [this, list](bool ok, const QString& text) {
        if (ok) verified_ = Verified{text, list};
        log(ok ? QStringLiteral("Nieuwe versie gedownload en gecontroleerd: ") + QDir::toNativeSeparators(text)
               : QStringLiteral("Download nieuwe versie: ") + text);
        emit downloaded(ok, text);
    });
    log(QStringLiteral("Download nieuwe versie: ") + list.downloadFileUrl);
    download_->start(list);
    return true;
}

void UpdateService::abortCheck(const QString& reason) {
    // Only while checking: the aborted fetch ends as failed, so the chain ends in failCheck with
    // the reason.
    if (checking_) fetch_.abort(reason);
}

void UpdateService::abortDownload(const QString& reason) {
    if (download_) download_->abort(reason);
}

// The file must be the one the last download verified, and still hold its sums.
QString UpdateService::recheck(const QString& file) {
    // The path must equal the verified one as text. Once the sums no longer match, the file is
    // deleted and the verification forgotten, so later calls refuse too.
    if (!verified_ || verified_->path != file)
        return QDir::toNativeSeparators(file) + QStringLiteral(" is niet gedownload en gecontroleerd");
    const QString mismatch = Checksums::verifyFile(file, verified_->list);
    if (mismatch.isEmpty()) return {};
    verified_.reset();
    QFile::remove(file);
    return QDir::toNativeSeparators(file) + QStringLiteral(" is gewijzigd na de download: ") + mismatch;
}

bool UpdateService::startUpdater(const QString& file, QString* why) {
    const QString program = updaterPath();
    // The native path is wrapped in single quotes and passed as one argument.
    const QString argument = u'\'' + QDir::toNativeSeparators(file) + u'\'';
    QString problem = recheck(file);
    QString error;
    // The updater starts only when the recheck passed. A start failure is reported with the
    // updater's path.
    if (problem.isEmpty() && !platform::startDetached(program, {argument}, programFolder_, &error))
        problem = QDir::toNativeSeparators(program) + QStringLiteral(": ") + error;
    if (!problem.isEmpty()) {
        log(QStringLiteral("Het updateprogramma kon niet starten: ") + problem);
        if (why) *why = problem;
        return false;
    }
    log(QStringLiteral("Updateprogramma gestart: ") + QDir::toNativeSeparators(program) + u' ' + argument);
    return true;
}

void UpdateService::runUnattended(bool alsoDownload, std::function<void(int, const QString&)> done) {
    // A busy service answers code 1 at once, without starting anything.
    if (busy()) return done(1, HttpFetch::failureText(0, QStringLiteral("er loopt al een controle of download")));
    // Shared, so the outer and the nested handler call the same single callback object.
    auto finished = std::make_shared<std::function<void(int, const QString&)>>(std::move(done));
    connect(
        this, &UpdateService::checked, this,
        [this, alsoDownload, finished](const CheckOutcome& outcome) {
            using R = CheckOutcome::Result;
            // Codes: 1 for a failure, 0 when nothing is newer, 2 when a newer version is found but
            // no download was asked for.
            if (outcome.result == R::Failed) return (*finished)(1, outcome.summary());
            if (outcome.result == R::NotNewer) return (*finished)(0, outcome.summary());
            if (!alsoDownload) return (*finished)(2, outcome.summary());
            // Connected before download() starts, and single-shot, so this download's outcome
            // calls done exactly once with 0 and the native path, or 1 and the failure.
            connect(
                this, &UpdateService::downloaded, this,
                [finished](bool ok, const QString& text) {
                    (*finished)(ok ? 0 : 1, ok ? QDir::toNativeSeparators(text) : text);
                },
                Qt::SingleShotConnection);
            download(outcome.list);
        },
        Qt::SingleShotConnection);
    // The checked() connection above already exists, so the outcome of this check reaches it.
    // check() cannot refuse here because busy() was tested first.
    check();
}
