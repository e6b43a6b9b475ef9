#pragma once
#include <QDateTime>
#include <QString>

class Context;

// Notifications to the dispatch installation: enciphered UDP broadcasts and
// rows of StatusMeldingen. Failures go to the application handler (logged
// "M-> " + message); nothing is thrown to the caller.
class Notifier {
public:
    explicit Notifier(Context& ctx) : ctx_(ctx) {}

    bool SendUDPKorvel(int code, const QString& sender, const QDateTime& time, const QString& id,
                       const QString& extra);
    void Berichtmaken(int status, int type, const QString& remark);
    bool SendUDPKorvelDB(int status, int ride, int vehicle, int driver, const QString& remark);
    bool SendKorvelDBUpdate(int status, int vehicle, int ride, int driver, const QString& remark);

    // A network notification from this computer at the current time.
    bool network(int code, const QString& id, const QString& extra);
    // The link notice 1004 for a text, carried in hexadecimal.
    bool linkNotice(const QString& text);

    static QString TekstNaarHex(const QString& text);
    static QByteArray datagramText(int code, const QString& sender, const QDateTime& time,
                                   const QString& id, const QString& extra);
    static QByteArray encipher(const QByteArray& text, const QByteArray& key);

private:
    Context& ctx_;
};
