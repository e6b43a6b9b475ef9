#pragma once
#include "tests/support/testsupport.h"
#include <QDir>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// A core with an SQLite dispatch database and the link switched on, aimed at
// a driver stand-in: a QTcpServer on 127.0.0.1 with an ephemeral port.
// Ticks are driven by hand; the event loop only runs for socket traffic.
class LinkFixture {
public:
    LinkFixture() {
        useSqliteDispatchDatabase(f);
        QDir().mkpath(ctx().journals.path());
        if (!server.listen(QHostAddress::LocalHost, 0)) qFatal("no listening port");
        port = server.serverPort();
        ctx().settings.setChecked(QStringLiteral("RamActive.Checked"), true);
        ctx().settings.set(QStringLiteral("Serveradres.Text"), QStringLiteral("127.0.0.1"));
        ctx().settings.set(QStringLiteral("RamPoort.Text"), QString::number(port));
    }

    CoreFixture f;
    QTcpServer server;
    QPointer<QTcpSocket> peer;  // the driver's side of the connection
    quint16 port = 0;

    Context& ctx() { return f.ctx(); }
    Core& core() { return *f.core; }
    Link& link() { return f.core->link(); }
    State& state() { return ctx().state; }

    // One tick of RamQOutTimer; its timer stays off so that only the test ticks.
    void tick() {
        core().RamQOutTimerTimer();
        core().RamQOutTimer().stop();
    }

    // Ticks once and waits until the link is up and the driver has the connection.
    bool connectLink() {
        tick();
        if (!QTest::qWaitFor([&] { return link().isActive() && server.hasPendingConnections(); }, 5000)) return false;
        peer = server.nextPendingConnection();
        return peer != nullptr;
    }

    // Waits until the driver has received at least n bytes in all.
    QByteArray received(qsizetype n) {
        const bool enough = QTest::qWaitFor([&] {
            if (peer) receivedBytes += peer->readAll();
            return receivedBytes.size() >= n;
        }, 5000);
        Q_UNUSED(enough);  // the caller compares what came
        return receivedBytes;
    }
    QByteArray receivedBytes;

    // The log without the time in front of each line.
    QStringList logTexts() {
        QStringList texts;
        for (const QString& line : ctx().log.lines()) texts << line.mid(15);
        return texts;
    }
    void fillLog(int lines) {
        for (int i = 0; i < lines; ++i) ctx().log.Logger(QStringLiteral("regel %1").arg(i));
    }
    QString journal(const char* name) const {
        return f.folder() + QStringLiteral("Vela/") + QLatin1String(name) + QStringLiteral("05011213450717.TXT");
    }
};
