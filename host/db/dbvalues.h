#pragma once
#include <QAnyStringView>
#include <QDateTime>
#include <QSqlRecord>
#include <QVariant>

#include "host/base/decimal.h"
#include "host/db/queries.h"

// Columns read into the program's types, and values made ready to bind, the
// same whichever driver runs the statement. Drivers differ in what they hand
// back: a decimal comes as a double or as text, a date-time as a date-time
// or as text, a whole number as int, long long or text. Handlers read rows
// only through these functions.
namespace dbvalues {

bool isNull(const QSqlRecord& row, QAnyStringView column);
// NULL reads as 0; a decimal value as its whole part; a text that holds no
// number as 0.
qint64 wholeNumber(const QSqlRecord& row, QAnyStringView column);
// wholeNumber within the range of a 32-bit integer (clamped).
int integer(const QSqlRecord& row, QAnyStringView column);
// NULL reads as "".
QString text(const QSqlRecord& row, QAnyStringView column);
// Exact: a value given as text is read digit by digit, a binary floating
// point value by its shortest text that reads back the same. NULL, and a
// value that is no number, read as 0.
Decimal decimal(const QSqlRecord& row, QAnyStringView column);
// Local time as stored, never shifted by a time zone; NULL, and a text that
// is no date-time, read as an invalid date-time.
QDateTime dateTime(const QSqlRecord& row, QAnyStringView column);

// The same conversions on one value.
Decimal decimalOf(const QVariant& value);
QDateTime dateTimeOf(const QVariant& value);

// An exact decimal as a statement parameter: its text, which every database
// converts into its decimal column without a binary detour.
QVariant parameter(const Decimal& number);
// A value as it is bound in the dialect: a null text goes in as "" (the
// program's text columns are never NULL), a date-time as local time without
// a zone, and on SQLite as text in the form of its own datetime().
QVariant forBinding(const QVariant& value, queries::Dialect dialect);

}  // namespace dbvalues
