#pragma once
#include "host/log/absence.h"
#include "link/framer.h"
#include <QObject>
#include <QTcpSocket>

class Clock;
class DatabaseSession;
class Settings;
class Log;
class State;
class Notifier;
class JournalFolder;
class MessageQueue;

// The TCP connection to the communication driver VelaClient: supervision at
// every tick of RamQOutTimer, the socket notifications, and the framing of
// received bytes into entries of the inbound queue.
class Link : public QObject, private Framer::Sink {
    Q_OBJECT
public:
    Link(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock, State& state,
         Notifier& notifier, JournalFolder& journals, MessageQueue& inbound, QObject* parent = nullptr);
    ~Link() override;

    // Supervision step, run at every RamQOutTimer tick before the sending step.
    void supervisionStep();
    // Attempts to connect while the driver refuses: paced and reported
    // calmly (see Absence).
    static constexpr int DriverFirstPauseMs = 1000;
    static constexpr int DriverLongestPauseMs = 10 * 1000;
    const Absence& driverAway() const { return driverAway_; }
    bool isActive() const;     // the socket is connected
    // Closes the socket: a connection (its disconnected notification follows
    // at once), after queuing what the driver sent that the socket still
    // holds, or an attempt still pending.
    void close();
    // Writes one framed message; throws KorvelError when the write fails.
    // What the socket cannot take at once stays queued in the socket and goes
    // out before any later frame.
    void writeFrame(const QString& text);

    void VelaClientConnect();
    void VelaClientDisconnect();
    void VelaClientRead();

    static QByteArray frame(const QString& text);

signals:
    void received(const QString& text);  // a message from the driver, now in the inbound queue

private:
    static constexpr qint64 kReadBuffer = 64 * 1024;

    bool wanted() const;
    void logAndNotify(const QString& text);
    void startAttempt();
    void giveUpPendingAttempt();
    QString target() const;  // the driver's address and port as the settings give them
    // While the queue store cannot keep what is received, received bytes
    // stay in the socket, and the driver and TCP hold back the rest.
    bool mayRead() const;
    void readAvailable();
    void drain();
    void socketError(QAbstractSocket::SocketError error);
    QString peerAddressText() const;

    void message(QString text) override;
    void notice(const QString& line) override;

    DatabaseSession& session_;
    const Settings& settings_;
    Log& log_;
    State& state_;
    Notifier& notifier_;
    JournalFolder& journals_;
    MessageQueue& inbound_;
    QTcpSocket* socket_ = nullptr;
    Framer framer_;
    QStringList read_;  // the messages of the read in progress
    QString peer_;  // the address of the connection that is up
    bool attempting_ = false;  // an attempt has started and has not connected or failed yet
    bool draining_ = false;  // reading what the driver still sent, before a close
    Absence driverAway_;
};
