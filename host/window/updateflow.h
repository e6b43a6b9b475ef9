#pragma once
#include "host/window/updatewindows.h"
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class Clock;
class Log;
class QWidget;
class UpdateService;
struct CheckOutcome;
struct UpdateList;

// The message boxes of the update and the browser; tests put their own here.
struct UpdateBoxes {
    std::function<void(const QString&)> inform;  // information box with OK
    std::function<void(const QString&)> error;   // error box with OK
    std::function<bool(const QString&)> ask;     // question with Yes and No; true on Yes
    std::function<void(const QUrl&)> openPage;   // the web browser
};

// What the button "CONTROLEER OP UPDATES" and the tray's "Update" start:
// the check, the new-version window or the boxes, the download window, and
// the hand-over to the updater. One at a time, from the click until its
// last window or box is gone.
class UpdateFlow : public QObject {
    Q_OBJECT
public:
    UpdateFlow(Log& log, UpdateService& service, const Clock& clock, QWidget* window);

    UpdateBoxes boxes;
    void start();
    bool active() const { return active_; }
    TNieuweVersie* newVersionWindow() const { return newVersion_; }
    TDownloadVenster* downloadWindow() const { return download_; }
    TControleVenster* checkWindow() const { return checking_; }
    // When the last check since the start ran and what it found; "" before the first.
    QString lastCheck() const { return lastCheck_; }

signals:
    // The updater runs: the program must end now, without the question.
    void endRequested();
    void lastCheckChanged(const QString& text);

private:
    void checked(const CheckOutcome& outcome);
    void remember(const CheckOutcome& outcome);
    void offerPage(const QString& text, const QString& page);
    void openPage(const QString& page);
    void startDownload(const UpdateList& list);
    void askAbort();
    void abortCheck();
    void closeCheckWindow();
    // A failed check: what failed and what the user can do.
    QString failedCheckText(const QString& failure) const;
    void downloaded(bool ok, const QString& pathOrFailure);
    void handOver(const QString& file);
    void end();

    Log& log_;
    UpdateService& service_;
    const Clock& clock_;
    QWidget* window_;
    QPointer<TNieuweVersie> newVersion_;
    QPointer<TDownloadVenster> download_;
    QPointer<TControleVenster> checking_;
    bool active_ = false;
    bool abortAsked_ = false;  // the user stopped the check or the download
    QString lastCheck_;
};
