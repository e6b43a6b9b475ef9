#pragma once
#include "host/base/decimal.h"
#include <QString>

// This machine's decimal separator, from its regional number format.
QChar machineDecimalSeparator();

// Reads an odometer, distance or position text: every "+" removed; with the
// database separator (DecimaalTeken.Text) "." every "," becomes ".", with any
// other separator every "." becomes ","; the result is read with the
// machine's decimal separator. The setting is expected to name that same
// separator. Throws KorvelError when the text does not read as a number.
Decimal readNumberText(const QString& text, const QString& databaseSeparator,
                       QChar machineSeparator = machineDecimalSeparator());
