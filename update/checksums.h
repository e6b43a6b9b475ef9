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

    // "" when the list carries SHA-256 in its full hexadecimal length, else
    // the reason: only such a sum ties the file to the signed list. SHA-1,
    // which older programs read, no longer suffices; where a list gives it,
    // it is still checked (verify).
    static QString strongSumMissing(const UpdateList& list);
    // "" when the list carries a strong sum and every check sum it gives
    // (hexadecimal, either case) holds; else the reason.
    QString verify(const UpdateList& list) const;
    // The same for a file on disk, read anew; also a reason when it cannot be read.
    static QString verifyFile(const QString& path, const UpdateList& list);

    QString crc32Hex() const;
    QString md5Hex() const { return QString::fromLatin1(md5_.result().toHex()); }
    QString sha1Hex() const { return QString::fromLatin1(sha1_.result().toHex()); }
    QString sha256Hex() const { return QString::fromLatin1(sha256_.result().toHex()); }

private:
    quint32 crc_ = 0;
    QCryptographicHash md5_;
    QCryptographicHash sha1_;
    QCryptographicHash sha256_;
};
