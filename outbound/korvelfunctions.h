#pragma once
#include <QString>

// Fixed-width fields of the terminal commands. Over-long values are cut.
namespace KorvelFunctions {
QString PadZeroLeft(const QString& text, int width);
QString IntToZeroPadded(qint32 value, int width);
QString PadSpaceRight(const QString& text, int width);
QString FloatToZeroPadded(double value, int width, int decimals);
}  // namespace KorvelFunctions
