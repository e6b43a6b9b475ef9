#pragma once
#include <map>
#include <vector>

#include "host/db/effects.h"

class Clock;
class MessageQueue;
class QueueStore;

// The effects of units of work between their making and the dispatch
// database's commit, on the main thread (see EffectHolder): in memory, and
// in the queue store once one is attached. A unit whose effects cannot be
// kept in the store does not commit. On release the commands go into the
// outbound queue in the same store transaction in which the group goes, so
// that a kill in between neither loses nor repeats them. While the store
// cannot be written the groups and the commands live on in memory, and the
// store written afresh (DurableQueues) holds them again.
class HeldEffects {
public:
    HeldEffects(const Clock& clock, MessageQueue& outbound) : clock_(clock), outbound_(outbound) {}

    // From now on the groups are kept in the store too.
    void attach(QueueStore& store) { store_ = &store; }

    bool hold(const HeldGroup& group);
    void release(const WorkKey& key);
    void drop(const WorkKey& key);

    // The groups an earlier run left in the store, now held here as well.
    std::vector<HeldGroup> restore();
    // Writes every group held into the store afresh (see QueueStore::rewrite).
    void storeAll();
    bool isEmpty() const { return groups_.empty(); }

private:
    const Clock& clock_;
    MessageQueue& outbound_;
    QueueStore* store_ = nullptr;
    std::map<WorkKey, std::vector<Effect>> groups_;
};
