#pragma once
#include <QByteArray>
#include <QString>

// Single-byte Windows-1252 text, as used on the link, in journals and PZN
// files. Characters the code page cannot hold become "?".
QByteArray toCp1252(const QString& text);
QString fromCp1252(const QByteArray& bytes);
char16_t cp1252ToUnicode(unsigned char byte);

// A text as a single-byte column holds it: every character the code page
// cannot hold becomes "?"; cut to width characters when width is not negative.
QString singleByte(const QString& text, qsizetype width = -1);
