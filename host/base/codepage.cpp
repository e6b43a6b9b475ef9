/*
 * Converts between UTF-16 text and Windows-1252 bytes, one character per byte. Bytes 0x80..0x9F
 * are looked up in kHigh, and every other byte equals its code point. toCp1252 and fromCp1252 size
 * their output to the input's length. singleByte runs text through both to show what a single-byte
 * column keeps.
 */
#include "host/base/codepage.h"

namespace {
// 0x80..0x9F; the five unassigned positions map to the C1 control of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char toByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
    // A character outside the direct ranges is searched for in kHigh, and its index gives the
    // byte: a match at index i yields 0x80 + i.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c) return char(0x80 + i);
    // Any other code point, a surrogate half included, becomes '?', so each UTF-16 unit always
    // yields exactly one byte.
    return '?';
}
}  // namespace

char16_t cp1252ToUnicode(unsigned char byte) {
    return (byte >= 0x80 && byte < 0xA0) ? kHigh[byte - 0x80] : char16_t(byte);
}

QByteArray toCp1252(const QString& text) {
    QByteArray out;
    out.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) out[i] = toByte(text[i].unicode());
    return out;
}

QString fromCp1252(const QByteArray& bytes) {
    QString out;
    out.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(cp1252ToUnicode(static_cast<unsigned char>(bytes[i])));
    return out;
}

QString singleByte(const QString& text, qsizetype width) {
    // The round trip turns every unmappable character into "?" before the cut, so width counts the
    // characters as they are stored.
    const QString held = fromCp1252(toCp1252(text));
    return width < 0 ? held : held.left(width);
}
