/*
 * Runs one GET or HEAD through a QNetworkAccessManager and follows redirections by hand. start
 * resets the state and calls startHop. Each hop's reply feeds readBody and hopFinished, and a
 * redirection drops the reply and starts a new hop to the resolved Location. A single-shot timer
 * bounds each hop, and data restarts it when timeoutOnSilence is set. succeed and fail both clear
 * running_ and drop the reply before emitting finished, and fail does nothing once running_ is
 * false.
 */
#include "update/httpfetch.h"
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

HttpFetch::HttpFetch(QNetworkAccessManager& manager, QObject* parent) : QObject(parent), manager_(manager) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // With the default of 30000 ms the text reads "geen antwoord binnen 30 seconden".
        fail(failureText(0, QStringLiteral("geen antwoord binnen %1 seconden").arg(limits_.timeoutMs / 1000.0)));
    });
}

// Disconnects and aborts any reply still running, so it cannot call back into a destroyed object.
HttpFetch::~HttpFetch() { dropReply(); }

bool HttpFetch::isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

QString HttpFetch::failureText(int status, const QString& reason) {
    // Status 404 with "Not Found" gives "Mislukt: 404 Not Found"; status 0 gives "Mislukt: " and
    // the reason alone.
    return status > 0 ? QStringLiteral("Mislukt: %1 %2").arg(status).arg(reason) : QStringLiteral("Mislukt: ") + reason;
}

void HttpFetch::start(const QUrl& url, Method method, const Limits& limits, Consumer consumer) {
    // A reply from an earlier start is dropped without emitting finished for it.
    dropReply();
    method_ = method;
    limits_ = limits;
    consumer_ = std::move(consumer);
    body_.clear();
    received_ = 0;
    contentLength_ = -1;
    redirections_ = 0;
    running_ = true;
    startHop(url);
}

void HttpFetch::abort(const QString& reason) { fail(reason); }

void HttpFetch::startHop(const QUrl& url) {
    // Checked on every hop, so a redirection to another scheme fails the same way as a bad first
    // address.
    if (!isWebAddress(url)) {
        fail(failureText(0, QStringLiteral("geen http- of https-adres: ") + url.toDisplayString()));
        return;
    }
    QNetworkRequest request(url);
    // Qt must not follow redirections itself, so that hopFinished sees each 3xx and can check and
    // count it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("KorvelVela/") + QCoreApplication::applicationVersion());
    reply_ = method_ == Method::Head ? manager_.head(request) : manager_.get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &HttpFetch::readBody);
    connect(reply_, &QNetworkReply::finished, this, &HttpFetch::hopFinished);
    // The timer covers this hop only; a redirection stops it and the next hop starts it again.
    timer_.start(limits_.timeoutMs);
}

int HttpFetch::status() const {
    // 0 when there is no reply or no HTTP status yet.
    return reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

bool HttpFetch::isRedirection() const {
    const int s = status();
    // A 3xx without Location is no redirection; hopFinished then fails with its code.
    return s >= 300 && s < 400 && reply_->hasRawHeader("Location");
}

void HttpFetch::readBody() {
    if (!reply_ || !running_) return;
    const QByteArray data = reply_->readAll();
    const int s = status();
    // The bodies of redirections and error pages are neither counted nor handed on.
    if (data.isEmpty() || s < 200 || s >= 300) return;  // the body of a redirection or an error page
    received_ += data.size();
    // With maxBytes 1000 the byte that brings received_ to 1001 fails the transfer; a limit of 0
    // fails on any body at all.
    if (limits_.maxBytes >= 0 && received_ > limits_.maxBytes) {
        fail(failureText(0, QStringLiteral("meer dan %1 bytes ontvangen").arg(limits_.maxBytes)));
        return;
    }
    if (consumer_) {
        // A non-empty answer from the consumer becomes the failure text as it stands.
        const QString stop = consumer_(data);
        if (!stop.isEmpty()) {
            fail(stop);
            return;
        }
    } else {
        body_ += data;
    }
    // In silence mode each piece of data gives the full time-out again.
    if (limits_.timeoutOnSilence) timer_.start(limits_.timeoutMs);
    emit progress(received_);
}

void HttpFetch::hopFinished() {
    // A finish that arrives after fail or succeed is ignored.
    if (!reply_ || !running_) return;
    timer_.stop();
    const int s = status();
    if (isRedirection()) {
        const QUrl next = reply_->url().resolved(QUrl::fromEncoded(reply_->rawHeader("Location").trimmed()));
        dropReply();
        // Incremented before the comparison: five redirections are followed and the sixth fails.
        if (++redirections_ > kMaxRedirections)
            fail(failureText(0, QStringLiteral("meer dan %1 omleidingen").arg(kMaxRedirections)));
        else
            startHop(next);
        return;
    }
    const QString reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (s >= 300) {
        fail(failureText(s, reason));
        return;
    }
    // Data still buffered when the reply finishes is read here; readBody may fail, which the next
    // line checks.
    if (s >= 200) readBody();
    if (!running_) return;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    contentLength_ = length.isValid() ? length.toLongLong() : -1;
    // Only a GET counts as cut, because the Content-Length of a HEAD describes a body that is not
    // sent; a Content-Length of 1000 with 800 bytes received is cut.
    const bool cut = method_ == Method::Get && contentLength_ >= 0 && received_ != contentLength_;
    // When the body is cut, the count of bytes below is reported instead of the network error.
    if (reply_->error() != QNetworkReply::NoError && !cut) {
        fail(failureText(0, reply_->errorString()));
        return;
    }
    // Includes status 0, a reply that finished without any HTTP status.
    if (s < 200) {
        fail(failureText(s, reason));
        return;
    }
    if (cut) {
        fail(
            failureText(0, QStringLiteral("onvolledig ontvangen: %1 van %2 bytes").arg(received_).arg(contentLength_)));
        return;
    }
    succeed();
}

void HttpFetch::succeed() {
    // The reply is dropped and running_ cleared before the signal, so a slot already sees
    // running() false.
    dropReply();
    running_ = false;
    emit finished(true, {});
}

void HttpFetch::fail(const QString& failure) {
    if (!running_) return;
    running_ = false;
    dropReply();
    emit finished(false, failure);
}

void HttpFetch::dropReply() {
    timer_.stop();
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    // reply_ is cleared and disconnected before abort, so a finished signal raised by the abort
    // does not reach hopFinished.
    reply_ = nullptr;
    reply->disconnect(this);
    if (reply->isRunning()) reply->abort();
    // deleteLater, not delete, because this may run inside one of the reply's own signals.
    reply->deleteLater();
}
