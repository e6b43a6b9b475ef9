#pragma once
#include <QFile>
#include <QString>
#include <vector>

class Log;

// The ids of stored inbound messages whose handling has committed, one line
// each, appended right after each commit by the thread that handles them.
// The store lets such a message go a little later, on the main thread; a
// process killed in between leaves the id here, so that the next start takes
// the message out of the store instead of handling it a second time. Each
// line is handed to the operating system at once: a killed process loses
// none of them.
class HandledIds {
public:
    HandledIds(Log& log, QString path) : log_(log), path_(std::move(path)) {}

    void add(qint64 id);
    // Every id written has left the store: the file starts afresh.
    void clear();

    // At start, before anything is handled: the ids of an earlier run. A
    // torn last line is passed over.
    static std::vector<qint64> read(const QString& path);

private:
    bool openFile();

    Log& log_;
    const QString path_;
    QFile file_;
    qint64 written_ = 0;
    bool failedReported_ = false;
};
