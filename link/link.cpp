#include "link.h"
#include "../host/codepage.h"
#include "../host/context.h"
#include "messagequeue.h"
#include <QCoreApplication>
#include <QHostAddress>

Link::Link(Context& ctx, MessageQueue& inbound, QObject* parent)
    : QObject(parent), ctx_(ctx), inbound_(inbound), socket_(new QTcpSocket(this)) {
    connect(socket_, &QTcpSocket::hostFound, this, &Link::VelaClientConnecting);
    connect(socket_, &QTcpSocket::connected, this, &Link::VelaClientConnect);
    connect(socket_, &QTcpSocket::disconnected, this, &Link::VelaClientDisconnect);
    connect(socket_, &QTcpSocket::readyRead, this, &Link::VelaClientRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, &Link::socketError);
    // A burst of the driver's waits in the system's buffers and is taken in
    // pieces, not held in memory twice, as bytes and as queued messages.
    socket_->setReadBufferSize(kReadBuffer);
}

Link::~Link() {
    socket_->disconnect(this);  // no notification may reach a half-destroyed link
    socket_->abort();
}

bool Link::isActive() const { return socket_->state() == QAbstractSocket::ConnectedState; }

bool Link::wanted() const { return ctx_.settings.checked(QStringLiteral("RamActive.Checked")); }

void Link::logAndNotify(const QString& text) {
    ctx_.log.Logger(QStringLiteral("M-> ") + text);
    ctx_.notifier.linkNotice(text);
}

void Link::supervisionStep() {
    State& s = ctx_.state;
    // While the link is off the database stays closed: the lamp then shows the last test.
    s.JvLED2 = ctx_.db.isOpen() || (!wanted() && s.DatabaseTestGelukt);
    s.JvLED1 = s.VerbindingActief = isActive();
    s.notify();

    if (wanted() && !ctx_.db.isOpen()) ctx_.guarded([&] { ctx_.databaseTest(); });

    if (wanted() && !isActive()) {
        if (!ctx_.db.isOpen()) ctx_.db.open();  // a failure ends the tick
        QCoreApplication::processEvents();
        // The loop may have completed the previous attempt: that connection is kept.
        if (ctx_.db.isOpen() && !s.Afsluitend && !isActive()) ctx_.guarded([&] { startAttempt(); });
    }
    if (!wanted() && isActive()) {
        close();
        logAndNotify(QStringLiteral("Vuruv Korvel VELA server normaal uitgeschakeld"));
    }
    if (!ctx_.db.isOpen() && isActive()) {
        close();
        logAndNotify(QStringLiteral("Vuruv Korvel VELA server uitgeschakeld (database)"));
    }
}

void Link::startAttempt() {
    const QString host = ctx_.settings.text(QStringLiteral("Serveradres.Text"));
    const int port = ctx_.settings.integer(QStringLiteral("RamPoort.Text"));
    if (port < 0 || port > 65535)
        throw KorvelError(QStringLiteral("Ongeldig poortnummer: ") + ctx_.settings.text(QStringLiteral("RamPoort.Text")));

    socket_->abort();  // an attempt still pending is given up, never left open
    const QString dropped = framer_.reset();
    if (!dropped.isEmpty()) ctx_.log.Logger(dropped);
    socket_->connectToHost(host, quint16(port));
    QCoreApplication::processEvents();
    if (ctx_.state.Afsluitend) {  // shut down while the loop ran
        close();
        return;
    }
    logAndNotify(QStringLiteral("Vuruv Korvel VELA server normaal ingeschakeld op poort ") + QString::number(port));
}

void Link::close() {
    switch (socket_->state()) {
    case QAbstractSocket::UnconnectedState:
        break;
    case QAbstractSocket::ConnectedState:
        drain();
        socket_->flush();
        socket_->disconnectFromHost();
        break;
    default:
        socket_->abort();
    }
}

QByteArray Link::frame(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() + 2);
    bytes.append(Framer::STX);
    bytes.append(toCp1252(text));
    bytes.append(Framer::ETX);
    return bytes;
}

void Link::writeFrame(const QString& text) {
    if (!isActive()) throw KorvelError(QStringLiteral("Geen verbinding met de driver"));
    const QByteArray bytes = frame(text);
    // The socket keeps what the network cannot take yet and sends it, in
    // order, from the event loop; flush() only starts sending at once.
    if (socket_->write(bytes) != bytes.size()) throw KorvelError(socket_->errorString());
    socket_->flush();
    if (!isActive()) throw KorvelError(socket_->errorString());
}

QString Link::peerAddressText() const {
    const QHostAddress address = socket_->peerAddress();
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : address.toString();
}

void Link::VelaClientConnecting() {
    ctx_.guarded([&] {
        ctx_.dumpLogAbove(200, QStringLiteral("VELA"));
        ctx_.log.Logger(QStringLiteral("M-> Verbinding opgebouwd -> ") + peerAddressText());
        ctx_.notifier.linkNotice(QStringLiteral("Vuruv Korvel VELA koppeling actief"));
    });
}

void Link::VelaClientConnect() {
    ctx_.guarded([&] {
        peer_ = peerAddressText();
        State& s = ctx_.state;
        ctx_.guarded([&] {
            if (!s.RamConnections.contains(peer_)) {
                s.RamConnections.append(peer_);
                s.DriverActief = true;
            }
        });
        s.Verbindingsadres = peer_;
        s.notify();
    });
}

void Link::VelaClientDisconnect() {
    ctx_.guarded([&] {
        readAvailable();  // bytes that came with the end of the connection
        ctx_.dumpLogAbove(500, QStringLiteral("VELA"));
        ctx_.log.Logger(QStringLiteral("M-> Verbinding verbroken -> ") + peer_);
        State& s = ctx_.state;
        if (s.RamConnections.removeOne(peer_)) s.DriverActief = false;
        s.notify();
    });
}

void Link::VelaClientRead() {
    ctx_.guarded([&] { readAvailable(); });
}

// What the driver sent and the socket still holds, also beyond the read
// buffer, is queued before the program closes the connection: closing would
// throw it away. A driver that goes on sending meanwhile cannot keep it
// reading for ever: what it sends after the last read is its own to resend.
void Link::drain() {
    constexpr int kMostReads = 1000;
    socket_->setReadBufferSize(0);
    int reads = 0;
    do {
        readAvailable();
    } while (++reads < kMostReads && socket_->state() == QAbstractSocket::ConnectedState &&
             socket_->waitForReadyRead(0));
    readAvailable();
    socket_->setReadBufferSize(kReadBuffer);
}

void Link::readAvailable() {
    if (socket_->bytesAvailable() <= 0) return;
    framer_.feed(socket_->readAll(), *this);
}

void Link::message(QString text) {
    ctx_.log.Logger(QStringLiteral("<-- ") + text);
    inbound_.append(text);
    emit received(text);
}

void Link::notice(const QString& line) { ctx_.log.Logger(line); }

void Link::socketError(QAbstractSocket::SocketError error) {
    // The driver ending the connection in an orderly way is no failure; the
    // disconnected notification reports it.
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    ctx_.guarded([&] { ctx_.ApplicationEvents1Exception(socket_->errorString()); });
}
