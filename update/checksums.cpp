/*
 * Computes a CRC-32, MD5, SHA-1 and SHA-256 over the same bytes as add receives them, then
 * compares them with the hexadecimal sums an update list gives. verify first demands a full-length
 * SHA-256 through strongSumMissing, then checks the sums the list gives in the order CRC32, MD5,
 * SHA1, SHA256, skips those left blank and reports the first that differs. verifyFile reads a file
 * in pieces of 1 MiB into a fresh Checksums and hands it to verify.
 */
#include "update/checksums.h"
#include "update/updatelist.h"
#include <QFile>
#include <QRegularExpression>
#include <array>

namespace {
const std::array<quint32, 256>& crcTable() {
    // The static local is built once, on the first call, and every later call reuses the same
    // table.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// A sum written in full: exactly this many hexadecimal digits, blanks around allowed.
bool fullHex(const QString& given, int digits) {
    // Anchored at both ends, so one stray character such as "g" or an inner blank makes the whole
    // text fail.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    const QString g = given.trimmed();
    // For example, " ABCD " with 4 digits passes after trimming, and 63 digits where 64 are asked
    // fail.
    return g.size() == digits && hex.match(g).hasMatch();
}

// A given hexadecimal text against the computed one. CRC32 values are
// compared as numbers, so a list that leaves out leading zeros still matches.

bool sameHex(const QString& given, const QString& computed, bool asNumber) {
    const QString g = given.trimmed().toLower();
    // The computed texts come from toHex in lower case, so lowering the given text lets either
    // case match.
    if (!asNumber) return g == computed;
    bool ok = false;
    // Compared as numbers, "1a2b" and "00001a2b" are both 0x1a2b; a given text that is not
    // hexadecimal leaves ok false and so never matches.
    const qulonglong n = g.toULongLong(&ok, 16);
    return ok && n == computed.toULongLong(nullptr, 16);
}
}  // namespace

quint32 crc32(const QByteArray& data, quint32 previous) {
    // The value is inverted on the way in and on the way out, so a previous of 0 starts a new sum
    // and passing back an earlier result continues it.
    quint32 c = ~previous;
    for (const char byte : data) c = crcTable()[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return ~c;
}

Checksums::Checksums()
    : md5_(QCryptographicHash::Md5), sha1_(QCryptographicHash::Sha1), sha256_(QCryptographicHash::Sha256) {}

void Checksums::add(const QByteArray& data) {
    // crc_ starts at 0 and each call continues it, so feeding the file in pieces gives the sum of
    // the whole file.
    crc_ = crc32(data, crc_);
    md5_.addData(data);
    sha1_.addData(data);
    sha256_.addData(data);
}

QString Checksums::strongSumMissing(const UpdateList& list) {
    if (fullHex(list.sha256, 64)) return {};
    return QStringLiteral("de updatelijst geeft geen SHA-256-controlegetal");
}

// Padded to 8 digits, so 0x1A2B becomes "00001a2b".
QString Checksums::crc32Hex() const { return QStringLiteral("%1").arg(crc_, 8, 16, QLatin1Char('0')); }

QString Checksums::verify(const UpdateList& list) const {
    // Without a full SHA-256 the list fails here, before any sum is compared.
    if (const QString missing = strongSumMissing(list); !missing.isEmpty()) return missing;
    struct Sum {
        const char* name;
        QString given;
        QString computed;
        bool asNumber;
    };
    const Sum sums[] = {{"CRC32", list.crc32, crc32Hex(), true},
                        {"MD5", list.md5, md5Hex(), false},
                        {"SHA1", list.sha1, sha1Hex(), false},
                        {"SHA256", list.sha256, sha256Hex(), false}};
    // A sum the list leaves blank is skipped; the reason shows the given text trimmed and the
    // computed one.
    for (const Sum& s : sums)
        if (!s.given.trimmed().isEmpty() && !sameHex(s.given, s.computed, s.asNumber))
            return QStringLiteral("controlegetal %1 klopt niet (verwacht %2, ontvangen %3)")
                .arg(QLatin1String(s.name), s.given.trimmed(), s.computed);
    return {};
}

QString Checksums::verifyFile(const QString& path, const UpdateList& list) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return path + QStringLiteral(": ") + file.errorString();
    Checksums sums;
    while (!file.atEnd()) {
        const QByteArray piece = file.read(1 << 20);
        // An empty piece without an error adds nothing, and the loop goes on until atEnd.
        if (piece.isEmpty() && file.error() != QFileDevice::NoError)
            return path + QStringLiteral(": ") + file.errorString();
        sums.add(piece);
    }
    return sums.verify(list);
}
