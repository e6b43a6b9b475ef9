/*
 * Downloads the file an update list names into a folder, in two requests on one HttpFetch: a HEAD
 * for the size, then a GET streamed through take into a QSaveFile and a Checksums. start checks
 * the address, the file name and the list's SHA-256 before anything is sent. sizeAnswered opens
 * the file and starts the GET with the size as byte limit, and fileArrived checks the count and
 * the sums before it commits. Every path ends in end, which emits finished once, with the path or
 * a failure text, and discards an uncommitted file.
 */
#include "update/updatedownload.h"
#include "host/platform/platform.h"
#include <QDir>
#include <QSaveFile>

UpdateDownload::UpdateDownload(QNetworkAccessManager& manager, const QString& folder, Timeouts timeouts,
                               QObject* parent)
    : QObject(parent), fetch_(manager), folder_(folder), timeouts_(timeouts) {}

UpdateDownload::~UpdateDownload() = default;  // an unfinished file is dropped with file_

QString UpdateDownload::safeFileName(const QUrl& url) {
    // The last segment as sent, decoded only then: an encoded "/" stays inside it.
    const QString name = QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).section(u'/', -1).toLatin1());
    // An address ending in "/" gives an empty name and is refused here.
    if (name.isEmpty() || name == u"." || name == u"..") return {};
    for (const QChar c : name)
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) return {};
    // Names with a trailing dot or blank, or a leading blank, are refused as well.
    if (name.endsWith(u'.') || name.endsWith(u' ') || name.startsWith(u' ')) return {};
    return name;
}

void UpdateDownload::start(const UpdateList& list) {
    // running_ is set first because end reports nothing unless it is true, and the checks below
    // end through it.
    list_ = list;
    running_ = true;
    url_ = QUrl(list.downloadFileUrl.trimmed());
    const QString name = safeFileName(url_);
    if (list.downloadFileUrl.trimmed().isEmpty())
        return end(false, HttpFetch::failureText(0, QStringLiteral("de lijst noemt geen DownloadFileURL")));
    if (!HttpFetch::isWebAddress(url_))
        return end(false,
                   HttpFetch::failureText(0, QStringLiteral("geen http- of https-adres: ") + list.downloadFileUrl));
    if (name.isEmpty())
        return end(false,
                   HttpFetch::failureText(0, QStringLiteral("geen geldige bestandsnaam in ") + list.downloadFileUrl));
    // A list without a full SHA-256 fails before any request is sent.
    if (const QString missing = Checksums::strongSumMissing(list); !missing.isEmpty())
        return end(false, HttpFetch::failureText(0, missing));
    path_ = QDir(folder_).absoluteFilePath(name);
    // Single-shot, so this slot takes only the HEAD's finished; the GET's is connected to
    // fileArrived.
    connect(&fetch_, &HttpFetch::finished, this, &UpdateDownload::sizeAnswered, Qt::SingleShotConnection);
    // A byte limit of 0 makes any body sent with the HEAD a failure.
    fetch_.start(url_, HttpFetch::Method::Head, {timeouts_.requestMs, false, 0});
}

void UpdateDownload::sizeAnswered(bool ok, const QString& failure) {
    if (!ok) return end(false, failure);
    total_ = fetch_.contentLength();
    // Without a Content-Length there is no size to check the file against, so the download stops
    // here.
    if (total_ < 0)
        return end(false, HttpFetch::failureText(0, QStringLiteral("de server noemt de grootte van het bestand niet")));
    emit sizeKnown(total_);
    // A slot of sizeKnown may call abort; no fetch runs then, so abort calls end and running_ is
    // false.
    if (!running_) return;  // stopped while the size was shown
    QString error;
    if (!platform::makePrivateFolder(folder_, &error)) return end(false, HttpFetch::failureText(0, error));
    file_ = std::make_unique<QSaveFile>(path_);
    // QSaveFile writes to a temporary file; the target appears only at commit.
    if (!file_->open(QIODevice::WriteOnly))
        return end(false, HttpFetch::failureText(0, path_ + QStringLiteral(": ") + file_->errorString()));
    sums_ = std::make_unique<Checksums>();
    connect(&fetch_, &HttpFetch::progress, this, [this](qint64 received) { emit progress(received, total_); });
    connect(&fetch_, &HttpFetch::finished, this, &UpdateDownload::fileArrived, Qt::SingleShotConnection);
    // The HEAD's size is also the GET's byte limit, so a server that sends more than it announced
    // fails, and the time-out counts from the last data.
    fetch_.start(url_, HttpFetch::Method::Get, {timeouts_.silenceMs, true, total_},
                 [this](const QByteArray& data) { return take(data); });
}

QString UpdateDownload::take(const QByteArray& data) {
    sums_->add(data);
    // Each piece goes into the sums before it is written; a short write returns a reason, which
    // stops the fetch.
    if (file_->write(data) != data.size())
        return HttpFetch::failureText(0, path_ + QStringLiteral(": ") + file_->errorString());
    return {};
}

void UpdateDownload::fileArrived(bool ok, const QString& failure) {
    // The progress relay is removed whatever the outcome.
    disconnect(&fetch_, &HttpFetch::progress, this, nullptr);
    if (!ok) return end(false, failure);
    // Checked against the HEAD's size, even when the GET gave no Content-Length.
    if (fetch_.received() != total_)
        return end(false,
                   HttpFetch::failureText(
                       0, QStringLiteral("onvolledig ontvangen: %1 van %2 bytes").arg(fetch_.received()).arg(total_)));
    const QString mismatch = sums_->verify(list_);
    if (!mismatch.isEmpty()) return end(false, HttpFetch::failureText(0, mismatch));
    // Committed only after every sum holds, so a failed download leaves no file under the final
    // name.
    if (!file_->commit())
        return end(false, HttpFetch::failureText(0, path_ + QStringLiteral(": ") + file_->errorString()));
    end(true, path_);
}

void UpdateDownload::abort(const QString& reason) {
    if (!running_) return;
    if (fetch_.running()) {
        // A running fetch reports the reason through the connected slot, which ends through end;
        // otherwise end is called directly.
        fetch_.abort(reason);  // reports through fileArrived or sizeAnswered
        return;
    }
    end(false, reason);
}

void UpdateDownload::end(bool ok, const QString& text) {
    if (!running_) return;
    running_ = false;
    // Removes every connection from the fetch, so a later start does not reach the slots of this
    // run.
    disconnect(&fetch_, nullptr, this, nullptr);
    if (file_ && !ok) file_->cancelWriting();
    // Resetting a cancelled or uncommitted QSaveFile removes its temporary file.
    file_.reset();  // an uncommitted file removes its temporary file
    sums_.reset();
    emit finished(ok, text);
}
