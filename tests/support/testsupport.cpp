#include "testsupport.h"

void useLoopbackNotifications(Settings& settings, quint16 port) {
    settings.set(QStringLiteral("UDPAdres.Text"), QStringLiteral("127.255.255.255"));
    settings.set(QStringLiteral("UDPPoort.Text"), QString::number(port));
}

CoreFixture::CoreFixture() {
    core = std::make_unique<Core>(Core::Options{dir.path(), 1, &clock});
    useLoopbackNotifications(core->ctx().settings);
}
