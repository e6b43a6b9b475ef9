/*
 * Turns the operating system's stop requests into a call on the event loop's thread, tells whether
 * a GUI can be shown, and starts detached programs. On Windows a console control handler queues
 * the stored handler onto the context object's thread. On POSIX a signal handler writes one byte
 * to a non-blocking pipe. A QSocketNotifier watches that pipe; its slot empties it and calls the
 * handler. The stop state lives at file scope and is filled by onStopRequest.
 */
#include "host/platform/platform_process.h"
#include <QObject>
#include <QProcess>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QMetaObject>
#include <QPointer>
#include <windows.h>
#else
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_WIN
namespace {
// QPointer turns null once the context is destroyed, so a late console event then queues nothing.
QPointer<QObject> stopContext;
std::function<void()> stopHandler;

BOOL WINAPI consoleControl(DWORD type) {
    // Runs on a thread of the system: hand the request to the event loop.
    if (QObject* context = stopContext.data())
        QMetaObject::invokeMethod(context, [] { if (stopHandler) stopHandler(); }, Qt::QueuedConnection);
    // For close, log-off and shut-down the system ends the process when this
    // returns; waiting gives the event loop time to finish the shut-down.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(5000);
    // TRUE marks the event as handled, so the default handler does not end the process for Ctrl+C.
    return TRUE;
}
}  // namespace

void onStopRequest(QObject* context, std::function<void()> onStop) {
    stopContext = context;
    stopHandler = std::move(onStop);
    SetConsoleCtrlHandler(consoleControl, TRUE);
}

bool displayAvailable(const QStringList&) { return true; }

#else
namespace {
int wakeFds[2] = {-1, -1};

extern "C" void signalArrived(int) {
    // errno is restored so that the interrupted code does not see a value changed by the write.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFds[1], &byte, 1);  // non-blocking: a full pipe loses nothing
    errno = saved;
}

// Reads until the non-blocking pipe is empty. Two quick SIGINTs leave two bytes, which one
// activation drains, so the handler runs once.
void drain(int fd) {
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}
}  // namespace

void onStopRequest(QObject* context, std::function<void()> onStop) {
    // If the pipe cannot be made, no signal handler is installed and SIGTERM and SIGINT keep their
    // default action.
    if (::pipe(wakeFds) != 0) return;
    for (int fd : wakeFds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(onStop)] {
        drain(wakeFds[0]);
        handler();
    });
    struct sigaction action = {};
    action.sa_handler = signalArrived;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal restart instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool displayAvailable(const QStringList& arguments) {
#ifdef Q_OS_DARWIN
    Q_UNUSED(arguments);
    return true;
#else
    QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    const qsizetype at = arguments.indexOf(QStringLiteral("-platform"));
    // "-platform" overrides QT_QPA_PLATFORM. QT_QPA_PLATFORM=offscreen gives true; "-platform xcb"
    // gives true only when DISPLAY or WAYLAND_DISPLAY is set. A "-platform" given as the last
    // argument is ignored.
    if (at >= 0 && at + 1 < arguments.size()) chosen = arguments[at + 1];
    if (!chosen.isEmpty() && !chosen.startsWith(QLatin1String("xcb")) && !chosen.startsWith(QLatin1String("wayland")))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}
#endif

QString programFileName(const QString& base) {
#ifdef Q_OS_WIN
    return base + QStringLiteral(".exe");
#else
    return base;
#endif
}

bool startDetached(const QString& program, const QStringList& arguments, const QString& workingFolder,
                   QString* error) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    // The child reads its standard input from the null device rather than from this process's
    // input.
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached()) return true;
    if (error) *error = process.errorString();
    return false;
}

}  // namespace platform
