#pragma once
#include "link/framer.h"
#include "tools/simulator/simscript.h"
#include <QDeadlineTimer>
#include <QObject>
#include <QTcpServer>
#include <QTextStream>
#include <QTimer>

class QFile;
class QTcpSocket;

// A stand-in for the communication driver: a TCP server that takes one link
// connection at a time, prints every framed command it receives and runs
// script steps that send events, wait, check and drop the connection.
//
// It prints one line per happening on its output:
//   LISTENING <address>:<port>   CONNECTED <address>:<port>   DISCONNECTED
//   RECV <command>   SENT <text>   RAW <hex>   DROPPED   NOTE <framing notice>
//   FAIL <reason>    ERROR <bad script line>
// and, with a command log, one line per received command (escaped text).
class DriverSimulator : public QObject {
    Q_OBJECT
public:
    explicit DriverSimulator(QTextStream& out, QObject* parent = nullptr);
    ~DriverSimulator() override;

    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return server_.serverPort(); }
    bool setCommandLog(const QString& path);

    // Appends steps; they run in order as soon as they can.
    void run(const QList<simscript::Step>& steps);
    // Parses and runs one typed line; a bad line is reported, not fatal.
    void runLine(const QString& line);

    const QList<QByteArray>& received() const { return received_; }

signals:
    void finished(int status);  // after quit, a failed expect or a time-out

private:
    using Step = simscript::Step;
    void advance();
    bool perform(const Step& step);  // false: the step has to wait
    bool stepWaitsTooLong(const Step& step);
    void fail(const QString& reason);
    void accepted();
    void readCommands();
    void print(const QString& line);
    bool connected() const;

    QTextStream& out_;
    QTcpServer server_;
    QTcpSocket* connection_ = nullptr;
    Framer framer_;
    QFile* commandLog_ = nullptr;
    QList<QByteArray> received_;
    qsizetype expected_ = 0;  // received commands already compared by expect
    QList<Step> steps_;
    int timeoutMs_ = 10000;
    bool blocked_ = false;          // the first step is waiting
    QDeadlineTimer blockedUntil_;   // its time limit, or the end of its wait
    QTimer wakeUp_;
    bool ended_ = false;
};
