#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// One HTTP request of the update: only http and https addresses, at most
// five redirections (each checked the same way), no caching, a time-out and
// a limit on the bytes received. Every way it can end, it ends with
// finished() exactly once; a failure carries a text "Mislukt: ...".
class HttpFetch : public QObject {
    Q_OBJECT
public:
    enum class Method { Get, Head };
    struct Limits {
        int timeoutMs = 30000;
        bool timeoutOnSilence = false;  // the time-out counts from the last data
        qint64 maxBytes = -1;           // -1: no limit
    };
    // Takes each piece of the body as it arrives; answers a reason to stop
    // the transfer, or "" to go on. Without one the body is kept in body().
    using Consumer = std::function<QString(const QByteArray&)>;

    static constexpr int kMaxRedirections = 5;

    explicit HttpFetch(QNetworkAccessManager& manager, QObject* parent = nullptr);
    ~HttpFetch() override;

    void start(const QUrl& url, Method method, const Limits& limits, Consumer consumer = {});
    // Stops the transfer; finished() reports the reason as the failure.
    void abort(const QString& reason);

    bool running() const { return running_; }
    const QByteArray& body() const { return body_; }
    qint64 received() const { return received_; }
    qint64 contentLength() const { return contentLength_; }  // -1: not given

    static bool isWebAddress(const QUrl& url);
    // "Mislukt: " + code + " " + reason, or "Mislukt: " + reason without a code.
    static QString failureText(int status, const QString& reason);

signals:
    void progress(qint64 received);
    void finished(bool ok, const QString& failure);

private:
    void startHop(const QUrl& url);
    void readBody();
    void hopFinished();
    void fail(const QString& failure);
    void succeed();
    void dropReply();
    int status() const;
    bool isRedirection() const;

    QNetworkAccessManager& manager_;
    QPointer<QNetworkReply> reply_;
    QTimer timer_;
    Method method_ = Method::Get;
    Limits limits_;
    Consumer consumer_;
    QByteArray body_;
    qint64 received_ = 0;
    qint64 contentLength_ = -1;
    int redirections_ = 0;
    bool running_ = false;
};
