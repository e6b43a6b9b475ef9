#include "host/runtime/threadhop.h"
#include "host/runtime/crashpoint.h"

#include <QMetaObject>
#include <QPointer>
#include <deque>
#include <unordered_map>

#include "host/base/errors.h"

namespace {
std::mutex reportMutex;
std::function<void(const QString&)> failureReport;

// Runs work; a failure goes to the failure report instead of out.
void runReported(const std::function<void()>& work) {
    const std::optional<QString> message = failureMessage(work);
    if (!message) return;
    std::function<void(const QString&)> report;
    {
        const std::lock_guard lock(reportMutex);
        report = failureReport;
    }
    if (report)
        report(*message);
    else
        qWarning("threadhop: %s", qPrintable(*message));
}

// The posted work of one thread, taken by that thread's event loop.
class Mailbox : public QObject {
    Q_OBJECT
public:
    void add(QObject* owner, std::function<void()> work) {
        bool first = false;
        {
            const std::lock_guard lock(mutex_);
            first = work_.empty();
            work_.push_back({QPointer<QObject>(owner), std::move(work)});
        }
        if (first) QMetaObject::invokeMethod(this, "takeAll", Qt::QueuedConnection);
    }

    // One item that fails does not keep the others from running.
    Q_INVOKABLE void takeAll() {
        std::deque<Item> work;
        {
            const std::lock_guard lock(mutex_);
            work.swap(work_);
        }
        for (Item& item : work)
            if (item.owner) runReported(item.work);
    }

private:
    struct Item {
        QPointer<QObject> owner;
        std::function<void()> work;
    };
    std::mutex mutex_;
    std::deque<Item> work_;
};

// One mailbox per thread that takes work, made by the thread itself and gone
// with it.
std::mutex boxesMutex;
std::unordered_map<QThread*, Mailbox*> boxes;
}  // namespace

namespace threadhop {
void setFailureReport(std::function<void(const QString& message)> report) {
    const std::lock_guard lock(reportMutex);
    failureReport = std::move(report);
}

void Waiter::release(bool dropped, std::exception_ptr failure) {
    const std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    dropped_ = dropped;
    failure_ = std::move(failure);
    released_.notify_one();
}

void Waiter::wait() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return done_; });
    if (failure_) std::rethrow_exception(failure_);
    if (dropped_) throw KorvelError(QStringLiteral("Werk voor de andere thread is niet uitgevoerd: die is gestopt"));
}

void openMailbox() {
    QThread* thread = QThread::currentThread();
    const std::lock_guard lock(boxesMutex);
    if (boxes.count(thread)) return;
    auto* box = new Mailbox;
    boxes[thread] = box;
    // The thread's last step of its own, under the lock that takesWork()
    // asks under.
    QObject::connect(thread, &QThread::finished, box, [thread] {
        const std::lock_guard lock(boxesMutex);
        delete boxes[thread];
        boxes.erase(thread);
    }, Qt::DirectConnection);
}

bool takesWork(QThread* thread) {
    const std::lock_guard lock(boxesMutex);
    return boxes.count(thread) > 0;
}

// Under the lock with which a thread that ends lets its mailbox go, so that
// the mailbox is not deleted while work is put in.
void post(QObject* owner, std::function<void()> work) {
    crashpoint::step("overdracht tussen de threads");
    const std::lock_guard lock(boxesMutex);
    const auto box = boxes.find(owner->thread());
    if (box != boxes.end())
        box->second->add(owner, std::move(work));
    else
        qWarning("threadhop: no mailbox on the thread of %s", owner->metaObject()->className());
}
}  // namespace threadhop

#include "threadhop.moc"
