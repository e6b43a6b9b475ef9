/*
 * Checks each update rule as a plain function call, with no server and no program run. Each
 * data-driven slot pairs a _data table of named rows with a slot that fetches one row, calls the
 * rule and compares the result. Checks that can fail return a reason text: an empty text means the
 * check held. A failure row matches only a fragment of that text, so the wording around it can
 * change. Check sums and signatures are produced on the spot from installer data and TestPublisher
 * keys, so no row depends on fixed digests.
 */
#include "update/checksums.h"
#include "update/transferformat.h"
#include "update/updatedownload.h"
#include "tests/update/updatefixture.h"
#include "update/updatelist.h"
#include "update/versions.h"
#include <QTemporaryDir>
#include <QTest>

using namespace updatetest;

// The rules of the update without any network: versions, the list, check
// sums, file names and the texts of the download window.
class TestUpdateRules : public QObject {
    Q_OBJECT
private slots:
    // Versions compare as numbers, part by part; what is not a version number is never newer.
    void versions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");  // a against b: -1, 0, 1; 2 when not comparable
        QTest::newRow("next build") << "9.0.1.7" << "9.0.1.8" << -1;
        // Parts compare as numbers, so 9 is below 10 even though "9" sorts after "1" as text.
        QTest::newRow("9.0.1.9 below 9.0.1.10") << "9.0.1.9" << "9.0.1.10" << -1;
        QTest::newRow("9.0.1.7 below 9.0.1.10") << "9.0.1.7" << "9.0.1.10" << -1;
        QTest::newRow("9 below 10") << "9" << "10" << -1;
        QTest::newRow("9.0.0.0 below 10.0.0.0") << "9.0.0.0" << "10.0.0.0" << -1;
        // Missing parts count as 0, so 9.1 equals 9.1.0.0.
        QTest::newRow("9.1 is 9.1.0.0") << "9.1" << "9.1.0.0" << 0;
        QTest::newRow("leading zeros") << "9.01" << "9.1" << 0;
        // Here the extra fourth part decides: 4 against an implied 0.
        QTest::newRow("1.2.3.4 above 1.2.3") << "1.2.3.4" << "1.2.3" << 1;
        QTest::newRow("older major") << "8.9.9.9" << "9.0.1.7" << -1;
        // 18446744073709551615 is 2^64 − 1, the largest value a 64-bit unsigned part holds. One
        // more no longer fits, so that version cannot be compared.
        QTest::newRow("largest part") << "18446744073709551615" << "18446744073709551614" << 1;
        QTest::newRow("part too large") << "18446744073709551616" << "1" << 2;
        QTest::newRow("text") << "9.1-beta" << "9.0" << 2;
        QTest::newRow("empty") << "" << "9.0" << 2;
        // Each part must be one or more ASCII digits. Empty parts, blanks, signs, trailing dots
        // and digits from other scripts all make the text no version number.
        QTest::newRow("empty part") << "9..1" << "9.0" << 2;
        QTest::newRow("trailing dot") << "9.1." << "9.0" << 2;
        QTest::newRow("blank") << "9. 1" << "9.0" << 2;
        QTest::newRow("sign") << "9.+1" << "9.0" << 2;
        QTest::newRow("other digits") << QString::fromUtf8("9.\u0661") << "9.0" << 2;
    }
    void versions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const std::optional<int> got = compareVersions(a, b);
        QCOMPARE(got.value_or(2), order);
        // Swapping the arguments must negate the order; for equal versions, both directions give
        // 0.
        if (got) QCOMPARE(compareVersions(b, a).value(), -order);  // the other way round
        QCOMPARE(isVersionNumber(a) && isVersionNumber(b), order != 2);
        // Offered only when strictly newer, never older, never when not comparable.
        QCOMPARE(isNewerVersion(b, a), order == 1);
        // isNewerVersion(x, y) holds only when y is strictly above x; a pair that cannot be
        // compared is never newer.
        QCOMPARE(isNewerVersion(a, b), order == -1);
    }

    void listReading() {
        const Keys keys{{"Version", "9.0.1.8"},
                        {"DownloadFileURL", "http://h/files/Setup.exe"},
                        {"ReadmeFileURL", "http://h/readme.txt"},
                        {"UpdatePageURL", "http://h/page"},
                        {"CRC32Hash", "0A1B2C3D"},
                        {"MD5Hash", "abc"},
                        {"SHA1Hash", "def"},
                        {"SHA256Hash", "0123"}};
        // Both line-end styles must yield the same values.
        for (const QByteArray& eol : {QByteArray("\n"), QByteArray("\r\n")}) {
            // The second argument names the section whose keys are read.
            const UpdateList l = UpdateList::parse(listText(keys, eol), QStringLiteral("KorvelVela"));
            QCOMPARE(l.version, QStringLiteral("9.0.1.8"));
            QCOMPARE(l.downloadFileUrl, QStringLiteral("http://h/files/Setup.exe"));
            QCOMPARE(l.readmeFileUrl, QStringLiteral("http://h/readme.txt"));
            QCOMPARE(l.updatePageUrl, QStringLiteral("http://h/page"));
            QCOMPARE(l.crc32, QStringLiteral("0A1B2C3D"));
            QCOMPARE(l.md5, QStringLiteral("abc"));
            QCOMPARE(l.sha1, QStringLiteral("def"));
            QCOMPARE(l.sha256, QStringLiteral("0123"));
        }
        // Another section's keys are not read; names match in any case; the first occurrence counts.
        const UpdateList other =
            UpdateList::parse(listText({{"version", " 9.0.1.9 "}, {"VERSION", "1"}}), QStringLiteral("korvelvela"));
        // The value is trimmed, and of the two differently cased Version keys the first wins; the
        // section also matched although its name was given in lower case.
        QCOMPARE(other.version, QStringLiteral("9.0.1.9"));
        QCOMPARE(UpdateList::parse(listText({}), QStringLiteral("KorvelVela")).version, QString());
        // Keys outside any section are not read, so a bare Version line gives no version.
        QCOMPARE(UpdateList::parse("Version=9.9.9.9\n", QStringLiteral("KorvelVela")).version, QString());
        QCOMPARE(updateSectionFor(QStringLiteral("C:/Programma/KorvelVela.exe")), QStringLiteral("KorvelVela"));
        QCOMPARE(updateSectionFor(QStringLiteral("/opt/korvel/KorvelVela")), QStringLiteral("KorvelVela"));
        // The section is the file name without its folder, cut at the first dot rather than the
        // last, as this third case shows.
        QCOMPARE(updateSectionFor(QStringLiteral("/opt/Korvel.Vela.bin")), QStringLiteral("Korvel"));
    }

    void textFiles() {
        // A leading UTF-8 byte-order mark is dropped and the rest is read as UTF-8.
        QCOMPARE(decodeTextFile("\xEF\xBB\xBFnieuw: \xC3\xA9\xC3\xA9n"), QStringLiteral(u"nieuw: één"));
        // Bytes that are not valid UTF-8 fall back to a one-byte encoding, as the expected text
        // shows.
        QCOMPARE(decodeTextFile("caf\xE9 \x80"), QStringLiteral(u"café €"));
    }

    void crc32KnownValues() {
        QCOMPARE(crc32(""), 0u);
        // 0xCBF43926 is the standard CRC-32 check value for the digits 1 to 9.
        QCOMPARE(crc32("123456789"), 0xCBF43926u);
        // The second argument continues a running CRC, so two pieces fed in turn give the same
        // value as one call over the whole.
        QCOMPARE(crc32("456789", crc32("123")), 0xCBF43926u);
    }

    // SHA-256, written in full, is required (SHA-1 alone no longer ties the
    // file to the signed list), and every sum given must hold.
    void checksumVerification_data() {
        const QByteArray data = installer(5000);
        QTest::addColumn<QString>("crc");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QString>("sha1");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<QString>("failure");  // part of the reason; empty: all hold
        const QString none = QStringLiteral("geen SHA-256-controlegetal");
        QTest::newRow("none given") << "" << "" << "" << "" << none;
        QTest::newRow("CRC32 and MD5 only") << crcOf(data) << md5Of(data) << "" << "" << none;
        // Without a SHA-256 the list fails as having none, whatever SHA-1 it gives, right or
        // shortened.
        QTest::newRow("SHA1 cut short") << "" << "" << sha1Of(data).left(39) << "" << none;
        // The right length with characters that are not hexadecimal counts as no SHA-256 at all,
        // not as a mismatch.
        QTest::newRow("SHA256 not hexadecimal") << "" << "" << "" << QString(64, u'x') << none;
        QTest::newRow("SHA256 alone") << "" << "" << "" << sha256Of(data) << "";
        QTest::newRow("SHA1 alone") << "" << "" << sha1Of(data).toUpper() << "" << none;
        QTest::newRow("all right, lower case") << crcOf(data) << md5Of(data) << sha1Of(data) << sha256Of(data) << "";
        QTest::newRow("all right, upper case") << crcOf(data).toUpper() << md5Of(data).toUpper()
                                               << sha1Of(data).toUpper() << sha256Of(data).toUpper() << "";
        // QString::number with base 16 drops leading zeros, and the CRC comparison must still
        // accept that form.
        QTest::newRow("CRC32 without leading zeros") << QString::number(crc32(data), 16) << "" << sha1Of(data) << sha256Of(data)
                                                     << "";
        QTest::newRow("wrong CRC32") << "DEADBEEF" << md5Of(data) << sha1Of(data) << sha256Of(data) << "CRC32 klopt niet";
        // A CRC that is not hexadecimal is reported as a mismatch, unlike a malformed SHA-256.
        QTest::newRow("CRC32 not hexadecimal") << "xyz" << "" << sha1Of(data) << sha256Of(data) << "CRC32 klopt niet";
        QTest::newRow("wrong MD5") << "" << QString(32, u'0') << sha1Of(data) << sha256Of(data) << "MD5 klopt niet";
        QTest::newRow("MD5 cut short") << "" << md5Of(data).left(31) << sha1Of(data) << sha256Of(data) << "MD5 klopt niet";
        QTest::newRow("wrong SHA1") << crcOf(data) << md5Of(data) << sha1Of("other") << sha256Of(data) << "SHA1 klopt niet";
        QTest::newRow("wrong SHA256") << "" << "" << "" << sha256Of("other") << "SHA256 klopt niet";
        QTest::newRow("right SHA1, wrong SHA256") << "" << "" << sha1Of(data) << sha256Of("other") << "SHA256 klopt niet";
        // Once a SHA-256 is present, a shortened SHA-1 is still checked and fails as a mismatch.
        QTest::newRow("right SHA256, SHA1 cut short") << "" << "" << sha1Of(data).left(39) << sha256Of(data) << "SHA1 klopt niet";
    }
    void checksumVerification() {
        QFETCH(QString, crc);
        QFETCH(QString, md5);
        QFETCH(QString, sha1);
        QFETCH(QString, sha256);
        QFETCH(QString, failure);
        const QByteArray data = installer(5000);
        Checksums sums;
        // The data is split at an arbitrary byte to show that running sums match a hash of the
        // whole.
        sums.add(data.left(1234));  // in pieces, as a transfer delivers them
        sums.add(data.mid(1234));
        UpdateList list;
        list.crc32 = crc;
        list.md5 = md5;
        list.sha1 = sha1;
        list.sha256 = sha256;
        const QString reason = sums.verify(list);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Setup.exe"));
        writeFile(file, data);
        // verifyFile must return the very same reason text as the in-memory sums, whether empty or
        // not.
        QCOMPARE(Checksums::verifyFile(file, list), reason);  // the same read back from disk
        if (failure.isEmpty())
            QCOMPARE(reason, QString());
        else
            QVERIFY2(reason.contains(failure), qPrintable(reason));
    }

    // The signature of the list: Ed25519 over its exact bytes, base64 on one line.
    void listSignatures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");  // empty: it holds
        const QString wrong = QStringLiteral("klopt niet"), unreadable = QStringLiteral("onleesbaar");
        QTest::newRow("signed") << "signed" << "";
        QTest::newRow("CR LF after the signature") << "CR LF after the signature" << "";
        QTest::newRow("second key signed") << "second key signed" << "";
        QTest::newRow("no signature") << "no signature" << "niet ondertekend";
        QTest::newRow("signature of other bytes") << "signature of other bytes" << wrong;
        QTest::newRow("signature by another key") << "signature by another key" << wrong;
        QTest::newRow("list changed by one byte") << "list changed by one byte" << wrong;
        QTest::newRow("list with a line added") << "list with a line added" << wrong;
        QTest::newRow("truncated signature") << "truncated signature" << unreadable;
        QTest::newRow("not base64") << "not base64" << unreadable;
        QTest::newRow("padding left out") << "padding left out" << unreadable;
        QTest::newRow("two lines") << "two lines" << unreadable;
        QTest::newRow("no key trusted") << "no key trusted" << wrong;
    }
    void listSignatures() {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        const TestPublisher publisher, other;
        QByteArray list = listText({{"Version", "9.0.1.8"}, {"SHA256Hash", sha256Of("x")}});
        // sign yields the base64 signature as one line ending in \n, the form of a .sig file.
        QByteArray signature = publisher.sign(list);
        QList<QByteArray> keys{publisher.pair.publicKey};
        qsizetype expectedSigner = 0;
        // A CR LF line end after the signature must still be accepted.
        if (kind == u"CR LF after the signature") signature.replace("\n", "\r\n");
        if (kind == u"second key signed") {
            // The key list now starts with another key, so the reported signer must be index 1,
            // the position of the key that verified.
            keys.prepend(other.pair.publicKey);
            expectedSigner = 1;
        }
        // Whitespace alone counts as no signature at all.
        if (kind == u"no signature") signature = " \n";
        if (kind == u"signature of other bytes") signature = publisher.sign(list + "\n");
        if (kind == u"signature by another key") signature = other.sign(list);
        if (kind == u"list changed by one byte") list[list.indexOf("9.0.1.8") + 6] = '9';
        // An appended line changes the bytes, so the list is refused although every signed line is
        // intact.
        if (kind == u"list with a line added") list += "DownloadFileURL=http://127.0.0.1:9/evil.exe\n";
        if (kind == u"truncated signature") signature = signature.left(60);
        // 86 '!' followed by == has the length of a base64 signature line but not its alphabet.
        if (kind == u"not base64") signature = QByteArray(86, '!') + "==";
        // Without its == padding the line no longer decodes, so it is reported as unreadable.
        if (kind == u"padding left out") signature = signature.trimmed().chopped(2);
        // The signature must be one line; a line break inside it makes it unreadable.
        if (kind == u"two lines") signature = signature.left(40) + "\n" + signature.mid(40);
        // With an empty key list nothing can verify, which is reported as a wrong signature.
        if (kind == u"no key trusted") keys.clear();
        qsizetype signer = -1;
        // signer stays -1 on every failure; on success it receives the index in keys of the key
        // that verified.
        const QString reason = listsignature::verify(list, signature, keys, &signer);
        if (failure.isEmpty()) {
            QCOMPARE(reason, QString());
            QCOMPARE(signer, expectedSigner);
        } else {
            QVERIFY2(reason.contains(failure), qPrintable(reason));
            QCOMPARE(signer, qsizetype(-1));
        }
    }

    void publicKeys() {
        const TestPublisher a, b;
        QCOMPARE(listsignature::publicKey(a.publicKey()), a.pair.publicKey);
        // Blanks and line ends around the key are ignored.
        QCOMPARE(listsignature::publicKey(QStringLiteral(" ") + a.publicKey() + QStringLiteral("\n")), a.pair.publicKey);
        // Dropping four base64 characters leaves too few bytes, so the result is empty.
        QCOMPARE(listsignature::publicKey(a.publicKey().chopped(4)), QByteArray());  // too short
        QCOMPARE(listsignature::publicKey(listsignature::toBase64(a.pair.secretKey)), QByteArray());  // too long
        QStringList rejected;
        const QList<QByteArray> keys =
            listsignature::publicKeysIn(a.publicKey() + QStringLiteral(", sleutel;") + b.publicKey() + "\n", &rejected);
        QCOMPARE(keys, (QList<QByteArray>{a.pair.publicKey, b.pair.publicKey}));
        QCOMPARE(rejected, QStringList{"sleutel"});
        QVERIFY(listsignature::publicKeysIn(QString(), &rejected).isEmpty());
        // The built-in key is a key; its secret key is nobody's.
        QCOMPARE(listsignature::publicKey(listsignature::builtInKey()).size(), listsignature::kPublicKeyBytes);
        // A secret key holds its own public key; a damaged one is refused.
        QCOMPARE(listsignature::publicKeyOf(a.pair.secretKey), a.pair.publicKey);
        QByteArray damaged = a.pair.secretKey;
        // Flipping a single bit at byte 40 is enough for both publicKeyOf and signatureFile to
        // refuse the key.
        damaged[40] = char(damaged[40] ^ 1);
        QCOMPARE(listsignature::publicKeyOf(damaged), QByteArray());
        QCOMPARE(listsignature::signatureFile("list", damaged), QByteArray());
    }

    void downloadFileNames_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "http://h/files/Setup-9.0.1.8.exe"
                               << "Setup-9.0.1.8.exe";
        // The name comes from the path alone; the query, with its ../, is ignored.
        QTest::newRow("query string not part of the name") << "http://h/files/Setup.exe?x=../../a.exe"
                                                           << "Setup.exe";
        // With only a query, the last path segment "get" becomes the name.
        QTest::newRow("query string only") << "http://h/get?file=Setup.exe"
                                           << "get";
        // Percent escapes are decoded before the name is checked.
        QTest::newRow("encoded blank") << "http://h/files/Korvel%20Setup.exe"
                                       << "Korvel Setup.exe";
        QTest::newRow("dot dot") << "http://h/files/.."
                                 << "";
        // The checks apply after decoding: %2E%2E becomes .. and is refused, as are names that
        // decode to a backslash or a slash.
        QTest::newRow("encoded dot dot") << "http://h/files/%2E%2E"
                                         << "";
        QTest::newRow("encoded separator") << "http://h/files/..%5C..%5CKorvelVela.exe"
                                           << "";
        QTest::newRow("encoded slash") << "http://h/files/..%2FKorvelVela.exe"
                                       << "";
        // A colon in the name is refused, so a drive prefix cannot get through.
        QTest::newRow("drive") << "http://h/files/C:KorvelVela.exe"
                               << "";
        QTest::newRow("no name") << "http://h/files/"
                                 << "";
        QTest::newRow("no path") << "http://h"
                                 << "";
        // A name ending in a dot is refused; an empty result means no usable name in each refused
        // row.
        QTest::newRow("trailing dot") << "http://h/files/Setup.exe."
                                      << "";
    }
    void downloadFileNames() {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(UpdateDownload::safeFileName(QUrl(url)), name);
    }

    void sizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1") << qint64(1) << "1 B";
        // The byte unit holds up to 1024 inclusive, with a dot as the thousands separator.
        QTest::newRow("1024") << qint64(1024) << "1.024 B";
        // Rounded up, never below the size itself.
        QTest::newRow("1000") << qint64(1000) << "1.000 B";
        // 1025 / 1024 ≈ 1.001, rounded up to one decimal, gives 1,1 with a decimal comma.
        QTest::newRow("1025") << qint64(1025) << "1,1 KB";
        // A whole value shows no decimal.
        QTest::newRow("2048") << qint64(2048) << "2 KB";
        QTest::newRow("1500") << qint64(1500) << "1,5 KB";
        // 102399 / 1024 ≈ 99.999, which rounds up to 100.
        QTest::newRow("102399") << qint64(102399) << "100 KB";
        // 1000000 / 1024 ≈ 976.56 shows no decimal and rounds up to 977, while values below 10
        // keep one decimal.
        QTest::newRow("1000000") << qint64(1000000) << "977 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.024 KB";
        QTest::newRow("1048577") << qint64(1048577) << "1,1 MB";
        // 3000000 / 1048576 ≈ 2.861, which rounds up to 2,9.
        QTest::newRow("3000000") << qint64(3000000) << "2,9 MB";
        QTest::newRow("3145728") << qint64(3145728) << "3 MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.024 MB";
        QTest::newRow("1073741825") << qint64(1073741825) << "1,1 GB";
        // GB is the largest unit, so 5 TB is shown as 5120 GB.
        QTest::newRow("5 TB") << qint64(5) * 1024 * 1073741824 << "5.120 GB";
    }
    void sizes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatSize(bytes), text);
    }

    void transferTexts() {
        // Nothing received yet and a size of 0 divide by nothing.
        QCOMPARE(transferText(0, 0), QStringLiteral("0 B van 0 B (0%)"));
        QCOMPARE(transferText(0, 2048), QStringLiteral("0 B van 2 KB (0%)"));
        // Each side goes through formatSize: 1024 stays in bytes while 2048 becomes 2 KB.
        QCOMPARE(transferText(1024, 2048), QStringLiteral("1.024 B van 2 KB (50%)"));
        QCOMPARE(transferText(2048, 2048), QStringLiteral("2 KB van 2 KB (100%)"));
        // Around 1 KB, 1 MB and 3,000,000 bytes.
        QCOMPARE(transferText(1000, 1030), QStringLiteral("1.000 B van 1,1 KB (97%)"));
        // 1048576 of 1049000 is 99.96%, shown as 99. The percentage is cut down rather than
        // rounded, so 100% appears only when everything has arrived.
        QCOMPARE(transferText(1048576, 1049000), QStringLiteral("1.024 KB van 1,1 MB (99%)"));
        // 761 × 1024 = 779264 of 3000000 is 25.98%, again cut down to 25.
        QCOMPARE(transferText(761 * 1024, 3000000), QStringLiteral("761 KB van 2,9 MB (25%)"));
        QCOMPARE(transferText(3000000, 3000000), QStringLiteral("2,9 MB van 2,9 MB (100%)"));
        // A total of 0 gives 0% instead of a division.
        QCOMPARE(percentReceived(5, 0), 0);
        QCOMPARE(speedText(0, 0), QStringLiteral("0 B/s"));
        // With no elapsed time the speed is 0 B/s, however much has arrived.
        QCOMPARE(speedText(10240, 0), QStringLiteral("0 B/s"));
        // 6144 bytes over 3000 ms is 2048 B/s, shown as 2 KB/s.
        QCOMPARE(speedText(2048 * 3, 3000), QStringLiteral("2 KB/s"));
        // 300000 B/s / 1024 ≈ 292.97, rounded up to 293.
        QCOMPARE(speedText(300000, 1000), QStringLiteral("293 KB/s"));
        // With nothing received there is no rate to go by, so no estimate is given.
        QCOMPARE(remainingText(5000, 0, 100), QString());
        QCOMPARE(remainingText(5000, 0, 0), QString());
        // 25 of 100 in 10000 ms leaves 75 at 2.5 per second, which takes 30 s.
        QCOMPARE(remainingText(10000, 25, 100), QStringLiteral("00:00:30"));
        QCOMPARE(remainingText(10000, 100, 100), QStringLiteral("00:00:00"));
        QCOMPARE(clockText(0), QStringLiteral("00:00:00"));
        // 25 h 1 min 1.999 s: the hours do not wrap at 24, and the milliseconds are cut off.
        QCOMPARE(clockText((25 * 3600 + 61) * 1000 + 999), QStringLiteral("25:01:01"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateRules)
#include "test_updaterules.moc"
