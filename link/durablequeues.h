#pragma once
#include "queuestore.h"

class Context;
class MessageQueue;

// Both queues kept on disk. At start, before the link connects, the entries
// an earlier run left come back into their queues in their order; entries
// older than the setting WachtrijHerstel.Text (minutes; 0 switches the
// restore off) are not restored, since an old terminal event or ride command
// can do harm, but written to a "RAM-IN" or "RAM-UIT" journal file.
class DurableQueues {
public:
    DurableQueues(Context& ctx, MessageQueue& inbound, MessageQueue& outbound);

    // Opens the store and restores; without a usable store the queues stay
    // in memory only.
    void start();
    QueueStore& store() { return store_; }
    // The store's file, in the folder "Wachtrij" of the journal folder.
    static QString fileIn(const QString& journalFolder);

private:
    struct Split {
        std::vector<QueueStore::Entry> restore, old;
    };
    Split split(std::vector<QueueStore::Entry> entries, QueueStore::Queue queue, int minutes) const;
    void keepOld(const std::vector<QueueStore::Entry>& old, QueueStore::Queue queue, int minutes);

    Context& ctx_;
    MessageQueue& inbound_;
    MessageQueue& outbound_;
    QueueStore store_;
};
