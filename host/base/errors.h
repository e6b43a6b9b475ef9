#pragma once
#include <QString>
#include <stdexcept>

// A failure of the program. Handlers catch it at their boundary and log
// "M-> " followed by message().
class KorvelError : public std::runtime_error {
public:
    explicit KorvelError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The message text of any caught exception.
inline QString messageOf(const std::exception& e) {
    if (auto k = dynamic_cast<const KorvelError*>(&e)) return k->message();
    return QString::fromLocal8Bit(e.what());
}
