/*
 * Sends notifications to the dispatch installation in two ways. One is UDP datagrams:
 * comma-separated Windows-1252 text, XORed with the configured key and forced to seven bits. The
 * other is rows appended to StatusMeldingen. A datagram asked for inside a unit of work is stored
 * as a packed Datagram effect, and the performer set in the constructor unpacks it and hands it
 * back to SendUDPKorvel. Sends run under guarded, so failures are logged rather than thrown.
 */
#include "host/notify/notifier.h"
#include "host/base/codepage.h"
#include "host/db/session.h"
#include "host/log/guard.h"
#include "host/runtime/clock.h"
#include "host/settings/settings.h"
#include "host/platform/platform.h"
#include "host/db/queries.h"
#include <QHostAddress>
#include <QNetworkProxy>
#include <QUdpSocket>

Notifier::Notifier(Settings& settings, Log& log, const Clock& clock, DatabaseSession& session)
    : settings_(settings), log_(log), clock_(clock), session_(session) {
    session_.performers.set(Effect::Datagram, [this](const QByteArray& data, const WorkKey&, bool) {
        const QVariantList f = Effect::unpack(data);
        // There must be five fields, in the order SendUDPKorvel packs them; any other count means
        // the stored effect cannot be read.
        if (f.size() != 5) throw KorvelError(QStringLiteral("Bewaarde netwerkmelding onleesbaar"));
        SendUDPKorvel(f[0].toInt(), f[1].toString(), f[2].toDateTime(), f[3].toString(), f[4].toString());
    });
}

QString Notifier::TekstNaarHex(const QString& text) {
    QString out;
    // Each UTF-16 unit becomes at least two upper-case hex digits and a space: "AB" gives "41 42
    // ".
    for (QChar c : text) out += QStringLiteral("%1 ").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

QByteArray Notifier::datagramText(int code, const QString& sender, const QDateTime& time, const QString& id,
                                  const QString& extra) {
    // Example: code 1004, sender "PC1", id "0" and extra "x" give "1004,<14-digit
    // time>,PC1,0,#x#"; only extra is fenced by "#".
    return toCp1252(QString::number(code) + u',' + time.toString(QStringLiteral("yyyyMMddhhmmss")) + u',' + sender +
                    u',' + id + QStringLiteral(",#") + extra + u'#');
}

QByteArray Notifier::encipher(const QByteArray& text, const QByteArray& key) {
    // An empty key leaves the text as it is; otherwise the key repeats over the text, and byte i
    // is XORed with key[i mod key length].
    if (key.isEmpty()) return text;
    QByteArray out = text;
    for (qsizetype i = 0; i < out.size(); ++i) out[i] = char(out[i] ^ key[i % key.size()]);
    return out;
}

QByteArray Notifier::sevenBit(QByteArray bytes) {
    // Each byte of 128 or more, whether from Windows-1252 letters or from the XOR, becomes '?', so
    // only seven-bit bytes leave.
    for (char& b : bytes)
        if (static_cast<unsigned char>(b) >= 128) b = '?';
    return bytes;
}

// Inside a unit of work the datagram goes out once the unit has committed
// (and not at all when it rolls back); the answer then says it is on its way.
bool Notifier::SendUDPKorvel(int code, const QString& sender, const QDateTime& time, const QString& id,
                             const QString& extra) {
    if (session_.unit.add({Effect::Datagram, Effect::pack({code, sender, time, id, extra})})) return true;
    return guarded(log_, [&] {
        const Destination to = destination();
        const QByteArray key = toCp1252(settings_.text(QStringLiteral("ssl_key.Text")));
        const QByteArray bytes = sevenBit(encipher(datagramText(code, sender, time, id, extra), key));
        QUdpSocket socket;  // a new socket for every datagram
        // Straight onto the local network: no proxy is asked (nor the
        // system's proxy settings looked up for every datagram).
        socket.setProxy(QNetworkProxy::NoProxy);
        // A short or failed write throws inside guarded, so it is logged and the call answers
        // false.
        if (socket.writeDatagram(bytes, to.address, to.port) != bytes.size())
            throw KorvelError(
                QStringLiteral("Netwerkmelding %1 niet verzonden: %2").arg(code).arg(socket.errorString()));
    });
}

// The settings' rules hold both to an IPv4 address and a port from 1 to 65535.
Notifier::Destination Notifier::destination() const {
    return {QHostAddress(settings_.text(QStringLiteral("UDPAdres.Text"))),
            quint16(settings_.integer(QStringLiteral("UDPPoort.Text")))};
}

bool Notifier::network(int code, const QString& id, const QString& extra) {
    return SendUDPKorvel(code, platform::computerName(), clock_.now(), id, extra);
}

bool Notifier::linkNotice(const QString& text) {
    // Example: the text "AB" becomes extra "#4142#", and datagramText wraps it again, so the
    // datagram ends in ",0,##4142##".
    return network(1004, QStringLiteral("0"), u'#' + TekstNaarHex(text).remove(u' ') + u'#');
}

void Notifier::Berichtmaken(int status, int type, const QString& remark) {
    // This must be called on the database thread. A failure is only logged, and the caller gets no
    // answer, unlike writeStatus; the remark goes through singleByte with 50.
    Q_ASSERT(session_.onDatabaseThread());
    guarded(log_, [&] {
        session_.db.append(queries::StatusMeldingen, {{QStringLiteral("mel_status"), status},
                                                  {QStringLiteral("mel_actief"), 1},
                                                  {QStringLiteral("mel_type"), type},
                                                  {QStringLiteral("mel_opmerking"), singleByte(remark, 50)}});
    });
}

// Both public status calls share this: one row with ride, vehicle and driver, with the remark put
// through singleByte with 100.
bool Notifier::writeStatus(int status, int ride, int vehicle, int driver, const QString& remark) {
    Q_ASSERT(session_.onDatabaseThread());
    return guarded(log_, [&] {
        session_.db.append(queries::StatusMeldingen, {{QStringLiteral("mel_status"), status},
                                                  {QStringLiteral("mel_ritnummer"), ride},
                                                  {QStringLiteral("mel_wagen"), vehicle},
                                                  {QStringLiteral("mel_chauffeur"), driver},
                                                  {QStringLiteral("mel_opmerking"), singleByte(remark, 100)}});
    });
}

bool Notifier::SendUDPKorvelDB(int status, int ride, int vehicle, int driver, const QString& remark) {
    return writeStatus(status, ride, vehicle, driver, remark);
}

// Takes vehicle before ride, unlike SendUDPKorvelDB, but passes them to writeStatus in that
// method's own order.
bool Notifier::SendKorvelDBUpdate(int status, int vehicle, int ride, int driver, const QString& remark) {
    return writeStatus(status, ride, vehicle, driver, remark);
}
