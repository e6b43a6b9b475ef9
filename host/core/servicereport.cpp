/*
 * Talks to the service manager through platform::serviceNotify. A watchdog timer pings at half the
 * manager's time-out, but the ping is held back while the database work is stuck, so the manager
 * restarts the service. ready() and stopping() send READY=1 and STOPPING=1 with a status line.
 * ready() also starts the status timer, which sends STATUS only when the line from statusLine
 * differs from the one last sent.
 */
#include "host/core/servicereport.h"

#include <algorithm>
#include <chrono>

#include "host/core/core.h"
#include "host/platform/platform_service.h"

namespace {
// One "NAME=value" line; a line break in a value (a setting's text) would
// start another assignment.
QByteArray assignment(const char* name, QString value) {
    // Line feed and carriage return become spaces, so a setting's text cannot end the assignment
    // and start another within the same notify message.
    value.replace(u'\n', u' ').replace(u'\r', u' ');
    return name + ("=" + value.toUtf8());
}
}  // namespace

ServiceReport::ServiceReport(Core& core, QObject* parent) : QObject(parent), core_(core) {
    using namespace std::chrono;
    const milliseconds timeout = duration_cast<milliseconds>(platform::serviceWatchdogTimeout());
    if (timeout.count() > 0) {
        // Pinged from the event loop itself: only a loop that turns keeps the
        // service alive, and only while the database work is not stuck.
        watchdog_.setInterval(std::max<int>(1, int(timeout.count() / 2)));
        connect(&watchdog_, &QTimer::timeout, this, &ServiceReport::ping);
        watchdog_.start();
    }
    status_.setInterval(StatusInterval);
    connect(&status_, &QTimer::timeout, this, &ServiceReport::refreshStatus);
}

void ServiceReport::ping() {
    if (core_.databaseStuck()) {
        // The log line is written once per stuck spell; stuckReported_ falls back to false as soon
        // as a ping goes out again.
        if (!stuckReported_)
            core_.ctx().log.Logger(QStringLiteral("M-> De databaseverwerking hangt; de service krijgt geen teken van "
                                                  "leven meer en wordt herstart"));
        stuckReported_ = true;
        return;
    }
    stuckReported_ = false;
    platform::serviceNotify("WATCHDOG=1");
}

void ServiceReport::ready() {
    sentStatus_ = statusLine(core_);
    platform::serviceNotify("READY=1\n" + assignment("STATUS", sentStatus_));
    status_.start();
}

void ServiceReport::stopping() {
    status_.stop();
    sentStatus_ = QStringLiteral("Vela koppeling wordt afgesloten");
    platform::serviceNotify("STOPPING=1\n" + assignment("STATUS", sentStatus_));
}

void ServiceReport::refreshStatus() {
    const QString status = statusLine(core_);
    if (status == sentStatus_) return;
    sentStatus_ = status;
    platform::serviceNotify(assignment("STATUS", status));
}

namespace {
QString linkState(Core& core) {
    Context& ctx = core.ctx();
    if (core.link().isActive())
        return QStringLiteral("verbonden met %1, driver %2")
            .arg(ctx.state.Verbindingsadres,
                 ctx.state.DriverActief ? QStringLiteral("actief") : QStringLiteral("niet actief"));
    // With the link down, the line tells a link switched off in the settings apart from one that
    // is on but not connected, naming the configured server and port.
    if (!ctx.settings.checked(QStringLiteral("RamActive.Checked"))) return QStringLiteral("uitgeschakeld");
    return QStringLiteral("geen verbinding met %1:%2")
        .arg(ctx.settings.text(QStringLiteral("Serveradres.Text")))
        .arg(ctx.settings.integer(QStringLiteral("RamPoort.Text")));
}
}  // namespace

QString statusLine(Core& core) {
    Context& ctx = core.ctx();
    return QStringLiteral("Vela: %1; database %2; ontvangen %3, te verzenden %4")
        .arg(linkState(core), ctx.state.database().description())
        .arg(core.inbound().size())
        .arg(core.outbound().size());
}
