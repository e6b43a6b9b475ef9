/*
 * Serves canned HTTP replies on a loopback socket whose port the system picks, so tests can drive
 * a real client against known answers. Tests register a Reply per path, with an optional separate
 * one for HEAD, and build replies with the static helpers. Each accepted connection is handled
 * once its request head has fully arrived. handle() records the request, picks the reply, and then
 * parks the socket (silent), schedules answer() after delayMs, or calls answer() at once. answer()
 * writes the head, a blank line and the body, then closes the connection unless holdOpen keeps it
 * in held_.
 */
#include "tests/update/httpserver.h"
#include <QTimer>

TestHttpServer::TestHttpServer() {
    // Port 0 asks the system for any free port; base() reads back the one it chose.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &TestHttpServer::accept);
}

QString TestHttpServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

TestHttpServer::Reply TestHttpServer::ok(const QByteArray& body, bool withLength) {
    // HTTP/1.0 without a Content-Length makes the client read the body until the connection
    // closes.
    if (!withLength) return {"HTTP/1.0 200 OK\r\nContent-Type: text/plain", body};
    return {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()), body};
}

TestHttpServer::Reply TestHttpServer::announced(qint64 length, const QByteArray& body) {
    return {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(length), body};
}

TestHttpServer::Reply TestHttpServer::status(int code, const QByteArray& reason) {
    const QByteArray page = "<html>" + reason + "</html>";
    return {"HTTP/1.1 " + QByteArray::number(code) + ' ' + reason +
                "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(page.size()),
            page};
}

TestHttpServer::Reply TestHttpServer::redirect(const QString& location) {
    return {"HTTP/1.1 302 Found\r\nConnection: close\r\nContent-Length: 0\r\nLocation: " + location.toLatin1(), {}};
}

TestHttpServer::Reply TestHttpServer::silence() {
    Reply r;
    r.silent = true;
    return r;
}

void TestHttpServer::redirectChain(const QString& prefix, int hops, const QString& target) {
    // Example: prefix "/hop" with 3 hops serves /hop1 pointing to /hop2, /hop2 to /hop3 and /hop3
    // to target; 0 or fewer hops serve nothing.
    for (int i = 1; i <= hops; ++i)
        serve(QStringLiteral("%1%2").arg(prefix).arg(i),
              redirect(i == hops ? target : QStringLiteral("%1%2").arg(prefix).arg(i + 1)));
}

void TestHttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::handle(QTcpSocket* socket) {
    // Later readyRead signals on a socket that has already been answered are ignored, so each
    // connection gets exactly one reply.
    if (socket->property("answered").toBool()) return;
    // peek leaves the bytes in the socket, so a head that arrives in pieces is seen whole on a
    // later readyRead. A head that is not complete within the first 64 KiB is never answered.
    const QByteArray seen = socket->peek(64 * 1024);
    const qsizetype end = seen.indexOf("\r\n\r\n");
    if (end < 0) return;
    socket->setProperty("answered", true);
    lastRequestHead = seen.left(end);
    const QList<QByteArray> words = seen.left(seen.indexOf("\r\n")).split(' ');
    const QByteArray method = words.value(0);
    const QString path = QString::fromLatin1(words.value(1));
    requests << QString::fromLatin1(method) + u' ' + path;
    // The HEAD route is consulted only for HEAD requests; a path with no route gets a 404 page.
    const Reply reply = method == "HEAD" && headRoutes_.contains(path) ? headRoutes_.value(path)
                                                                       : routes_.value(path, status(404, "Not Found"));
    if (reply.silent) {
        held_ << socket;
        return;
    }
    if (reply.delayMs > 0) {
        // The timer is tied to the socket, so it is dropped if the socket is deleted first.
        QTimer::singleShot(reply.delayMs, socket, [this, socket, method, reply] { answer(socket, method, reply); });
        return;
    }
    answer(socket, method, reply);
}

void TestHttpServer::answer(QTcpSocket* socket, const QByteArray& method, const Reply& reply) {
    socket->write(reply.head + "\r\n\r\n");
    if (method != "HEAD") socket->write(reply.body);
    if (reply.holdOpen) {
        held_ << socket;
        return;
    }
    socket->disconnectFromHost();
}
