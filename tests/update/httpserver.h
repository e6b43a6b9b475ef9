#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A small HTTP server on 127.0.0.1 for the update tests. Each path has a
// canned reply; every reply ends by closing the connection.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        QByteArray head;        // status line and headers, without the blank line
        QByteArray body;        // sent after the headers, except to HEAD
        bool silent = false;    // reads the request and never answers
        bool holdOpen = false;  // sends head and body, then keeps the connection open
        int delayMs = 0;        // answers this long after the request arrived
    };

    TestHttpServer();
    QString base() const;  // "http://127.0.0.1:port"
    QString url(const QString& path) const { return base() + path; }
    void serve(const QString& path, const Reply& reply) { routes_.insert(path, reply); }
    // A different answer to HEAD requests for this path.
    void serveHead(const QString& path, const Reply& reply) { headRoutes_.insert(path, reply); }

    // "GET /path" and "HEAD /path", in the order received.
    QStringList requests;
    QByteArray lastRequestHead;

    // Replies. HTTP/1.0 without a length: the body ends at the close.
    static Reply ok(const QByteArray& body, bool withLength = true);
    static Reply http10(const QByteArray& body) { return ok(body, false); }
    // Announces `announced` bytes and sends `body` (shorter or longer).
    static Reply announced(qint64 announced, const QByteArray& body);
    static Reply status(int code, const QByteArray& reason);
    static Reply redirect(const QString& location);
    static Reply silence();
    // A redirection chain /hop1 ... /hopN that ends at target.
    void redirectChain(const QString& prefix, int hops, const QString& target);

private:
    void accept();
    void handle(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& method, const Reply& reply);
    QTcpServer server_;
    QHash<QString, Reply> routes_;
    QHash<QString, Reply> headRoutes_;
    QList<QPointer<QTcpSocket>> held_;
};
