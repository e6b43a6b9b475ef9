#include "numbertext.h"

Decimal readNumberText(const QString& text, const QString& databaseSeparator) {
    QString s = text;
    s.remove(u'+');
    if (databaseSeparator == QLatin1String("."))
        s.replace(u',', u'.');
    else
        s.replace(u'.', u',');
    return Decimal::parse(s);
}
