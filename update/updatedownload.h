#pragma once
#include "update/checksums.h"
#include "update/httpfetch.h"
#include "update/updatelist.h"
#include <QObject>
#include <memory>

class QSaveFile;

// Fetches the installation file the update list names into a folder: first
// its size (a request for the headers only), then the file under a temporary
// name, renamed to its own name only when it has exactly that size and every
// check sum of the list holds. After a failure nothing of it is left.
class UpdateDownload : public QObject {
    Q_OBJECT
public:
    struct Timeouts {
        int requestMs = 30000;  // the size question
        int silenceMs = 60000;  // the longest pause while the file arrives
    };
    UpdateDownload(QNetworkAccessManager& manager, const QString& folder, Timeouts timeouts, QObject* parent = nullptr);
    ~UpdateDownload() override;

    void start(const UpdateList& list);
    // Stops a running download; finished() reports the reason.
    void abort(const QString& reason);
    bool running() const { return running_; }

    // The plain file name after the last "/" of the address's path; "" when
    // it is empty or could leave the folder ("..", separators, a drive, ...).
    static QString safeFileName(const QUrl& url);

signals:
    void sizeKnown(qint64 total);
    void progress(qint64 received, qint64 total);
    // ok: the full path of the verified file; else the failure "Mislukt: ..."
    // or the reason given to abort().
    void finished(bool ok, const QString& pathOrFailure);

private:
    void sizeAnswered(bool ok, const QString& failure);
    void fileArrived(bool ok, const QString& failure);
    QString take(const QByteArray& data);
    void end(bool ok, const QString& text);

    HttpFetch fetch_;
    QString folder_;
    Timeouts timeouts_;
    UpdateList list_;
    QUrl url_;
    QString path_;
    qint64 total_ = -1;
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<Checksums> sums_;
    bool running_ = false;
};
