#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>

// A failure of the program. Handlers catch it at their boundary and log
// "M-> " followed by message().
class KorvelError : public std::runtime_error {
public:
    explicit KorvelError(const QString& message, QString spell = {})
        : std::runtime_error(message.toStdString()), message_(message), spell_(std::move(spell)) {}
    const QString& message() const { return message_; }
    // The passing condition the failure belongs to ("Database bezet"), or
    // empty: such a condition is logged when it begins and when it ends, not
    // at every failure it causes (see Log::spellLine).
    const QString& spell() const { return spell_; }

private:
    QString message_;
    QString spell_;
};

// The message text of any caught exception.
inline QString messageOf(const std::exception& e) {
    if (auto k = dynamic_cast<const KorvelError*>(&e)) return k->message();
    return QString::fromLocal8Bit(e.what());
}

// Runs f; answers the message of the failure it threw, nothing when it ran
// to its end. spell, when given, receives the failure's passing condition.
template <class F>
std::optional<QString> failureMessage(F&& f, QString* spell = nullptr) {
    try {
        std::forward<F>(f)();
        return std::nullopt;
    } catch (const KorvelError& e) {
        if (spell) *spell = e.spell();
        return e.message();
    } catch (const std::exception& e) {
        return messageOf(e);
    } catch (...) {
        return QStringLiteral("Onbekende fout");
    }
}
