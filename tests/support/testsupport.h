#pragma once
#include "core.h"
#include <QTemporaryDir>
#include <memory>

// A core in a temporary program folder on a fixed clock, its notifications
// aimed at the loopback broadcast address.
struct CoreFixture {
    CoreFixture();
    QTemporaryDir dir;
    FixedClock clock;
    std::unique_ptr<Core> core;
    Context& ctx() { return core->ctx(); }
    QString folder() const { return dir.path() + u'/'; }
};

// Settings that keep every datagram on this machine.
void useLoopbackNotifications(Settings& settings, quint16 port = 54299);
