#pragma once
#include <QByteArray>
#include <chrono>

// What the program tells the service manager that runs it (systemd): that
// it is ready, that its event loop still turns, how it is doing, that it
// stops. Where there is none (Windows, a system without systemd, a run from
// a terminal) every call does nothing.
namespace platform {

// Whether this build can talk to a service manager at all.
bool serviceManagerSupported();

// Sends newline-separated "NAME=value" assignments ("READY=1",
// "WATCHDOG=1", "STATUS=text", "STOPPING=1") to the service manager.
// Answers whether one received them.
bool serviceNotify(const QByteArray& assignments);

// How often the service manager wants to hear from this process: the
// interval after which it counts the process as hung. Zero when it does not
// watch this process.
std::chrono::microseconds serviceWatchdogTimeout();

}  // namespace platform
