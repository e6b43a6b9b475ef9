#pragma once
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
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
// all when owner is gone by then. A failure of the work does not keep the
// rest of the mailbox from running: it goes to the failure report.
void post(QObject* owner, std::function<void()> work);
// Where a failure of posted work goes: the program's log, as the
// application-wide handler gives it; by default a warning on the console.
// Set once, before the second thread starts; called on the thread that ran
// the work.
void setFailureReport(std::function<void(const QString& message)> report);

// The waiter's side of runOnThreadOfAndWait(): released when the work has
// run, has failed (its failure goes back to the waiter) or was dropped.
class Waiter {
public:
    void ran(std::exception_ptr failure) { release(false, std::move(failure)); }
    void dropped() { release(true, nullptr); }
    // Waits for the work; throws its failure, or KorvelError when the work
    // was dropped without running (its owner or thread gone).
    void wait();

private:
    void release(bool dropped, std::exception_ptr failure);

    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false, dropped_ = false;
    std::exception_ptr failure_;
};

// Carried with the posted work: tells the waiter once, also when the work
// is dropped without running and this goes with it.
class Ticket {
public:
    explicit Ticket(std::shared_ptr<Waiter> waiter) : waiter_(std::move(waiter)) {}
    ~Ticket() {
        if (waiter_) waiter_->dropped();
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    template <class F>
    void run(F& f) {
        std::exception_ptr failure;
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
        }
        std::exchange(waiter_, nullptr)->ran(failure);
    }

private:
    std::shared_ptr<Waiter> waiter_;
};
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
// database work while its own loop stands still. A failure of f is thrown
// here, to the waiter; work that cannot run (its owner or thread gone)
// throws KorvelError instead of waiting for ever.
template <class F>
void runOnThreadOfAndWait(QObject* owner, F&& f) {
    if (onItsThread(owner)) {
        f();
        return;
    }
    auto waiter = std::make_shared<threadhop::Waiter>();
    auto ticket = std::make_shared<threadhop::Ticket>(waiter);
    threadhop::post(owner, [ticket = std::move(ticket), &f] { ticket->run(f); });
    waiter->wait();
}
