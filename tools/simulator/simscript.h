#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

// The script language of the driver simulator, one step per line:
//
//   # a comment            blank lines and lines starting with "#" are skipped
//   send <text>            <text> framed: STX, text, ETX
//   raw <hex bytes>        bytes as they stand, unframed ("raw 02 41 42", spaces optional)
//   wait <ms>              pause
//   accept                 wait until the link is connected (a new connection after a drop)
//   waitfor <n>            wait until n commands have been received in all
//   expect <text>          wait for the next command received and compare it with <text>
//   drop                   close the connection; a new one is accepted
//   timeout <ms>           time limit of accept, waitfor, expect, send and raw (default 10000)
//   quit                   end the simulator (status 1 when an expect failed)
//
// Texts in send and expect, and the commands the simulator prints, are bytes
// in Windows-1252 written with two escapes: "\\" for a backslash and "\xHH"
// for any byte; printable ASCII stands for itself, other characters are
// converted through Windows-1252.
namespace simscript {

class ScriptError : public std::runtime_error {
public:
    explicit ScriptError(const QString& message) : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

struct Step {
    enum class Kind { Send, Raw, Wait, Accept, WaitFor, Expect, Drop, Timeout, Quit };
    Kind kind;
    QByteArray bytes;  // send (without STX and ETX), raw, expect
    int number = 0;    // wait, waitfor, timeout
    bool operator==(const Step&) const = default;
};

// Nothing for a blank or comment line; throws ScriptError for a bad line.
std::optional<Step> parseLine(QString line);
// A whole script; errors name their line number.
QList<Step> parseScript(const QString& text);

QString keyword(Step::Kind kind);

QString escape(const QByteArray& bytes);
QByteArray unescape(const QString& text);  // throws ScriptError

}  // namespace simscript
