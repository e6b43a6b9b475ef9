/*
 * Turns script text into Steps and converts command bytes to and from their escaped text form.
 * parseScript splits the text into lines and hands each one to parseLine, which looks up the first
 * word in kKeywords and parses the argument by step kind. Errors are ScriptError exceptions, and
 * parseScript adds the line number to them. keyword maps a kind back to its word for messages.
 */
#include "tools/simulator/simscript.h"
#include "host/base/codepage.h"

namespace simscript {
namespace {
int hexValue(QChar c) {
    // Characters outside ASCII map to a non-digit, so they give -1 instead of a value from their
    // Latin-1 byte.
    const char l = c.unicode() < 0x80 ? c.toLatin1() : 'g';
    if (l >= '0' && l <= '9') return l - '0';
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    if (l >= 'A' && l <= 'F') return l - 'A' + 10;
    return -1;
}

int number(const QString& argument, const QString& keyword) {
    bool ok = false;
    const int value = argument.trimmed().toInt(&ok);
    // Surrounding spaces are allowed, but negatives are not: "wait 250 " gives 250, while "wait
    // -5" throws.
    if (!ok || value < 0) throw ScriptError(keyword + QStringLiteral(": geen geldig getal: ") + argument);
    return value;
}

QByteArray hexBytes(const QString& argument) {
    QString digits = argument;
    digits.remove(u' ');
    // Spaces are removed first, so "02 41 42" becomes "024142", which is three bytes. "2 41"
    // becomes "241", an odd count, and is rejected. An empty argument gives no bytes.
    bool valid = digits.size() % 2 == 0;
    for (QChar c : digits) valid = valid && hexValue(c) >= 0;
    if (!valid) throw ScriptError(QStringLiteral("raw: geen geldige hexadecimale bytes: ") + argument);
    return QByteArray::fromHex(digits.toLatin1());
}
}  // namespace

QString escape(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        // A backslash is doubled, bytes 0x20 to 0x7E stand for themselves, and every other byte
        // becomes an uppercase \xHH. So the bytes 02 41 5C give "\x02A\\".
        if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u >= 0x20 && u < 0x7F)
            out += QChar(u);
        else
            out += QStringLiteral("\\x") + QString::number(u, 16).rightJustified(2, u'0').toUpper();
    }
    return out;
}

QByteArray unescape(const QString& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            // Characters other than the backslash go through Windows-1252, one character at a
            // time.
            out += toCp1252(QString(text[i]));
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == u'x' && hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
            out += char(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 3;
        } else {
            throw ScriptError(QStringLiteral("ongeldige escape in: ") + text);
        }
    }
    return out;
}

namespace {
struct Keyword {
    const char16_t* text;
    Step::Kind kind;
};
// Every Step::Kind has one entry here; matching is exact and case-sensitive, so "Send" is an
// unknown command.
constexpr Keyword kKeywords[] = {
    {u"send", Step::Kind::Send},       {u"raw", Step::Kind::Raw},       {u"wait", Step::Kind::Wait},
    {u"accept", Step::Kind::Accept},   {u"waitfor", Step::Kind::WaitFor}, {u"expect", Step::Kind::Expect},
    {u"drop", Step::Kind::Drop},       {u"timeout", Step::Kind::Timeout}, {u"quit", Step::Kind::Quit}};
}  // namespace

QString keyword(Step::Kind kind) {
    for (const Keyword& k : kKeywords)
        if (k.kind == kind) return QString::fromUtf16(k.text);
    return {};
}

std::optional<Step> parseLine(QString line) {
    // Dropping a trailing carriage return lets scripts with CRLF line ends parse like LF ones.
    if (line.endsWith(u'\r')) line.chop(1);
    qsizetype start = 0;
    while (start < line.size() && line[start].isSpace()) ++start;
    line.remove(0, start);
    // A comment may be indented; "#" counts only as the first character after leading spaces.
    if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#')) return std::nullopt;
    const qsizetype space = line.indexOf(u' ');
    const QString word = line.left(space < 0 ? line.size() : space).trimmed();
    // Only the one space after the keyword is removed, so "send  A" sends " A" with its leading
    // space.
    const QString argument = space < 0 ? QString() : line.mid(space + 1);
    const Keyword* found = nullptr;
    for (const Keyword& k : kKeywords)
        if (word == QStringView(k.text)) found = &k;
    if (!found) throw ScriptError(QStringLiteral("onbekende opdracht: ") + word);
    using K = Step::Kind;
    switch (found->kind) {
    case K::Send:
    case K::Expect:
        return Step{found->kind, unescape(argument), 0};
    case K::Raw:
        return Step{K::Raw, hexBytes(argument), 0};
    case K::Wait:
    case K::WaitFor:
    case K::Timeout:
        return Step{found->kind, {}, number(argument, word)};
    case K::Accept:
    case K::Drop:
    case K::Quit:
        // accept, drop and quit take no argument; any text other than spaces after them is an
        // error.
        if (!argument.trimmed().isEmpty()) throw ScriptError(word + QStringLiteral(": geen argument verwacht"));
        return Step{found->kind, {}, 0};
    }
    return std::nullopt;
}

QList<Step> parseScript(const QString& text) {
    QList<Step> steps;
    // Lines are split on LF only; parseLine removes a remaining CR.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        try {
            if (auto step = parseLine(lines[i])) steps.append(*step);
        } catch (const ScriptError& e) {
            // Line numbers count from 1, and the first bad line ends parsing of the whole script.
            throw ScriptError(QStringLiteral("regel %1: ").arg(i + 1) + e.text);
        }
    }
    return steps;
}
}  // namespace simscript
