/*
 * Copies every log line into a file for each day. Each appended signal reaches append, which opens
 * the file for the day of the log's newest line, writes that line as journal bytes and flushes it.
 * Opening a new day's file also removes files older than kKeepDays. A failed write is logged once
 * through the log itself, and that log line comes back through append.
 */
#include "host/log/logfile.h"

#include <QDir>

#include "host/log/journal.h"
#include "host/log/log.h"

namespace {
const QString kPrefix = QStringLiteral("LOGBOEK");
const QString kSuffix = QStringLiteral(".TXT");
const QString kDayFormat = QStringLiteral("yyyyMMdd");
}  // namespace

DailyLogFile::DailyLogFile(Log& log, QString folder, QObject* parent)
    : QObject(parent), log_(log), folder_(std::move(folder)) {
    connect(&log_, &Log::appended, this, &DailyLogFile::append);
}

QString DailyLogFile::pathFor(const QDate& day) const {
    return folder_ + u'/' + kPrefix + day.toString(kDayFormat) + kSuffix;
}

bool DailyLogFile::openFor(const QDate& day) {
    // The file is reopened only when it is closed or the day has changed, so most lines are simply
    // appended.
    if (file_.isOpen() && day_ == day) return true;
    file_.close();
    QDir().mkpath(folder_);
    file_.setFileName(pathFor(day));
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    day_ = day;
    // Old files are removed once for each day's file that is opened, not for every line.
    removeOld(day);
    return true;
}

void DailyLogFile::append(const QString& line) {
    // The day comes from the newest line's time, which add() sets before it emits appended, so
    // each line lands in the file of the day it was stamped.
    if (!openFor(log_.lastLineTime().date())) {
        reportFailure(file_.errorString());
        return;
    }
    const QByteArray bytes = journalBytes({line});  // one line, whatever the text held
    if (file_.write(bytes) != bytes.size() || !file_.flush()) {
        const QString reason = file_.errorString();
        file_.close();  // the following line opens it afresh
        reportFailure(reason);
        return;
    }
    failing_ = false;
}

// The report is itself a log line and comes back here; by then failing_ is
// set, so it is reported once and the recursion ends.
void DailyLogFile::reportFailure(const QString& reason) {
    if (failing_) return;
    failing_ = true;
    log_.Logger(QStringLiteral("M-> Logbestand %1 kan niet worden geschreven: %2")
                    .arg(QDir::toNativeSeparators(file_.fileName()), reason));
}

void DailyLogFile::removeOld(const QDate& today) {
    const QDate oldestKept = today.addDays(-kKeepDays);
    QDir dir(folder_);
    for (const QString& name : dir.entryList({kPrefix + u'*' + kSuffix}, QDir::Files)) {
        const QString stamp = name.mid(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
        const QDate day = QDate::fromString(stamp, kDayFormat);
        // A name whose middle is not exactly eight characters forming a valid date, such as
        // "LOGBOEKOUD.TXT", is kept.
        if (stamp.size() == kDayFormat.size() && day.isValid() && day < oldestKept) dir.remove(name);
    }
}
