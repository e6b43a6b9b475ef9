#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// "Nieuwe versie is beschikbaar": the release notes and what the user can do.
class TNieuweVersie : public QDialog {
    Q_OBJECT
public:
    // offered: the version on the server; running: this program's version.
    TNieuweVersie(const QString& notes, bool canDownload, const QString& offered, const QString& running,
                  QWidget* parent = nullptr);
    QString notes() const;

signals:
    void downloadRequested();  // "Download en installeer"; the window closes
    void pageRequested();      // "Open webpagina"; the window stays
};

// "Controleren op updates": a busy sign while the update server is asked,
// and "AFBREKEN" to stop asking.
class TControleVenster : public QWidget {
    Q_OBJECT
public:
    explicit TControleVenster(const QString& server, QWidget* parent = nullptr);
    QPushButton* afbreken() const { return afbreken_; }

signals:
    void abortRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* afbreken_;
};

// "Download nieuwe versie": the file, the status and the transfer, with the
// speed, the elapsed and the remaining time once a second.
class TDownloadVenster : public QWidget {
    Q_OBJECT
public:
    explicit TDownloadVenster(const QString& fileName, QWidget* parent = nullptr);

    void setStatus(const QString& status);
    // Shown from the first moment, before the size is known: the bar is a
    // busy sign and "AFBREKEN" works. Once the size is known the transfer
    // starts at "0 B van " + size + " (0%)".
    void begin(qint64 total);
    void setReceived(qint64 received);
    // The once-a-second texts, also called by the window's own timer.
    void showTimes();
    // The transfer has ended: the clock stops and "AFBREKEN" is disabled.
    void stop();
    QPushButton* afbreken() const { return afbreken_; }
    QString field(const QString& caption) const;  // the text beside a caption

signals:
    void abortRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* addRow(const QString& caption);

    QHash<QString, QLabel*> fields_;
    QProgressBar* bar_;
    QPushButton* afbreken_;
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 received_ = 0;
    qint64 total_ = 0;
};
