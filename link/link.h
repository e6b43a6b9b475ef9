#pragma once
#include <QObject>
#include <QTcpSocket>

class Context;
class MessageQueue;

// The TCP connection to the communication driver VelaClient: supervision at
// every tick of RamQOutTimer, the socket notifications, and the framing of
// received bytes into entries of the inbound queue.
class Link : public QObject {
    Q_OBJECT
public:
    Link(Context& ctx, MessageQueue& inbound, QObject* parent = nullptr);

    // Supervision step, run at every RamQOutTimer tick before the sending step.
    // An exception that escapes ends the tick.
    void supervisionStep();
    bool isActive() const;     // the socket is connected
    void close();              // closes the socket if it is active
    // Writes one framed message; throws KorvelError when the write fails.
    void writeFrame(const QString& text);

    void VelaClientConnecting();
    void VelaClientConnect();
    void VelaClientDisconnect();
    void VelaClientRead();

private:
    Context& ctx_;
    MessageQueue& inbound_;
    QTcpSocket* socket_ = nullptr;
};
