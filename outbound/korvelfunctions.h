#pragma once
#include <QString>

#include "host/base/decimal.h"

// Fixed-width fields of the terminal commands. Over-long values are cut.
namespace KorvelFunctions {
QString PadZeroLeft(const QString& text, int width);
QString IntToZeroPadded(qint32 value, int width);
QString PadSpaceRight(const QString& text, int width);
QString FloatToZeroPadded(double value, int width, int decimals);
// The same for an exact decimal, as read from a decimal column: rounded from
// its exact value, never from the nearest binary floating point value.
QString FloatToZeroPadded(const Decimal& value, int width, int decimals);
}  // namespace KorvelFunctions
