#pragma once
#include <QDateTime>
#include <QString>
#include <limits>

// The text of a time in a format that shows whole seconds at most, made once
// per second: the log line, the database's date parameters and the other
// stamps of one event fall in the same second, and turning a date into text
// costs more than the rest of a log line.
class SecondText {
public:
    explicit SecondText(QString format) : format_(std::move(format)) {}

    // The time's date and time of day as they read, in the format.
    const QString& of(const QDateTime& t) {
        const qint64 second = t.isValid() ? t.date().toJulianDay() * 86400 + t.time().msecsSinceStartOfDay() / 1000
                                          : kNone;
        if (second != second_ || text_.isNull()) {
            second_ = second;
            text_ = t.isValid() ? t.toString(format_) : QStringLiteral("");
        }
        return text_;
    }

private:
    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    QString format_;
    qint64 second_ = kNone;
    QString text_;
};
