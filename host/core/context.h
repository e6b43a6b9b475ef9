#pragma once
#include <QDateTime>
#include <QString>

#include "host/counters/statistics.h"
#include "host/db/session.h"
#include "host/log/journalfolder.h"
#include "host/log/log.h"
#include "host/notify/notifier.h"
#include "host/runtime/clock.h"
#include "host/runtime/state.h"
#include "host/settings/settings.h"

// The core's own bundle of the shared services, made once and wired
// together here; the core hands each part of the program just the services
// it uses.
class Context {
public:
    Context(const QString& programFolder, Clock& clock);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Clock& clock;
    Settings settings;
    Log log;
    State state;
    Statistics stats;
    const QString programFolder;  // with a trailing separator
    JournalFolder journals;       // programFolder + "Vela"
    DatabaseSession session;
    Notifier notifier;

    QDateTime now() const { return clock.now(); }
};
