#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

class DatabaseSession;
class Settings;
class Log;
class Clock;

// The status files of the external ride-exchange party (PZN link): one small
// XML file per ride event in the folder xPZNUitgaand.Text, with a copy in
// PZNXML/BACKUPS/UIT below the program folder when PZNBackup.Checked is on.
// Nothing is written while PZNActief.Checked is off.
class PznStatus {
public:
    // Writes the status files that units of work of the session keep.
    PznStatus(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock,
              const QString& programFolder);

    // Writes the status file of one event; inside a unit of work only once
    // the unit has committed. Written again after a kill or a lost
    // connection, it is looked for first, and not written twice. A file appears under its final name only when
    // it is written whole, and never replaces another one: when the usual
    // name is taken, further digits follow its suffix. A failure (no folder
    // set, a missing folder, a failed write) throws KorvelError, the checks
    // of the settings and the folder at once, a failed write when it is
    // written; a failure of the backup leaves the outgoing file in place.
    // A log line given here is written once the file has been.
    void StatusXML(const QString& orderId, const QString& kindCode, const QString& comment, const QString& xCoord,
                   const QString& yCoord, const QString& writtenLine = {});

    // The file's eighteen lines, ISO-8859-1, each ended by CR LF, for an
    // event at time at. Values are escaped; characters outside ISO-8859-1
    // become character references.
    static QByteArray content(const QString& orderId, const QString& kindCode, const QString& comment,
                              const QString& xCoord, const QString& yCoord, const QDateTime& at);
    // "Taxis_" + kind + "_" + order + "_" + seconds + month + seconds +
    // extra + ".xml", the numbers without leading zeros.
    static QString fileName(const QString& kindCode, const QString& orderId, const QDateTime& at,
                            const QString& extra = {});
    // Text as element content: markup characters and characters outside
    // ISO-8859-1 as references; characters XML cannot carry become "?".
    static QString escaped(const QString& text);
    // The folder of the backup copies, below the program folder.
    static QString backupFolder(const QString& programFolder);
    // The folders the status files are written to, as the settings are now.
    QStringList folders() const;

private:
    struct File {
        QString folder;
        bool backup;
        QString kindCode, orderId;
        QDateTime at;
        QByteArray bytes;
        QString writtenLine;
    };
    static QString nameOf(const File& file, int n);
    bool written(const File& file) const;
    void write(const File& file);

    DatabaseSession& session_;
    const Settings& settings_;
    Log& log_;
    const Clock& clock_;
    const QString programFolder_;
};
