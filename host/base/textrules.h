#pragma once
#include <QString>

// A whole number read from the leading digits of a text: leading blanks and
// one sign are allowed, the digits up to the first other character count, and
// a text that does not begin with a number reads as 0. Values beyond the
// range of a 32-bit integer are clamped.
int wholeNumber(const QString& text);

// A text with every character made visible, for a copy of the log on a
// terminal: a control character (codes 0-31, 127 and 128-159) becomes "\x"
// with two upper-case hex digits, and a backslash is doubled, so the escape
// reads back unambiguously. Other characters stay as they are.
QString visibleText(const QString& text);

// The text that visibleText() made visible: "\\" becomes one backslash and
// "\x" with two hex digits the character of that code. A backslash in any
// other place stays as it is, so a text written by hand reads as it stands.
QString plainText(const QString& visible);
