#pragma once

class Context;
class Link;
class MessageQueue;

// The sending step of RamQOutTimer: at most one queued command per tick.
class Sender {
public:
    Sender(Context& ctx, Link& link, MessageQueue& inbound, MessageQueue& outbound)
        : ctx_(ctx), link_(link), inbound_(inbound), outbound_(outbound) {}
    void sendingStep();

private:
    Context& ctx_;
    Link& link_;
    MessageQueue& inbound_;
    MessageQueue& outbound_;
};
