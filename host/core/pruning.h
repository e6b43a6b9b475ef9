#pragma once
#include <QDate>
#include <QList>
#include <QRegularExpression>
#include <QString>

class Settings;
class Log;
class Clock;

// The files of the program's own kinds that are kept only for a while:
// journals, failed-message journals, PZN backups, replayed files. A file goes
// once it was last modified more days ago than the setting BewaarDagen.Text;
// a file whose name is not of the folder's kind is never touched.
class Pruning {
public:
    struct Kind {
        QString folder;
        QRegularExpression names;  // matches the whole name of a file of this kind
    };

    Pruning(const Settings& settings, Log& log, const Clock& clock, QList<Kind> kinds)
        : settings_(settings), log_(log), clock_(clock), kinds_(std::move(kinds)) {}

    // At the first call, and again once the clock shows another day;
    // answers whether it pruned.
    bool pruneIfDue();
    // Removes the old files now; the log says how many went, and how many
    // could not be removed. Answers how many went.
    int prune();

private:
    const Settings& settings_;
    Log& log_;
    const Clock& clock_;
    const QList<Kind> kinds_;
    QDate lastDay_;
};
