#pragma once
#include <QString>
#include <QtGlobal>

// An exact decimal number: an integer mantissa and the count of decimals it
// carries (value = mantissa / 10^scale). Amounts, odometer readings and
// coordinates are kept this way so that no binary rounding creeps in.
class Decimal {
public:
    Decimal() = default;
    Decimal(qint64 mantissa, int scale);

    // Reads optional sign, digits, one decimal separator and an optional
    // exponent ("e" or "E", optional sign, digits); at least one digit before
    // the exponent. Throws KorvelError when the text does not have that form or
    // the number does not fit in 18 significant digits.
    static Decimal parse(const QString& text, QChar separator = u'.');

    // The same number times 10^power (exact).
    Decimal timesPowerOfTen(int power) const;
    // Rounded to the nearest number with this many decimals; halves go away
    // from zero, as the database does when it stores a decimal.
    Decimal rounded(int decimals) const;

    qint64 mantissa() const { return mantissa_; }
    int scale() const { return scale_; }
    // Plain text with "." and exactly scale() decimals: "12.34", "-0.50", "7".
    QString toString() const;

    // Equal in value: 1.50 == 1.5.
    friend bool operator==(const Decimal& a, const Decimal& b);

private:
    qint64 mantissa_ = 0;
    int scale_ = 0;  // never negative
};

// A number as the program stores it in a decimal column: first as a
// fixed-point amount with 4 decimals (nearest), then at the column's count of
// decimals, rounded the way the database rounds on storing.
Decimal storedAmount(const Decimal& number, int columnDecimals);
