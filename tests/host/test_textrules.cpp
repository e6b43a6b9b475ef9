/*
 * Checks the text helpers on fixed inputs: wholeNumber's lenient parse, visibleText's escaping and
 * its reverse plainText, the journal stamp and the code page 1252 conversions. Data functions feed
 * the tests row by row, and the plainText round trip reuses visibleText's rows.
 */
#include <QTest>

#include "host/base/codepage.h"
#include "host/log/journal.h"
#include "host/base/textrules.h"

class TestTextRules : public QObject {
    Q_OBJECT
private slots:
    // wholeNumber skips leading blanks, takes a sign and leading digits, stops at the first other
    // character, gives 0 when no digit comes, and clamps to the int range instead of overflowing.
    void wholeNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("digits then letters") << "25abc" << 25;
        QTest::newRow("blanks and sign") << "  -12x" << -12;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("sign only") << "-" << 0;
        QTest::newRow("too large") << "99999999999" << 2147483647;
        // Spelled as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
        QTest::newRow("too small") << "-99999999999" << int(-2147483647 - 1);
    }
    void wholeNumber() {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(::wholeNumber(text), value);
    }
    void visibleText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Control characters, DEL and C1 become \x with two upper-case hex digits, and a backslash
        // is doubled so plainText can tell it from an escape.
        QTest::newRow("plain") << "<-- ABC"
                               << "<-- ABC";
        QTest::newRow("NUL in the middle") << QString(QStringLiteral("a") + QChar(0) + u'b') << "a\\x00b";
        QTest::newRow("STX ETX") << QString(QChar(2) + QStringLiteral("ABC") + QChar(3)) << "\\x02ABC\\x03";
        QTest::newRow("CR LF tab ESC") << "a\r\n\t\x1b"
                                       << "a\\x0D\\x0A\\x09\\x1B";
        QTest::newRow("DEL and C1") << QString(QStringLiteral("\x7f") + QChar(0x81) + QChar(0x9f)) << "\\x7F\\x81\\x9F";
        // The input is the four characters C:\x00; only its backslash is doubled.
        QTest::newRow("backslash doubled") << "C:\\x00"
                                           << "C:\\\\x00";
        QTest::newRow("letters beyond ASCII stay")
            << QString::fromUtf8("caf\u00e9 \u20ac") << QString::fromUtf8("caf\u00e9 \u20ac");
    }
    void visibleText() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(::visibleText(text), shown);
    }
    // plainText reads back what visibleText wrote; a backslash that starts
    // no escape stays as it stands.
    void plainTextReadsVisibleTextBack_data() { visibleText_data(); }
    void plainTextReadsVisibleTextBack() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(::plainText(shown), text);
    }
    void plainTextOfAHandWrittenText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("lone backslash") << "C:\\map" << "C:\\map";
        QTest::newRow("not hex") << "\\xZ1 \\x1" << "\\xZ1 \\x1";
        QTest::newRow("at the end") << "a\\" << "a\\";
        // plainText accepts lower-case hex, though visibleText writes upper case.
        QTest::newRow("lower case hex") << "\\x0d" << "\r";
    }
    void plainTextOfAHandWrittenText() {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(::plainText(text), plain);
    }
    void journalStampExample() {
        QCOMPARE(journalStamp(QDateTime(QDate(2012, 1, 5), QTime(13, 45, 7))), QStringLiteral("05011213450717"));
    }
    void cp1252RoundTrip() {
        QByteArray all;
        // Every one of the 256 byte values must survive fromCp1252 and then toCp1252 unchanged.
        for (int b = 0; b < 256; ++b) all.append(char(b));
        QCOMPARE(toCp1252(fromCp1252(all)), all);
        QCOMPARE(fromCp1252(QByteArray("\x80\xE9")), QString::fromUtf8("€é"));
        // A character with no code page byte becomes '?'.
        QCOMPARE(toCp1252(QString::fromUtf8("a\u4e2db")), QByteArray("a?b"));
    }
};

QTEST_GUILESS_MAIN(TestTextRules)
#include "test_textrules.moc"
