#pragma once
#include <QString>

class Context;
class MessageQueue;

// The replay folder "Herhalen" under the journal folder: an operator puts a
// file there (a "RAM-IN" journal, the journal of failed messages, or any text
// with one message per line) once the cause of a failure is mended. At the
// next tick each file is moved to "Herhalen/Verwerkt" and its lines go to the
// end of the inbound queue, one message per line. The file is moved first, so
// that a file that cannot be moved is never read twice.
class ReplayFolder {
public:
    ReplayFolder(Context& ctx, MessageQueue& inbound) : ctx_(ctx), inbound_(inbound) {}
    void readAll();
    QString folder() const;
    QString doneFolder() const;

private:
    void replay(const QString& name);
    QString freeName(const QString& name) const;

    Context& ctx_;
    MessageQueue& inbound_;
};
