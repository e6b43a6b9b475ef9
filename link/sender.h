#pragma once
#include <QString>

class Context;
class Link;
class MessageQueue;

// The sending step of RamQOutTimer: queued commands oldest first, as many per
// tick as OpdrachtenPerTik.Text allows (see tick::run), each removed once it
// has been written; a command whose write failed stays first in the queue
// and ends the tick. Every tick also bounds the log and the inbound queue,
// whether or not there is anything to send.
class Sender {
public:
    Sender(Context& ctx, Link& link, MessageQueue& inbound, MessageQueue& outbound)
        : ctx_(ctx), link_(link), inbound_(inbound), outbound_(outbound) {}
    // Answers whether the next tick should follow at once.
    bool sendingStep();

private:
    bool sendFirst();  // answers whether there was a command to send
    // An inbound queue longer than WachtrijGrens.Text is written to a
    // "RAM-IN" journal and emptied; when the journal cannot be written the
    // queue stays as it is, stored entries and all.
    void boundInbound();

    Context& ctx_;
    Link& link_;
    MessageQueue& inbound_;
    MessageQueue& outbound_;
    bool dumpFailing_ = false;  // the failure to write the inbound journal is logged once
};
