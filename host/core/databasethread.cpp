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
                               Notifier& notifier, std::function<qint64()> stuckMs)
    : session_(session), log_(log), clock_(clock), state_(state), notifier_(notifier), stuckMs_(std::move(stuckMs)) {}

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

bool DatabaseThread::stuck() const { return session_.waitMs() > stuckMs_(); }

// A silence is reported once until the database answers again: logins that
// hang one after the other while it is away are one silence to the log. The
// views show each wait; one that ends in a failure shows the failure.
void DatabaseThread::watch() {
    const qint64 waited = session_.waitMs();
    if (waited >= SilentMs && !state_.DatabaseStilSinds.isValid()) {
        const QDateTime since = clock_.now().addMSecs(-waited);
        state_.setDatabaseSilentSince(since);
        if (!silentSince_.isValid()) {
            silentSince_ = since;
            reportSilence(true);
        }
    } else if (waited == 0) {
        if (state_.DatabaseStilSinds.isValid()) state_.setDatabaseSilentSince(QDateTime());
        if (silentSince_.isValid() && session_.isOpen()) {
            reportSilence(false);
            silentSince_ = QDateTime();
        }
    }
}

void DatabaseThread::reportSilence(bool silent) {
    const QString began = silentSince_.toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
    const QString text = silent ? QStringLiteral("De database antwoordt niet sinds %1; de koppeling met de "
                                                 "Vela driver werkt door en bewaart wat binnenkomt")
                                      .arg(began)
                                : QStringLiteral("De database antwoordt weer (stil sinds %1)").arg(began);
    log_.Logger(QStringLiteral("M-> ") + text);
    notifier_.linkNotice(text);
}
