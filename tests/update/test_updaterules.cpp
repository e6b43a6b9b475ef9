#include "checksums.h"
#include "transferformat.h"
#include "updatedownload.h"
#include "updatefixture.h"
#include "updatelist.h"
#include "versions.h"
#include <QTest>

using namespace updatetest;

// The rules of the update without any network: versions, the list, check
// sums, file names and the texts of the download window.
class TestUpdateRules : public QObject {
    Q_OBJECT
private slots:
    void versions_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("newer");
        QTest::newRow("next build") << "9.0.1.7"
                                    << "9.0.1.8" << true;
        QTest::newRow("text order keeps 10 below 7") << "9.0.1.7"
                                                     << "9.0.1.10" << false;
        QTest::newRow("same") << "9.0.1.7"
                              << "9.0.1.7" << false;
        QTest::newRow("numerically older, text greater") << "9.0.1.10"
                                                         << "9.0.1.7" << false;
        QTest::newRow("10.0 older as text") << "10.0.0.0"
                                            << "9.0.0.0" << false;
        QTest::newRow("9 to 10 stays text-ordered") << "9.0.0.0"
                                                    << "10.0.0.0" << false;
        QTest::newRow("older major") << "9.0.1.7"
                                     << "8.9.9.9" << false;
        QTest::newRow("missing version") << "9.0.1.7"
                                         << "" << false;
        QTest::newRow("text version above") << "9.0.1.7"
                                            << "9.1-beta" << true;
        QTest::newRow("fewer parts, newer") << "9.0.1.7"
                                            << "9.1" << true;
        QTest::newRow("fewer parts, older") << "9.0.1.7"
                                            << "9.0.1" << false;
    }
    void versions() {
        QFETCH(QString, current);
        QFETCH(QString, offered);
        QFETCH(bool, newer);
        QCOMPARE(isNewerVersion(current, offered), newer);
    }

    void listReading() {
        const Keys keys{{"Version", "9.0.1.8"},
                        {"DownloadFileURL", "http://h/files/Setup.exe"},
                        {"ReadmeFileURL", "http://h/readme.txt"},
                        {"UpdatePageURL", "http://h/page"},
                        {"CRC32Hash", "0A1B2C3D"},
                        {"MD5Hash", "abc"},
                        {"SHA1Hash", "def"}};
        for (const QByteArray& eol : {QByteArray("\n"), QByteArray("\r\n")}) {
            const UpdateList l = UpdateList::parse(listText(keys, eol), QStringLiteral("KorvelVela"));
            QCOMPARE(l.version, QStringLiteral("9.0.1.8"));
            QCOMPARE(l.downloadFileUrl, QStringLiteral("http://h/files/Setup.exe"));
            QCOMPARE(l.readmeFileUrl, QStringLiteral("http://h/readme.txt"));
            QCOMPARE(l.updatePageUrl, QStringLiteral("http://h/page"));
            QCOMPARE(l.crc32, QStringLiteral("0A1B2C3D"));
            QCOMPARE(l.md5, QStringLiteral("abc"));
            QCOMPARE(l.sha1, QStringLiteral("def"));
        }
        // Another section's keys are not read; names match in any case; the first occurrence counts.
        const UpdateList other =
            UpdateList::parse(listText({{"version", " 9.0.1.9 "}, {"VERSION", "1"}}), QStringLiteral("korvelvela"));
        QCOMPARE(other.version, QStringLiteral("9.0.1.9"));
        QCOMPARE(UpdateList::parse(listText({}), QStringLiteral("KorvelVela")).version, QString());
        QCOMPARE(UpdateList::parse("Version=9.9.9.9\n", QStringLiteral("KorvelVela")).version, QString());
        QCOMPARE(updateSectionFor(QStringLiteral("C:/Programma/KorvelVela.exe")), QStringLiteral("KorvelVela"));
        QCOMPARE(updateSectionFor(QStringLiteral("/opt/korvel/KorvelVela")), QStringLiteral("KorvelVela"));
        QCOMPARE(updateSectionFor(QStringLiteral("/opt/Korvel.Vela.bin")), QStringLiteral("Korvel"));
    }

    void textFiles() {
        QCOMPARE(decodeTextFile("\xEF\xBB\xBFnieuw: \xC3\xA9\xC3\xA9n"), QStringLiteral(u"nieuw: één"));
        QCOMPARE(decodeTextFile("caf\xE9 \x80"), QStringLiteral(u"café €"));
    }

    void crc32KnownValues() {
        QCOMPARE(crc32(""), 0u);
        QCOMPARE(crc32("123456789"), 0xCBF43926u);
        QCOMPARE(crc32("456789", crc32("123")), 0xCBF43926u);
    }

    void checksumVerification_data() {
        const QByteArray data = installer(5000);
        QTest::addColumn<QString>("crc");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QString>("sha1");
        QTest::addColumn<QString>("failure");  // part of the reason; empty: all hold
        QTest::newRow("none given") << ""
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("all right, lower case") << crcOf(data) << md5Of(data) << sha1Of(data) << "";
        QTest::newRow("all right, upper case")
            << crcOf(data).toUpper() << md5Of(data).toUpper() << sha1Of(data).toUpper() << "";
        QTest::newRow("CRC32 without leading zeros") << QString::number(crc32(data), 16) << ""
                                                     << ""
                                                     << "";
        QTest::newRow("wrong CRC32") << "DEADBEEF" << md5Of(data) << sha1Of(data) << "CRC32";
        QTest::newRow("CRC32 not hexadecimal") << "xyz"
                                               << ""
                                               << ""
                                               << "CRC32";
        QTest::newRow("wrong MD5") << "" << QString(32, u'0') << ""
                                   << "MD5";
        QTest::newRow("wrong SHA1") << crcOf(data) << md5Of(data) << sha1Of("other") << "SHA1";
        QTest::newRow("MD5 cut short") << "" << md5Of(data).left(31) << ""
                                       << "MD5";
    }
    void checksumVerification() {
        QFETCH(QString, crc);
        QFETCH(QString, md5);
        QFETCH(QString, sha1);
        QFETCH(QString, failure);
        const QByteArray data = installer(5000);
        Checksums sums;
        sums.add(data.left(1234));  // in pieces, as a transfer delivers them
        sums.add(data.mid(1234));
        UpdateList list;
        list.crc32 = crc;
        list.md5 = md5;
        list.sha1 = sha1;
        const QString reason = sums.verify(list);
        if (failure.isEmpty())
            QCOMPARE(reason, QString());
        else
            QVERIFY2(reason.contains(failure + QStringLiteral(" klopt niet")), qPrintable(reason));
    }

    void downloadFileNames_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "http://h/files/Setup-9.0.1.8.exe"
                               << "Setup-9.0.1.8.exe";
        QTest::newRow("query string not part of the name") << "http://h/files/Setup.exe?x=../../a.exe"
                                                           << "Setup.exe";
        QTest::newRow("query string only") << "http://h/get?file=Setup.exe"
                                           << "get";
        QTest::newRow("encoded blank") << "http://h/files/Korvel%20Setup.exe"
                                       << "Korvel Setup.exe";
        QTest::newRow("dot dot") << "http://h/files/.."
                                 << "";
        QTest::newRow("encoded dot dot") << "http://h/files/%2E%2E"
                                         << "";
        QTest::newRow("encoded separator") << "http://h/files/..%5C..%5CKorvelVela.exe"
                                           << "";
        QTest::newRow("encoded slash") << "http://h/files/..%2FKorvelVela.exe"
                                       << "";
        QTest::newRow("drive") << "http://h/files/C:KorvelVela.exe"
                               << "";
        QTest::newRow("no name") << "http://h/files/"
                                 << "";
        QTest::newRow("no path") << "http://h"
                                 << "";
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
        QTest::newRow("1024") << qint64(1024) << "1.024 B";
        // Rounded up, never below the size itself.
        QTest::newRow("1000") << qint64(1000) << "1.000 B";
        QTest::newRow("1025") << qint64(1025) << "1,1 KB";
        QTest::newRow("2048") << qint64(2048) << "2 KB";
        QTest::newRow("1500") << qint64(1500) << "1,5 KB";
        QTest::newRow("102399") << qint64(102399) << "100 KB";
        QTest::newRow("1000000") << qint64(1000000) << "977 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.024 KB";
        QTest::newRow("1048577") << qint64(1048577) << "1,1 MB";
        QTest::newRow("3000000") << qint64(3000000) << "2,9 MB";
        QTest::newRow("3145728") << qint64(3145728) << "3 MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.024 MB";
        QTest::newRow("1073741825") << qint64(1073741825) << "1,1 GB";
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
        QCOMPARE(transferText(1024, 2048), QStringLiteral("1.024 B van 2 KB (50%)"));
        QCOMPARE(transferText(2048, 2048), QStringLiteral("2 KB van 2 KB (100%)"));
        // Around 1 KB, 1 MB and 3,000,000 bytes.
        QCOMPARE(transferText(1000, 1030), QStringLiteral("1.000 B van 1,1 KB (97%)"));
        QCOMPARE(transferText(1048576, 1049000), QStringLiteral("1.024 KB van 1,1 MB (99%)"));
        QCOMPARE(transferText(761 * 1024, 3000000), QStringLiteral("761 KB van 2,9 MB (25%)"));
        QCOMPARE(transferText(3000000, 3000000), QStringLiteral("2,9 MB van 2,9 MB (100%)"));
        QCOMPARE(percentReceived(5, 0), 0);
        QCOMPARE(speedText(0, 0), QStringLiteral("0 B/s"));
        QCOMPARE(speedText(10240, 0), QStringLiteral("0 B/s"));
        QCOMPARE(speedText(2048 * 3, 3000), QStringLiteral("2 KB/s"));
        QCOMPARE(speedText(300000, 1000), QStringLiteral("293 KB/s"));
        QCOMPARE(remainingText(5000, 0, 100), QString());
        QCOMPARE(remainingText(5000, 0, 0), QString());
        QCOMPARE(remainingText(10000, 25, 100), QStringLiteral("00:00:30"));
        QCOMPARE(remainingText(10000, 100, 100), QStringLiteral("00:00:00"));
        QCOMPARE(clockText(0), QStringLiteral("00:00:00"));
        QCOMPARE(clockText((25 * 3600 + 61) * 1000 + 999), QStringLiteral("25:01:01"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateRules)
#include "test_updaterules.moc"
