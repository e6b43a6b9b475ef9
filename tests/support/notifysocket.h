#pragma once
#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <memory>

// Stands in for the service manager's notification socket: an AF_UNIX
// datagram socket in a folder of its own, whose path() is what the
// environment variable NOTIFY_SOCKET names. Like the manager it reads every
// datagram as soon as the event loop runs (a full socket would block the
// sender). POSIX only; elsewhere it is never valid.
class NotifySocket {
public:
    NotifySocket();
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool isValid() const { return fd_ >= 0; }
    QByteArray path() const { return path_; }

    // Every datagram received since the last take, in arrival order,
    // without waiting.
    QList<QByteArray> take();
    // Runs the event loop until a datagram holding a line that begins with
    // this text ("READY=1", "STATUS=Vela: verbonden") arrived or timeoutMs
    // passed; every datagram read meanwhile is added to seen. Answers
    // whether the line came.
    bool waitFor(const QByteArray& line, QList<QByteArray>& seen, int timeoutMs = 10000);

    // The "NAME=value" lines of a datagram.
    static QList<QByteArray> lines(const QByteArray& datagram) { return datagram.split('\n'); }

private:
    void receive();

    QTemporaryDir dir_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QList<QByteArray> received_;
    QByteArray path_;
    int fd_ = -1;
};
