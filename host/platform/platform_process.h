#pragma once
#include <QStringList>
#include <functional>

class QObject;

// How the process runs on its operating system: stop requests and the display.
namespace platform {

// Calls onStop on the thread of the event loop each time the process is
// asked to stop: SIGTERM or SIGINT on POSIX systems; Ctrl+C, closing the
// console, logging off or shutting down on Windows. The signal itself only
// wakes the event loop, so onStop never runs inside a signal handler.
// Install once, after the application object exists; context owns the watcher.
void onStopRequest(QObject* context, std::function<void()> onStop);

// Whether a window can be shown: on Linux and other X11/Wayland systems a
// DISPLAY or WAYLAND_DISPLAY, or a platform plugin that needs neither
// (offscreen, minimal, vnc ...) chosen by QT_QPA_PLATFORM or "-platform".
bool displayAvailable(const QStringList& arguments);

// The file name of a program on this system: base + ".exe" on Windows,
// base alone elsewhere.
QString programFileName(const QString& base);

// Starts a program as a process of its own that outlives this one, with
// these arguments passed as they are (no shell in between), in the given
// working folder. Answers whether it started; if not, error says why.
bool startDetached(const QString& program, const QStringList& arguments, const QString& workingFolder,
                   QString* error);

}  // namespace platform
