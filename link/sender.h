#pragma once
#include <QString>

class Context;
class Link;
class MessageQueue;

// The sending step of RamQOutTimer: queued commands oldest first, as many per
// tick as OpdrachtenPerTik.Text allows (see tick::run), each removed once it
// has been written; a command whose write failed stays first in the queue
// and ends the tick. Every tick also bounds the log, whether or not there is
// anything to send.
class Sender {
public:
    Sender(Context& ctx, Link& link, MessageQueue& inbound, MessageQueue& outbound)
        : ctx_(ctx), link_(link), inbound_(inbound), outbound_(outbound) {}
    // Answers whether the next tick should follow at once.
    bool sendingStep();

private:
    bool sendFirst();  // answers whether there was a command to send
    void dumpsBeforeSending();

    Context& ctx_;
    Link& link_;
    MessageQueue& inbound_;
    MessageQueue& outbound_;
};
