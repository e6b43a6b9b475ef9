#pragma once
#include "host/runtime/clock.h"
#include "host/base/secondtext.h"
#include <QObject>
#include <QStringList>

// The running log RamLog: time-stamped lines in memory, written out to
// journal files by the dumps. It belongs to the main thread; the database
// work may log too (see Logger).
class Log : public QObject {
    Q_OBJECT
public:
    explicit Log(const Clock& clock, QObject* parent = nullptr);

    // Appends "dd-mm hh:nn:ss" + blank + text. Never fails, never writes a file.
    // From another thread the line is stamped at once and appended on the
    // log's own thread, in its turn.
    bool Logger(const QString& text);

    const QStringList& lines() const { return lines_; }
    qsizetype count() const { return lines_.size(); }
    void clear();

    // Saves every line to a new journal file at path (see writeJournal) and
    // answers the path written; empties the log when asked. Throws
    // KorvelError when the file cannot be written; the log is then kept.
    QString dump(const QString& path, bool empty);

    static QString lineTime(const QDateTime& t);
    // The time of the newest line; invalid before the first.
    const QDateTime& lastLineTime() const { return lastTime_; }

signals:
    void appended(const QString& line);
    void cleared();

private:
    void add(const QDateTime& time, const QString& line);

    const Clock& clock_;
    QStringList lines_;
    QDateTime lastTime_;
    static constexpr QLatin1StringView kLineTimeFormat{"dd-MM hh:mm:ss"};
};
