/*
 * Reads a whole number from text, clamped to the int range, and makes text printable by escaping
 * backslashes and control characters.
 */
#include "textrules.h"

#include <limits>

int wholeNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Holding the value at INT_MAX + 1 stops overflow on long digit runs and still lets
        // "-2147483648" reach INT_MIN. For example, "99999999999" becomes 2147483648 and is then
        // clamped to 2147483647. Text with no digits gives 0, and "12ab" gives 12.
        if (value > qint64(std::numeric_limits<int>::max()) + 1) value = qint64(std::numeric_limits<int>::max()) + 1;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
    return int(value);
}


QString visibleText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The backslash is doubled so that an escape it makes cannot be confused with one that was
        // already in the text. A tab (0x09) becomes "\x09", and 0x85 becomes "\x85".
        if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}
