#include "host/platform/platform_service.h"

#ifdef KORVEL_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace platform {

#ifdef KORVEL_HAVE_LIBSYSTEMD
bool serviceManagerSupported() { return true; }

bool serviceNotify(const QByteArray& assignments) {
    // The environment stays set: the status and the watchdog are sent again
    // and again for the life of the process.
    return sd_notify(0, assignments.constData()) > 0;
}

std::chrono::microseconds serviceWatchdogTimeout() {
    uint64_t usec = 0;
    // Checks WATCHDOG_PID too, so a child that inherited the variables is not taken for the service.
    if (sd_watchdog_enabled(0, &usec) <= 0) return {};
    return std::chrono::microseconds(usec);
}
#else
bool serviceManagerSupported() { return false; }
bool serviceNotify(const QByteArray&) { return false; }
std::chrono::microseconds serviceWatchdogTimeout() { return {}; }
#endif

}  // namespace platform
