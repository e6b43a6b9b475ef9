#pragma once
#include <QString>

class Settings;
class Log;
class Clock;
class State;
class Statistics;
class JournalFolder;
class Link;
class MessageQueue;

// The sending step of RamQOutTimer: queued commands oldest first, as many per
// tick as OpdrachtenPerTik.Text allows (see tick::run), each removed once it
// has been written; a command whose write failed stays first in the queue
// and ends the tick. Every tick also bounds the log and the inbound queue,
// whether or not there is anything to send.
class Sender {
public:
    Sender(const Settings& settings, Log& log, const Clock& clock, State& state, Statistics& stats,
           JournalFolder& journals, Link& link, MessageQueue& inbound, MessageQueue& outbound)
        : settings_(settings),
          log_(log),
          clock_(clock),
          state_(state),
          stats_(stats),
          journals_(journals),
          link_(link),
          inbound_(inbound),
          outbound_(outbound) {}
    // Answers whether the next tick should follow at once.
    bool sendingStep();

private:
    bool sendFirst();  // answers whether there was a command to send
    // An inbound queue longer than WachtrijGrens.Text is written to a
    // "RAM-IN" journal and emptied; when the journal cannot be written the
    // queue stays as it is, stored entries and all.
    void boundInbound();

    const Settings& settings_;
    Log& log_;
    const Clock& clock_;
    State& state_;
    Statistics& stats_;
    JournalFolder& journals_;
    Link& link_;
    MessageQueue& inbound_;
    MessageQueue& outbound_;
    bool dumpFailing_ = false;  // the failure to write the inbound journal is logged once
};
