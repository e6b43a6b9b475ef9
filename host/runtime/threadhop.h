#pragma once
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

// The two threads of the program meet through the event loops: work for an
// object that belongs to the other thread is posted to that thread and runs
// there in its turn; on the object's own thread it runs at once. Every
// crossing goes through here.
//
// Posted work waits in a mailbox of the receiving thread, behind a standard
// mutex, and the thread's event loop is told to look: what the work carries
// is handed over under that mutex, which ThreadSanitizer sees (Qt itself is
// not built with it).
namespace threadhop {
// Makes the mailbox of the calling thread, once: the main thread before
// anything is posted to it, another thread as it starts.
void openMailbox();
// Whether the thread still takes posted work: false once it has ended. The
// answer orders all the thread did before what the caller does next, which
// Qt's own wait for a thread does not do for ThreadSanitizer.
bool takesWork(QThread* thread);
// Posts work for the thread of owner; it runs there in its turn, and not at
// all when owner is gone by then.
void post(QObject* owner, std::function<void()> work);
}  // namespace threadhop

inline bool onItsThread(const QObject* owner) { return QThread::currentThread() == owner->thread(); }

template <class F>
void postTo(QObject* owner, F&& f) {
    threadhop::post(owner, std::function<void()>(std::forward<F>(f)));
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
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    threadhop::post(owner, [&] {
        f();
        const std::lock_guard lock(mutex);
        done = true;
        ran.notify_one();
    });
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
}
