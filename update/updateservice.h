#pragma once
#include "update/httpfetch.h"
#include "update/updatedownload.h"
#include "update/updatelist.h"
#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class Settings;
class Log;

// Where and how the update check looks; fixed in the program, except what a
// site or a test names on the command line.
struct UpdateConfig {
    QString listUrl;         // the full address of the update list
    QString updatePage;      // the page offered when the list names none
    QString currentVersion;  // four numbers joined by "."
    QString programFile;     // backed up before each check; names the list's section
    QStringList trustedKeys;  // public keys (base64) whose signature of the list counts
    QString proxyHost;       // empty: no proxy
    quint16 proxyPort = 80;
    int requestTimeoutMs = 30000;  // the list, the notes and the size question
    int silenceTimeoutMs = 60000;  // the longest pause while the file arrives
    qint64 maxListBytes = 64 * 1024;
    qint64 maxNotesBytes = 1024 * 1024;
    qint64 maxSignatureBytes = 4096;

    // The maker's update server, under which the list lies.
    static QString defaultBase() { return QStringLiteral("https://update.rezadovodi.nl"); }
    static QString defaultPage() { return QStringLiteral("https://www.rezadovodi.nl/korvelvela"); }
    // base + "/rezadovodi/KorvelVela/Updates.txt"
    static QString listUrlFor(const QString& base);
    // The list's signature lies beside it: its address + ".sig".
    QString signatureUrl() const { return listUrl + QStringLiteral(".sig"); }
};

// What a check found.
struct CheckOutcome {
    enum class Result { Newer, NotNewer, Failed };
    Result result = Result::Failed;
    QString failure;  // "Mislukt: " + the reason the list was not fetched, not signed or not usable
    UpdateList list;  // the keys of the signed list; empty after a failure
    QString notes;    // the release notes; empty when absent or broken
    QString page;     // the list's web page, else the fixed page
    bool listGaveVersion() const { return !list.version.isEmpty(); }
    // One line for the log and the command line.
    QString summary() const;
};

// The software update without any window: backing up the program file, the
// check, the verified download into "TempDownloads" and starting the updater
// program. A list counts only when its signature holds against a trusted key
// (the program's own, those of the configuration and those of the setting
// UpdateSleutels.Text); a file only when its strong sum from that list holds,
// after the download and again just before the updater starts. One check or
// download at a time; everything runs on the event loop, so the link's
// timers keep ticking meanwhile.
class UpdateService : public QObject {
    Q_OBJECT
public:
    UpdateService(const Settings& settings, Log& log, const QString& programFolder, UpdateConfig config,
                  QObject* parent = nullptr);
    ~UpdateService() override;

    const UpdateConfig& config() const { return config_; }
    bool busy() const;
    // Logs that a second check or download was refused.
    void logBusy();

    // Backs up the program file, then checks; checked() reports the outcome.
    // Answers false (and logs why) when a check or download already runs.
    bool check();
    // Stops a running check; checked() reports it failed with the reason.
    void abortCheck(const QString& reason);
    // Downloads the file a checked list names and verifies it against the
    // list's sums (a strong one required); downloaded() reports.
    bool download(const UpdateList& list);
    // Stops a running download; it ends as failed with the given reason.
    void abortDownload(const QString& reason);

    // Copies the program file into "Backups" under a temporary name, then
    // replaces the older copy; a failure is logged. Answers whether it held.
    bool backUpProgramFile();

    QString tempDownloads() const;
    QString updaterPath() const;
    // Checks the file once more against the list it was downloaded by, then
    // starts the updater with its full path between single quotes; answers
    // whether it started (a failure is logged, and given in *why). A file
    // that changed since the download is deleted.
    bool startUpdater(const QString& file, QString* why = nullptr);

    // "Download bestand", or with the proxy server when one is set.
    QString downloadStatusText() const;

    // The check (and, when asked, the download) without a window; done gets
    // the exit code (0 nothing newer or downloaded, 1 failure, 2 newer
    // version) and one line for the user. Never starts the updater.
    void runUnattended(bool alsoDownload, std::function<void(int, const QString&)> done);

signals:
    void checked(const CheckOutcome& outcome);
    void sizeKnown(qint64 total);
    void downloadProgress(qint64 received, qint64 total);
    // ok: the full path of the verified file; else why it failed.
    void downloaded(bool ok, const QString& pathOrFailure);

private:
    // The keys a list may be signed with now; words of the setting that are
    // no key are logged and passed over.
    QList<QByteArray> trustedKeys();
    void listFetched(bool ok, const QString& failure);
    void signatureFetched(bool ok, const QString& failure);
    void acceptList();
    void notesFetched(bool ok, const QString& failure);
    void failCheck(const QString& failure);
    void finishCheck();
    QString recheck(const QString& file);
    void log(const QString& text);

    const Settings& settings_;
    Log& log_;
    const QString programFolder_;
    UpdateConfig config_;
    QNetworkAccessManager manager_;
    HttpFetch fetch_;
    std::unique_ptr<UpdateDownload> download_;
    CheckOutcome outcome_;
    QByteArray listBytes_;  // the list as fetched, until its signature is checked
    struct Verified {
        QString path;
        UpdateList list;
    };
    std::optional<Verified> verified_;  // the last download that held
    bool checking_ = false;
};
