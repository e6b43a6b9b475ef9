#pragma once
#include "host/runtime/clock.h"
#include "host/base/secondtext.h"
#include <QHash>
#include <QObject>
#include <QStringList>
#include <mutex>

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

    // A passing condition (the database busy, the database away) is logged
    // when it begins and when it ends, however many failures it causes in
    // between. spellLine logs line when spell is not under way and marks it
    // under way; answers whether it logged.
    bool spellLine(const QString& spell, const QString& line);
    // Marks the spell under way without a line; answers whether it began now.
    bool beginSpell(const QString& spell);
    // The line that began the spell under way; empty when none did.
    QString spellOpening(const QString& spell) const;
    // Ends the spell: answers since when it was under way, invalid when it was
    // not. The caller logs the end.
    QDateTime endSpell(const QString& spell);
    // "12 s", "3 min 4 s", "2 u 5 min": how long from since to now.
    QString lastedText(const QDateTime& since) const;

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
    mutable std::mutex spellsMutex_;  // the spells are begun and ended from either thread
    struct Spell {
        QDateTime since;
        QString opening;  // the line that began it
    };
    QHash<QString, Spell> spells_;  // under way
    QStringList lines_;
    QDateTime lastTime_;
    static constexpr QLatin1StringView kLineTimeFormat{"dd-MM hh:mm:ss"};
};
