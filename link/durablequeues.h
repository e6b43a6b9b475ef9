#pragma once
#include <functional>

#include "host/log/absence.h"
#include "link/heldeffects.h"
#include "link/queuestore.h"

class Settings;
class Log;
class Clock;
class State;
class JournalFolder;
class MessageQueue;

// Both queues kept on disk, and the effects held for the dispatch database's
// commits. At start, before the link connects, the entries an earlier run
// left come back into their queues in their order (an inbound one is asked
// about in the dispatch database before it is handled: it may have reached
// it before the stop), and the effects it held go to be settled; entries
// older than the setting WachtrijHerstel.Text (minutes; 0 switches the
// restore off) are not restored, since an old terminal event or ride command
// can do harm, but written to a "RAM-IN" or "RAM-UIT" journal file.
//
// A store that cannot be opened or written is opened again at later ticks,
// following a back-off; meanwhile the queues hold their entries in memory,
// the link takes nothing from the driver (MessageQueue::storeAway), and the
// log and the lamp say so, once, and again when it is over. The store that
// comes back is brought in line with the queues: it then holds exactly the
// entries that wait in them.
class DurableQueues {
public:
    static constexpr int FirstPauseMs = 1000;
    static constexpr int LongestPauseMs = 10 * 1000;

    DurableQueues(const Settings& settings, Log& log, const Clock& clock, State& state, JournalFolder& journals,
                  MessageQueue& inbound, MessageQueue& outbound);

    // The effects an earlier run held, each with whether its message had
    // left the store (handled, where the dispatch database cannot tell).
    using Unsettled = std::function<void(std::vector<std::pair<HeldGroup, bool>>)>;
    // Opens the store and restores; the held effects go to unsettled.
    void start(Unsettled unsettled = {});
    // At every tick of RamQOutTimer: a store that has failed is reported,
    // and opened again when its pause is over.
    void keepUp();
    QueueStore& store() { return store_; }
    HeldEffects& held() { return held_; }
    // The store's file, in the folder "Wachtrij" of the journal folder.
    static QString fileIn(const QString& journalFolder);

private:
    struct Split {
        std::vector<QueueStore::Entry> restore, old;
    };
    Split split(std::vector<QueueStore::Entry> entries, QueueStore::Queue queue, int minutes) const;
    void keepOld(const std::vector<QueueStore::Entry>& old, QueueStore::Queue queue, int minutes);
    bool open();
    void restore();
    void settleLater(const std::vector<HeldGroup>& groups, const std::vector<QueueStore::Entry>& entries);
    void away();
    void show(bool away);

    const Settings& settings_;
    Log& log_;
    const Clock& clock_;
    State& state_;
    JournalFolder& journals_;
    MessageQueue& inbound_;
    MessageQueue& outbound_;
    QueueStore store_;
    HeldEffects held_;
    Unsettled unsettled_;
    bool started_ = false;
    bool restored_ = false;  // what the store held at the start is in the queues
    Absence away_;
};
