#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

class Core;

// How the link and the dispatch database are, in one line, for the service
// status and the tray: "Vela: verbonden met 127.0.0.1, driver actief;
// database open sinds 10:02:03; ontvangen 3, te verzenden 0".
QString statusLine(Core& core);

// Keeps the service manager informed while the program runs unattended:
// readiness once the settings are restored and the timers run, a watchdog
// ping from the event loop (a loop that hangs stops the pings, and the
// manager restarts the service; so does database work that is stuck), and a status line with the connection and
// both queues for "systemctl status". Outside a service it sends nothing.
class ServiceReport : public QObject {
    Q_OBJECT
public:
    // The status is looked at this often and sent when it changed.
    static constexpr int StatusInterval = 1000;

    explicit ServiceReport(Core& core, QObject* parent = nullptr);

    // The settings are restored and the timers run: READY=1 with the status.
    void ready();
    // The orderly shut-down begins: STOPPING=1.
    void stopping();

    // The ping interval: half the manager's watchdog time-out; 0 when none.
    int watchdogInterval() const { return watchdog_.isActive() ? watchdog_.interval() : 0; }

private:
    void ping();
    void refreshStatus();

    Core& core_;
    QTimer watchdog_;
    QTimer status_;
    QString sentStatus_;
    bool stuckReported_ = false;
};
