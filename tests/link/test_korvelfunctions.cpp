/*
 * Checks the fixed-width field helpers and the command texts built from them, using Qt's
 * data-driven tests. Each `*_data` slot fills a table of named rows. The slot of the same name
 * without `_data` then runs once per row and fetches the columns by name. The field helpers are
 * called while the table is built, so `fields` only compares two finished strings.
 */
#include "outbound/commands.h"
#include "outbound/korvelfunctions.h"
#include <QTest>
#include <limits>

using namespace KorvelFunctions;

class TestKorvelFunctions : public QObject {
    Q_OBJECT
private slots:
    // One table for the four functions: the function, its arguments as text, the result.
    void fields_data() {
        // Each row holds an already computed result, so a helper that crashes fails inside
        // fields_data, before any comparison runs.
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, const QString& result, const QString& expected) {
            QTest::newRow(name) << result << expected;
        };
        row("PadZeroLeft 7/3", PadZeroLeft("7", 3), "007");
        // A value longer than the width keeps its rightmost characters: "12345" at width 3 becomes
        // "345".
        row("PadZeroLeft 12345/3", PadZeroLeft("12345", 3), "345");
        row("PadZeroLeft empty/3", PadZeroLeft("", 3), "000");
        row("PadZeroLeft exact", PadZeroLeft("abc", 3), "abc");
        // A width of zero or below yields an empty string rather than an error, for every helper
        // in this table.
        row("PadZeroLeft width 0", PadZeroLeft("7", 0), "");
        row("PadZeroLeft width -1", PadZeroLeft("7", -1), "");
        row("IntToZeroPadded 1234567/6", IntToZeroPadded(1234567, 6), "234567");
        // The minus sign counts as an ordinary character and the zeros go in front of it: "-5" at
        // width 3 becomes "0-5".
        row("IntToZeroPadded -5/3", IntToZeroPadded(-5, 3), "0-5");
        row("IntToZeroPadded 12/1", IntToZeroPadded(12, 1), "2");
        row("IntToZeroPadded 4711/6", IntToZeroPadded(4711, 6), "004711");
        row("IntToZeroPadded min/12", IntToZeroPadded(std::numeric_limits<qint32>::min(), 12), "0-2147483648");
        row("IntToZeroPadded 0/0", IntToZeroPadded(0, 0), "");
        row("PadSpaceRight word/5", PadSpaceRight("abc", 5), "abc  ");
        // Space padding truncates from the other side: it keeps the leftmost 20 of the 25 letters.
        row("PadSpaceRight 25/20", PadSpaceRight("abcdefghijklmnopqrstuvwxy", 20), "abcdefghijklmnopqrst");
        row("PadSpaceRight empty/2", PadSpaceRight("", 2), "  ");
        row("PadSpaceRight width 0", PadSpaceRight("abc", 0), "");
        row("PadSpaceRight width -3", PadSpaceRight("abc", -3), "");
        row("Float 12.5", FloatToZeroPadded(12.5, 6, 2), "012.50");
        row("Float 0", FloatToZeroPadded(0, 6, 2), "000.00");
        row("Float 1234.5", FloatToZeroPadded(1234.5, 6, 2), "234.50");
        row("Float -3.5", FloatToZeroPadded(-3.5, 6, 2), "0-3.50");
        // 0.125 is exact in binary, so this is a true half, and it rounds away from zero in both
        // signs.
        row("Float exact half up", FloatToZeroPadded(0.125, 6, 2), "000.13");
        row("Float exact half negative", FloatToZeroPadded(-0.125, 6, 2), "0-0.13");
        row("Float exact half 2.5 no decimals", FloatToZeroPadded(2.5, 3, 0), "003");
        // The double nearest 1.005 lies just below it, so it rounds down to 1.00. The Decimal row
        // further down rounds the same text up.
        row("Float just below half (1.005)", FloatToZeroPadded(1.005, 6, 2), "001.00");
        row("Float just above half (2.345)", FloatToZeroPadded(2.345, 6, 2), "002.35");
        row("Float just below half (9.995)", FloatToZeroPadded(9.995, 6, 2), "009.99");
        // Rounding can carry into every digit: 9.996 becomes 10.00, which still fits the six
        // characters.
        row("Float carry", FloatToZeroPadded(9.996, 6, 2), "010.00");
        row("Float carry over all digits", FloatToZeroPadded(99.999, 6, 2), "100.00");
        // A negative value that rounds to zero prints without a sign, as negative zero does.
        row("Float tiny negative has no sign", FloatToZeroPadded(-0.001, 6, 2), "000.00");
        row("Float negative zero", FloatToZeroPadded(-0.0, 6, 2), "000.00");
        row("Float wider than the field", FloatToZeroPadded(-1234.5, 6, 2), "234.50");
        // A huge value is cut like any long text, keeping only its rightmost six characters.
        row("Float huge keeps its last digits", FloatToZeroPadded(1e300, 6, 2), "160.00");
        row("Float width 0", FloatToZeroPadded(12.5, 0, 2), "");
        row("Float not a number", FloatToZeroPadded(std::numeric_limits<double>::quiet_NaN(), 6, 2), "000NAN");
        // An amount read exactly from a decimal column rounds from its exact value.
        auto exact = [](const char* text) { return Decimal::parse(QString::fromLatin1(text)); };
        // Decimal values come from text, so they round from the exact decimal rather than a binary
        // approximation.
        row("Decimal 12.5", FloatToZeroPadded(exact("12.5"), 6, 2), "012.50");
        // A default-constructed Decimal formats as zero.
        row("Decimal 0", FloatToZeroPadded(Decimal(), 6, 2), "000.00");
        row("Decimal 1234.45", FloatToZeroPadded(exact("1234.45"), 6, 2), "234.45");
        row("Decimal -3.5", FloatToZeroPadded(exact("-3.5"), 6, 2), "0-3.50");
        // Unlike the double 1.005, the parsed 1.005 is an exact half and rounds up to 1.01.
        row("Decimal exact half (1.005)", FloatToZeroPadded(exact("1.005"), 6, 2), "001.01");
        row("Decimal exact half negative", FloatToZeroPadded(exact("-0.125"), 6, 2), "0-0.13");
        row("Decimal carry over all digits", FloatToZeroPadded(exact("99.999"), 6, 2), "100.00");
        row("Decimal tiny negative has no sign", FloatToZeroPadded(exact("-0.001"), 6, 2), "000.00");
        row("Decimal no decimals", FloatToZeroPadded(exact("2.5"), 3, 0), "003");
        row("Decimal width 0", FloatToZeroPadded(exact("12.5"), 0, 2), "");
    }
    void fields() {
        QFETCH(QString, result);
        QFETCH(QString, expected);
        QCOMPARE(result, expected);
    }

    void addresses_data() {
        QTest::addColumn<QString>("wagImei");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("ride");
        QTest::addColumn<QString>("chat");
        // rideAddress ignores the prefix and zero-pads the value to its last three characters.
        // chatAddress removes the prefix wherever it occurs.
        QTest::newRow("prefix and number") << "FFFFFFFFFF123" << "FFFFFFFFFF" << "123" << "123";
        QTest::newRow("short value") << "7" << "FFFFFFFFFF" << "007" << "7";
        QTest::newRow("empty value") << "" << "FFFFFFFFFF" << "000" << "";
        QTest::newRow("prefix not at the start") << "12FFFFFFFFFF3" << "FFFFFFFFFF" << "FF3" << "123";
        // Every non-overlapping occurrence of the prefix is removed, not only one at the start.
        QTest::newRow("prefix twice") << "ABxABy" << "AB" << "ABy" << "xy";
        // Removal is one left-to-right pass. Removing "ab" from "aabb" joins the remaining "a" and
        // "b" into a new "ab", and that is kept.
        QTest::newRow("no second pass over what joins") << "aabb" << "ab" << "abb" << "ab";
        // The match is case-sensitive, so a lowercase prefix stays in place.
        QTest::newRow("case matters") << "ffffffffff123" << "FFFFFFFFFF" << "123" << "ffffffffff123";
        QTest::newRow("empty prefix") << "FFFFFFFFFF123" << "" << "123" << "FFFFFFFFFF123";
    }
    void addresses() {
        QFETCH(QString, wagImei);
        QFETCH(QString, prefix);
        QFETCH(QString, ride);
        QFETCH(QString, chat);
        QCOMPARE(commands::rideAddress(wagImei), ride);
        QCOMPARE(commands::chatAddress(wagImei, prefix), chat);
    }

    void commandTexts() {
        const QString imei = QStringLiteral("FFFFFFFFFF123");
        const QString prefix = QStringLiteral("FFFFFFFFFF");
        // The withdrawal uses the chat address "123" and pads the amount 4711 to six digits inside
        // the brackets.
        const QString withdrawal = commands::withdrawal(imei, prefix, 4711);
        QCOMPARE(withdrawal, QStringLiteral("_CS_RDT2_MS12301020[004711]"));
        QCOMPARE(withdrawal.size(), 27);
        // Brackets inside the body are passed through unescaped.
        QCOMPARE(commands::chat(QStringLiteral("7"), prefix, QStringLiteral("Hallo [x]")),
                 QStringLiteral("_CS_RDT2_MS701010[Hallo [x]]"));
        // A ride command uses the three-character ride address, so "7" becomes "007".
        QCOMPARE(commands::ride(QStringLiteral("7"), QStringLiteral("BODY")), QStringLiteral("_CS_RDT2_MS00701021[BODY]"));
        // Reset inserts the address as given, with an empty body.
        QCOMPARE(commands::reset(QStringLiteral("012")), QStringLiteral("_CS_RDT2_MS01200002[]"));
    }
};

QTEST_GUILESS_MAIN(TestKorvelFunctions)
#include "test_korvelfunctions.moc"
