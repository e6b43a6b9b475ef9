#pragma once
#include <QDate>
#include <QList>
#include <QRegularExpression>
#include <QString>

class Context;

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

    Pruning(Context& ctx, QList<Kind> kinds) : ctx_(ctx), kinds_(std::move(kinds)) {}

    // At the first call, and again once the clock shows another day.
    void pruneIfDue();
    // Removes the old files now; the log says how many went, and how many
    // could not be removed. Answers how many went.
    int prune();

private:
    Context& ctx_;
    const QList<Kind> kinds_;
    QDate lastDay_;
};
