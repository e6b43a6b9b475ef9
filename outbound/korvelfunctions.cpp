#include "korvelfunctions.h"

namespace KorvelFunctions {
QString PadZeroLeft(const QString&, int) { return {}; }
QString IntToZeroPadded(qint32, int) { return {}; }
QString PadSpaceRight(const QString&, int) { return {}; }
QString FloatToZeroPadded(double, int, int) { return {}; }
}  // namespace KorvelFunctions
