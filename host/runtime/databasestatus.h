#pragma once
#include <QDateTime>
#include <QString>

// The dispatch database as the program last found it, in one word that every
// view shows alike: the lamp and its caption, the outcome of "TEST", the
// tray's tooltip, the service status, the metrics file and the notices.
enum class DatabaseCondition {
    Closed,   // not opened yet, or closed in order
    Opening,  // an opening waits for the server
    Open,     // the last opening succeeded and nothing failed since
    Busy,     // another session holds a lock the work waits for
    Silent,   // a call has waited beyond the silence limit
    Failed,   // the last opening failed, or the connection was lost
};

struct DatabaseStatus {
    DatabaseCondition condition = DatabaseCondition::Closed;
    QDateTime since;  // Busy, Silent: since when
    QString reason;   // Failed: what failed and what to do about it

    // "gesloten", "wordt geopend", "open", "bezet", "antwoordt niet", "niet bereikbaar".
    QString word() const;
    static QString wordOf(DatabaseCondition condition);
    // The word with its time or reason: "bezet sinds 10:02:03".
    QString description() const;
    // The lamp: green when open, amber while open but hindered or while an
    // opening waits, red otherwise.
    bool lampOn() const;
    bool lampWarning() const;
};
