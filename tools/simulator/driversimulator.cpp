/*
 * Runs a queue of script steps against one TCP connection at a time. advance() drives the queue
 * and is called after each accepted connection, after each batch of received bytes, after run(),
 * and when the wakeUp_ timer fires. Received bytes pass through framer_ into received_, and expect
 * steps compare them in order using expected_. A step that cannot go on yet stays at the head of
 * the queue and arms the single-shot timer for its deadline. fail() and quit set ended_, clear the
 * queue and emit finished.
 */
#include "tools/simulator/driversimulator.h"
#include "host/base/codepage.h"
#include <QFile>
#include <QTcpSocket>

using simscript::escape;

DriverSimulator::DriverSimulator(QTextStream& out, QObject* parent) : QObject(parent), out_(out) {
    connect(&server_, &QTcpServer::newConnection, this, &DriverSimulator::accepted);
    // Single shot because advance() re-arms it with the remaining time each time the head step
    // blocks.
    wakeUp_.setSingleShot(true);
    connect(&wakeUp_, &QTimer::timeout, this, &DriverSimulator::advance);
}

DriverSimulator::~DriverSimulator() {
    // Cuts the socket's signals to this object, so its disconnected handler, which uses this
    // object, is not called while members are being destroyed.
    if (connection_) connection_->disconnect(this);
}

bool DriverSimulator::listen(const QHostAddress& address, quint16 port) {
    if (!server_.listen(address, port)) {
        print(QStringLiteral("FAIL ") + server_.errorString());
        return false;
    }
    // serverPort() is the bound port, so with port 0 this line shows the port the system picked.
    print(QStringLiteral("LISTENING %1:%2").arg(address.toString()).arg(server_.serverPort()));
    return true;
}

bool DriverSimulator::setCommandLog(const QString& path) {
    // Parented to this object, so it is closed and deleted with the simulator; Truncate starts
    // each run with an empty log.
    commandLog_ = new QFile(path, this);
    return commandLog_->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
}

void DriverSimulator::print(const QString& line) {
    out_ << line << Qt::endl;  // flushed, so a reader sees each line at once
}

bool DriverSimulator::connected() const {
    return connection_ && connection_->state() == QAbstractSocket::ConnectedState;
}

void DriverSimulator::accepted() {
    // Takes every pending connection, but only the last one stays; each earlier one is aborted,
    // dropping its unsent bytes.
    while (QTcpSocket* next = server_.nextPendingConnection()) {
        if (connection_) {  // the link has one connection: a new one replaces the old
            connection_->disconnect(this);
            connection_->abort();
            connection_->deleteLater();
            print(QStringLiteral("DISCONNECTED"));
        }
        connection_ = next;
        // Clears any partly framed message from the previous connection so its bytes cannot join a
        // frame on the new one; the dropped part is reported as a NOTE.
        const QString dropped = framer_.reset();
        if (!dropped.isEmpty()) print(QStringLiteral("NOTE ") + dropped);
        connect(next, &QTcpSocket::readyRead, this, &DriverSimulator::readCommands);
        connect(next, &QTcpSocket::disconnected, this, [this, next] {
            // A socket that was replaced or dropped is no longer current and is ignored;
            // readCommands() runs before connection_ is cleared because it returns early without a
            // connection.
            if (connection_ != next) return;
            readCommands();
            connection_ = nullptr;
            next->deleteLater();
            print(QStringLiteral("DISCONNECTED"));
        });
        print(QStringLiteral("CONNECTED %1:%2").arg(next->peerAddress().toString()).arg(next->peerPort()));
    }
    advance();
}

void DriverSimulator::readCommands() {
    if (!connection_) return;
    // Each complete message is turned back into Windows-1252 bytes, kept in received_ for waitfor
    // and expect, and printed escaped; the log is flushed per line so a reader sees each command
    // at once.
    struct Printer : Framer::Sink {
        DriverSimulator& sim;
        explicit Printer(DriverSimulator& s) : sim(s) {}
        void message(QString text) override {
            const QByteArray bytes = toCp1252(text);
            sim.received_.append(bytes);
            sim.print(QStringLiteral("RECV ") + escape(bytes));
            if (sim.commandLog_) {
                sim.commandLog_->write(escape(bytes).toUtf8() + '\n');
                sim.commandLog_->flush();
            }
        }
        void notice(const QString& line) override { sim.print(QStringLiteral("NOTE ") + line); }
    } printer(*this);
    framer_.feed(connection_->readAll(), printer);
    // New commands may let a blocked waitfor or expect step go on.
    advance();
}

void DriverSimulator::run(const QList<Step>& steps) {
    steps_ += steps;
    advance();
}

void DriverSimulator::runLine(const QString& line) {
    try {
        // A blank or comment line gives no step and runs nothing; a ScriptError is printed as
        // ERROR and the simulator keeps going.
        if (auto step = simscript::parseLine(line)) run({*step});
    } catch (const simscript::ScriptError& e) {
        print(QStringLiteral("ERROR ") + e.text);
    }
}

void DriverSimulator::fail(const QString& reason) {
    print(QStringLiteral("FAIL ") + reason);
    // Setting ended_ and emptying the queue stops advance() from running any further step.
    ended_ = true;
    steps_.clear();
    emit finished(1);
}

void DriverSimulator::advance() {
    while (!ended_ && !steps_.isEmpty()) {
        const Step step = steps_.first();
        if (!perform(step)) {
            if (stepWaitsTooLong(step)) return;
            // At least 1 ms, so a deadline that has already expired still schedules another
            // attempt. For example, "wait 0" gets an already expired deadline on its first call
            // and finishes on the next wake.
            wakeUp_.start(std::max<qint64>(1, blockedUntil_.remainingTime()));
            return;
        }
        // Resets the clock so the next step starts its own time limit.
        blocked_ = false;
        wakeUp_.stop();
        // Guarded because quit, or fail() from a mismatching expect, has already emptied the
        // queue.
        if (!steps_.isEmpty()) steps_.removeFirst();
    }
}

// Starts the clock of a waiting step at its first wait; answers whether its
// time limit has passed (the simulator then fails).
bool DriverSimulator::stepWaitsTooLong(const Step& step) {
    // A wait step's deadline is its own length; other steps get timeoutMs_. Example: with timeout
    // 10000, an expect first blocked at time T fails at the first wake after T+10 s.
    const bool pause = step.kind == Step::Kind::Wait;
    if (!blocked_) {
        blocked_ = true;
        blockedUntil_ = QDeadlineTimer(pause ? step.number : timeoutMs_);
        return false;
    }
    // A wait never fails here; perform() ends it once its deadline has expired.
    if (pause || !blockedUntil_.hasExpired()) return false;
    fail(QStringLiteral("tijdslimiet van %1 ms verstreken bij %2").arg(timeoutMs_).arg(simscript::keyword(step.kind)));
    return true;
}

bool DriverSimulator::perform(const Step& step) {
    using K = Step::Kind;
    switch (step.kind) {
    case K::Wait:
        return blocked_ && blockedUntil_.hasExpired();
    case K::Accept:
        return connected();
    case K::WaitFor:
        // Counts every command received since start, across connections, not only those since the
        // last step.
        return received_.size() >= step.number;
    case K::Timeout:
        timeoutMs_ = step.number;
        return true;
    case K::Send:
    case K::Raw: {
        if (!connected()) return false;
        // send adds the STX/ETX framing and raw goes out as it stands; raw bytes 02 41 print as
        // "RAW 02 41".
        const QByteArray bytes = step.kind == K::Send ? Framer::STX + step.bytes + Framer::ETX : step.bytes;
        connection_->write(bytes);
        connection_->flush();
        print(step.kind == K::Send ? QStringLiteral("SENT ") + escape(step.bytes)
                                   : QStringLiteral("RAW ") + QString::fromLatin1(step.bytes.toHex(' ').toUpper()));
        return true;
    }
    case K::Expect: {
        // Waits for a command beyond those already compared. expected_ advances even on a
        // mismatch, and the step still reports done after fail() has ended the run.
        if (received_.size() <= expected_) return false;
        const QByteArray got = received_[expected_++];
        if (got != step.bytes) fail(QStringLiteral("verwacht ") + escape(step.bytes) + QStringLiteral(", ontvangen ") + escape(got));
        return true;
    }
    case K::Drop:
        // connection_ is cleared and the socket's signals to this object are cut first, so the
        // usual DISCONNECTED line and readCommands() do not run for it. The socket deletes itself
        // once disconnected, or at once if it already is. Drop with no connection does nothing and
        // succeeds.
        if (connection_) {
            QTcpSocket* old = connection_;
            connection_ = nullptr;
            old->disconnect(this);
            old->disconnectFromHost();
            connect(old, &QTcpSocket::disconnected, old, &QObject::deleteLater);
            if (old->state() == QAbstractSocket::UnconnectedState) old->deleteLater();
            print(QStringLiteral("DROPPED"));
        }
        return true;
    case K::Quit:
        // Gives pending bytes up to 2 s to leave, so a final send reaches the peer before the
        // application exits.
        if (connection_ && connection_->bytesToWrite() > 0) connection_->waitForBytesWritten(2000);
        ended_ = true;
        steps_.clear();
        emit finished(0);
        return true;
    }
    return true;
}
