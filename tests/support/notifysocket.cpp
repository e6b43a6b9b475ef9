/*
 * Binds a nonblocking AF_UNIX datagram socket at a path in its own temporary folder and collects
 * the datagrams sent to it. The notifier calls receive whenever the event loop sees data, and take
 * also calls it directly; both feed received_, which take hands over and empties.
 */
#include "tests/support/notifysocket.h"

#include <QTest>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

NotifySocket::NotifySocket() {
    path_ = QFile::encodeName(dir_.path() + QStringLiteral("/notify"));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The zeroed address must keep a terminating zero, so the path must be shorter than sun_path;
    // otherwise fd_ stays -1 and the socket is invalid.
    if (!dir_.isValid() || size_t(path_.size()) >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path_.constData(), size_t(path_.size()));
    // Nonblocking, so receive's loop ends once recv finds nothing left.
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { receive(); });
}

NotifySocket::~NotifySocket() {
    // The notifier goes before the descriptor is closed.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void NotifySocket::receive() {
    char buffer[4096];
    ssize_t n = 0;
    while (fd_ >= 0 && (n = ::recv(fd_, buffer, sizeof buffer, 0)) >= 0) received_ << QByteArray(buffer, n);
}
#else
NotifySocket::NotifySocket() = default;
NotifySocket::~NotifySocket() = default;
void NotifySocket::receive() {}
#endif

QList<QByteArray> NotifySocket::take() {
    // Reads first, so datagrams the notifier has not yet handled are included.
    receive();
    return std::exchange(received_, {});
}

bool NotifySocket::waitFor(const QByteArray& line, QList<QByteArray>& seen, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            // Every datagram read during a poll is added to seen, even if none of them matches.
            const QList<QByteArray> datagrams = take();
            seen += datagrams;
            for (const QByteArray& d : datagrams)
                for (const QByteArray& l : lines(d))
                    if (l.startsWith(line)) return true;
            return false;
        },
        timeoutMs);
}
