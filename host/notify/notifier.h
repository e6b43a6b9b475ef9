#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>

class Clock;
class DatabaseSession;
class Log;
class Settings;

// Notifications to the dispatch installation: enciphered UDP datagrams to
// UDPAdres.Text:UDPPoort.Text and rows of StatusMeldingen. Failures go to
// the application handler (logged "M-> " + message); nothing is thrown to
// the caller, which goes on. The status rows are written on the database
// work's thread, by whoever calls there: inside a unit of work with its
// commit (Database::append), where a refusal fails the unit; outside one at
// once. A datagram goes from any thread.
class Notifier {
public:
    // Sends the datagrams that units of work of the session keep.
    Notifier(Settings& settings, Log& log, const Clock& clock, DatabaseSession& session);

    // One enciphered datagram from a new socket; false after an error.
    bool SendUDPKorvel(int code, const QString& sender, const QDateTime& time, const QString& id, const QString& extra);
    // Status row with mel_actief 1 and the type; the remark cut to 50.
    void Berichtmaken(int status, int type, const QString& remark);
    // Status row with ride, vehicle and driver; the remark cut to 100.
    // False after an error met at once. The two differ only in their argument order.
    bool SendUDPKorvelDB(int status, int ride, int vehicle, int driver, const QString& remark);
    bool SendKorvelDBUpdate(int status, int vehicle, int ride, int driver, const QString& remark);

    // Where the datagrams go: UDPAdres.Text and UDPPoort.Text as in force
    // (their defaults while they hold values their rules refuse).
    struct Destination {
        QHostAddress address;
        quint16 port = 0;
    };
    Destination destination() const;

    // A network notification from this computer at the current time.
    bool network(int code, const QString& id, const QString& extra);
    // The link notice 1004 for a text, carried in hexadecimal.
    bool linkNotice(const QString& text);

    // Every character's code in upper-case hexadecimal (two digits at least),
    // each followed by one blank.
    static QString TekstNaarHex(const QString& text);
    // "code,yyyymmddhhnnss,sender,id,#extra#" as single-byte text.
    static QByteArray datagramText(int code, const QString& sender, const QDateTime& time, const QString& id,
                                   const QString& extra);
    // Byte i XOR key byte (i mod key length); an empty key changes nothing.
    static QByteArray encipher(const QByteArray& text, const QByteArray& key);
    // Bytes of 128 and more become "?": the datagram carries 7-bit characters.
    static QByteArray sevenBit(QByteArray bytes);

private:
    bool writeStatus(int status, int ride, int vehicle, int driver, const QString& remark);
    Settings& settings_;
    Log& log_;
    const Clock& clock_;
    DatabaseSession& session_;
};
