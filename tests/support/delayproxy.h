#pragma once
#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <atomic>

class DelayRelay;

// A TCP proxy on 127.0.0.1 (an ephemeral port) in front of a port of this
// machine, as a slow network between the program and its database server:
// every chunk waits delayMs before it goes on, in each direction, in order.
// It runs on a thread of its own, so it serves a connection while the test's
// thread is blocked in database work through it. The public methods may be
// called from any thread.
class DelayProxy {
public:
    explicit DelayProxy(quint16 targetPort, int delayMs = 0);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    quint16 port() const { return port_; }
    void setDelayMs(int ms) { shared_.delayMs = ms; }
    // Connections accepted since the start, and those still open.
    int connections() const { return shared_.accepted; }
    int openConnections() const { return shared_.open; }

    // The next client chunk that holds the pattern (case-insensitive) is
    // forwarded to the server, and then that connection is closed on both
    // sides at once, before the server's answer can get back: a connection
    // lost right after the client sent its COMMIT. It cuts one connection;
    // an empty pattern takes a cut back that has not happened yet.
    void cutAfterClientSends(const QByteArray& pattern);
    // Connections cut so far.
    int cuts() const { return shared_.cuts; }
    // Chunks the clients sent so far: a client that waits for each answer
    // sends one per round trip.
    qint64 requests() const { return shared_.requests; }

    // What the relay's thread and the callers share.
    struct Shared {
        std::atomic<int> delayMs{0};
        std::atomic<int> accepted{0};
        std::atomic<int> open{0};
        std::atomic<int> cuts{0};
        std::atomic<qint64> requests{0};
        QMutex cutMutex;
        QByteArray cutPattern;  // lower case; empty: no cut
        // Whether the chunk ends the connection; the cut is then used up.
        bool takeCut(const QByteArray& chunk);
    };

private:
    Shared shared_;
    QThread thread_;
    DelayRelay* relay_ = nullptr;
    quint16 port_ = 0;
};
