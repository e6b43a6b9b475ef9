#pragma once
#include <QDate>
#include <QString>

class Log;
class Clock;
class JournalFolder;

// The daily journal of inbound messages whose handling failed, in the
// journal folder: "MISLUKT" + yyyyMMdd + ".TXT", appended to. Each line is the
// message, a tab, the time and the failure as the log gives it ("M-> " +
// message), so that the file can go through the replay folder as it is; the
// message and the failure are written visible (visibleText), so that each
// stays on its line.
class FailedMessages {
public:
    explicit FailedMessages(Log& log, const Clock& clock, JournalFolder& journals)
        : log_(log), clock_(clock), journals_(journals) {}
    // Appends one line; a failure to write is logged.
    void record(const QString& message, const QString& failure);
    QString fileFor(const QDate& day) const;

    // The message of a line of this journal; any other line (a "RAM-IN"
    // journal's) as it stands; either way with its escapes read back
    // (plainText).
    static QString messageOf(const QString& line);

private:
    Log& log_;
    const Clock& clock_;
    JournalFolder& journals_;
};
