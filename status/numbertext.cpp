/*
 * Brings a number text to the machine's decimal separator before parsing it as a Decimal. Example:
 * with database separator ".", "+52,37" becomes "52.37".
 */
#include "status/numbertext.h"
#include <QLocale>

QChar machineDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    // Falls back to "." when the locale's separator is not a single character.
    return point.size() == 1 ? point.front() : u'.';
}

Decimal readNumberText(const QString& text, const QString& databaseSeparator, QChar machineSeparator) {
    QString s = text;
    s.remove(u'+');
    if (databaseSeparator == QLatin1String("."))
        s.replace(u',', u'.');
    else
        s.replace(u'.', u',');
    return Decimal::parse(s, machineSeparator);
}
