#include "host/core/databasethread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <future>

#include "host/db/session.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/notify/notifier.h"
#include "host/runtime/clock.h"
#include "host/runtime/state.h"
#include "host/runtime/threadhop.h"

DatabaseThread::DatabaseThread(DatabaseSession& session, Log& log, const Clock& clock, State& state,
                               Notifier& notifier, qint64 stuckMs)
    : session_(session), log_(log), clock_(clock), state_(state), notifier_(notifier), stuckMs_(stuckMs) {}

DatabaseThread::~DatabaseThread() { stop(-1); }

void DatabaseThread::start() {
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("database"));
    side_ = std::make_unique<QObject>();
    side_->moveToThread(thread_.get());
    session_.setDatabaseThread(side_.get());
    threadhop::openMailbox();
    // The thread makes its own mailbox before it takes any work.
    std::promise<void> open;
    QObject::connect(thread_.get(), &QThread::started, side_.get(), [&open] {
        threadhop::openMailbox();
        open.set_value();
    }, Qt::DirectConnection);
    thread_->start();
    open.get_future().wait();
    QObject::disconnect(thread_.get(), &QThread::started, side_.get(), nullptr);
}

bool DatabaseThread::stop(int waitMs) {
    if (!thread_ || !threadhop::takesWork(thread_.get())) return true;
    session_.runOnDatabaseThread([this] {
        guarded(log_, [&] { session_.db.release(); });
        session_.publishState();
        QThread::currentThread()->quit();
    });
    QElapsedTimer waited;
    waited.start();
    while (threadhop::takesWork(thread_.get())) {
        if (thread_->wait(10)) continue;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (waitMs >= 0 && waited.elapsed() >= waitMs) return false;
    }
    thread_->wait();  // Qt's last steps of the thread
    QCoreApplication::sendPostedEvents();  // the last of what it handed back
    return true;
}

bool DatabaseThread::stuck() const { return session_.waitMs() > stuckMs_; }

void DatabaseThread::watch() {
    const qint64 waited = session_.waitMs();
    if (waited >= SilentMs && !state_.DatabaseStilSinds.isValid())
        silence(clock_.now().addMSecs(-waited));
    else if (waited == 0 && state_.DatabaseStilSinds.isValid() && session_.isOpen())
        silence(QDateTime());
}

void DatabaseThread::silence(const QDateTime& since) {
    const QString began =
        (since.isValid() ? since : state_.DatabaseStilSinds).toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
    const QString text = since.isValid() ? QStringLiteral("De database antwoordt niet sinds %1; de koppeling met de "
                                                          "Vela driver werkt door en bewaart wat binnenkomt")
                                               .arg(began)
                                         : QStringLiteral("De database antwoordt weer (stil sinds %1)").arg(began);
    state_.setDatabaseSilentSince(since);
    log_.Logger(QStringLiteral("M-> ") + text);
    notifier_.linkNotice(text);
}
