#include "updateservice.h"
#include "../host/context.h"
#include "../host/platform_process.h"
#include "versions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>

QString UpdateConfig::listUrlFor(const QString& base) {
    QString b = base.trimmed();
    while (b.endsWith(u'/')) b.chop(1);
    return b + QStringLiteral("/rezadovodi/KorvelVela/Updates.txt");
}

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

UpdateService::UpdateService(Context& ctx, UpdateConfig config, QObject* parent)
    : QObject(parent), ctx_(ctx), config_(std::move(config)), fetch_(manager_) {
    // Requests go straight to the server unless a proxy is configured.
    manager_.setProxy(config_.proxyHost.isEmpty()
                          ? QNetworkProxy(QNetworkProxy::NoProxy)
                          : QNetworkProxy(QNetworkProxy::HttpProxy, config_.proxyHost, config_.proxyPort));
    manager_.setAutoDeleteReplies(false);
}

UpdateService::~UpdateService() = default;

bool UpdateService::busy() const { return checking_ || (download_ && download_->running()); }

void UpdateService::log(const QString& text) { ctx_.log.Logger(QStringLiteral("M-> ") + text); }

void UpdateService::logBusy() { log(QStringLiteral("Er loopt al een controle of download van een update")); }

QString UpdateService::tempDownloads() const { return ctx_.programFolder + QStringLiteral("TempDownloads"); }

QString UpdateService::updaterPath() const {
    return ctx_.programFolder + platform::programFileName(QStringLiteral("KorvelUpdater"));
}

QString UpdateService::downloadStatusText() const {
    if (config_.proxyHost.isEmpty()) return QStringLiteral("Download bestand");
    return QStringLiteral("Download bestand via proxy server (%1:%2)").arg(config_.proxyHost).arg(config_.proxyPort);
}

bool UpdateService::backUpProgramFile() {
    const QString folder = ctx_.programFolder + QStringLiteral("Backups");
    const QString target = folder + u'/' + QFileInfo(config_.programFile).fileName();
    const QString partial = target + QStringLiteral(".kopie");
    QDir().mkpath(folder);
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
    ctx_.guarded([&] { backUpProgramFile(); });
    log(QStringLiteral("Controleren op updates: ") + config_.listUrl);
    connect(&fetch_, &HttpFetch::finished, this, &UpdateService::listFetched, Qt::SingleShotConnection);
    fetch_.start(QUrl(config_.listUrl), HttpFetch::Method::Get,
                 {config_.requestTimeoutMs, false, config_.maxListBytes});
    return true;
}

void UpdateService::listFetched(bool ok, const QString& failure) {
    if (!ok) {
        outcome_.result = CheckOutcome::Result::Failed;
        outcome_.failure = failure;
        outcome_.page = config_.updatePage;
        return finishCheck();
    }
    outcome_.list = UpdateList::parse(fetch_.body(), updateSectionFor(config_.programFile));
    const QString page = outcome_.list.updatePageUrl;
    outcome_.page = HttpFetch::isWebAddress(QUrl(page)) ? page : config_.updatePage;
    if (!page.isEmpty() && outcome_.page != page)
        log(QStringLiteral("UpdatePageURL is geen http- of https-adres: ") + page);
    outcome_.result = isNewerVersion(config_.currentVersion, outcome_.list.version) ? CheckOutcome::Result::Newer
                                                                                    : CheckOutcome::Result::NotNewer;
    if (outcome_.list.readmeFileUrl.isEmpty()) return finishCheck();
    connect(&fetch_, &HttpFetch::finished, this, &UpdateService::notesFetched, Qt::SingleShotConnection);
    fetch_.start(QUrl(outcome_.list.readmeFileUrl), HttpFetch::Method::Get,
                 {config_.requestTimeoutMs, false, config_.maxNotesBytes});
}

void UpdateService::notesFetched(bool ok, const QString& failure) {
    if (ok)
        outcome_.notes = decodeTextFile(fetch_.body());
    else
        log(QStringLiteral("Release notes ") + outcome_.list.readmeFileUrl + QStringLiteral(": ") + failure);
    finishCheck();
}

void UpdateService::finishCheck() {
    checking_ = false;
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
    download_ = std::make_unique<UpdateDownload>(
        manager_, tempDownloads(), UpdateDownload::Timeouts{config_.requestTimeoutMs, config_.silenceTimeoutMs});
    connect(download_.get(), &UpdateDownload::sizeKnown, this, &UpdateService::sizeKnown);
    connect(download_.get(), &UpdateDownload::progress, this, &UpdateService::downloadProgress);
    connect(download_.get(), &UpdateDownload::finished, this, [this](bool ok, const QString& text) {
        log(ok ? QStringLiteral("Nieuwe versie gedownload en gecontroleerd: ") + QDir::toNativeSeparators(text)
               : QStringLiteral("Download nieuwe versie: ") + text);
        emit downloaded(ok, text);
    });
    log(QStringLiteral("Download nieuwe versie: ") + list.downloadFileUrl);
    download_->start(list);
    return true;
}

void UpdateService::abortCheck(const QString& reason) {
    if (checking_) fetch_.abort(reason);
}

void UpdateService::abortDownload(const QString& reason) {
    if (download_) download_->abort(reason);
}

bool UpdateService::startUpdater(const QString& file) {
    const QString program = updaterPath();
    const QString argument = u'\'' + QDir::toNativeSeparators(file) + u'\'';
    QString error;
    if (!platform::startDetached(program, {argument}, ctx_.programFolder, &error)) {
        log(QStringLiteral("Het updateprogramma ") + QDir::toNativeSeparators(program) +
            QStringLiteral(" kon niet starten: ") + error);
        return false;
    }
    log(QStringLiteral("Updateprogramma gestart: ") + QDir::toNativeSeparators(program) + u' ' + argument);
    return true;
}

void UpdateService::runUnattended(bool alsoDownload, std::function<void(int, const QString&)> done) {
    if (busy()) return done(1, HttpFetch::failureText(0, QStringLiteral("er loopt al een controle of download")));
    auto finished = std::make_shared<std::function<void(int, const QString&)>>(std::move(done));
    connect(
        this, &UpdateService::checked, this,
        [this, alsoDownload, finished](const CheckOutcome& outcome) {
            using R = CheckOutcome::Result;
            if (outcome.result == R::Failed) return (*finished)(1, outcome.summary());
            if (outcome.result == R::NotNewer) return (*finished)(0, outcome.summary());
            if (!alsoDownload) return (*finished)(2, outcome.summary());
            connect(
                this, &UpdateService::downloaded, this,
                [finished](bool ok, const QString& text) {
                    (*finished)(ok ? 0 : 1, ok ? QDir::toNativeSeparators(text) : text);
                },
                Qt::SingleShotConnection);
            download(outcome.list);
        },
        Qt::SingleShotConnection);
    check();
}
