/*
 * Reads whole numbers and escapes log text. wholeNumber scans the leading digits into a saturating
 * 64-bit accumulator. visibleText writes backslashes and control characters as escapes, and
 * plainText reads those escapes back while leaving any other backslash literal.
 */
#include "host/base/textrules.h"

#include <limits>

int wholeNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Saturating at INT_MAX + 1 stops overflow on long digit runs and still lets "-2147483648"
        // reach INT_MIN exactly.
        if (value > qint64(std::numeric_limits<int>::max()) + 1) value = qint64(std::numeric_limits<int>::max()) + 1;
    }
    if (negative) value = -value;
    // Only the positive side needs clamping, because the smallest negative value is -(INT_MAX +
    // 1), which is INT_MIN.
    if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
    return int(value);
}


QString visibleText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}

namespace {
int hexDigit(const QString& text, qsizetype at) {
    if (at >= text.size()) return -1;
    const char16_t c = text[at].unicode();
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}
}  // namespace

QString plainText(const QString& visible) {
    QString out;
    out.reserve(visible.size());
    for (qsizetype i = 0; i < visible.size(); ++i) {
        // A backslash as the last character has nothing after it and is copied literally.
        const bool escape = visible[i] == u'\\' && i + 1 < visible.size();
        if (escape && visible[i + 1] == u'\\') {
            out += u'\\';
            ++i;
        } else if (escape && visible[i + 1] == u'x' && hexDigit(visible, i + 2) >= 0 && hexDigit(visible, i + 3) >= 0) {
            out += QChar(char16_t(hexDigit(visible, i + 2) * 16 + hexDigit(visible, i + 3)));
            // Together with the loop's ++i, this skips all four characters of the escape.
            i += 3;
        } else {
            out += visible[i];
        }
    }
    return out;
}
