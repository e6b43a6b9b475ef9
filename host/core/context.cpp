/*
 * Builds the core's bundle of shared services, handing each service the others it needs.
 */
#include "host/core/context.h"

// Members are built in declaration order, so journals, session and notifier find log, settings,
// state, stats and session already made.
Context::Context(const QString& folder, Clock& c)
    : clock(c),
      log(c),
      stats(c),
      programFolder(folder),
      journals(folder + QStringLiteral("Vela"), log, c),
      session(settings, log, c, state, stats, folder),
      notifier(settings, log, c, session) {}
