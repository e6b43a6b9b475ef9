#pragma once
#include <QDate>
#include <QFile>
#include <QObject>
#include <QString>

class Log;

// The daily log file: every line of the log is appended and handed to the
// operating system at once, so that a process that is killed leaves its log
// behind. One file a day in the journal folder, "LOGBOEK" + yyyymmdd +
// ".TXT", in the journal format (Windows-1252, CR LF); files more than
// kKeepDays days old are removed when a new day's file is opened.
// A file that cannot be written is reported once in the log (again only
// after writing worked in between); the log itself carries on.
class DailyLogFile : public QObject {
    Q_OBJECT
public:
    static constexpr int kKeepDays = 30;

    DailyLogFile(Log& log, QString folder, QObject* parent = nullptr);

    QString pathFor(const QDate& day) const;
    // Appends the log's newest line to the file of its day.
    void append(const QString& line);
    // Removes the daily log files dated more than kKeepDays days before today.
    void removeOld(const QDate& today);

private:
    bool openFor(const QDate& day);
    void reportFailure(const QString& reason);

    Log& log_;
    const QString folder_;
    QFile file_;
    QDate day_;
    bool failing_ = false;
};
