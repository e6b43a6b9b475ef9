#pragma once
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

// The two threads of the program meet through the event loops: work for an
// object that belongs to the other thread is posted to that thread and runs
// there in its turn; on the object's own thread it runs at once.
inline bool onItsThread(const QObject* owner) { return QThread::currentThread() == owner->thread(); }

template <class F>
void runOnThreadOf(QObject* owner, F&& f) {
    if (onItsThread(owner))
        f();
    else
        QMetaObject::invokeMethod(owner, std::forward<F>(f), Qt::QueuedConnection);
}
