#pragma once
#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

struct UpdateList;

// CRC-32 (the polynomial of zip and PNG), continued from an earlier value:
// crc32(b, crc32(a)) == crc32(a + b).
quint32 crc32(const QByteArray& data, quint32 previous = 0);

// The check sums of a file, taken while its bytes arrive, and their
// comparison with what the update list gives.
class Checksums {
public:
    Checksums();
    void add(const QByteArray& data);

    // Compares every check sum the list gives (hexadecimal, either case);
    // answers "" when all hold or the list gives none, else the reason.
    QString verify(const UpdateList& list) const;

    QString crc32Hex() const;
    QString md5Hex() const { return QString::fromLatin1(md5_.result().toHex()); }
    QString sha1Hex() const { return QString::fromLatin1(sha1_.result().toHex()); }

private:
    quint32 crc_ = 0;
    QCryptographicHash md5_;
    QCryptographicHash sha1_;
};
