#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>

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

// Runs f; answers the message of the failure it threw, nothing when it ran
// to its end.
template <class F>
std::optional<QString> failureMessage(F&& f) {
    try {
        std::forward<F>(f)();
        return std::nullopt;
    } catch (const std::exception& e) {
        return messageOf(e);
    } catch (...) {
        return QStringLiteral("Onbekende fout");
    }
}
