#pragma once
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <memory>
#include <type_traits>
#include <utility>

// The two threads of the program meet through the event loops: work for an
// object that belongs to the other thread is posted to that thread and runs
// there in its turn; on the object's own thread it runs at once. Every
// crossing goes through here.
namespace threadhop {
// The order a crossing gives, made known to ThreadSanitizer: Qt's event queue
// is not built with it, so it cannot see that the work posted runs after
// everything its thread did before the post. Nothing in other builds.
void released(const void* token);
void acquired(const void* token);
}  // namespace threadhop

inline bool onItsThread(const QObject* owner) { return QThread::currentThread() == owner->thread(); }

// Posts f to the thread of owner; it runs there in its turn, and not at all
// when owner is gone by then.
template <class F>
void postTo(QObject* owner, F&& f) {
    auto work = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    threadhop::released(work.get());
    QMetaObject::invokeMethod(
        owner,
        [work] {
            threadhop::acquired(work.get());
            (*work)();
        },
        Qt::QueuedConnection);
}

template <class F>
void runOnThreadOf(QObject* owner, F&& f) {
    if (onItsThread(owner))
        f();
    else
        postTo(owner, std::forward<F>(f));
}

// Runs f on the thread of owner and waits until it has run. Only for the
// database work towards the main thread: the main thread never waits for the
// database work while its own loop stands still.
template <class F>
void runOnThreadOfAndWait(QObject* owner, F&& f) {
    if (onItsThread(owner)) {
        f();
        return;
    }
    threadhop::released(&f);
    QMetaObject::invokeMethod(
        owner,
        [&f] {
            threadhop::acquired(&f);
            f();
            threadhop::released(&f);
        },
        Qt::BlockingQueuedConnection);
    threadhop::acquired(&f);
}
