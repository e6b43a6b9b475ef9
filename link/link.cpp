#include "link/link.h"

#include <QScopedValueRollback>

#include "host/base/codepage.h"
#include "host/db/session.h"
#include "host/log/guard.h"
#include "host/log/journalfolder.h"
#include "host/log/log.h"
#include "host/notify/notifier.h"
#include "host/runtime/state.h"
#include "host/settings/settings.h"
#include "link/messagequeue.h"
#include <QCoreApplication>
#include <QHostAddress>
#include <utility>

Link::Link(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock, State& state,
           Notifier& notifier, JournalFolder& journals, MessageQueue& inbound, QObject* parent)
    : QObject(parent),
      session_(session),
      settings_(settings),
      log_(log),
      state_(state),
      notifier_(notifier),
      journals_(journals),
      inbound_(inbound),
      socket_(new QTcpSocket(this)),
      driverAway_(log, clock, Backoff(DriverFirstPauseMs, DriverLongestPauseMs),
                  {QStringLiteral("M-> De koppeling wacht op de Vela driver: %1"),
                   QStringLiteral("M-> De koppeling wacht nog steeds op de Vela driver (%1 pogingen): %2"),
                   QStringLiteral("M-> Vela driver weer bereikbaar%1")}) {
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

bool Link::wanted() const { return settings_.checked(QStringLiteral("RamActive.Checked")); }

void Link::logAndNotify(const QString& text) {
    log_.Logger(QStringLiteral("M-> ") + text);
    notifier_.linkNotice(text);
}

// A link whose database closed is closed and opened again at a later tick;
// the openings of the database and the attempts to connect follow their
// back-offs. While the database work still waits for the server (a login or
// a statement that has not answered yet) the link runs on: what the driver
// sends waits in the queue store.
void Link::supervisionStep() {
    // While the link is off the database stays closed: the lamp then shows the last test.
    state_.showLink(isActive(), session_.isOpen() ||
                                    (!wanted() && state_.DatabaseBevinding.condition == DatabaseCondition::Open));

    if (!wanted()) {
        if (isActive()) {
            close();
            logAndNotify(QStringLiteral("Vuruv Korvel VELA server normaal uitgeschakeld"));
        }
        return;
    }
    if (isActive() && !session_.usable()) {
        close();
        logAndNotify(QStringLiteral("Vuruv Korvel VELA server uitgeschakeld (database)"));
        return;
    }
    if (isActive()) {
        if (mayRead()) readAvailable();  // what waited while the store could not keep it
        return;
    }
    if (!session_.open() && !session_.usable()) return;
    QCoreApplication::processEvents();
    // The loop may have completed the previous attempt: that connection is kept.
    if (!session_.usable() || state_.Afsluitend || isActive() || !driverAway_.due()) return;
    if (attempting_)
        giveUpPendingAttempt();
    else
        guarded(log_, [&] { startAttempt(); });
}

QString Link::target() const {
    return QStringLiteral("%1 poort %2").arg(settings_.text(QStringLiteral("Serveradres.Text")),
                                             QString::number(settings_.integer(QStringLiteral("RamPoort.Text"))));
}

// An attempt that has neither connected nor failed by its next turn counts
// as failed; the pause before the next one grows, and with it the time an
// attempt has to connect.
void Link::giveUpPendingAttempt() {
    attempting_ = false;
    socket_->abort();
    driverAway_.failed(target() + QStringLiteral(": geen antwoord"));
}

void Link::startAttempt() {
    const QString host = settings_.text(QStringLiteral("Serveradres.Text"));
    const int port = settings_.integer(QStringLiteral("RamPoort.Text"));
    if (port < 0 || port > 65535)
        throw KorvelError(QStringLiteral("Ongeldig poortnummer: ") + settings_.text(QStringLiteral("RamPoort.Text")));

    socket_->abort();  // an attempt still pending is given up, never left open
    const QString dropped = framer_.reset();
    if (!dropped.isEmpty()) log_.Logger(dropped);
    journals_.dumpLogAbove(200, QStringLiteral("VELA"));
    // While the driver is away its absence is reported, not every attempt.
    if (!driverAway_.isAway())
        log_.Logger(QStringLiteral("M-> Verbinding met de Vela driver wordt opgebouwd: ") + target());
    attempting_ = true;
    socket_->connectToHost(host, quint16(port));
    QCoreApplication::processEvents();
    if (state_.Afsluitend) close();  // shut down while the loop ran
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
        attempting_ = false;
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

// The lines that say the link is up come only once it is.
void Link::VelaClientConnect() {
    guarded(log_, [&] {
        attempting_ = false;
        driverAway_.succeeded();
        peer_ = peerAddressText();
        log_.Logger(QStringLiteral("M-> Verbinding opgebouwd -> ") + peer_);
        notifier_.linkNotice(QStringLiteral("Vuruv Korvel VELA koppeling actief"));
        state_.linkConnected(peer_);
        logAndNotify(QStringLiteral("Vuruv Korvel VELA server normaal ingeschakeld op poort ") +
                     QString::number(socket_->peerPort()));
    });
}

void Link::VelaClientDisconnect() {
    guarded(log_, [&] {
        readAvailable();  // bytes that came with the end of the connection
        journals_.dumpLogAbove(500, QStringLiteral("VELA"));
        log_.Logger(QStringLiteral("M-> Verbinding verbroken -> ") + peer_);
        state_.linkDisconnected(peer_);
    });
}

void Link::VelaClientRead() {
    guarded(log_, [&] {
        if (mayRead()) readAvailable();
    });
}

bool Link::mayRead() const { return !inbound_.storeAway(); }

// What the driver sent and the socket still holds, also beyond the read
// buffer, is queued before the program closes the connection: closing would
// throw it away. A driver that goes on sending meanwhile cannot keep it
// reading for ever: what it sends after the last read is its own to resend.
void Link::drain() {
    constexpr int kMostReads = 1000;
    const QScopedValueRollback<bool> draining(draining_, true);
    socket_->setReadBufferSize(0);
    int reads = 0;
    do {
        readAvailable();
    } while (++reads < kMostReads && socket_->state() == QAbstractSocket::ConnectedState &&
             socket_->waitForReadyRead(0));
    readAvailable();
    socket_->setReadBufferSize(kReadBuffer);
}

// Everything one read brought is queued, and stored, in one transaction;
// each message is logged once it is stored, so that a logged message is one
// that the program keeps.
void Link::readAvailable() {
    if (socket_->bytesAvailable() <= 0) return;
    framer_.feed(socket_->readAll(), *this);
    const QStringList texts = std::exchange(read_, {});
    inbound_.append(texts);
    for (const QString& text : texts) {
        log_.Logger(QStringLiteral("<-- ") + text);
        emit received(text);
    }
}

void Link::message(QString text) { read_.append(std::move(text)); }

void Link::notice(const QString& line) { log_.Logger(line); }

void Link::socketError(QAbstractSocket::SocketError error) {
    // The driver ending the connection in an orderly way is no failure; the
    // disconnected notification reports it.
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    // Nothing more to read is how the read before a close ends.
    if (error == QAbstractSocket::SocketTimeoutError && draining_) return;
    guarded(log_, [&] {
        if (!attempting_) return ApplicationEvents1Exception(log_, socket_->errorString());
        attempting_ = false;
        driverAway_.failed(target() + QStringLiteral(": ") + socket_->errorString());
    });
}
