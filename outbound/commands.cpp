/*
 * Builds the text of the terminal commands. Every command goes through envelope, which joins
 * address, five-character code and body and blanks the frame bytes. Ride commands take their
 * address from the last three characters of wag_imei. Chat and withdrawal commands take wag_imei
 * with the prefix removed. rideBody lays out a planning row as a six-digit ride number, the pickup
 * time, and seven space-padded 20-character fields.
 */
#include "outbound/commands.h"
#include "host/db/dbvalues.h"
#include "outbound/korvelfunctions.h"
#include <QDateTime>
#include <QVariant>

namespace commands {
QString envelope(const QString& address, const QString& commandCode, const QString& body) {
    // The frame bytes are replaced after assembly, so any in the address or code are blanked too.
    QString command = QStringLiteral("_CS_RDT2_MS") + address + commandCode + u'[' + body + u']';
    for (QChar& c : command)
        if (c == u'\x02' || c == u'\x03') c = u' ';
    return command;
}

// Example: "7" becomes "007", and "12345" becomes "345".
QString rideAddress(const QString& wagImei) { return KorvelFunctions::PadZeroLeft(wagImei.right(3), 3); }

QString chatAddress(const QString& wagImei, const QString& prefix) {
    if (prefix.isEmpty()) return wagImei;
    // Every occurrence is removed, not only a leading one.
    return QString(wagImei).remove(prefix, Qt::CaseSensitive);
}

QString ride(const QString& wagImei, const QString& body) {
    return envelope(rideAddress(wagImei), QStringLiteral("01021"), body);
}

QString withdrawal(const QString& wagImei, const QString& prefix, qint32 rideNumber) {
    // Example: ride 4321 gives body "004321". Longer numbers would be cut to their last six
    // digits, which is why the builders check the range first.
    return envelope(chatAddress(wagImei, prefix), QStringLiteral("01020"), KorvelFunctions::IntToZeroPadded(rideNumber, 6));
}

QString chat(const QString& wagImei, const QString& prefix, const QString& text) {
    return envelope(chatAddress(wagImei, prefix), QStringLiteral("01010"), text);
}

// With an empty body the command ends in "[]".
QString reset(const QString& vehicleNumber) { return envelope(vehicleNumber, QStringLiteral("00002"), {}); }

namespace {
// Width of each padded text field of the ride body; longer values are cut.
constexpr int kTextField = 20;

using dbvalues::integer;
using dbvalues::text;

// Hour and minute of the pickup time, then six zeros; the date is not sent.
QString pickupTime(const QDateTime& time) {
    // Example: 14:05 gives "1405000000", and an invalid time gives "0000000000".
    const QTime t = time.isValid() ? time.time() : QTime(0, 0);
    return KorvelFunctions::IntToZeroPadded(t.hour(), 2) + KorvelFunctions::IntToZeroPadded(t.minute(), 2) +
           QStringLiteral("000000");
}

// Without the leading and trailing characters whose code is 32 or less.
QString trimControls(const QString& text) {
    // Code 32 or less covers the blank and control characters such as the frame bytes; characters
    // inside the text are kept.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

// Street cut to 14 characters and trimmed, a blank, house number, a blank,
// suffix; number and suffix as stored.
QString streetAddress(const QString& street, const QString& number, const QString& suffix) {
    // The street is cut before trimming, so blanks left at the cut are dropped. An empty number or
    // suffix still leaves its blank.
    return trimControls(street.left(14)) + u' ' + number + u' ' + suffix;
}

// "position/count-walkers/transport/R=J or R=N/B=amount".
QString rideSummary(const QSqlRecord& ride, int position, int count) {
    using namespace KorvelFunctions;
    // Example: position 2 of 3, 1 walker, transport "T" and wheelchair 1 give "2/3-1/T/R=J/B="
    // followed by the amount in six characters with two decimals. The walkers keep only their last
    // digit, so 12 becomes "2".
    return QString::number(position) + u'/' + QString::number(count) + u'-' +
           IntToZeroPadded(integer(ride, "pla_lopers"), 1) + u'/' + text(ride, "pla_soortvervoer") + u'/' +
           (integer(ride, "pla_rolstoel") == 1 ? QStringLiteral("R=J") : QStringLiteral("R=N")) +
           QStringLiteral("/B=") + FloatToZeroPadded(dbvalues::decimal(ride, "pla_bedrag"), 6, 2);
}
}  // namespace

QString rideBody(const QSqlRecord& ride, int position, int count) {
    // Pads with blanks, or cuts, to exactly 20 characters, which keeps every later field at its
    // offset.
    auto field = [](const QString& value) { return KorvelFunctions::PadSpaceRight(value, kTextField); };
    const QString remark = text(ride, "pla_opmerking");
    const QString passenger = text(ride, "pla_naam_reiziger");
    // A remark counts only if something above code 32 remains. With one, the remark takes the
    // fourth text field and the passenger name the last; without one, they swap.
    const bool hasRemark = !trimControls(remark).isEmpty();
    return KorvelFunctions::IntToZeroPadded(integer(ride, "pla_id"), 6) + u',' +
           pickupTime(dbvalues::dateTime(ride, "pla_tijdstip")) + u',' + field(rideSummary(ride, position, count)) +
           field(streetAddress(text(ride, "pla_ophstraat"), text(ride, "pla_ophnummer"),
                               text(ride, "pla_ophnummertoe"))) +
           field(text(ride, "pla_ophstad")) + field(hasRemark ? remark : passenger) +
           field(streetAddress(text(ride, "pla_besstraat"), text(ride, "pla_bestnummer"),
                               text(ride, "pla_bestnummertoe"))) +
           field(text(ride, "pla_beststad")) + field(hasRemark ? passenger : remark);
}
}  // namespace commands
