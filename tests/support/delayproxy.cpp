#include "tests/support/delayproxy.h"

#include <QDeadlineTimer>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

// One direction of a connection: chunks read from one socket wait in order
// until their time has come, then go to the other. The close of the reading
// side waits behind the chunks read before it.
class DelayedPipe : public QObject {
public:
    DelayedPipe(QTcpSocket* from, QTcpSocket* to, DelayProxy::Shared& shared, QObject* parent)
        : QObject(parent), from_(from), to_(to), shared_(shared) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { release(); });
        connect(from_, &QTcpSocket::readyRead, this, [this] { take(); });
        connect(from_, &QTcpSocket::disconnected, this, [this] { takeEnd(); });
        connect(to_, &QTcpSocket::connected, this, [this] { release(); });
    }
    // Asked of every chunk once it is written: whether the connection is cut
    // there (onCut). onEnd: the reading side's close has come through.
    std::function<bool(const QByteArray&)> cutAfter;
    std::function<void()> onCut;
    std::function<void()> onEnd;

private:
    struct Chunk {
        QDeadlineTimer due;
        QByteArray bytes;
        bool end = false;
    };

    QDeadlineTimer deadline() const { return QDeadlineTimer(shared_.delayMs.load(), Qt::PreciseTimer); }

    void take() {
        const QByteArray bytes = from_->readAll();
        if (!bytes.isEmpty()) queue_.enqueue({deadline(), bytes, false});
        schedule();
    }

    void takeEnd() {
        if (from_->bytesAvailable() > 0) queue_.enqueue({deadline(), from_->readAll(), false});
        queue_.enqueue({deadline(), {}, true});
        schedule();
    }

    void schedule() {
        if (queue_.isEmpty() || timer_.isActive()) return;
        timer_.start(std::max<qint64>(0, queue_.head().due.remainingTime()));
    }

    // Everything that is due, in order; the rest waits for the timer. The
    // far side must be connected first.
    void release() {
        while (!queue_.isEmpty() && queue_.head().due.hasExpired()) {
            if (to_->state() != QAbstractSocket::ConnectedState) return;
            const Chunk chunk = queue_.dequeue();
            if (chunk.end) return onEnd();
            to_->write(chunk.bytes);
            if (cutAfter && cutAfter(chunk.bytes)) {
                to_->flush();
                return onCut();
            }
        }
        schedule();
    }

    QTcpSocket* from_;
    QTcpSocket* to_;
    DelayProxy::Shared& shared_;
    QTimer timer_;
    QQueue<Chunk> queue_;
};

// A client's connection and the proxy's own to the target, each end's
// chunks in a pipe to the other. It deletes itself when both are closed.
class DelayedLink : public QObject {
public:
    DelayedLink(QTcpSocket* client, quint16 targetPort, DelayProxy::Shared& shared, QObject* parent)
        : QObject(parent), client_(client), server_(new QTcpSocket(this)), shared_(shared) {
        client_->setParent(this);
        for (QTcpSocket* s : {client_, server_}) s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* up = new DelayedPipe(client_, server_, shared, this);
        auto* down = new DelayedPipe(server_, client_, shared, this);
        up->cutAfter = [this](const QByteArray& chunk) {
            ++shared_.requests;
            return shared_.takeCut(chunk);
        };
        up->onCut = [this] { cut(); };
        up->onEnd = [this] { server_->disconnectFromHost(); };
        down->onEnd = [this] { client_->disconnectFromHost(); };
        for (QTcpSocket* s : {client_, server_})
            connect(s, &QTcpSocket::disconnected, this, [this] { closeWhenBothAre(); });
        connect(server_, &QTcpSocket::errorOccurred, this, [this] {
            if (server_->state() == QAbstractSocket::UnconnectedState) client_->abort();
            closeWhenBothAre();
        });
        ++shared_.accepted;
        ++shared_.open;
        server_->connectToHost(QHostAddress::LocalHost, targetPort);
    }
    // The sockets' signals no longer reach the pipes while the children go.
    ~DelayedLink() override {
        client_->disconnect();
        server_->disconnect();
        --shared_.open;
    }

private:
    // The client is reset at once; the server still gets what was written
    // to it, then the end of the connection.
    void cut() {
        ++shared_.cuts;
        client_->abort();
        server_->disconnectFromHost();
        closeWhenBothAre();
    }

    void closeWhenBothAre() {
        if (client_->state() == QAbstractSocket::UnconnectedState &&
            server_->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    QTcpSocket* client_;
    QTcpSocket* server_;
    DelayProxy::Shared& shared_;
};

// The proxy's listening side, living on the proxy's thread.
class DelayRelay : public QObject {
public:
    DelayRelay(quint16 targetPort, DelayProxy::Shared& shared) : targetPort_(targetPort), shared_(shared) {}

    quint16 listen() {
        listener_ = new QTcpServer(this);
        if (!listener_->listen(QHostAddress::LocalHost, 0)) return 0;
        connect(listener_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = listener_->nextPendingConnection())
                new DelayedLink(client, targetPort_, shared_, this);
        });
        return listener_->serverPort();
    }

private:
    quint16 targetPort_;
    DelayProxy::Shared& shared_;
    QTcpServer* listener_ = nullptr;
};

bool DelayProxy::Shared::takeCut(const QByteArray& chunk) {
    const QMutexLocker lock(&cutMutex);
    if (cutPattern.isEmpty() || !chunk.toLower().contains(cutPattern)) return false;
    cutPattern.clear();
    return true;
}

DelayProxy::DelayProxy(quint16 targetPort, int delayMs) {
    shared_.delayMs = delayMs;
    thread_.setObjectName(QStringLiteral("DelayProxy"));
    thread_.start();
    relay_ = new DelayRelay(targetPort, shared_);
    relay_->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        relay_, [this] { port_ = relay_->listen(); }, Qt::BlockingQueuedConnection);
    if (port_ == 0) qFatal("DelayProxy: no port to listen on at 127.0.0.1");
}

// The relay and its connections go on the thread that owns them.
DelayProxy::~DelayProxy() {
    QMetaObject::invokeMethod(
        relay_, [this] { delete relay_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void DelayProxy::cutAfterClientSends(const QByteArray& pattern) {
    const QMutexLocker lock(&shared_.cutMutex);
    shared_.cutPattern = pattern.toLower();
}
