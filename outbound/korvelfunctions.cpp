#include "outbound/korvelfunctions.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace KorvelFunctions {
QString PadZeroLeft(const QString& text, int width) {
    if (width <= 0) return {};
    return (QString(width, u'0') + text).right(width);
}

QString IntToZeroPadded(qint32 value, int width) { return PadZeroLeft(QString::number(value), width); }

QString PadSpaceRight(const QString& text, int width) {
    if (width <= 0) return {};
    return (text + QString(width + 1, u' ')).left(width);
}

namespace {
// The exact decimal expansion of a double ends within 1074 decimals, so this
// many digits hold it whole and the rounding below sees the true value.
constexpr int kExactDecimals = 1100;

// Fixed-point text of the value with the given decimals, rounded to the
// nearest, an exact half away from zero. A value that rounds to zero has no sign.
QString fixedHalfAwayFromZero(double value, int decimals) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    char buffer[kExactDecimals + 400];  // up to 309 digits before the point
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed,
                                      kExactDecimals);
    std::string digits(buffer, result.ptr);
    const size_t point = digits.find('.');
    const bool roundUp = digits[point + 1 + size_t(decimals)] >= '5';
    digits.resize(decimals > 0 ? point + 1 + size_t(decimals) : point);
    if (roundUp) {
        size_t i = digits.size();
        for (;;) {
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                break;
            }
            char& d = digits[--i];
            if (d == '.') continue;
            if (d < '9') {
                ++d;
                break;
            }
            d = '0';
        }
    }
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    return QString::fromLatin1(value < 0 && !zero ? "-" + digits : digits);
}

// Right-aligned in the width, every space then a "0", cut to the width.
QString zeroPadded(const QString& number, int width) {
    QString text = number.rightJustified(width, u' ');
    text.replace(u' ', u'0');
    return text.right(width);
}
}  // namespace

QString FloatToZeroPadded(double value, int width, int decimals) {
    if (width <= 0) return {};
    return zeroPadded(fixedHalfAwayFromZero(value, std::clamp(decimals, 0, 300)), width);
}

QString FloatToZeroPadded(const Decimal& value, int width, int decimals) {
    if (width <= 0) return {};
    return zeroPadded(value.rounded(std::max(decimals, 0)).toString(), width);
}
}  // namespace KorvelFunctions
