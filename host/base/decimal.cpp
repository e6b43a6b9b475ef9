/*
 * Exact decimal arithmetic on a 64-bit mantissa and a non-negative scale. parse reads text into a
 * mantissa and scale, checking for overflow at every digit. The constructor folds a negative scale
 * into the mantissa, and rounded and timesPowerOfTen build their results through it. Equality
 * compares both values after their fraction zeros are stripped. storedAmount chains two roundings,
 * and each overflow is thrown as KorvelError.
 */
#include "host/base/decimal.h"
#include "host/base/errors.h"
#include <limits>

namespace {
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

QString tooLarge(const QString& text) { return QStringLiteral("'%1' is geen geldig getal (te groot)").arg(text); }

// value * 10 + digit for a non-negative value; false when it would overflow.
bool appendDigit(qint64& value, int digit) {
    // The bound is rearranged so the check itself cannot overflow: with value 922337203685477580
    // and digit 8, (kMax-8)/10 is 922337203685477579, so it answers false.
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
    return true;
}

bool timesTen(qint64& value) {
    // Both signs are checked because the constructor passes negative mantissas through here.
    if (value > kMax / 10 || value < -kMax / 10) return false;
    value *= 10;
    return true;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
}  // namespace

Decimal::Decimal(qint64 mantissa, int scale) : mantissa_(mantissa), scale_(scale) {
    // A negative scale such as mantissa 12, scale -2 becomes 1200 at scale 0, which keeps scale_
    // non-negative for toString and rounded.
    while (scale_ < 0) {
        if (!timesTen(mantissa_)) throw KorvelError(QStringLiteral("Getal te groot"));
        ++scale_;
    }
}

Decimal Decimal::parse(const QString& text, QChar separator) {
    const QString invalid = QStringLiteral("'%1' is geen geldig getal").arg(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';

    qint64 mantissa = 0;
    qint64 scale = 0;
    int digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++digits)
        if (!appendDigit(mantissa, text[i].unicode() - u'0')) throw KorvelError(tooLarge(text));
    if (i < text.size() && text[i] == separator) {
        // Fraction zeros are held back and only appended once a non-zero digit follows. So "1.500"
        // reads as mantissa 15, scale 1, and a long tail of zeros cannot overflow.
        int pendingZeros = 0;  // trailing zeros of the fraction add nothing
        for (++i; i < text.size() && isDigit(text[i]); ++i, ++digits) {
            const int digit = text[i].unicode() - u'0';
            if (digit == 0) {
                ++pendingZeros;
                continue;
            }
            for (; pendingZeros > 0; --pendingZeros, ++scale)
                if (!appendDigit(mantissa, 0)) throw KorvelError(tooLarge(text));
            if (!appendDigit(mantissa, digit)) throw KorvelError(tooLarge(text));
            ++scale;
        }
    }
    // digits counts integer and fraction digits together, so ".5" and "5." are accepted but "."
    // and "" throw.
    if (digits == 0) throw KorvelError(invalid);

    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negativeExponent = text[i++] == u'-';
        qint64 exponent = 0;
        int exponentDigits = 0;
        for (; i < text.size() && isDigit(text[i]); ++i, ++exponentDigits)
            exponent = std::min<qint64>(exponent * 10 + (text[i].unicode() - u'0'), 100000);
        if (exponentDigits == 0) throw KorvelError(invalid);
        scale += negativeExponent ? exponent : -exponent;
    }
    if (i != text.size()) throw KorvelError(invalid);

    // Zero returns before any scaling, so "0e999999" cannot overflow and every zero ends at scale
    // 0.
    if (mantissa == 0) return Decimal();
    // A positive exponent is applied here: "1.5e3" has mantissa 15 and scale 1-3 = -2, which
    // becomes 1500 at scale 0.
    for (; scale < 0; ++scale)
        if (!timesTen(mantissa)) throw KorvelError(tooLarge(text));
    if (scale > 100000) return Decimal();  // far below any decimal a column holds
    return Decimal(negative ? -mantissa : mantissa, int(scale));
}

Decimal Decimal::timesPowerOfTen(int power) const { return Decimal(mantissa_, scale_ - power); }

Decimal Decimal::rounded(int decimals) const {
    qint64 magnitude = mantissa_ < 0 ? -mantissa_ : mantissa_;
    // Adding decimals is exact: 1.5 (15, scale 1) rounded to 3 decimals becomes 1500 at scale 3.
    if (decimals >= scale_) {  // more decimals: exact
        for (int add = decimals - scale_; add > 0; --add)
            if (!timesTen(magnitude)) throw KorvelError(QStringLiteral("Getal te groot"));
    } else {
        int firstDropped = 0;  // the most significant dropped digit decides
        // Digits are dropped one at a time, and the last one dropped is the most significant of
        // them. For 1.2349 (12349, scale 4) to 2 decimals, 9 and then 4 are dropped, and 4 gives
        // 1.23.
        for (int drop = scale_ - decimals; drop > 0; --drop) {
            // Once the magnitude is zero, all remaining dropped digits are zero, so nothing rounds
            // up.
            if (magnitude == 0) {
                firstDropped = 0;
                break;
            }
            firstDropped = int(magnitude % 10);
            magnitude /= 10;
        }
        // The magnitude is rounded and the sign restored afterwards, so halves go away from zero:
        // -0.125 to 2 decimals gives -0.13.
        if (firstDropped >= 5) ++magnitude;
    }
    return Decimal(mantissa_ < 0 ? -magnitude : magnitude, decimals);
}

QString Decimal::toString() const {
    const qint64 magnitude = mantissa_ < 0 ? -mantissa_ : mantissa_;
    // Padding to scale + 1 digits leaves a digit before the point: 5 at scale 2 pads to "005" and
    // becomes "0.05".
    QString digits = QString::number(magnitude).rightJustified(scale_ + 1, u'0');
    if (scale_ > 0) digits.insert(digits.size() - scale_, u'.');
    return mantissa_ < 0 ? u'-' + digits : digits;
}

namespace {
// Mantissa and scale without trailing zeros in the fraction.
std::pair<qint64, int> normalized(qint64 mantissa, int scale) {
    // Stripping fraction zeros gives one form per value, so 150 at scale 2 and 15 at scale 1
    // compare equal.
    while (scale > 0 && mantissa % 10 == 0) {
        mantissa /= 10;
        --scale;
    }
    return {mantissa, scale};
}
}  // namespace

bool operator==(const Decimal& a, const Decimal& b) {
    return normalized(a.mantissa_, a.scale_) == normalized(b.mantissa_, b.scale_);
}

Decimal storedAmount(const Decimal& number, int columnDecimals) {
    // The double rounding can differ from a direct one: 1.004999 becomes 1.0050 and then 1.01 at 2
    // decimals, whereas rounding once would give 1.00.
    return number.rounded(4).rounded(columnDecimals);
}
