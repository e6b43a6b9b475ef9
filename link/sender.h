#pragma once
#include <QString>

class Context;
class Link;
class MessageQueue;

// The sending step of RamQOutTimer: at most one queued command per tick,
// oldest first, each written once and then removed whether or not the write
// succeeded.
class Sender {
public:
    Sender(Context& ctx, Link& link, MessageQueue& inbound, MessageQueue& outbound)
        : ctx_(ctx), link_(link), inbound_(inbound), outbound_(outbound) {}
    void sendingStep();

private:
    void dumpsBeforeSending();

    Context& ctx_;
    Link& link_;
    MessageQueue& inbound_;
    MessageQueue& outbound_;
};
