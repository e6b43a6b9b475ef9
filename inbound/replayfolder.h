#pragma once
#include <QDateTime>
#include <QHash>
#include <QString>

class Log;
class Clock;
class JournalFolder;
class MessageQueue;

// The replay folder "Herhalen" under the journal folder: an operator puts a
// file there (a "RAM-IN" journal, the journal of failed messages, or any text
// with one message per line) once the cause of a failure is mended. A file
// is taken once its size and modification time have stood still for
// kSettleSeconds on the clock, so that a copy still being written is not
// taken half; then it is moved to "Herhalen/Verwerkt" and its lines go to the
// end of the inbound queue, one message per line. The file is moved first, so
// that a file that cannot be moved is never read twice; once moved it counts
// as modified at that moment, so that it is kept its full days from then.
class ReplayFolder {
public:
    static constexpr int kSettleSeconds = 5;

    ReplayFolder(Log& log, const Clock& clock, JournalFolder& journals, MessageQueue& inbound)
        : log_(log), clock_(clock), journals_(journals), inbound_(inbound) {}
    void readAll();
    QString folder() const;
    QString doneFolder() const;

private:
    // What a file looked like, and since when it has looked like that.
    struct Seen {
        qint64 size = -1;
        QDateTime modified;
        QDateTime since;
    };
    bool settled(const QString& name);
    void replay(const QString& name);
    QString freeName(const QString& name) const;

    Log& log_;
    const Clock& clock_;
    JournalFolder& journals_;
    MessageQueue& inbound_;
    QHash<QString, Seen> seen_;  // files waiting to settle, by name
};
