/*
 * Mirrors each held group in groups_ and, once a store is attached, in the queue store. hold
 * writes to the store first and keeps the group in memory only when that succeeds. release turns
 * the group's Command effects into outbound messages, while drop forgets a group without sending
 * anything. restore and storeAll carry groups between the store and memory after a start or a
 * reopened store.
 */
#include "link/heldeffects.h"

#include "host/runtime/clock.h"
#include "link/messagequeue.h"
#include "link/queuestore.h"

bool HeldEffects::hold(const HeldGroup& group) {
    // Without an attached store the group is kept in memory only, and hold reports success.
    if (store_ && !store_->hold(group)) return false;
    groups_[group.key] = group.effects;
    return true;
}

void HeldEffects::release(const WorkKey& key) {
    const auto found = groups_.find(key);
    if (found == groups_.end()) return;
    QStringList commands;
    // Only Command effects become outbound messages, their data read as UTF-8; the other kinds go
    // with the group.
    for (const Effect& e : found->second)
        if (e.kind == Effect::Command) commands << QString::fromUtf8(e.data);
    groups_.erase(found);
    const QDateTime now = clock_.now();
    // The store answers one id per command, indexed like commands; without a store or an answer,
    // the commands are appended to the outbound queue through append instead of appendStored.
    const auto ids = store_ ? store_->release(key, commands, now) : std::nullopt;
    if (!ids) {
        // Kept in memory: the store written afresh takes them in.
        outbound_.append(commands);
        return;
    }
    for (qsizetype i = 0; i < commands.size(); ++i) {
        MessageQueue::Entry entry{commands[i], (*ids)[size_t(i)], 0, now};
        entry.stored = true;
        outbound_.appendStored(std::move(entry));
    }
}

void HeldEffects::drop(const WorkKey& key) {
    // The store is told only when the key was held in memory; an unknown key changes nothing.
    if (groups_.erase(key) && store_) store_->drop(key);
}

std::vector<HeldGroup> HeldEffects::restore() {
    std::vector<HeldGroup> groups = store_ ? store_->held() : std::vector<HeldGroup>{};
    for (const HeldGroup& g : groups) groups_[g.key] = g.effects;
    return groups;
}

void HeldEffects::storeAll() {
    if (!store_) return;
    for (const auto& [key, effects] : groups_) store_->hold({key, effects});
}
