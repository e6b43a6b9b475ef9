#pragma once
#include <QString>
#include <optional>
#include <utility>

#include "host/base/errors.h"

class Log;

// The guard around every handler's body: a failure is logged "M-> " + its
// message and the handler ends or goes on with its next step; nothing
// escapes into the event loop, and the program never stops for a failure.

// The application-wide handler: logs "M-> " + message and carries on. A
// failure of a passing condition (spell) is logged when the condition
// begins, not again while it lasts.
void ApplicationEvents1Exception(Log& log, const QString& message, const QString& spell = {});

// Runs f; any exception goes to the application-wide handler. Answers the
// failure's message; nothing when f ran to its end.
template <class F>
std::optional<QString> failureOf(Log& log, F&& f) {
    QString spell;
    std::optional<QString> message = failureMessage(std::forward<F>(f), &spell);
    if (message) ApplicationEvents1Exception(log, *message, spell);
    return message;
}

// As failureOf(), answering whether f ran to its end.
template <class F>
bool guarded(Log& log, F&& f) {
    return !failureOf(log, std::forward<F>(f));
}
